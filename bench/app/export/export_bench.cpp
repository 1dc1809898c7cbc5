// Record exports over stores of 1,000 and 5,000 records with their three images: records per
// second, the size of what is written, and the memory the workbook export needs on top of what
// the process held before it.
//
// The workbook of 1,000 records is written three ways, one run each, side by side: with
// libxlsxwriter alone (xlsxwriter_alone.cpp, what a developer would otherwise write), by the
// station's export with its pictures made on the export thread one at a time, and by the
// station's export with its pictures made on a pool (the station's way). The machines are shared
// and noisy: the ratios printed at the end hold where absolute times vary from run to run.
#include "RecordExporter.h"
#include "RecordSeed.h"
#include "VerifyRecord.h"
#include "WorkbookPictures.h"
#include "xlsxwriter_alone.h"

#include "excelauto.h"
#include "scratch_home.h"

#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QSqlDatabase>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

#include <sys/resource.h>

namespace {

constexpr int kRecords = 1000;

// A camera-like picture: a gradient with fine noise, so that it compresses as photos do rather
// than as a flat colour.
QByteArray picture(int width, int height, int seed)
{
    QImage image(width, height, QImage::Format_RGB888);
    quint32 state = 2463534242u + quint32(seed) * 7919u;
    for (int y = 0; y < height; ++y) {
        uchar *row = image.scanLine(y);
        for (int x = 0; x < width * 3; ++x) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            row[x] = uchar((x / 3 + y + seed * 31 + int(state & 15)) & 0xFF);
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "BMP");
    return bytes;
}

// One store for every benchmark, grown as they ask for more: card and third image 480 x 300,
// face 240 x 320, stored as BMP as the station stores them (about 1.1 MB a record).
struct Store {
    QTemporaryDir dir;
    std::unique_ptr<VerifyRecord> records;
    int count = 0;

    Store()
    {
        records = std::make_unique<VerifyRecord>(dir.filePath(QStringLiteral("db")));
        records->openDatabase(dir.filePath(QStringLiteral("db")));
    }

    void growTo(int wanted)
    {
        QSqlDatabase db = records->database();
        db.transaction();
        for (int i = count + 1; i <= wanted; ++i) {
            QByteArray card = picture(480, 300, i);
            QByteArray face = picture(240, 320, i + 1000000);
            QByteArray third = picture(480, 300, i + 2000000);
            records->insertRecord(card, face, third, QStringLiteral("ModuleVerify"), recordtest::verifyTime(i), 60,
                                  50 + i % 50, QStringLiteral("Success"), recordtest::card(i));
        }
        db.commit();
        count = std::max(count, wanted);
    }
};

// The process's peak resident memory so far, in MB (when the peak cannot be reset).
double peakMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

Store &store(int records)
{
    static Store s;
    s.growTo(records);
    return s;
}

// The store with exactly `records` records; null, the benchmark skipped, when it holds more.
Store *storeOf(benchmark::State &state, int records)
{
    Store &s = store(records);
    if (s.count == records)
        return &s;
    state.SkipWithError("the store holds more records than asked for");
    return nullptr;
}

// Resident memory now and the most since the last resetPeak(), in MB, from /proc (the peak
// can be reset there, where getrusage only knows the whole run's).
double statusMegabytes(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return -1;
}

bool resetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

// One timed workbook export, for the pairs printed at the end.
struct WorkbookRun {
    std::string name;
    int records = 0;
    double seconds = 0;
};
std::vector<WorkbookRun> g_runs;
// libxlsxwriter alone, by number of records.
std::map<int, double> g_aloneSeconds;

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Runs one workbook export as a benchmark: `write` writes `path` and says whether it worked.
// peak_RSS_MB is the process's resident high-water mark during the export, peak_growth_MB what
// the export added to the memory held before it, picture_peak_KB the encoded picture bytes the
// workbook layer held at once.
template <typename Write>
double timeWorkbook(benchmark::State &state, Store &s, int records, Write write)
{
    const QString path = s.dir.filePath(QStringLiteral("records.xlsx"));
    const bool peakReset = resetPeak();
    const double before = statusMegabytes("VmRSS");
    excel::resetPictureMemoryPeak();
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        QString error;
        if (!write(path, error)) {
            state.SkipWithError(error.toUtf8().constData());
            return 0;
        }
        seconds = secondsSince(start);
    }
    const double peak = peakReset ? statusMegabytes("VmHWM") : peakMegabytes();
    state.SetItemsProcessed(state.iterations() * records);
    state.counters["workbook_MB"] = QFileInfo(path).size() / 1e6;
    state.counters["peak_RSS_MB"] = peak;
    state.counters["peak_growth_MB"] = peak - before;
    state.counters["picture_peak_KB"] = excel::pictureMemory().peak / 1024.0;
    QFile::remove(path);
    return seconds;
}

// The same workbook written with libxlsxwriter alone.
void BM_WorkbookLibxlsxwriterAlone(benchmark::State &state)
{
    const int records = int(state.range(0));
    Store *s = storeOf(state, records);
    if (!s)
        return;
    const double seconds = timeWorkbook(state, *s, records, [&](const QString &path, QString &error) {
        return exportWithLibxlsxwriterAlone(*s->records, path, error);
    });
    if (seconds > 0) {
        g_aloneSeconds[records] = seconds;
        g_runs.push_back({"libxlsxwriter alone, one thread", records, seconds});
    }
}
BENCHMARK(BM_WorkbookLibxlsxwriterAlone)
    ->ArgName("records")
    ->Arg(1000)
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();

// The workbook of every record of the store, newest first, as the browser's "Export All" makes
// it, with `threads` picture threads (0: each picture made on the export thread as it comes).
// x_libxlsxwriter_time is its time over that of libxlsxwriter alone for the same records.
void BM_Workbook(benchmark::State &state)
{
    const int records = int(state.range(0));
    const int threads = int(state.range(1));
    Store *s = storeOf(state, records);
    if (!s)
        return;
    RecordExporter exporter(*s->records);
    exporter.setPictureThreads(threads);
    const double seconds = timeWorkbook(state, *s, records, [&](const QString &path, QString &error) {
        if (exporter.exportAllToExcel(path, true) == RecordExporter::Done)
            return true;
        error = exporter.error();
        return false;
    });
    state.counters["pictures_in_flight"] = exporter.peakPicturesInFlight();
    if (seconds > 0 && g_aloneSeconds.count(records)) {
        state.counters["x_libxlsxwriter_time"] = seconds / g_aloneSeconds[records];
        g_runs.push_back({threads == 0 ? std::string("ours, pictures on the export thread")
                                       : "ours, " + std::to_string(threads) + " picture threads",
                          records, seconds});
    }
}
BENCHMARK(BM_Workbook)
    ->ArgNames({"records", "threads"})
    ->Args({1000, 0})
    ->Args({1000, WorkbookPictures::defaultThreads()})
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();

// Each export of a pair beside libxlsxwriter alone for the same records.
void printPairs()
{
    for (const WorkbookRun &run : g_runs) {
        if (run.name.rfind("ours", 0) != 0)
            continue;
        const double alone = g_aloneSeconds[run.records];
        std::printf("Workbook of %d records: %s %.0f records/s vs libxlsxwriter alone %.0f records/s: "
                    "%.2fx its time, %.2fx its speed\n",
                    run.records, run.name.c_str(), run.records / run.seconds, run.records / alone,
                    run.seconds / alone, alone / run.seconds);
    }
}

void BM_ImageFilesOf1000Records(benchmark::State &state)
{
    Store *s = storeOf(state, kRecords);
    if (!s)
        return;
    RecordExporter exporter(*s->records);
    QDir(s->dir.path()).mkpath(QStringLiteral("images"));
    const QString path = s->dir.filePath(QStringLiteral("images/rec.png"));
    for (auto _ : state) {
        if (exporter.exportAllImages(path, true, false) != RecordExporter::Done) {
            state.SkipWithError(s->records->lastError().toUtf8().constData());
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_ImageFilesOf1000Records)->Unit(benchmark::kSecond)->Iterations(1);

// Composed sheets cost a page each; 20 of the records show the rate.
void BM_ImageSheets(benchmark::State &state)
{
    Store &s = store(kRecords);
    RecordExporter exporter(*s.records);
    QDir(s.dir.path()).mkpath(QStringLiteral("sheets"));
    const QString path = s.dir.filePath(QStringLiteral("sheets/rec.png"));
    QVector<int> ids;
    for (int i = 1; i <= 20; ++i)
        ids << i;
    for (auto _ : state) {
        if (exporter.exportSelectedImages(path, ids, true, true) != RecordExporter::Done) {
            state.SkipWithError(s.records->lastError().toUtf8().constData());
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * ids.size());
    state.counters["sheet_MB"] = QFileInfo(s.dir.filePath(QStringLiteral("sheets/rec_0_1.png"))).size() / 1e6;
}
BENCHMARK(BM_ImageSheets)->Unit(benchmark::kMillisecond)->Iterations(1);

// The 5,000 records come last: the store only grows, and the other exports read 1,000.
BENCHMARK(BM_Workbook)
    ->ArgNames({"records", "threads"})
    ->Args({5000, WorkbookPictures::defaultThreads()})
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    testsupport::useScratchHome(home.path());
    testsupport::offscreenUnlessAsked();
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printPairs();
    return 0;
}
