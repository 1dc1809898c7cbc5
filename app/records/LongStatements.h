// Statements that read a whole record database file (the check of every page, the making of a
// search index) run on a thread and a connection of their own, while the calling thread tells how
// far they have come and may stop them.
//
// SQLite checks a file's pages inside one step of its statement, with no progress callback on
// the way, so the progress is measured from outside: the bytes the statements' thread has read
// (the kernel's count for that thread), against what each statement is expected to read.
#pragma once

#include <QMutex>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QWaitCondition>

#include <atomic>
#include <functional>
#include <vector>

struct sqlite3;

namespace LongStatements {

// The SQLite handle under a connection of Qt's SQLite driver; null for a closed connection.
sqlite3 *handleOf(const QSqlDatabase &db);

struct Statement {
    QString sql;
    qint64 expectedBytes = 0; // about what it reads, for the progress
};

struct Result {
    bool ok = false;      // every statement ran
    bool stopped = false; // asked to stop: the rest did not run, or ran to no effect
    QString error;        // why not, from the driver
    QString errorCode;    // the driver's native code
    QStringList rows;     // the first column of the last statement's rows
};

// Stops the statements of a run from any thread, also from inside the run's progress report.
class Stopper {
public:
    // Asks the run in progress, and any later one until clear(), to stop; SQLite stops a statement
    // when it next looks (a busy wait or the check of a page does not look). Then waits up to
    // `waitMs` for the statements' thread to let go of the file; true when it has, or none ran.
    bool stop(unsigned long waitMs = 0);
    bool isStopped() const { return m_stop.load(); }
    void clear() { m_stop.store(false); }

private:
    friend class Worker;
    std::atomic<bool> m_stop{false};
    QMutex m_mutex;           // guards the two below
    QWaitCondition m_ended;
    sqlite3 *m_handle = nullptr;
    bool m_running = false;
};

// Opens the statements' connection, named `name`, in the thread that runs them; an invalid or
// closed connection means it could not be opened (its last error says why).
using Opener = std::function<QSqlDatabase(const QString &name)>;

// Runs `statements` in order on a connection that `open` makes. `progress` (on this thread) is
// told 0 before they start, the percentage about ten times a second, and 100 once they all ran;
// answering false stops them, as `stopper` does. After a stop it is still called, its answer
// ignored, until the statements' thread ends (so that a display it serves stays drawn), and the
// result is `stopped` whether or not the statements had ended.
Result run(const QString &name, const Opener &open, const std::vector<Statement> &statements, Stopper &stopper,
           const std::function<bool(int percent)> &progress);

} // namespace LongStatements
