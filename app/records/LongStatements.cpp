#include "LongStatements.h"

#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QVariant>

#include <sqlite3.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <memory>

namespace LongStatements {

namespace {

constexpr unsigned long kLookEveryMs = 100;

// Bytes the thread `tid` of this process has read so far through read calls, cached or not; -1
// when the kernel does not say.
qint64 bytesReadBy(pid_t tid)
{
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

// What the two threads share.
struct Shared {
    std::atomic<pid_t> tid{0};
    std::atomic<qint64> readAtStart{-1};
    std::atomic<bool> stop{false};
    QMutex handleMutex;      // guards handle: it is interrupted only while it is open
    sqlite3 *handle = nullptr;
    Result result;           // the worker's until it ends
};

void work(const QString &name, const Opener &open, const QStringList &statements, Shared &shared)
{
    const pid_t tid = ::gettid();
    shared.readAtStart = bytesReadBy(tid);
    shared.tid = tid;
    Result &result = shared.result;
    {
        QSqlDatabase db = open(name);
        if (!db.isOpen()) {
            result.error = db.lastError().text();
            result.errorCode = db.lastError().nativeErrorCode();
        } else {
            {
                QMutexLocker lock(&shared.handleMutex);
                shared.handle = handleOf(db);
            }
            result.ok = true;
            for (const QString &sql : statements) {
                if (shared.stop)
                    break;
                QSqlQuery query(db);
                if (!query.exec(sql)) {
                    result.ok = false;
                    result.error = query.lastError().text();
                    result.errorCode = query.lastError().nativeErrorCode();
                    break;
                }
                result.rows.clear();
                while (query.next())
                    result.rows << query.value(0).toString();
            }
            {
                QMutexLocker lock(&shared.handleMutex);
                shared.handle = nullptr;
            }
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
}

} // namespace

sqlite3 *handleOf(const QSqlDatabase &db)
{
    const QVariant handle = db.driver() ? db.driver()->handle() : QVariant();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3 *const *>(handle.constData());
}

Result run(const QString &name, const Opener &open, qint64 bytesPerStatement, const QStringList &statements,
           const std::function<bool(int percent)> &progress)
{
    Result stopped;
    stopped.stopped = true;
    if (progress && !progress(0))
        return stopped;

    auto shared = std::make_unique<Shared>();
    std::unique_ptr<QThread> thread(
        QThread::create([&name, &open, &statements, raw = shared.get()] { work(name, open, statements, *raw); }));
    thread->start();
    const qint64 total = qMax<qint64>(1, bytesPerStatement) * qMax(1, statements.size());
    int percent = 0;
    while (!thread->wait(kLookEveryMs)) {
        if (!progress || shared->stop)
            continue;
        const qint64 start = shared->readAtStart;
        const qint64 now = shared->tid ? bytesReadBy(shared->tid) : -1;
        if (start >= 0 && now >= start)
            percent = qMax(percent, int(qMin<qint64>(99, (now - start) * 100 / total)));
        if (!progress(percent)) {
            shared->stop = true;
            QMutexLocker lock(&shared->handleMutex);
            if (shared->handle)
                sqlite3_interrupt(shared->handle);
        }
    }
    if (shared->stop)
        return stopped;
    if (progress && shared->result.ok)
        progress(100);
    return shared->result;
}

} // namespace LongStatements
