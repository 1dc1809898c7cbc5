// Moving the store between folders: what stays, what follows, and that no record is lost.
#include "fixture.h"

#include <QFile>
#include <QThread>

#include <functional>

using namespace recordtest;

namespace {

// Runs `work` on a thread of its own and waits for it.
void onThread(const std::function<void()> &work)
{
    QThread *thread = QThread::create(work);
    thread->start();
    thread->wait();
    delete thread;
}

// A TEMP table lives only as long as its connection: it shows whether the store reopened.
bool hasTempTable(VerifyRecord &store)
{
    QSqlQuery q(store.database());
    return q.exec(QStringLiteral("SELECT count(*) FROM temp.marker")) && q.next();
}

TEST_F(StoreTest, SameFolderAgainKeepsTheConnection)
{
    const QString f = folder(QStringLiteral("db"));
    VerifyRecord store(f);
    ASSERT_TRUE(store.openDatabase(f));
    ASSERT_TRUE(seed(store, 1, 2));
    QSqlQuery(store.database()).exec(QStringLiteral("CREATE TEMP TABLE marker (x)"));
    ASSERT_TRUE(hasTempTable(store));
    seed(store, 3, 1);   // operations do not reopen either
    ASSERT_TRUE(hasTempTable(store));

    EXPECT_TRUE(store.openDatabase(f));
    EXPECT_TRUE(hasTempTable(store));

    // Spelled differently: a new folder as far as the store knows, the same file on disk.
    EXPECT_TRUE(store.openDatabase(f + QStringLiteral("/")));
    EXPECT_FALSE(hasTempTable(store));
    EXPECT_EQ(store.maxId(), 3);
}

TEST_F(StoreTest, MoveLeavesTheOldFileWholeAndEveryThreadFollows)
{
    const QString first = folder(QStringLiteral("first"));
    const QString second = folder(QStringLiteral("second"));
    VerifyRecord store(first);
    ASSERT_TRUE(store.openDatabase(first));
    ASSERT_TRUE(seed(store, 1, 2));
    bool ok = false;
    onThread([&] { ok = seed(store, 3, 1); });
    ASSERT_TRUE(ok);

    {
        WorkerThread worker;
        worker.run([&] { ok = seed(store, 4, 1); });   // its connection opens on the first file
        ASSERT_TRUE(ok);

        ASSERT_TRUE(store.openDatabase(second));
        EXPECT_EQ(store.databasePath(), file(second));
        EXPECT_EQ(store.maxId(), 0);
        worker.run([&] { ok = seed(store, 5, 1); });   // same thread, now on the second file
        ASSERT_TRUE(ok);
        ASSERT_TRUE(seed(store, 6, 1));
    }

    EXPECT_EQ(ids(file(first)), (QList<int>{1, 2, 3, 4}));
    EXPECT_EQ(ids(file(second)), (QList<int>{1, 2}));
    EXPECT_EQ(query(file(second), QStringLiteral("SELECT Name FROM Record ORDER BY Id"))[0][0].toString(),
              QStringLiteral("Holder 5"));
}

// A folder that cannot hold the database must not cost a record: the store keeps recording in
// the file it had, on every thread.
TEST_F(StoreTest, FailedMoveKeepsRecordingWhereItWas)
{
    const QString home = folder(QStringLiteral("home"));
    const QString junk = folder(QStringLiteral("junk"));
    {
        QFile bad(file(junk));
        ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
        bad.write(QByteArray(2048, '\x7f'));
    }
    const QString holey = folder(QStringLiteral("holey"));
    QDir(holey).mkdir(QStringLiteral("VerifyRecord.db"));
    QFile plain(dir.filePath(QStringLiteral("plain")));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();

    VerifyRecord store(home);
    ASSERT_TRUE(store.openDatabase(home));
    int next = 1;
    ASSERT_TRUE(seed(store, next++, 1));

    for (const QString &target : {dir.filePath(QStringLiteral("missing")), junk, holey,
                                  dir.filePath(QStringLiteral("plain"))}) {
        SCOPED_TRACE(target.toStdString());
        EXPECT_FALSE(store.openDatabase(target));
        EXPECT_FALSE(store.lastError().isEmpty());
        EXPECT_TRUE(store.isOpen());
        EXPECT_EQ(store.databasePath(), file(home));
        EXPECT_TRUE(seed(store, next++, 1));
        bool ok = false;
        onThread([&] { ok = seed(store, next, 1); });
        ++next;
        EXPECT_TRUE(ok);
    }
    EXPECT_EQ(ids(file(home)).size(), next - 1);
    EXPECT_TRUE(logText().contains(QStringLiteral("(VerifyRecord::openDatabase)  Keeping %1").arg(file(home))));
}

// An export reading on its own thread when the store moves finishes on the file it started on.
TEST_F(StoreTest, ReaderInProgressFinishesOnItsFile)
{
    const QString first = folder(QStringLiteral("first"));
    const QString second = folder(QStringLiteral("second"));
    VerifyRecord store(first);
    ASSERT_TRUE(store.openDatabase(first));
    ASSERT_TRUE(seed(store, 1, 3));

    WorkerThread reader;
    QSqlQuery *open = nullptr;
    QStringList names;
    reader.run([&] {
        open = new QSqlQuery(store.database());
        open->exec(VerifyRecord::selectAllQuery(false));
        open->next();
        names << open->value(VerifyRecord::ColumnName).toString();
    });
    ASSERT_TRUE(store.openDatabase(second));
    reader.run([&] {
        while (open->next())
            names << open->value(VerifyRecord::ColumnName).toString();
        delete open;
    });
    int newCount = -1;
    reader.run([&] { newCount = store.maxId(); });
    EXPECT_EQ(names, (QStringList{QStringLiteral("Holder 1"), QStringLiteral("Holder 2"), QStringLiteral("Holder 3")}));
    EXPECT_EQ(newCount, 0);
}

} // namespace
