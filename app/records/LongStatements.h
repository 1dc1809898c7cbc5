// Statements that read a whole record database file (the check of every page, the making of a
// search index) run on a thread and a connection of their own, while the calling thread tells how
// far they have come and may stop them.
//
// SQLite checks a file's pages inside one step of its statement, with no progress callback on
// the way, so the progress is measured from outside: the bytes the statements' thread has read
// (the kernel's count for that thread), against the file's size once per statement.
#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <functional>

struct sqlite3;

namespace LongStatements {

// The SQLite handle under a connection of Qt's SQLite driver; null for a closed connection.
sqlite3 *handleOf(const QSqlDatabase &db);

struct Result {
    bool ok = false;      // every statement ran
    bool stopped = false; // `progress` asked to stop: the rest did not run, or ran to no effect
    QString error;        // why not, from the driver
    QString errorCode;    // the driver's native code
    QStringList rows;     // the first column of the last statement's rows
};

// Opens the statements' connection, named `name`, in the thread that runs them; an invalid or
// closed connection means it could not be opened (its last error says why).
using Opener = std::function<QSqlDatabase(const QString &name)>;

// Runs `statements` in order on a connection that `open` makes, each reading about
// `bytesPerStatement`. `progress` (on this thread) is told 0 before they start, the percentage
// about ten times a second, and 100 once they all ran; answering false stops them: SQLite stops a
// statement when it next looks, and the result is `stopped` whether or not it had ended.
Result run(const QString &name, const Opener &open, qint64 bytesPerStatement, const QStringList &statements,
           const std::function<bool(int percent)> &progress);

} // namespace LongStatements
