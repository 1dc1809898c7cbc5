// The record browser's searches over stores of 10,000 and 100,000 records, each record with the
// images the station keeps (two card images of 256 x 160 and the 102 x 126 face crop, as BMP:
// 285 KB, about 70 database pages): the day search, an empty day and the first page of "all", as
// the browser runs them (its statement and its model, which reads the first page of rows). Then
// what opening such a store costs, after a clean close and with the check of every page that any
// other start makes, the same searches without the search indexes, and the one-time cost of
// adding the indexes to a store made without them.
//
// The 100,000-record store takes about 29 GB: it is built only where the disk has room for it
// (ORVIDA_BENCH_DIR chooses the folder, the temporary folder by default), and removed when its
// benchmarks are done.
#include "CleanCloseStamp.h"
#include "RecordSearch.h"
#include "RecordSeed.h"
#include "VerfiyRecordModel.h"
#include "VerifyRecord.h"

#include "scratch_home.h"

#include <benchmark/benchmark.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStorageInfo>
#include <QTemporaryDir>

#include <map>
#include <memory>
#include <vector>

namespace {

// Records a day: one every five minutes from 08:00 to 18:00.
constexpr int kPerDay = 120;
const QDateTime kFirstRecord(QDate(2021, 1, 4), QTime(8, 0));

QDateTime verifyTime(int i)
{
    return kFirstRecord.addDays(i / kPerDay).addSecs(300 * (i % kPerDay));
}

struct Store {
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<VerifyRecord> records;
    QString error; // why the store could not be built

    QString folder() const { return dir->filePath(QStringLiteral("db")); }
};

std::map<int, Store> g_stores;

// The store of `count` records, built on first use.
Store &storeOf(int count)
{
    Store &s = g_stores[count];
    if (s.records || !s.error.isEmpty())
        return s;
    const QString base = qEnvironmentVariableIsSet("ORVIDA_BENCH_DIR") ? qEnvironmentVariable("ORVIDA_BENCH_DIR")
                                                                       : QDir::tempPath();
    s.dir = std::make_unique<QTemporaryDir>(base + QStringLiteral("/orvida-search-XXXXXX"));
    // What the pictures show plays no part in a search; their sizes do.
    const std::vector<QByteArray> cards = {recordtest::bmp(256, 160, Qt::darkCyan),
                                           recordtest::bmp(256, 160, Qt::gray)};
    const std::vector<QByteArray> faces = {recordtest::bmp(102, 126, Qt::darkYellow)};
    const qint64 recordBytes = 2 * cards[0].size() + faces[0].size();
    // The images, the indexes and room to spare for everyone else.
    const qint64 needed = qint64(count) * (recordBytes + 1024) + (qint64(4) << 30);
    const qint64 available = QStorageInfo(base).bytesAvailable();
    if (!s.dir->isValid() || available < needed) {
        s.error = QStringLiteral("needs %1 GB free in %2, has %3 GB (ORVIDA_BENCH_DIR chooses the folder)")
                      .arg(needed >> 30)
                      .arg(base)
                      .arg(available >> 30);
        return s;
    }
    QDir().mkpath(s.folder());
    s.records = std::make_unique<VerifyRecord>(s.folder());
    if (!s.records->openDatabase(s.folder())) {
        s.error = s.records->lastError();
        s.records.reset();
        return s;
    }
    QSqlDatabase db = s.records->database();
    // In batches: one transaction would hold the whole store in the write-ahead log first.
    constexpr int kBatch = 250;
    for (int first = 0; first < count; first += kBatch) {
        db.transaction();
        for (int i = first; i < std::min(count, first + kBatch); ++i) {
            QByteArray cardImage = cards[i % cards.size()];
            QByteArray face = faces[i % faces.size()];
            QByteArray third = cards[(i + 1) % cards.size()];
            const int score = 40 + i % 55;
            s.records->insertRecord(cardImage, face, third, QStringLiteral("ModuleVerify"),
                                    verifyTime(i).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")), 60, score,
                                    score > 60 ? QStringLiteral("Success") : QStringLiteral("Failure"),
                                    recordtest::card(i));
        }
        if (!db.commit()) {
            s.error = s.records->lastError();
            s.records.reset();
            return s;
        }
    }
    return s;
}

void dropStore(int count)
{
    g_stores.erase(count);
}

// Opens the store again after a benchmark closed it.
void reopen(Store &s)
{
    s.records = std::make_unique<VerifyRecord>(s.folder());
    if (!s.records->openDatabase(s.folder())) {
        s.error = s.records->lastError();
        s.records.reset();
    }
}

Store *storeFor(benchmark::State &state)
{
    Store &s = storeOf(int(state.range(0)));
    if (!s.records) {
        state.SkipWithError(s.error.toUtf8().constData());
        return nullptr;
    }
    return &s;
}

// Runs the browser's search for `filter` as the browser does and reads the rows its table shows
// first; the number of those rows.
int browse(VerifyRecord &records, VerfiyRecordModel &model, const RecordFilter &filter)
{
    QSqlDatabase db = records.database();
    const RecordQuery query = buildRecordQuery(VerifyRecord::kTableName, db.record(VerifyRecord::kTableName), filter);
    model.setQueryText(query.sql, query.values, db);
    return model.rowCount();
}

void runSearch(benchmark::State &state, const RecordFilter &filter)
{
    Store *s = storeFor(state);
    if (!s)
        return;
    VerfiyRecordModel model(nullptr, s->records->database());
    int rows = 0;
    for (auto _ : state)
        rows = browse(*s->records, model, filter);
    model.closeQuery();
    state.counters["rows"] = rows;
}

RecordFilter dayOf(QDate day)
{
    RecordFilter filter;
    filter.dateLimited = true;
    filter.startDate = filter.endDate = day;
    return filter;
}

// A day in the middle of the store: its 120 records.
void BM_DaySearch(benchmark::State &state)
{
    runSearch(state, dayOf(verifyTime(int(state.range(0)) / 2).date()));
}

// The day after the last record: nothing.
void BM_EmptyDay(benchmark::State &state)
{
    runSearch(state, dayOf(verifyTime(int(state.range(0)) - 1).date().addDays(1)));
}

// What the browser shows when it opens: every record, newest first.
void BM_FirstPageOfAll(benchmark::State &state)
{
    runSearch(state, RecordFilter());
}

// A name typed into the search box (looked for in eleven columns).
void BM_TextSearch(benchmark::State &state)
{
    RecordFilter filter;
    filter.text = QStringLiteral("Holder %1").arg(state.range(0) / 3);
    runSearch(state, filter);
}

// Opens the store as the station does when it starts, with the store closed cleanly each time
// (the close is not timed). `stamped` false removes the clean close's stamp first, as after a
// station that ended without closing the store or a file changed since.
void openAtStart(benchmark::State &state, bool stamped)
{
    Store *s = storeFor(state);
    if (!s)
        return;
    s->records.reset();   // closed as the station closes it
    const QString stamp = CleanCloseStamp::pathFor(s->folder() + QLatin1Char('/') + VerifyRecord::kFileName);
    for (auto _ : state) {
        if (!stamped) {
            state.PauseTiming();
            QFile::remove(stamp);
            state.ResumeTiming();
        }
        auto opened = std::make_unique<VerifyRecord>(s->folder());
        if (!opened->openDatabase(s->folder())) {
            state.SkipWithError(opened->lastError().toUtf8().constData());
            break;
        }
        state.PauseTiming();
        opened.reset();
        state.ResumeTiming();
    }
    reopen(*s);
}

// The start after a clean close: the file is as the station left it, so its pages are not read
// again (the write probe and the look for the search indexes remain).
void BM_OpenStore(benchmark::State &state)
{
    openAtStart(state, true);
}

// Any other start: SQLite's quick check reads every page, images included. Every start took this
// long before clean closes were stamped.
void BM_OpenStoreCheckingEveryPage(benchmark::State &state)
{
    openAtStart(state, false);
}

void dropSearchIndexes(VerifyRecord &records)
{
    QSqlQuery drop(records.database());
    drop.exec(QStringLiteral("DROP INDEX IF EXISTS RecordSearchById"));
    drop.exec(QStringLiteral("DROP INDEX IF EXISTS RecordSearchByTime"));
}

// The same searches over the rows themselves, as before the store had its search indexes.
void BM_DaySearchWithoutIndexes(benchmark::State &state)
{
    if (Store *s = storeFor(state))
        dropSearchIndexes(*s->records);
    BM_DaySearch(state);
}

void BM_EmptyDayWithoutIndexes(benchmark::State &state)
{
    BM_EmptyDay(state);
}

void BM_FirstPageOfAllWithoutIndexes(benchmark::State &state)
{
    BM_FirstPageOfAll(state);
}

// Opening a store made without the search indexes adds them, once; then the store is removed.
void BM_OpenStoreAddingTheIndexes(benchmark::State &state)
{
    Store *s = storeFor(state);
    if (!s)
        return;
    for (auto _ : state) {
        state.PauseTiming();
        dropSearchIndexes(*s->records);
        state.ResumeTiming();
        VerifyRecord opened(s->folder());
        if (!opened.openDatabase(s->folder())) {
            state.SkipWithError(opened.lastError().toUtf8().constData());
            break;
        }
    }
    dropStore(int(state.range(0)));
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    testsupport::useScratchHome(home.path());
    testsupport::offscreenUnlessAsked();
    QGuiApplication app(argc, argv);

    // One store at a time, each benchmark of a size after the other, the store removed at the end.
    const struct {
        const char *name;
        void (*run)(benchmark::State &);
        bool once;
    } benchmarks[] = {
        {"BM_DaySearch", BM_DaySearch, false},
        {"BM_EmptyDay", BM_EmptyDay, false},
        {"BM_FirstPageOfAll", BM_FirstPageOfAll, false},
        {"BM_TextSearch", BM_TextSearch, false},
        {"BM_OpenStore", BM_OpenStore, true},
        {"BM_OpenStoreCheckingEveryPage", BM_OpenStoreCheckingEveryPage, true},
        {"BM_DaySearchWithoutIndexes", BM_DaySearchWithoutIndexes, false},
        {"BM_EmptyDayWithoutIndexes", BM_EmptyDayWithoutIndexes, false},
        {"BM_FirstPageOfAllWithoutIndexes", BM_FirstPageOfAllWithoutIndexes, false},
        {"BM_OpenStoreAddingTheIndexes", BM_OpenStoreAddingTheIndexes, true},
    };
    for (const int records : {10000, 100000}) {
        for (const auto &b : benchmarks) {
            auto *registered = benchmark::RegisterBenchmark(b.name, b.run)->Arg(records)->Unit(benchmark::kMillisecond);
            if (b.once)
                registered->Iterations(1);
        }
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_stores.clear();
    return 0;
}
