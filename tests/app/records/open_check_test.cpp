// The page check at open: skipped for a file the station closed cleanly, and for one it had open
// when it was killed, as long as no one else wrote either since; made for any other. The log says
// which, so the tests read it instead of timing opens.
#include "fixture.h"

#include "CleanCloseStamp.h"

#include <QFile>
#include <QFileInfo>

#include <ctime>
#include <functional>
#include <memory>
#include <sys/stat.h>

using namespace recordtest;

namespace {

// How often the page check of `path` has run in this process.
int pageChecks(const QString &path)
{
    return logText().count(QStringLiteral("Checking every page of %1, as ").arg(QDir::toNativeSeparators(path)));
}

// The first line of the stamp beside `path`; empty when there is none.
QByteArray stampKind(const QString &path)
{
    QFile stamp(CleanCloseStamp::pathFor(path));
    return stamp.open(QIODevice::ReadOnly) ? stamp.readLine().trimmed() : QByteArray();
}

// Runs `sql` through a connection of the test's own, as another program would.
void runOutside(const QString &path, const QString &sql)
{
    const QString name = QStringLiteral("other-program");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        ASSERT_TRUE(db.open());
        QSqlQuery query(db);
        ASSERT_TRUE(query.exec(sql)) << query.lastError().text().toStdString();
        query.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

class OpenCheckTest : public StoreTest {
protected:
    // A store in `name` with three records, closed the way the station closes it.
    QString closedStore(const QString &name)
    {
        const QString f = folder(name);
        VerifyRecord store(f);
        EXPECT_TRUE(store.openDatabase(f)) << store.lastError().toStdString();
        EXPECT_TRUE(seed(store, 1, 3));
        return f;
    }
};

TEST_F(OpenCheckTest, AFileAsTheStationClosedItOpensWithoutThePageCheck)
{
    const QString f = closedStore(QStringLiteral("db"));
    const QString stamp = CleanCloseStamp::pathFor(file(f));
    EXPECT_EQ(pageChecks(file(f)), 0);   // made new: nothing to check
    ASSERT_TRUE(QFileInfo(stamp).isFile());
    EXPECT_EQ(QFileInfo(stamp).permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther
                                                | QFile::WriteOther),
              QFile::Permissions());

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        VerifyRecord store(f);
        ASSERT_TRUE(store.openDatabase(f)) << store.lastError().toStdString();
        EXPECT_EQ(pageChecks(file(f)), 0);
        EXPECT_TRUE(logText().contains(QStringLiteral("%1 is as the station closed it").arg(file(f))));
        EXPECT_EQ(stampKind(file(f)), "orvida-in-use 1") << "no clean-close stamp beside a file in use";
        ASSERT_TRUE(seed(store, 4 + round, 1));
    }
    EXPECT_EQ(stampKind(file(f)), "orvida-clean-close 1");
    EXPECT_EQ(ids(file(f)), (QList<int>{1, 2, 3, 4, 5}));
}

// Whatever happened to the file since the station closed it, short of nothing at all, brings the
// full check back.
TEST_F(OpenCheckTest, AnyChangeSinceTheCleanCloseBringsThePageCheckBack)
{
    const struct {
        const char *name;
        std::function<void(const QString &folder)> change;
    } cases[] = {
        {"a record written by another program", [](const QString &f) {
             runOutside(f + QStringLiteral("/VerifyRecord.db"),
                        QStringLiteral("INSERT INTO Record (Id, Name) VALUES (99, 'Outside')"));
         }},
        {"the file replaced by a copy of itself", [](const QString &f) {
             const QString db = f + QStringLiteral("/VerifyRecord.db");
             ASSERT_TRUE(QFile::copy(db, db + QStringLiteral(".copy")));
             ASSERT_TRUE(QFile::remove(db));
             ASSERT_TRUE(QFile::rename(db + QStringLiteral(".copy"), db));
         }},
        {"the file's permissions changed and changed back", [](const QString &f) {
             const QString db = f + QStringLiteral("/VerifyRecord.db");
             const QFile::Permissions was = QFile::permissions(db);
             ASSERT_TRUE(QFile::setPermissions(db, was | QFile::ExeOwner));
             ASSERT_TRUE(QFile::setPermissions(db, was));
         }},
        {"the stamp removed", [](const QString &f) {
             ASSERT_TRUE(QFile::remove(CleanCloseStamp::pathFor(f + QStringLiteral("/VerifyRecord.db"))));
         }},
        {"a rollback journal left beside it", [](const QString &f) {
             QFile journal(f + QStringLiteral("/VerifyRecord.db-journal"));
             ASSERT_TRUE(journal.open(QIODevice::WriteOnly));
             ASSERT_EQ(journal.write(QByteArray(512, '\0')), 512);
         }},
        {"the stamp of another file", [](const QString &f) {
             const QString other = f + QStringLiteral("/../other");
             QDir().mkpath(other);
             {
                 VerifyRecord store(other);
                 ASSERT_TRUE(store.openDatabase(other));
             }
             const QString stamp = CleanCloseStamp::pathFor(f + QStringLiteral("/VerifyRecord.db"));
             ASSERT_TRUE(QFile::remove(stamp));
             ASSERT_TRUE(QFile::copy(CleanCloseStamp::pathFor(other + QStringLiteral("/VerifyRecord.db")), stamp));
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString f = closedStore(QString::fromLatin1(c.name));
        ASSERT_TRUE(QFile::exists(CleanCloseStamp::pathFor(file(f))));
        c.change(f);
        const int before = pageChecks(file(f));
        VerifyRecord store(f);
        ASSERT_TRUE(store.openDatabase(f)) << store.lastError().toStdString();
        EXPECT_EQ(pageChecks(file(f)), before + 1);
    }
}

// Another program that wrote and still has the file open keeps its write-ahead log beside it:
// the file is then checked when opened, and a close meanwhile leaves the stamp in use, which the
// other program's close (it folds the log in) leaves behind.
TEST_F(OpenCheckTest, AFileWithItsWriteAheadLogGetsThePageCheck)
{
    const QString f = closedStore(QStringLiteral("db"));
    const QString name = QStringLiteral("still-open");
    {
        QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        other.setDatabaseName(file(f));
        ASSERT_TRUE(other.open());
        QSqlQuery write(other);
        ASSERT_TRUE(write.exec(QStringLiteral("INSERT INTO Record (Id, Name) VALUES (99, 'Outside')")));
        write.finish();
        ASSERT_GT(QFileInfo(file(f) + QStringLiteral("-wal")).size(), 0);

        const int before = pageChecks(file(f));
        {
            VerifyRecord store(f);
            ASSERT_TRUE(store.openDatabase(f)) << store.lastError().toStdString();
            EXPECT_EQ(pageChecks(file(f)), before + 1);
            ASSERT_TRUE(seed(store, 100, 1));
        }
        // The stamp says in use: the other program's close, which folds the log in, then
        // counts as a write of someone else's.
        EXPECT_EQ(stampKind(file(f)), "orvida-in-use 1");
        EXPECT_TRUE(logText().contains(QStringLiteral("%1 was not stamped as closed cleanly").arg(file(f))));
        other.close();
    }
    QSqlDatabase::removeDatabase(name);

    const int before = pageChecks(file(f));
    VerifyRecord store(f);
    ASSERT_TRUE(store.openDatabase(f));
    EXPECT_EQ(pageChecks(file(f)), before + 1);
    EXPECT_EQ(store.maxId(), 100);
}

// A reader that may not write leaves an empty log behind, which holds nothing to replay.
TEST_F(OpenCheckTest, AnEmptyLogLeftByAReaderNeedsNoCheck)
{
    const QString f = closedStore(QStringLiteral("db"));
    EXPECT_EQ(query(file(f), QStringLiteral("SELECT count(*) FROM Record"))[0][0].toInt(), 3);
    ASSERT_TRUE(QFile::exists(file(f) + QStringLiteral("-wal")));
    ASSERT_EQ(QFileInfo(file(f) + QStringLiteral("-wal")).size(), 0);
    const int before = pageChecks(file(f));
    VerifyRecord store(f);
    ASSERT_TRUE(store.openDatabase(f));
    EXPECT_EQ(pageChecks(file(f)), before);
}

// A stamp that cannot be written costs a check at the next open, nothing more.
TEST_F(OpenCheckTest, AStampThatCannotBeWrittenMeansTheCheckNextTime)
{
    const QString f = folder(QStringLiteral("db"));
    QDir(f).mkdir(QStringLiteral("VerifyRecord.db-closed"));   // in the stamp's place
    {
        VerifyRecord store(f);
        ASSERT_TRUE(store.openDatabase(f)) << store.lastError().toStdString();
        ASSERT_TRUE(seed(store, 1, 2));
    }
    EXPECT_TRUE(logText().contains(QStringLiteral("%1 was not stamped as closed cleanly").arg(file(f))));
    for (int round = 1; round <= 2; ++round) {
        VerifyRecord store(f);
        ASSERT_TRUE(store.openDatabase(f)) << store.lastError().toStdString();
        EXPECT_EQ(pageChecks(file(f)), round);
        EXPECT_EQ(ids(file(f)), (QList<int>{1, 2}));
    }
}

// Moving the store to a folder whose file was closed cleanly skips the check there too; the file
// it leaves gets its stamp.
TEST_F(OpenCheckTest, MovingBetweenCleanlyClosedFiles)
{
    const QString first = closedStore(QStringLiteral("first"));
    const QString second = closedStore(QStringLiteral("second"));
    VerifyRecord store(first);
    ASSERT_TRUE(store.openDatabase(first));
    ASSERT_TRUE(store.openDatabase(second));
    EXPECT_EQ(pageChecks(file(first)), 0);
    EXPECT_EQ(pageChecks(file(second)), 0);
    EXPECT_EQ(stampKind(file(first)), "orvida-clean-close 1");
    EXPECT_EQ(stampKind(file(second)), "orvida-in-use 1");
    EXPECT_EQ(store.maxId(), 3);
}

} // namespace

namespace {

// An in-use stamp of `db` as it is now, written as a checkpoint began `secondsAgo` seconds ago.
void stampFoldingSince(const QString &db, int secondsAgo)
{
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(db).constData(), &st), 0);
    timespec now;
    ASSERT_EQ(::clock_gettime(CLOCK_REALTIME_COARSE, &now), 0);
    QFile stamp(CleanCloseStamp::pathFor(db));
    ASSERT_TRUE(stamp.open(QIODevice::WriteOnly | QIODevice::Truncate));
    stamp.write(QStringLiteral("orvida-in-use 1\n%1 %2 %3 %4.%5 %6.%7\nfolding %8.%9\n")
                    .arg(st.st_dev)
                    .arg(st.st_ino)
                    .arg(st.st_size)
                    .arg(st.st_mtim.tv_sec)
                    .arg(st.st_mtim.tv_nsec, 9, 10, QLatin1Char('0'))
                    .arg(st.st_ctim.tv_sec)
                    .arg(st.st_ctim.tv_nsec, 9, 10, QLatin1Char('0'))
                    .arg(now.tv_sec - secondsAgo)
                    .arg(now.tv_nsec, 9, 10, QLatin1Char('0'))
                    .toLatin1());
}

// Stopped while folding its log into the file, the station leaves the file written since its
// stamp; writes within the checkpoint's minute are its own, later ones someone else's.
TEST_F(OpenCheckTest, AStopWhileFoldingTheLogInCountsAsLeftOpenForAMinute)
{
    const struct {
        const char *name;
        int foldingBegan; // seconds before the file's last write
        CleanCloseStamp::History expected;
    } cases[] = {
        {"written during the checkpoint", 1, CleanCloseStamp::History::LeftOpen},
        {"written two minutes after it began", 120, CleanCloseStamp::History::Unknown},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString f = closedStore(QString::fromLatin1(c.name));
        stampFoldingSince(file(f), c.foldingBegan);
        QFile db(file(f));
        ASSERT_TRUE(db.open(QIODevice::ReadWrite));
        const QByteArray first = db.read(100);
        ASSERT_TRUE(db.seek(0));
        ASSERT_EQ(db.write(first), first.size());   // the same bytes: only the file's times change
        db.close();
        EXPECT_EQ(CleanCloseStamp::examine(file(f)).history, c.expected);
    }
}

} // namespace

namespace {

QByteArray stampText(const QString &path)
{
    QFile stamp(CleanCloseStamp::pathFor(path));
    return stamp.open(QIODevice::ReadOnly) ? stamp.readAll() : QByteArray();
}

// Writes the first bytes of `path` back as they are: only the file's times change, as with any
// write by another program.
void rewriteInPlace(const QString &path)
{
    QFile db(path);
    ASSERT_TRUE(db.open(QIODevice::ReadWrite));
    const QByteArray first = db.read(100);
    ASSERT_TRUE(db.seek(0));
    ASSERT_EQ(db.write(first), first.size());
}

// Between the station's own checkpoints only someone else writes the file: the stamp must not take
// such a write for the station's, or a kill afterwards would skip the check.
TEST_F(OpenCheckTest, AWriteBySomeoneElseWhileTheStationHasTheFileIsNotTakenForItsOwn)
{
    const QString f = folder(QStringLiteral("db"));
    VerifyRecord store(f);
    ASSERT_TRUE(store.openDatabase(f));
    ASSERT_TRUE(seed(store, 1, 3));
    rewriteInPlace(file(f));
    // Enough pages for the store's next checkpoint.
    ASSERT_TRUE(seed(store, 4, 300));
    // What a kill now would leave.
    EXPECT_EQ(CleanCloseStamp::examine(file(f)).history, CleanCloseStamp::History::Unknown);
    EXPECT_TRUE(logText().contains(QStringLiteral("%1 was written by another program while the station had it open")
                                       .arg(QDir::toNativeSeparators(file(f)))));
    store.close();
    EXPECT_EQ(CleanCloseStamp::examine(file(f)).history, CleanCloseStamp::History::Unknown);
}

// The same with the station's own checkpoints only: the stamp follows them.
TEST_F(OpenCheckTest, TheStationsOwnCheckpointsKeepTheFileLeftOpen)
{
    const QString f = folder(QStringLiteral("db"));
    VerifyRecord store(f);
    ASSERT_TRUE(store.openDatabase(f));
    ASSERT_TRUE(seed(store, 1, 300));
    EXPECT_EQ(CleanCloseStamp::examine(file(f)).history, CleanCloseStamp::History::LeftOpen);
    store.close();
    EXPECT_EQ(stampKind(file(f)), "orvida-clean-close 1");
}

// After a move, another thread's connection may still hold the old file and its log; its close,
// the last, folds the log in and stamps the file closed cleanly rather than leave it looking
// written by someone else.
TEST_F(OpenCheckTest, AMovedFromFileIsClosedCleanlyByItsLastConnection)
{
    const struct {
        const char *name;
        std::function<void(VerifyRecord &store, std::unique_ptr<WorkerThread> &thread)> letGo;
    } cases[] = {
        {"the thread's next insert follows the store",
         [](VerifyRecord &store, std::unique_ptr<WorkerThread> &thread) {
             thread->run([&] { EXPECT_TRUE(seed(store, 100, 1)); });
         }},
        {"the thread ends", [](VerifyRecord &, std::unique_ptr<WorkerThread> &thread) { thread.reset(); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString first = folder(QStringLiteral("%1/first").arg(QLatin1String(c.name)));
        const QString second = folder(QStringLiteral("%1/second").arg(QLatin1String(c.name)));
        VerifyRecord store(first);
        ASSERT_TRUE(store.openDatabase(first));
        auto thread = std::make_unique<WorkerThread>();
        thread->run([&] { EXPECT_TRUE(seed(store, 1, 3)); });
        ASSERT_TRUE(store.openDatabase(second));
        EXPECT_EQ(stampKind(file(first)), "orvida-in-use 1");

        c.letGo(store, thread);
        EXPECT_FALSE(QFile::exists(file(first) + QStringLiteral("-wal")));
        EXPECT_EQ(stampKind(file(first)), "orvida-clean-close 1");
        EXPECT_EQ(CleanCloseStamp::examine(file(first)).history, CleanCloseStamp::History::ClosedCleanly);
        EXPECT_EQ(ids(file(first)), QList<int>({1, 2, 3}));
    }
}

// Two connections of the station may fold their logs in at once: the stamp says "folding" until
// the last of them ends.
TEST_F(OpenCheckTest, OverlappingCheckpointsKeepTheFoldingMarkUntilTheLastEnds)
{
    const QString f = folder(QStringLiteral("db"));
    VerifyRecord store(f);
    ASSERT_TRUE(store.openDatabase(f));
    ASSERT_TRUE(CleanCloseStamp::noteFolding(file(f)));
    ASSERT_TRUE(CleanCloseStamp::noteFolding(file(f)));
    CleanCloseStamp::noteWritten(file(f));
    EXPECT_TRUE(stampText(file(f)).contains("\nfolding ")) << stampText(file(f)).constData();
    CleanCloseStamp::noteWritten(file(f));
    EXPECT_FALSE(stampText(file(f)).contains("\nfolding ")) << stampText(file(f)).constData();
    EXPECT_EQ(CleanCloseStamp::examine(file(f)).history, CleanCloseStamp::History::LeftOpen);
}

} // namespace
