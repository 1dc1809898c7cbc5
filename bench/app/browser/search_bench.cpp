// The record browser's searches over stores of 10,000 and 100,000 records, each record with the
// images the station keeps (two card images of 256 x 160 and the 102 x 126 face crop, as BMP:
// 285 KB, about 70 database pages): the day search, an empty day and the first page of "all", as
// the browser runs them (its statement and its model, which reads the first page of rows). Then
// what the station's start costs in opening such a store, with the disk cache emptied first: after
// a clean close, after a kill while records were being stored, for a file of unknown history (the
// check of every page), for an older file without the search indexes (checked, then given them),
// and after a kill while the indexes were being added; and the same searches without the indexes.
//
// The 100,000-record store takes about 29 GB: it is built only where the disk has room for it
// (ORVIDA_BENCH_DIR chooses the folder, the temporary folder by default), and removed when its
// benchmarks are done.
#include "CleanCloseStamp.h"
#include "RecordSearch.h"
#include "RecordSeed.h"
#include "VerfiyRecordModel.h"
#include "VerifyRecord.h"
#include "WriterProcess.h"

#include "scratch_home.h"

#include <benchmark/benchmark.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QThread>

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include <unistd.h>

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

// ---- The station's start: opening the store in its states after a clean close, a kill, a file
// of unknown history and an older file without the search indexes. Each open is timed once,
// with the disk cache emptied first where the benchmark may (root): the counter "cold" says
// whether it was.

// Empties the kernel's page cache, so that the open reads the file from the disk as after a
// power cut.
bool dropCaches()
{
    ::sync();
    QFile drop(QStringLiteral("/proc/sys/vm/drop_caches"));
    return drop.open(QIODevice::WriteOnly) && drop.write("3\n") == 2;
}

QString fileOf(const Store &s)
{
    return s.folder() + QLatin1Char('/') + VerifyRecord::kFileName;
}

// Bytes the process `pid` has read so far, through the page cache or not.
qint64 bytesRead(qint64 pid)
{
    QFile io(QStringLiteral("/proc/%1/io").arg(pid));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : io.readAll().split('\n')) {
        if (line.startsWith("rchar:"))
            return line.mid(6).trimmed().toLongLong();
    }
    return -1;
}

// Times one start of the station's store on `s`: `prepare` (not timed) leaves the file in the
// state to start from, the cache is emptied, then the store is opened and afterwards closed
// cleanly (not timed). The store stays closed.
void timeStart(benchmark::State &state, Store &s, const std::function<bool(QString &why)> &prepare)
{
    s.records.reset();   // closed as the station closes it
    for (auto _ : state) {
        state.PauseTiming();
        QString why;
        if (!prepare(why)) {
            state.SkipWithError(why.toUtf8().constData());
            break;
        }
        state.counters["cold"] = dropCaches() ? 1 : 0;
        state.ResumeTiming();
        auto opened = std::make_unique<VerifyRecord>(s.folder());
        const bool ok = opened->openDatabase(s.folder());
        state.PauseTiming();
        if (!ok) {
            state.SkipWithError(opened->lastError().toUtf8().constData());
            state.ResumeTiming();
            break;
        }
        opened.reset();
        state.ResumeTiming();
    }
}

// The start after a clean close: the file is as the station left it.
void BM_StartAfterCleanClose(benchmark::State &state)
{
    Store *s = storeFor(state);
    if (!s)
        return;
    timeStart(state, *s, [](QString &) { return true; });
    reopen(*s);
}

// The start after the station was killed while it stored records (as after a power cut): a
// writer inserts records of the station's size until it is killed, at a moment of its own.
// Every record it saw committed must be there afterwards.
void BM_StartAfterKill(benchmark::State &state)
{
    Store *s = storeFor(state);
    if (!s)
        return;
    int committed = 0;
    timeStart(state, *s, [&](QString &why) {
        recordtest::WriterProcess writer(s->folder(), {QStringLiteral("insert"), QStringLiteral("full")});
        if (!writer.waitForRecords(3)) {
            why = QStringLiteral("the record writer did not start");
            return false;
        }
        QThread::msleep(37);
        writer.kill();
        committed = writer.lastStored();
        return true;
    });
    reopen(*s);
    if (s->records && s->records->maxId() < committed)
        state.SkipWithError("a record committed before the kill was lost");
}

// A file whose history the station does not know (no stamp: copied, restored, or from a
// station before the stamps): SQLite's quick check reads every page, images included.
void BM_StartCheckingEveryPage(benchmark::State &state)
{
    Store *s = storeFor(state);
    if (!s)
        return;
    timeStart(state, *s, [s](QString &) {
        QFile::remove(CleanCloseStamp::pathFor(fileOf(*s)));
        return true;
    });
    reopen(*s);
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

bool hasSearchIndexes(const Store &s)
{
    const QString name = QStringLiteral("index-look");
    bool found = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(fileOf(s));
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        QSqlQuery query(db);
        found = db.open() && query.exec(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type='index' AND "
                                                       "name LIKE 'RecordSearch%'"))
                && query.next() && query.value(0).toInt() > 0;
    }
    QSqlDatabase::removeDatabase(name);
    return found;
}

// Leaves the file as a station before the search indexes left it at a clean close. The store
// removes them itself, so that the file stays as the station closed it; it is opened while they
// are still there, as an open without them would add them.
bool asOlderFile(Store &s, QString &why)
{
    if (!hasSearchIndexes(s))
        return true;
    VerifyRecord records(s.folder());
    if (!records.openDatabase(s.folder())) {
        why = records.lastError();
        return false;
    }
    dropSearchIndexes(records);
    return true;
}

// The first start on a file of a station from before the search indexes: it carries no stamp, so
// it is checked, and then gains the indexes.
void BM_StartAddingSearchIndexes(benchmark::State &state)
{
    Store *s = storeFor(state);
    if (!s)
        return;
    timeStart(state, *s, [s](QString &why) {
        if (!asOlderFile(*s, why))
            return false;
        QFile::remove(CleanCloseStamp::pathFor(fileOf(*s)));
        return true;
    });
    reopen(*s);
}

// The start after the station was killed while it added the search indexes: killed once it has
// read half as many bytes as the file holds (the first index's pass over the table).
void BM_StartAfterKillDuringIndexCreation(benchmark::State &state)
{
    Store *s = storeFor(state);
    if (!s)
        return;
    timeStart(state, *s, [s](QString &why) {
        if (!asOlderFile(*s, why))
            return false;
        dropCaches();
        const qint64 half = QFileInfo(fileOf(*s)).size() / 2;
        recordtest::WriterProcess writer(s->folder(), {QStringLiteral("open")});
        if (!writer.waitFor("opening")) {
            why = QStringLiteral("the record writer did not start");
            return false;
        }
        while (writer.running() && bytesRead(writer.pid()) < half)
            QThread::msleep(20);
        if (!writer.running()) {
            why = QStringLiteral("the record writer ended before it was killed");
            return false;
        }
        writer.kill();
        if (writer.waitFor("open")) {
            why = QStringLiteral("the store was open before the kill");
            return false;
        }
        return true;
    });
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
        {"BM_StartAfterCleanClose", BM_StartAfterCleanClose, true},
        {"BM_StartAfterKill", BM_StartAfterKill, true},
        {"BM_StartCheckingEveryPage", BM_StartCheckingEveryPage, true},
        {"BM_DaySearchWithoutIndexes", BM_DaySearchWithoutIndexes, false},
        {"BM_EmptyDayWithoutIndexes", BM_EmptyDayWithoutIndexes, false},
        {"BM_FirstPageOfAllWithoutIndexes", BM_FirstPageOfAllWithoutIndexes, false},
        {"BM_StartAddingSearchIndexes", BM_StartAddingSearchIndexes, true},
        {"BM_StartAfterKillDuringIndexCreation", BM_StartAfterKillDuringIndexCreation, true},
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
