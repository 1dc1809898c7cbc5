#include "CleanCloseStamp.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace CleanCloseStamp {

namespace {

const char kHeader[] = "orvida-clean-close 1\n";
// Longer than any stamp this code writes.
const int kMaxStampBytes = 256;
// How long a close waits for the clock to pass the file's last change (see write).
const long kMaxClockWaitNs = 50'000'000;

struct FileState {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};

    QByteArray text() const
    {
        char line[200];
        std::snprintf(line, sizeof line, "%llu %llu %lld %lld.%09ld %lld.%09ld\n",
                      static_cast<unsigned long long>(device), static_cast<unsigned long long>(inode),
                      static_cast<long long>(size), static_cast<long long>(modified.tv_sec), modified.tv_nsec,
                      static_cast<long long>(changed.tv_sec), changed.tv_nsec);
        return QByteArray(kHeader).append(line);
    }
};

bool stateOf(const QByteArray &path, FileState &state)
{
    struct stat st;
    if (::stat(path.constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    state.device = st.st_dev;
    state.inode = st.st_ino;
    state.size = st.st_size;
    state.modified = st.st_mtim;
    state.changed = st.st_ctim;
    return true;
}

bool exists(const QByteArray &path)
{
    struct stat st;
    return ::lstat(path.constData(), &st) == 0;
}

// A write-ahead log or a rollback journal: a connection still open, or one that ended without
// folding its changes into the file.
bool hasLogBeside(const QByteArray &database)
{
    return exists(database + "-wal") || exists(database + "-journal");
}

QByteArray readStamp(const QByteArray &path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return QByteArray();
    QByteArray bytes(kMaxStampBytes + 1, '\0');
    const ssize_t n = ::read(fd, bytes.data(), bytes.size());
    ::close(fd);
    if (n <= 0 || n > kMaxStampBytes)
        return QByteArray();
    bytes.resize(int(n));
    return bytes;
}

bool later(const timespec &a, const timespec &b)
{
    return a.tv_sec > b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec > b.tv_nsec);
}

// File times come from the kernel's coarse clock, which moves in ticks of a few milliseconds:
// a write in the tick of the last change would leave both times as they are. Waiting until the
// clock has passed the last change makes every later write show.
bool waitForClockToPass(const FileState &state)
{
    const timespec last = later(state.changed, state.modified) ? state.changed : state.modified;
    long waited = 0;
    for (;;) {
        timespec now;
        if (::clock_gettime(CLOCK_REALTIME_COARSE, &now) != 0)
            return false;
        if (later(now, last))
            return true;
        if (waited >= kMaxClockWaitNs)
            return false;   // a file from the future: leave it to the full check
        const timespec step{0, 1'000'000};
        ::nanosleep(&step, nullptr);
        waited += step.tv_nsec;
    }
}

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

QString pathFor(const QString &database)
{
    return database + QStringLiteral("-closed");
}

bool take(const QString &database)
{
    const QByteArray file = QFile::encodeName(database);
    const QByteArray stampPath = QFile::encodeName(pathFor(database));
    const QByteArray stamp = readStamp(stampPath);
    ::unlink(stampPath.constData());
    FileState state;
    return !stamp.isEmpty() && !hasLogBeside(file) && stateOf(file, state) && state.text() == stamp;
}

bool write(const QString &database, QString &error)
{
    const QByteArray file = QFile::encodeName(database);
    const QByteArray stampPath = QFile::encodeName(pathFor(database));
    ::unlink(stampPath.constData());
    FileState state;
    if (hasLogBeside(file)) {
        error = QStringLiteral("its write-ahead log is still in use");
        return false;
    }
    if (!stateOf(file, state)) {
        error = QStringLiteral("it cannot be read: %1").arg(systemError());
        return false;
    }
    if (!waitForClockToPass(state)) {
        error = QStringLiteral("its last change lies in the future");
        return false;
    }

    // Whole or not at all: written aside, on disk, then renamed into place.
    const QByteArray temporary = stampPath + ".tmp";
    ::unlink(temporary.constData());
    const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        error = QStringLiteral("%1: %2").arg(QFile::decodeName(temporary), systemError());
        return false;
    }
    const QByteArray text = state.text();
    bool written = ::write(fd, text.constData(), size_t(text.size())) == text.size() && ::fsync(fd) == 0;
    if (!written)
        error = QStringLiteral("%1: %2").arg(QFile::decodeName(temporary), systemError());
    ::close(fd);
    if (written && ::rename(temporary.constData(), stampPath.constData()) != 0) {
        error = QStringLiteral("%1: %2").arg(QFile::decodeName(stampPath), systemError());
        written = false;
    }
    if (!written) {
        ::unlink(temporary.constData());
        return false;
    }

    // Someone who wrote to the file meanwhile does not get the stamp.
    FileState after;
    if (hasLogBeside(file) || !stateOf(file, after) || after.text() != text) {
        ::unlink(stampPath.constData());
        error = QStringLiteral("it changed while it was being stamped");
        return false;
    }
    return true;
}

} // namespace CleanCloseStamp
