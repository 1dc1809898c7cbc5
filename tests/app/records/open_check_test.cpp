// The page check at open: made whenever the file is not exactly as the station last closed it,
// skipped for a file that is. The log says which, so the tests read it instead of timing opens.
#include "fixture.h"

#include "CleanCloseStamp.h"

#include <QFile>
#include <QFileInfo>

#include <functional>

using namespace recordtest;

namespace {

// How often the page check of `path` has run in this process.
int pageChecks(const QString &path)
{
    return logText().count(QStringLiteral("Checking every page of %1...").arg(QDir::toNativeSeparators(path)));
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
    EXPECT_EQ(pageChecks(file(f)), 1);   // made new, and checked when first opened
    ASSERT_TRUE(QFileInfo(stamp).isFile());
    EXPECT_EQ(QFileInfo(stamp).permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther
                                                | QFile::WriteOther),
              QFile::Permissions());

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        VerifyRecord store(f);
        ASSERT_TRUE(store.openDatabase(f)) << store.lastError().toStdString();
        EXPECT_EQ(pageChecks(file(f)), 1);
        EXPECT_TRUE(logText().contains(QStringLiteral("%1 is as the station closed it").arg(file(f))));
        EXPECT_FALSE(QFile::exists(stamp)) << "no stamp beside a file in use";
        ASSERT_TRUE(seed(store, 4 + round, 1));
    }
    EXPECT_TRUE(QFile::exists(stamp));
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

// A connection that does not close (another program, or one of a station that ended without
// closing) keeps the write-ahead log beside the file: the file is then checked when opened, and
// a close meanwhile stamps nothing.
TEST_F(OpenCheckTest, AFileWithItsWriteAheadLogGetsThePageCheck)
{
    const QString f = closedStore(QStringLiteral("db"));
    const QString name = QStringLiteral("still-open");
    {
        QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        other.setDatabaseName(file(f));
        ASSERT_TRUE(other.open());
        QSqlQuery read(other);
        ASSERT_TRUE(read.exec(QStringLiteral("SELECT count(*) FROM Record")) && read.next());
        read.finish();
        ASSERT_TRUE(QFile::exists(file(f) + QStringLiteral("-wal")));

        const int before = pageChecks(file(f));
        {
            VerifyRecord store(f);
            ASSERT_TRUE(store.openDatabase(f)) << store.lastError().toStdString();
            EXPECT_EQ(pageChecks(file(f)), before + 1);
            ASSERT_TRUE(seed(store, 4, 1));
        }
        EXPECT_FALSE(QFile::exists(CleanCloseStamp::pathFor(file(f))));
        EXPECT_TRUE(logText().contains(QStringLiteral("%1 was not stamped as closed cleanly").arg(file(f))));
        other.close();
    }
    QSqlDatabase::removeDatabase(name);

    const int before = pageChecks(file(f));
    VerifyRecord store(f);
    ASSERT_TRUE(store.openDatabase(f));
    EXPECT_EQ(pageChecks(file(f)), before + 1);
    EXPECT_EQ(store.maxId(), 4);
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
        EXPECT_EQ(pageChecks(file(f)), 1 + round);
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
    EXPECT_EQ(pageChecks(file(first)), 1);
    EXPECT_EQ(pageChecks(file(second)), 1);
    EXPECT_TRUE(QFile::exists(CleanCloseStamp::pathFor(file(first))));
    EXPECT_FALSE(QFile::exists(CleanCloseStamp::pathFor(file(second))));
    EXPECT_EQ(store.maxId(), 3);
}

} // namespace
