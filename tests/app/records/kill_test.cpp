// What a kill of the station leaves behind (a writer program of the store's, killed with
// SIGKILL): every record it saw committed is there, and the next open trusts the file without the
// check of every page, unless someone else wrote the file since.
#include "fixture.h"

#include "CleanCloseStamp.h"
#include "WriterProcess.h"

#include <QFile>

#include <functional>

using namespace recordtest;

namespace {

int pageChecks(const QString &path)
{
    return logText().count(QStringLiteral("Checking every page of %1, as ").arg(QDir::toNativeSeparators(path)));
}

int leftOpenFindings(const QString &path)
{
    return logText().count(QStringLiteral("%1 was open when the station stopped without closing it")
                               .arg(QDir::toNativeSeparators(path)));
}

class KillTest : public StoreTest {
protected:
    // A store in `f` that a writer filled with at least `records` more records and was killed
    // in (with the station's own image sizes when `full`); the largest Id it saw committed.
    int killedWhileInserting(const QString &f, int records, bool full = false)
    {
        QStringList mode{QStringLiteral("insert")};
        if (full)
            mode << QStringLiteral("full");
        WriterProcess writer(f, mode);
        EXPECT_TRUE(writer.waitForRecords(records)) << writer.errors().toStdString();
        writer.kill();
        EXPECT_TRUE(QFile::exists(file(f) + QStringLiteral("-wal"))) << "killed before it closed";
        return writer.lastStored();
    }
};

TEST_F(KillTest, AKillWhileInsertingLosesNothingCommittedAndNeedsNoCheck)
{
    const QString f = folder(QStringLiteral("db"));
    // At different moments of the writer's work: after a few records, after enough for SQLite to
    // have folded its log into the file meanwhile, and with records of the station's size, whose
    // log is folded in every 14 records or so, taking much of the writer's time: some kills come
    // in the middle of that.
    const struct {
        int records;
        bool full;
    } kills[] = {{3, false}, {40, false}, {400, false}, {15, true}, {22, true}, {29, true}, {36, true}};
    for (const auto &kill : kills) {
        SCOPED_TRACE(kill.records);
        const int committed = killedWhileInserting(f, kill.records, kill.full);
        const int checks = pageChecks(file(f));
        const int leftOpen = leftOpenFindings(file(f));

        VerifyRecord store(f);
        ASSERT_TRUE(store.openDatabase(f)) << store.lastError().toStdString();
        EXPECT_EQ(pageChecks(file(f)), checks);
        EXPECT_EQ(leftOpenFindings(file(f)), leftOpen + 1);
        const QList<int> stored = ids(file(f));
        ASSERT_GE(stored.size(), committed);
        EXPECT_EQ(stored.first(), 1);
        EXPECT_EQ(stored.last(), stored.size()) << "no gap, nothing half stored";
        EXPECT_EQ(query(file(f), QStringLiteral("PRAGMA quick_check")), (QVector<QVariantList>{{QStringLiteral("ok")}}));
    }
}

// Someone else's hand on the file after the kill, and the check comes back.
TEST_F(KillTest, AfterAKillAWriteBySomeoneElseBringsTheCheckBack)
{
    const struct {
        const char *name;
        std::function<void(const QString &db)> change;
    } cases[] = {
        {"another program stored a record and closed it", [](const QString &db) {
             const QString name = QStringLiteral("other-program");
             {
                 QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
                 other.setDatabaseName(db);
                 ASSERT_TRUE(other.open());
                 QSqlQuery insert(other);
                 ASSERT_TRUE(insert.exec(QStringLiteral("INSERT INTO Record (Id, Name) VALUES (9999, 'Outside')")));
                 insert.finish();
                 other.close();
             }
             QSqlDatabase::removeDatabase(name);
         }},
        {"an older copy written over it in place", [](const QString &db) {
             const QByteArray older = [&] {
                 QFile in(db);
                 return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
             }();
             QFile out(db);
             ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
             ASSERT_EQ(out.write(older), older.size());
         }},
        {"replaced by a copy", [](const QString &db) {
             ASSERT_TRUE(QFile::copy(db, db + QStringLiteral(".copy")));
             ASSERT_TRUE(QFile::remove(db));
             ASSERT_TRUE(QFile::rename(db + QStringLiteral(".copy"), db));
         }},
        {"its permissions changed and changed back", [](const QString &db) {
             const QFile::Permissions was = QFile::permissions(db);
             ASSERT_TRUE(QFile::setPermissions(db, was | QFile::ExeOwner));
             ASSERT_TRUE(QFile::setPermissions(db, was));
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString f = folder(QString::fromLatin1(c.name));
        const int committed = killedWhileInserting(f, 5);
        c.change(file(f));
        const int checks = pageChecks(file(f));
        VerifyRecord store(f);
        ASSERT_TRUE(store.openDatabase(f)) << store.lastError().toStdString();
        EXPECT_EQ(pageChecks(file(f)), checks + 1);
        EXPECT_GE(ids(file(f)).size(), committed);
    }
}

// Killed while it added the search indexes to an older file: the next open makes them, without
// the check.
TEST_F(KillTest, AKillWhileAddingTheIndexesMeansThemMadeNextTimeWithoutTheCheck)
{
    const QString f = folder(QStringLiteral("db"));
    {
        VerifyRecord store(f);
        ASSERT_TRUE(store.openDatabase(f));
        ASSERT_TRUE(seed(store, 1, 30));
        QSqlQuery drop(store.database());
        ASSERT_TRUE(drop.exec(QStringLiteral("DROP INDEX RecordSearchById")));
        ASSERT_TRUE(drop.exec(QStringLiteral("DROP INDEX RecordSearchByTime")));
    }
    {
        // Killed while an index is being made, once it has read part of the file.
        WriterProcess writer(f, {QStringLiteral("open"), QStringLiteral("slow-indexes")});
        ASSERT_TRUE(writer.waitFor("adding indexes")) << writer.errors().toStdString();
        writer.kill();
    }
    const QString indexes = QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type='index'");
    ASSERT_EQ(query(file(f), indexes)[0][0].toInt(), 0);

    const int checks = pageChecks(file(f));
    VerifyRecord store(f);
    ASSERT_TRUE(store.openDatabase(f)) << store.lastError().toStdString();
    EXPECT_EQ(pageChecks(file(f)), checks);
    EXPECT_EQ(query(file(f), indexes)[0][0].toInt(), 2);
    EXPECT_EQ(store.maxId(), 30);
}

} // namespace
