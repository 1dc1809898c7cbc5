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
// Whoever writes the file changes its change time, which no one can set back by hand, so a file
// changed behind the station's back never passes for the stamped one. In write-ahead-log mode
// SQLite writes the file itself only when it folds the log in (a checkpoint); the store announces
// each of its checkpoints (noteFolding) and reports its end (noteWritten), so that the in-use
// stamp follows them. A station stopped in the middle of one leaves a file changed since its
// stamp, by writes that all lie within a minute of the checkpoint's start: such a file counts as
// left open too, while a later change is someone else's.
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

// The station's own connection is about to write `database` (a checkpoint): the in-use stamp
// says so, with the time. Only files stamped in use by this process are followed; any thread.
void noteFolding(const QString &database);
// ... and has written it: the in-use stamp takes its new state.
void noteWritten(const QString &database);

// Stamps `database` as closed cleanly; call it once the last connection has closed. Not when a
// write-ahead log or journal with something in it is still beside the file (another connection
// still has it), or the stamp cannot be written; `error` says why. The stamp then stays in use,
// with the state the close left, and the next open trusts the file as far as that allows.
bool write(const QString &database, QString &error);

} // namespace CleanCloseStamp
