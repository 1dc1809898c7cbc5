#include "CleanCloseStamp.h"

#include <QFile>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>

#include <cerrno>
#include <cinttypes>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <libgen.h>
#include <sys/stat.h>
#include <unistd.h>

namespace CleanCloseStamp {

namespace {

const char kClosedHeader[] = "orvida-clean-close 1\n";
const char kInUseHeader[] = "orvida-in-use 1\n";
// Longer than any stamp this code writes.
const int kMaxStampBytes = 256;
// How long a close waits for the clock to pass the file's last change (see write).
const long kMaxClockWaitNs = 50'000'000;
// Every write of one checkpoint lies within this long of its start.
const time_t kMaxFoldSeconds = 60;

struct FileState {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};

    QByteArray line() const
    {
        char text[200];
        std::snprintf(text, sizeof text, "%llu %llu %lld %lld.%09ld %lld.%09ld\n",
                      static_cast<unsigned long long>(device), static_cast<unsigned long long>(inode),
                      static_cast<long long>(size), static_cast<long long>(modified.tv_sec), modified.tv_nsec,
                      static_cast<long long>(changed.tv_sec), changed.tv_nsec);
        return QByteArray(text);
    }
    bool sameFile(const FileState &other) const { return device == other.device && inode == other.inode; }
};

// A stamp as read back: its kind, the state it holds and, for an in-use stamp written as a
// checkpoint began, when it began.
struct Stamp {
    enum Kind { None, Closed, InUse, Unreadable } kind = None;
    FileState state;
    bool folding = false;
    timespec foldingSince{};
};

QByteArray foldingLine(const timespec &since)
{
    char text[64];
    std::snprintf(text, sizeof text, "folding %lld.%09ld\n", static_cast<long long>(since.tv_sec), since.tv_nsec);
    return QByteArray(text);
}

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

// Anything but an empty file: an empty log holds nothing to replay.
bool holdsSomething(const QByteArray &path)
{
    struct stat st;
    return ::lstat(path.constData(), &st) == 0 && !(S_ISREG(st.st_mode) && st.st_size == 0);
}

// A write-ahead log or a rollback journal with something in it: a connection still open that
// wrote, or one that ended without folding its changes into the file. (A reader that may not
// write, such as a read-only look at the file, leaves an empty log behind.)
bool hasLogBeside(const QByteArray &database)
{
    return holdsSomething(database + "-wal") || holdsSomething(database + "-journal");
}

Stamp readStamp(const QByteArray &path)
{
    Stamp stamp;
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        stamp.kind = errno == ENOENT ? Stamp::None : Stamp::Unreadable;
        return stamp;
    }
    QByteArray bytes(kMaxStampBytes + 1, '\0');
    const ssize_t n = ::read(fd, bytes.data(), bytes.size());
    ::close(fd);
    stamp.kind = Stamp::Unreadable;
    if (n <= 0 || n > kMaxStampBytes)
        return stamp;
    bytes.resize(int(n));
    Stamp::Kind kind;
    QByteArray rest;
    if (bytes.startsWith(kClosedHeader)) {
        kind = Stamp::Closed;
        rest = bytes.mid(int(sizeof kClosedHeader) - 1);
    } else if (bytes.startsWith(kInUseHeader)) {
        kind = Stamp::InUse;
        rest = bytes.mid(int(sizeof kInUseHeader) - 1);
    } else {
        return stamp;
    }
    unsigned long long device, inode;
    long long size, modifiedSec, changedSec;
    long modifiedNs, changedNs;
    if (std::sscanf(rest.constData(), "%llu %llu %lld %lld.%ld %lld.%ld", &device, &inode, &size, &modifiedSec,
                    &modifiedNs, &changedSec, &changedNs)
        != 7)
        return stamp;
    stamp.state.device = dev_t(device);
    stamp.state.inode = ino_t(inode);
    stamp.state.size = off_t(size);
    stamp.state.modified = {time_t(modifiedSec), modifiedNs};
    stamp.state.changed = {time_t(changedSec), changedNs};
    QByteArray expected = stamp.state.line();
    long long sinceSec;
    long sinceNs;
    const QByteArray after = rest.mid(expected.size());
    if (kind == Stamp::InUse && std::sscanf(after.constData(), "folding %lld.%ld", &sinceSec, &sinceNs) == 2) {
        stamp.folding = true;
        stamp.foldingSince = {time_t(sinceSec), sinceNs};
        expected += foldingLine(stamp.foldingSince);
    }
    // Only what this code writes counts: the text must read back the same.
    if (expected != rest)
        return stamp;
    stamp.kind = kind;
    return stamp;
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

// Replaces the stamp at `stampPath` with `text`, whole or not at all, and on disk (the file, and
// its name in the folder) before it returns: a power cut must not bring an older stamp back.
bool replaceStamp(const QByteArray &stampPath, const QByteArray &text, QString &error)
{
    // A name of its own: two stations on one file must not remove each other's.
    QByteArray temporary = stampPath + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        error = QStringLiteral("%1: %2").arg(QFile::decodeName(temporary), systemError());
        return false;
    }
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
    QByteArray folder = stampPath;
    const int folderFd = ::open(::dirname(folder.data()), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd >= 0) {
        ::fsync(folderFd);
        ::close(folderFd);
    }
    return true;
}

// The files this process stamped in use, with what it knows of each.
struct Followed {
    QByteArray text;          // the stamp as written last
    FileState state;          // the file's state in it
    int folding = 0;          // checkpoints of this process in progress
    timespec foldingSince{};  // when the first of them began
    bool vouched = true;      // false once someone else was seen to write the file
    bool closing = false;     // the store let go of it: the last connection's close stamps it
};
QMutex g_inUseMutex;
QHash<QByteArray, Followed> g_inUse;

// Replaces the in-use stamp of `followed` with the file's state now and, while checkpoints are in
// progress, the time the first began; nothing when the stamp would stay the same. A stamp that
// could not follow only costs the check after a kill (it no longer matches the file); the next
// checkpoint tries again.
void restamp(const QByteArray &file, Followed &followed)
{
    FileState state;
    if (!followed.vouched || !stateOf(file, state))
        return;
    QByteArray text = QByteArray(kInUseHeader) + state.line();
    if (followed.folding > 0)
        text += foldingLine(followed.foldingSince);
    if (text == followed.text)
        return;
    QString error;
    if (replaceStamp(QFile::encodeName(pathFor(QFile::decodeName(file))), text, error)) {
        followed.text = text;
        followed.state = state;
    }
}

// Stamps `file` as closed cleanly as it is now; false (with the reason) when it cannot be, and
// `written` when someone wrote it meanwhile.
bool stampClosed(const QByteArray &file, QString &error, bool &written)
{
    written = false;
    const QByteArray stampPath = QFile::encodeName(pathFor(QFile::decodeName(file)));
    FileState state;
    if (!stateOf(file, state)) {
        error = QStringLiteral("it cannot be read: %1").arg(systemError());
        return false;
    }
    if (!waitForClockToPass(state)) {
        error = QStringLiteral("its last change lies in the future");
        return false;
    }
    const QByteArray text = QByteArray(kClosedHeader) + state.line();
    if (!replaceStamp(stampPath, text, error))
        return false;

    // Someone who wrote to the file meanwhile does not get the stamp.
    FileState after;
    if (hasLogBeside(file) || !stateOf(file, after) || after.line() != state.line()) {
        ::unlink(stampPath.constData());
        error = QStringLiteral("it changed while it was being stamped");
        written = true;
        return false;
    }
    return true;
}

// The store has let go of `file` and no checkpoint of this process is in progress: once nothing
// is left in the log, the file is as the station closed it. Otherwise it stays followed, in use.
bool closeIfDone(const QByteArray &file, Followed &followed, QString &error)
{
    if (!followed.vouched) {
        error = QStringLiteral("another program wrote it while the station had it open");
        g_inUse.remove(file);
        return false;
    }
    if (followed.folding > 0 || hasLogBeside(file)) {
        error = QStringLiteral("its write-ahead log is still in use");
        restamp(file, followed);
        return false;
    }
    bool written;
    if (!stampClosed(file, error, written)) {
        // Not closed cleanly after all: the in-use stamp takes the state the close left, so that
        // whatever changes the file from now on is someone else's.
        if (!written)
            restamp(file, followed);
        g_inUse.remove(file);
        return false;
    }
    g_inUse.remove(file);
    return true;
}

} // namespace

QString pathFor(const QString &database)
{
    return database + QStringLiteral("-closed");
}

Finding examine(const QString &database)
{
    const QByteArray file = QFile::encodeName(database);
    Finding finding;
    struct stat st;
    if (::lstat(file.constData(), &st) != 0 && errno == ENOENT) {
        finding.history = History::New;
        return finding;
    }
    const Stamp stamp = readStamp(QFile::encodeName(pathFor(database)));
    FileState now;
    const bool readable = stateOf(file, now);
    switch (stamp.kind) {
    case Stamp::None:
        finding.reason = QStringLiteral("the station has no stamp of it");
        return finding;
    case Stamp::Unreadable:
        finding.reason = QStringLiteral("its stamp cannot be read");
        return finding;
    case Stamp::Closed:
    case Stamp::InUse:
        break;
    }
    if (!readable || !stamp.state.sameFile(now)) {
        finding.reason = QStringLiteral("it is not the file the station stamped (replaced, restored or copied)");
        return finding;
    }
    // Stopped while it folded its log in: its own writes end within the checkpoint's time.
    const bool ownFolding = stamp.folding && !later(stamp.foldingSince, now.changed)
                            && now.changed.tv_sec - stamp.foldingSince.tv_sec < kMaxFoldSeconds;
    if (stamp.state.line() != now.line() && !ownFolding) {
        finding.reason = stamp.kind == Stamp::Closed
                             ? QStringLiteral("it was written since the station closed it")
                             : QStringLiteral("it was written by someone else since the station last wrote it");
        return finding;
    }
    if (stamp.kind == Stamp::InUse) {
        finding.history = History::LeftOpen;
        return finding;
    }
    if (hasLogBeside(file)) {
        finding.reason = QStringLiteral("a write-ahead log or journal lies beside it (a program has it open, or "
                                        "ended without closing it)");
        return finding;
    }
    finding.history = History::ClosedCleanly;
    return finding;
}

bool markInUse(const QString &database, QString &error)
{
    const QByteArray file = QFile::encodeName(database);
    QMutexLocker lock(&g_inUseMutex);
    Followed followed;
    if (!stateOf(file, followed.state)) {
        error = QStringLiteral("it cannot be read: %1").arg(systemError());
        g_inUse.remove(file);
        return false;
    }
    followed.text = QByteArray(kInUseHeader) + followed.state.line();
    if (!replaceStamp(QFile::encodeName(pathFor(database)), followed.text, error)) {
        g_inUse.remove(file);
        return false;
    }
    g_inUse.insert(file, followed);
    return true;
}

bool noteFolding(const QString &database)
{
    const QByteArray file = QFile::encodeName(database);
    QMutexLocker lock(&g_inUseMutex);
    const auto followed = g_inUse.find(file);
    if (followed == g_inUse.end() || !followed->vouched)
        return true;
    timespec now;
    if (followed->folding == 0) {
        // Between checkpoints only someone else writes the file.
        FileState state;
        if (stateOf(file, state) && state.line() != followed->state.line()) {
            followed->vouched = false;
            ::unlink(QFile::encodeName(pathFor(database)).constData());
            return false;
        }
        if (::clock_gettime(CLOCK_REALTIME_COARSE, &now) != 0)
            return true;
        followed->foldingSince = now;
    }
    ++followed->folding;
    // On the disk before the checkpoint's first write: a power cut in between must not leave a
    // stamp that does not know of it.
    restamp(file, *followed);
    return true;
}

namespace {

// A checkpoint announced by noteFolding has ended: the file's entry, none when not followed.
Followed *foldEnded(const QByteArray &file)
{
    const auto followed = g_inUse.find(file);
    if (followed == g_inUse.end())
        return nullptr;
    if (followed->folding > 0)
        --followed->folding;
    return &*followed;
}

} // namespace

void noteWritten(const QString &database)
{
    const QByteArray file = QFile::encodeName(database);
    QMutexLocker lock(&g_inUseMutex);
    if (Followed *followed = foldEnded(file))
        restamp(file, *followed);
}

void noteClosed(const QString &database)
{
    const QByteArray file = QFile::encodeName(database);
    QMutexLocker lock(&g_inUseMutex);
    Followed *followed = foldEnded(file);
    if (!followed)
        return;
    if (!followed->closing) {
        restamp(file, *followed);
        return;
    }
    QString error;
    closeIfDone(file, *followed, error);
}

bool write(const QString &database, QString &error)
{
    const QByteArray file = QFile::encodeName(database);
    QMutexLocker lock(&g_inUseMutex);
    const auto followed = g_inUse.find(file);
    if (followed != g_inUse.end()) {
        followed->closing = true;
        return closeIfDone(file, *followed, error);
    }
    if (hasLogBeside(file)) {
        error = QStringLiteral("its write-ahead log is still in use");
        return false;
    }
    bool written;
    return stampClosed(file, error, written);
}

} // namespace CleanCloseStamp
