/*
 * Keeps encoded pictures as files in a temporary folder that the spool makes on first use, then
 * renames each file by the order pictures are placed, and counts the encoded picture bytes held in
 * memory across the process. store goes through folder, which creates the QTemporaryDir once under
 * a mutex and returns the same path afterwards. store writes a uniquely numbered "stored-N" file,
 * and place renames it to "N.suffix" from a separate counter. HeldPictureBytes adds its size to a
 * shared total when built and takes it off when destroyed, raising the recorded peak as it goes;
 * pictureMemory and resetPictureMemoryPeak read and restart these counters.
 */
#include "picture_spool.h"
#include "excelauto.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <atomic>

namespace excel {

namespace {

// Sum of the sizes of all HeldPictureBytes alive right now.
std::atomic<qint64> g_heldBytes{0};
// Highest value the sum has reached since the last resetPictureMemoryPeak.
std::atomic<qint64> g_peakBytes{0};

} // namespace

PictureSpool::PictureSpool() = default;

PictureSpool::~PictureSpool() = default;

QString PictureSpool::folder(QString &error)
{
    // Two threads storing their first picture at once would otherwise each make a folder; once
    // made, later calls only return its path.
    QMutexLocker lock(&m_mutex);
    if (m_folder)
        return m_folder->path();
    // Qt answers an empty path for a TMPDIR that does not exist; the folder must not end up in
    // the root then.
    const QString temp = QDir::tempPath();
    if (temp.isEmpty() || !QFileInfo(temp).isDir()) {
        error = QStringLiteral("The temporary folder %1 does not exist.").arg(QString::fromLocal8Bit(qgetenv("TMPDIR")));
        return QString();
    }
    // QTemporaryDir makes the folder with mode 0700 and removes it, files and all, when the
    // workbook lets it go.
    auto folder = std::make_unique<QTemporaryDir>(temp + QStringLiteral("/orvida-pictures-XXXXXX"));
    // On failure m_folder stays empty, so the next call tries to make the folder again.
    if (!folder->isValid()) {
        error = QStringLiteral("Cannot make a folder for pictures in %1: %2").arg(temp, folder->errorString());
        return QString();
    }
    m_folder = std::move(folder);
    return m_folder->path();
}

QByteArray PictureSpool::store(const QByteArray &bytes, const char *suffix, QString &error)
{
    const QString where = folder(error);
    if (where.isEmpty())
        return QByteArray();
    // m_stored is atomic, so concurrent stores each take a distinct number; the first store with
    // suffix "png" writes ".../stored-0.png".
    const QString path = QStringLiteral("%1/stored-%2.%3").arg(where).arg(m_stored++).arg(QLatin1String(suffix));
    QFile file(path);
    // NewOnly makes the open fail rather than overwrite a file that already has this name.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        error = QStringLiteral("Cannot keep a picture in %1: %2").arg(where, file.errorString());
        return QByteArray();
    }
    // Private before a byte goes in, like the folder around it.
    bool written = file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)
                   && file.write(bytes) == bytes.size();
    file.close();
    // close flushes buffered bytes, so a write failure may only show up here.
    written = written && file.error() == QFileDevice::NoError;
    if (!written) {
        error = QStringLiteral("Cannot keep a picture in %1: %2").arg(where, file.errorString());
        // The partial file is removed so no broken picture is left behind in the folder.
        file.remove();
        return QByteArray();
    }
    return QFile::encodeName(path);
}

QByteArray PictureSpool::place(const QByteArray &stored, QString &error)
{
    const QString from = QFile::decodeName(stored);
    const QFileInfo info(from);
    // Keeps the folder and suffix and takes the name from the placement count, so "stored-5.png"
    // placed third becomes "2.png".
    const QString to = info.absolutePath() + QStringLiteral("/%1.%2").arg(m_placed).arg(info.suffix());
    if (!QFile::rename(from, to)) {
        error = QStringLiteral("Cannot keep a picture in %1: it is gone").arg(info.absolutePath());
        return QByteArray();
    }
    // The count moves only after a rename succeeds, so placed names stay gapless.
    ++m_placed;
    return QFile::encodeName(to);
}

HeldPictureBytes::HeldPictureBytes(qint64 bytes) : m_bytes(bytes)
{
    // fetch_add returns the earlier total, so adding bytes gives the total that includes this
    // picture.
    const qint64 held = g_heldBytes.fetch_add(bytes) + bytes;
    qint64 peak = g_peakBytes.load();
    // A failed compare_exchange_weak reloads peak with the current value; the loop ends once peak
    // is already at least held or the swap takes, so racing raisers leave the largest value.
    while (held > peak && !g_peakBytes.compare_exchange_weak(peak, held)) {
    }
}

HeldPictureBytes::~HeldPictureBytes()
{
    // Takes off exactly the amount added at construction; the peak is left as it was.
    g_heldBytes.fetch_sub(m_bytes);
}

PictureMemory pictureMemory()
{
    // Two separate loads, so under concurrent changes the pair is not one snapshot.
    return PictureMemory{g_heldBytes.load(), g_peakBytes.load()};
}

void resetPictureMemoryPeak()
{
    // The peak restarts from whatever is held right now.
    g_peakBytes.store(g_heldBytes.load());
}

} // namespace excel
