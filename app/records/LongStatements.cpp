/*
 * Runs a list of SQL statements on a new thread with a connection of its own, while the calling
 * thread samples their progress every 100 ms and may interrupt them. Worker runs the statements
 * and publishes its thread id, the current statement's index and the read-byte count at that
 * statement's start through atomics, which percent() reads from the calling thread. Stopper is
 * shared between them: m_handle and m_running change under its mutex, so stop() can interrupt the
 * live SQLite handle and wait on m_ended for work() to finish. run() owns the thread and the
 * worker, and returns only once the thread has ended.
 */
#include "LongStatements.h"

#include <QFile>
#include <QMutexLocker>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QVariant>

#include <sqlite3.h>
#include <sys/types.h>
#include <unistd.h>

#include <memory>

namespace LongStatements {

namespace {

constexpr unsigned long kLookEveryMs = 100;

// Bytes the thread `tid` of this process has read so far through read calls, cached or not; -1
// when the kernel does not say.
qint64 bytesReadBy(pid_t tid)
{
    // The kernel's per-thread I/O counters; mid(6) skips "rchar:", so a line "rchar: 4096" yields
    // 4096.
    QFile io(QStringLiteral("/proc/self/task/%1/io").arg(tid));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> lines = io.readAll().split('\n');
    for (const QByteArray &line : lines) {
        if (line.startsWith("rchar:"))
            return line.mid(6).trimmed().toLongLong();
    }
    return -1;
}

} // namespace

// The statements' thread, and what it shows the calling one.
class Worker {
public:
    explicit Worker(Stopper &stopper) : m_stopper(stopper)
    {
        // Set on the calling thread before the thread starts, so a stop() right after start
        // already waits for it.
        QMutexLocker lock(&m_stopper.m_mutex);
        m_stopper.m_running = true;
    }

    void work(const QString &name, const Opener &open, const std::vector<Statement> &statements)
    {
        const pid_t tid = ::gettid();
        // Written before m_tid, so once percent() sees a nonzero id it also finds a baseline.
        m_statementStart = bytesReadBy(tid);
        m_tid = tid;
        {
            QSqlDatabase db = open(name);
            if (!db.isOpen()) {
                result.error = db.lastError().text();
                result.errorCode = db.lastError().nativeErrorCode();
            } else {
                runOn(db, statements, tid);
                db.close();
            }
        }
        // Only after the connection object above has gone out of scope, so that nothing still
        // refers to the name.
        QSqlDatabase::removeDatabase(name);
        QMutexLocker lock(&m_stopper.m_mutex);
        m_stopper.m_running = false;
        m_stopper.m_ended.wakeAll();
    }

    // How far the statements have come, 0 to 99, from what each was expected to read.
    int percent(const std::vector<Statement> &statements) const
    {
        const pid_t tid = m_tid;
        const qint64 start = m_statementStart;
        const qint64 now = tid ? bytesReadBy(tid) : -1;
        // Covers a thread not yet started, a counter the kernel does not give, and a baseline just
        // being moved.
        if (start < 0 || now < start)
            return 0;
        qint64 total = 0, done = 0;
        const int current = m_current;
        for (int i = 0; i < int(statements.size()); ++i) {
            // Example: expected 1000 and 3000, current 1, 500 read since its start: done 1500 of
            // 4000, so 37. The cap of 99 leaves 100 to run() once everything has run.
            const qint64 expected = qMax<qint64>(1, statements[i].expectedBytes);
            total += expected;
            if (i < current)
                done += expected;
            else if (i == current)
                done += qMin(expected, now - start);
        }
        return int(qMin<qint64>(99, done * 100 / qMax<qint64>(1, total)));
    }

    Result result; // the worker's until it ends

private:
    void runOn(QSqlDatabase &db, const std::vector<Statement> &statements, pid_t tid)
    {
        {
            QMutexLocker lock(&m_stopper.m_mutex);
            // Published so that stop() can interrupt it; cleared before the close, so stop() never
            // interrupts a closed handle.
            m_stopper.m_handle = handleOf(db);
        }
        result.ok = true;
        for (int i = 0; i < int(statements.size()); ++i) {
            // An interrupt only ends a statement in progress, so the flag is also checked between
            // statements.
            if (m_stopper.isStopped())
                break;
            m_statementStart = bytesReadBy(tid);
            m_current = i;
            QSqlQuery query(db);
            if (!query.exec(statements[i].sql)) {
                result.ok = false;
                result.error = query.lastError().text();
                result.errorCode = query.lastError().nativeErrorCode();
                break;
            }
            // Only the last statement's rows are kept.
            result.rows.clear();
            while (query.next())
                result.rows << query.value(0).toString();
        }
        QMutexLocker lock(&m_stopper.m_mutex);
        m_stopper.m_handle = nullptr;
    }

    Stopper &m_stopper;
    std::atomic<pid_t> m_tid{0};
    std::atomic<int> m_current{0};
    std::atomic<qint64> m_statementStart{-1};
};

bool Stopper::stop(unsigned long waitMs)
{
    m_stop.store(true);
    QMutexLocker lock(&m_mutex);
    if (m_handle)
        sqlite3_interrupt(m_handle);
    // The wait releases the mutex, which work() needs in order to clear m_running.
    if (m_running && waitMs > 0)
        m_ended.wait(&m_mutex, waitMs);
    return !m_running;
}

sqlite3 *handleOf(const QSqlDatabase &db)
{
    const QVariant handle = db.driver() ? db.driver()->handle() : QVariant();
    // Other drivers or types yield null.
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3 *const *>(handle.constData());
}

Result run(const QString &name, const Opener &open, const std::vector<Statement> &statements, Stopper &stopper,
           const std::function<bool(int percent)> &progress)
{
    Result stopped;
    stopped.stopped = true;
    // A refusal of 0 stops the run before any thread starts.
    if (progress && !progress(0))
        stopper.stop();
    if (stopper.isStopped())
        return stopped;

    auto worker = std::make_unique<Worker>(stopper);
    std::unique_ptr<QThread> thread(QThread::create(
        [&name, &open, &statements, raw = worker.get()] { raw->work(name, open, statements); }));
    thread->start();
    int percent = 0;
    while (!thread->wait(kLookEveryMs)) {
        if (!progress)
            continue;
        // Once stopped the figure stays where it was: the statements may go on a while, to no effect.
        if (!stopper.isStopped())
            percent = qMax(percent, worker->percent(statements));
        if (!progress(percent) && !stopper.isStopped())
            stopper.stop();
    }
    if (stopper.isStopped())
        return stopped;
    // 100 is reported only when every statement ran.
    if (progress && worker->result.ok)
        progress(100);
    return worker->result;
}

} // namespace LongStatements
