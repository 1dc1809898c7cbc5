// What the record database file looked like when the station last closed it cleanly: its device,
// inode, size, and modification and change times to the nanosecond, kept in a small private file
// beside it ("VerifyRecord.db-closed").
//
// Checking every page of the file at each start reads the whole archive, images included; a file
// that is exactly as the station left it after a clean close needs no such check. Anything else
// gets the full check: no stamp, a stamp of another file or another state, or a write-ahead log
// or rollback journal beside the file (a connection that did not close, or changes not folded
// in). Whoever writes the file changes its change time, which no one can set back by hand, so a
// file changed behind the station's back never passes for the stamped one.
#pragma once

#include <QString>

namespace CleanCloseStamp {

// `database` + "-closed".
QString pathFor(const QString &database);

// True when `database` is exactly as stamped and has no log or journal beside it. The stamp is
// removed in any case: a file in use is not a cleanly closed one.
bool take(const QString &database);

// Stamps `database` as it is now; call it once the last connection has closed. Writes nothing,
// and leaves no stamp, when a write-ahead log or journal is still beside the file or the stamp
// cannot be written (the reason goes to `error`): the next open then checks every page.
bool write(const QString &database, QString &error);

} // namespace CleanCloseStamp
