// What the station knows of the record database file's history, kept in a small private file
// beside it ("VerifyRecord.db-closed"): the file's device, inode, size, and modification and
// change times to the nanosecond, either
//   - "in use": as the station itself last wrote the file, from its open until its close, or
//   - "closed": as the station left it at a clean close.
//
// The next open tells these files apart:
//   - closed cleanly and untouched since: it needs no check;
//   - left open by the station (a kill, a power cut) and written by no one else since: SQLite's
//     own recovery of its write-ahead log brings it back to its last commit, and nothing more is
//     needed;
//   - anything else (no stamp, another file's, a file changed since by someone else: copied,
//     restored, edited, replaced): every page is checked.
// Whoever writes the file changes its change time, which no one can set back by hand. In
// write-ahead-log mode SQLite writes the file itself only when it folds the log in (a checkpoint,
// also the one the last connection's close makes); the store announces each of its checkpoints
// (noteFolding) and reports its end (noteWritten, noteClosed), so that the in-use stamp follows
// them. A change found between them is someone else's: the stamp is removed then, and the next
// open checks every page. A station stopped in the middle of a checkpoint leaves a file changed
// since its stamp, by writes that all lie within a minute of the checkpoint's start: such a file
// counts as left open too, while a later change is someone else's.
//
// What the stamp does not see: the write-ahead log beside the file. After a kill, SQLite replays
// whatever "VerifyRecord.db-wal" holds at the next open; a log replaced or restored beside a
// killed station's file (from a backup, another copy) is replayed without the check, and the
// file then holds what that log says. A file restored or copied must travel with its stamp's
// absence, not with another log. Checkpoints in progress are counted per process: two stations
// writing one file see each other's checkpoints as someone else's writes (the next open checks).
#pragma once

#include <QString>

namespace CleanCloseStamp {

// `database` + "-closed".
QString pathFor(const QString &database);

enum class History {
    New,           // no such file yet: nothing to check
    ClosedCleanly, // as the station closed it; no log or journal beside it
    LeftOpen,      // the station had it open and stopped without closing; no one wrote it since
    Unknown,       // anything else: its pages need the check
};

struct Finding {
    History history = History::Unknown;
    QString reason; // for Unknown: why the file cannot be trusted as it stands
};

// What the stamp says of `database` as it is now. Changes nothing; look before any connection
// opens the file, since the first read may replay a journal.
Finding examine(const QString &database);

// Stamps `database` as in use by the station, as it is now, replacing any stamp; on disk before
// it returns. Call once the file is sound and the station's connection holds it, before the
// station writes to it. False (with the reason in `error`) when the stamp cannot be written: the
// next open after a kill then checks every page.
bool markInUse(const QString &database, QString &error);

// One of the station's connections is about to write `database` (a checkpoint, or a close that
// may make one): the in-use stamp says so, with the time the first of those in progress began.
// Only files stamped in use by this process are followed; any thread. False when the file has
// changed since its stamp without a checkpoint of the station's: someone else wrote it, and the
// stamp no longer vouches for it.
bool noteFolding(const QString &database);
// ... and has written it: the in-use stamp takes its new state.
void noteWritten(const QString &database);
// ... or the connection announced by noteFolding has closed. After write, the last one stamps
// the file as closed cleanly.
void noteClosed(const QString &database);

// The store's own connection to `database` has closed: stamps it as closed cleanly. Not yet when
// a write-ahead log or journal with something in it is still beside the file (another connection
// still has it): the stamp stays in use, follows the file, and the last of this process's
// connections to close stamps it (noteClosed). Not at all when the stamp cannot be written or
// someone else wrote the file while the station had it. `error` says why it is not stamped now.
bool write(const QString &database, QString &error);

} // namespace CleanCloseStamp
