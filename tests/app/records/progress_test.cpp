// The long steps of an open report their progress from 0 to 100, evenly, and stop when told to: a
// stopped check of every page fails the open and leaves the file as it was; stopped search indexes
// leave the searches slow, and the next open makes them. The files are small and the disk made
// slow, so that the steps take about a second (the search benchmark's starts show large files).
#include "fixture.h"

#include "CleanCloseStamp.h"
#include "SlowReads.h"

#include <QFile>

#include <utility>
#include <vector>

using namespace recordtest;

namespace {

using Report = std::pair<VerifyRecord::OpenStep, int>;

// Each read of a page waits this long: about a second for a step over the file below.
constexpr int kSlowReadUs = 150;

class ProgressTest : public StoreTest {
protected:
    void TearDown() override
    {
        slowReads(0);
        StoreTest::TearDown();
    }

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

    // Rising, through values between, and not waiting long at the top: a step that reads more than
    // the file once must not reach 99 halfway.
    static void expectEvenly(const std::vector<Report> &reports, VerifyRecord::OpenStep step)
    {
        expectRising(reports, step);
        int between = 0, atTheTop = 0;
        for (const Report &r : reports) {
            between += r.second > 0 && r.second < 100;
            atTheTop += r.second >= 95 && r.second < 100;
        }
        EXPECT_GE(between, 3) << "too few reports to see the step move";
        EXPECT_LE(atTheTop, between / 4 + 1) << atTheTop << " of " << between << " reports at the top";
    }

    // The file's bytes, to show that it was left as it was.
    QByteArray bytesOf(const QString &f)
    {
        QFile db(file(f));
        EXPECT_TRUE(db.open(QIODevice::ReadOnly));
        return db.readAll();
    }
};

TEST_F(ProgressTest, TheCheckOfEveryPageReportsItsWayToAHundred)
{
    const QString f = closedStore(QStringLiteral("db"));
    ASSERT_TRUE(QFile::remove(CleanCloseStamp::pathFor(file(f))));
    slowReads(kSlowReadUs);
    std::vector<Report> reports;
    ASSERT_TRUE(openRecording(f, reports));
    expectEvenly(reports, VerifyRecord::OpenStep::CheckingPages);
}

TEST_F(ProgressTest, AddingTheSearchIndexesReportsItsWayToAHundred)
{
    const QString f = closedStore(QStringLiteral("db"), false);
    slowReads(kSlowReadUs);
    std::vector<Report> reports;
    ASSERT_TRUE(openRecording(f, reports));
    expectEvenly(reports, VerifyRecord::OpenStep::AddingSearchIndexes);
}

TEST_F(ProgressTest, AFileThatNeedsNeitherReportsNothing)
{
    const QString f = closedStore(QStringLiteral("db"));
    std::vector<Report> reports;
    ASSERT_TRUE(openRecording(f, reports));
    EXPECT_TRUE(reports.empty());
}

TEST_F(ProgressTest, ACheckStoppedHalfwayFailsTheOpenAndLeavesTheFileAsItWas)
{
    const QString f = closedStore(QStringLiteral("db"));
    ASSERT_TRUE(QFile::remove(CleanCloseStamp::pathFor(file(f))));
    const QByteArray before = bytesOf(f);

    slowReads(kSlowReadUs);
    std::vector<Report> reports;
    QString error;
    EXPECT_FALSE(openRecording(f, reports, VerifyRecord::OpenStep::CheckingPages, 30, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("was stopped"))) << error.toStdString();
    ASSERT_FALSE(reports.empty());
    EXPECT_GE(reports.back().second, 30);
    EXPECT_LT(reports.back().second, 100);
    EXPECT_EQ(bytesOf(f), before);
    EXPECT_FALSE(QFile::exists(CleanCloseStamp::pathFor(file(f))));

    // Checked again, in full, next time.
    reports.clear();
    ASSERT_TRUE(openRecording(f, reports));
    expectRising(reports, VerifyRecord::OpenStep::CheckingPages);
}

TEST_F(ProgressTest, SearchIndexesStoppedHalfwayAreMadeAtTheNextOpen)
{
    const QString f = closedStore(QStringLiteral("db"), false);
    const QString indexes = QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type='index'");
    slowReads(kSlowReadUs);
    std::vector<Report> reports;
    ASSERT_TRUE(openRecording(f, reports, VerifyRecord::OpenStep::AddingSearchIndexes, 30));
    ASSERT_FALSE(reports.empty());
    EXPECT_GE(reports.back().second, 30);
    EXPECT_EQ(query(file(f), indexes)[0][0].toInt(), 0);
    EXPECT_TRUE(logText().contains(QStringLiteral("its search index could not be made: stopped")));

    slowReads(0);
    reports.clear();
    ASSERT_TRUE(openRecording(f, reports));
    EXPECT_EQ(query(file(f), indexes)[0][0].toInt(), 2);
    expectRising(reports, VerifyRecord::OpenStep::AddingSearchIndexes);
}

// The display's loss ends the program from the events the progress report serves, with a close of
// the store: that close must not wait for the open it interrupts (which holds the store), but stop it.
TEST_F(ProgressTest, ACloseFromInsideTheOpenStopsTheOpenInsteadOfWaitingForIt)
{
    const QString f = closedStore(QStringLiteral("db"));
    ASSERT_TRUE(QFile::remove(CleanCloseStamp::pathFor(file(f))));
    const QByteArray before = bytesOf(f);
    slowReads(kSlowReadUs);

    VerifyRecord store(f);
    int closes = 0;
    store.setOpenProgress([&](VerifyRecord::OpenStep, int percent) {
        if (percent > 0 && closes++ == 0) {
            EXPECT_TRUE(store.isOpening());
            store.close();
        }
        return true;
    });
    EXPECT_FALSE(store.openDatabase(f));
    EXPECT_TRUE(store.lastError().contains(QStringLiteral("was stopped"))) << store.lastError().toStdString();
    EXPECT_GT(closes, 0);
    EXPECT_FALSE(store.isOpen());
    EXPECT_FALSE(store.isOpening());
    EXPECT_EQ(bytesOf(f), before);
    EXPECT_FALSE(QFile::exists(CleanCloseStamp::pathFor(file(f))));
}

} // namespace
