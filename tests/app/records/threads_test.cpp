// The store from several threads at once.
#include "fixture.h"

#include <QThread>

#include <atomic>
#include <latch>
#include <memory>
#include <set>
#include <vector>

using namespace recordtest;

namespace {

// Writers on four threads while the store's own thread holds a read open: every record arrives,
// each with an Id of its own.
TEST_F(StoreTest, ThreadsInsertingAtOnceLoseNothing)
{
    const QString f = folder(QStringLiteral("db"));
    VerifyRecord store(f);
    ASSERT_TRUE(store.openDatabase(f));
    // Seeds five records first, so the open read below has rows to stop in.
    ASSERT_TRUE(seed(store, 1, 5));
    QSqlQuery browsing(store.database());
    ASSERT_TRUE(browsing.exec(VerifyRecord::selectAllQuery(true)));
    // Fetches one row and leaves the query unfinished, so a read stays open on the store's own
    // connection while the workers insert.
    ASSERT_TRUE(browsing.next());

    const int threads = 4;
    const int perThread = 40;
    // Each worker waits here until all four have arrived, so their inserts overlap instead of
    // running one after another.
    std::latch start(threads);
    std::atomic<int> failures{0};
    std::vector<std::unique_ptr<QThread>> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back(QThread::create([&, t] {
            start.arrive_and_wait();
            for (int i = 0; i < perThread; ++i) {
                // Index ranges 1000–1039, 2000–2039 and so on never meet each other or 1–5. Every
                // record therefore gets its own name "Holder n", which the DISTINCT count below
                // relies on.
                if (!seed(store, 1000 * (t + 1) + i, 1))
                    ++failures;
            }
        }));
        workers.back()->start();
    }
    for (auto &worker : workers)
        worker->wait();
    // Ends the open read only after every writer has finished.
    browsing.finish();

    EXPECT_EQ(failures.load(), 0) << store.lastError().toStdString();
    const QList<int> stored = ids(file(f));
    ASSERT_EQ(stored.size(), 5 + threads * perThread);
    EXPECT_EQ(stored.first(), 1);
    // With 165 = 5 + 4 × 40 records, the first Id is 1 and the last Id equals the count.
    EXPECT_EQ(stored.last(), stored.size());
    const auto names = query(file(f), QStringLiteral("SELECT DISTINCT Name FROM Record"));
    EXPECT_EQ(names.size(), stored.size());
}

TEST_F(StoreTest, EachThreadHasItsOwnConnectionUntilItEnds)
{
    const QString f = folder(QStringLiteral("db"));
    VerifyRecord store(f);
    ASSERT_TRUE(store.openDatabase(f));
    const QString own = store.database().connectionName();
    QString theirs;
    bool open = false;
    QThread *thread = QThread::create([&] {
        QSqlDatabase db = store.database();
        theirs = db.connectionName();
        open = db.isOpen();
    });
    thread->start();
    thread->wait();
    delete thread;
    EXPECT_TRUE(open);
    EXPECT_FALSE(theirs.isEmpty());
    EXPECT_NE(theirs, own);
    // Once the thread has ended, its connection name is no longer registered, while the main
    // thread's connection stays.
    EXPECT_FALSE(QSqlDatabase::connectionNames().contains(theirs));
    EXPECT_TRUE(QSqlDatabase::connectionNames().contains(own));
}

} // namespace
