// The long steps of an open report their progress from 0 to 100, and stop when told to: a stopped
// check of every page fails the open and leaves the file as it was; stopped search indexes leave
// the searches slow, and the next open makes them. (How finely the percentages come depends on
// the file's size and the disk; the search benchmark's starts show them on large files.)
#include "fixture.h"

#include "CleanCloseStamp.h"

#include <QFile>

#include <utility>
#include <vector>

using namespace recordtest;

namespace {

using Report = std::pair<VerifyRecord::OpenStep, int>;

class ProgressTest : public StoreTest {
protected:
    // A store of 400 records in `name` (about 2,000 pages, most of them the images'), closed
    // cleanly; without its search indexes when asked.
    QString closedStore(const QString &name, bool withIndexes = true)
    {
        const QString f = folder(name);
        VerifyRecord store(f);
        EXPECT_TRUE(store.openDatabase(f));
        QSqlDatabase db = store.database();
        db.transaction();
        EXPECT_TRUE(seed(store, 1, 400));
        EXPECT_TRUE(db.commit());
        if (!withIndexes) {
            QSqlQuery drop(store.database());
            EXPECT_TRUE(drop.exec(QStringLiteral("DROP INDEX RecordSearchById")));
            EXPECT_TRUE(drop.exec(QStringLiteral("DROP INDEX RecordSearchByTime")));
        }
        return f;
    }

    // Opens `f` with a recorder of every report; `stopAt` answers false to the first report of
    // that step at or past that percentage.
    bool openRecording(const QString &f, std::vector<Report> &reports, VerifyRecord::OpenStep stopStep = {},
                       int stopAt = 1000, QString *error = nullptr)
    {
        VerifyRecord store(f);
        store.setOpenProgress([&](VerifyRecord::OpenStep step, int percent) {
            reports.emplace_back(step, percent);
            return !(step == stopStep && percent >= stopAt);
        });
        const bool ok = store.openDatabase(f);
        if (error)
            *error = store.lastError();
        return ok;
    }

    static void expectRising(const std::vector<Report> &reports, VerifyRecord::OpenStep step)
    {
        ASSERT_FALSE(reports.empty());
        int last = -1;
        for (const Report &r : reports) {
            EXPECT_EQ(r.first, step);
            EXPECT_GE(r.second, last);
            last = r.second;
        }
        EXPECT_EQ(reports.front().second, 0);
        EXPECT_EQ(reports.back().second, 100);
    }
};

TEST_F(ProgressTest, TheCheckOfEveryPageReportsItsWayToAHundred)
{
    const QString f = closedStore(QStringLiteral("db"));
    ASSERT_TRUE(QFile::remove(CleanCloseStamp::pathFor(file(f))));
    std::vector<Report> reports;
    ASSERT_TRUE(openRecording(f, reports));
    expectRising(reports, VerifyRecord::OpenStep::CheckingPages);
}

TEST_F(ProgressTest, AddingTheSearchIndexesReportsItsWayToAHundred)
{
    const QString f = closedStore(QStringLiteral("db"), false);
    std::vector<Report> reports;
    ASSERT_TRUE(openRecording(f, reports));
    expectRising(reports, VerifyRecord::OpenStep::AddingSearchIndexes);
}

TEST_F(ProgressTest, AFileThatNeedsNeitherReportsNothing)
{
    const QString f = closedStore(QStringLiteral("db"));
    std::vector<Report> reports;
    ASSERT_TRUE(openRecording(f, reports));
    EXPECT_TRUE(reports.empty());
}

TEST_F(ProgressTest, AStoppedCheckFailsTheOpenAndLeavesTheFileAsItWas)
{
    const QString f = closedStore(QStringLiteral("db"));
    ASSERT_TRUE(QFile::remove(CleanCloseStamp::pathFor(file(f))));
    QFile db(file(f));
    ASSERT_TRUE(db.open(QIODevice::ReadOnly));
    const QByteArray before = db.readAll();
    db.close();

    std::vector<Report> reports;
    QString error;
    EXPECT_FALSE(openRecording(f, reports, VerifyRecord::OpenStep::CheckingPages, 0, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("was stopped"))) << error.toStdString();
    EXPECT_LT(reports.back().second, 100);
    ASSERT_TRUE(db.open(QIODevice::ReadOnly));
    EXPECT_EQ(db.readAll(), before);
    EXPECT_FALSE(QFile::exists(CleanCloseStamp::pathFor(file(f))));

    // Checked again, in full, next time.
    reports.clear();
    ASSERT_TRUE(openRecording(f, reports));
    expectRising(reports, VerifyRecord::OpenStep::CheckingPages);
}

TEST_F(ProgressTest, StoppedSearchIndexesAreMadeAtTheNextOpen)
{
    const QString f = closedStore(QStringLiteral("db"), false);
    const QString indexes = QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type='index'");
    std::vector<Report> reports;
    ASSERT_TRUE(openRecording(f, reports, VerifyRecord::OpenStep::AddingSearchIndexes, 0));
    EXPECT_EQ(query(file(f), indexes)[0][0].toInt(), 0);
    EXPECT_TRUE(logText().contains(QStringLiteral("its search index could not be made: stopped")));

    reports.clear();
    ASSERT_TRUE(openRecording(f, reports));
    EXPECT_EQ(query(file(f), indexes)[0][0].toInt(), 2);
    expectRising(reports, VerifyRecord::OpenStep::AddingSearchIndexes);
}

} // namespace
