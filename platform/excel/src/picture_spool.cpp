#include "picture_spool.h"
#include "excelauto.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace excel {

namespace {

std::atomic<qint64> g_heldBytes{0};
std::atomic<qint64> g_peakBytes{0};

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

bool writeAll(int fd, const char *data, qint64 size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, std::size_t(size));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        size -= written;
    }
    return true;
}

} // namespace

PictureSpool::PictureSpool() = default;

PictureSpool::~PictureSpool() = default;

QByteArray PictureSpool::store(const QByteArray &bytes, const char *suffix, QString &error)
{
    if (!m_folder) {
        // Qt answers an empty path for a TMPDIR that does not exist; the folder must not end up
        // in the root then.
        const QString temp = QDir::tempPath();
        if (temp.isEmpty() || !QFileInfo(temp).isDir()) {
            error = QStringLiteral("The temporary folder %1 does not exist.")
                        .arg(QString::fromLocal8Bit(qgetenv("TMPDIR")));
            return QByteArray();
        }
        // QTemporaryDir makes the folder with mode 0700 and removes it, files and all, when the
        // workbook lets it go.
        auto folder = std::make_unique<QTemporaryDir>(temp + QStringLiteral("/orvida-pictures-XXXXXX"));
        if (!folder->isValid()) {
            error = QStringLiteral("Cannot make a folder for pictures in %1: %2").arg(temp, folder->errorString());
            return QByteArray();
        }
        m_folder = std::move(folder);
    }
    const QByteArray path = QFile::encodeName(m_folder->path()) + '/' + QByteArray::number(m_next++)
                            + '.' + suffix;
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = QStringLiteral("Cannot keep a picture in %1: %2").arg(m_folder->path(), systemError(errno));
        return QByteArray();
    }
    const bool written = writeAll(fd, bytes.constData(), bytes.size());
    const int writeError = errno;
    if (::close(fd) != 0 || !written) {
        error = QStringLiteral("Cannot keep a picture in %1: %2")
                    .arg(m_folder->path(), systemError(written ? errno : writeError));
        ::unlink(path.constData());
        return QByteArray();
    }
    return path;
}

HeldPictureBytes::HeldPictureBytes(qint64 bytes) : m_bytes(bytes)
{
    const qint64 held = g_heldBytes.fetch_add(bytes) + bytes;
    qint64 peak = g_peakBytes.load();
    while (held > peak && !g_peakBytes.compare_exchange_weak(peak, held)) {
    }
}

HeldPictureBytes::~HeldPictureBytes()
{
    g_heldBytes.fetch_sub(m_bytes);
}

PictureMemory pictureMemory()
{
    return PictureMemory{g_heldBytes.load(), g_peakBytes.load()};
}

void resetPictureMemoryPeak()
{
    g_peakBytes.store(g_heldBytes.load());
}

} // namespace excel
