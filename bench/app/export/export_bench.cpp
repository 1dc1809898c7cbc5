// Record exports over a store of 1,000 records with their three images: records per second and
// the size of what is written.
#include "RecordExporter.h"
#include "RecordSeed.h"
#include "VerifyRecord.h"

#include "Log.h"

#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QSqlDatabase>
#include <QTemporaryDir>

#include <memory>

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

// One store for every benchmark, seeded once: card and third image 480 x 300, face 240 x 320,
// stored as BMP as the station stores them (about 1.1 MB a record).
struct Store {
    QTemporaryDir dir;
    std::unique_ptr<VerifyRecord> records;

    Store()
    {
        records = std::make_unique<VerifyRecord>(dir.filePath(QStringLiteral("db")));
        records->openDatabase(dir.filePath(QStringLiteral("db")));
        QSqlDatabase db = records->database();
        db.transaction();
        for (int i = 1; i <= kRecords; ++i) {
            QByteArray card = picture(480, 300, i);
            QByteArray face = picture(240, 320, i + kRecords);
            QByteArray third = picture(480, 300, i + 2 * kRecords);
            records->insertRecord(card, face, third, QStringLiteral("ModuleVerify"), recordtest::verifyTime(i), 60,
                                  50 + i % 50, QStringLiteral("Success"), recordtest::card(i));
        }
        db.commit();
    }
};

// The process's peak resident memory so far, in MB.
double peakMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

Store &store()
{
    static Store s;
    return s;
}

void BM_WorkbookOf1000Records(benchmark::State &state)
{
    Store &s = store();
    RecordExporter exporter(*s.records);
    const QString path = s.dir.filePath(QStringLiteral("records.xlsx"));
    for (auto _ : state) {
        if (exporter.exportAllToExcel(path, true) != RecordExporter::Done) {
            state.SkipWithError(s.records->lastError().toUtf8().constData());
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
    state.counters["workbook_MB"] = QFileInfo(path).size() / 1e6;
    // The workbook is held in memory until it is saved; this shows what that costs.
    state.counters["peak_RSS_MB"] = peakMegabytes();
}
BENCHMARK(BM_WorkbookOf1000Records)->Unit(benchmark::kSecond)->Iterations(1);

void BM_ImageFilesOf1000Records(benchmark::State &state)
{
    Store &s = store();
    RecordExporter exporter(*s.records);
    QDir(s.dir.path()).mkpath(QStringLiteral("images"));
    const QString path = s.dir.filePath(QStringLiteral("images/rec.png"));
    for (auto _ : state) {
        if (exporter.exportAllImages(path, true, false) != RecordExporter::Done) {
            state.SkipWithError(s.records->lastError().toUtf8().constData());
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_ImageFilesOf1000Records)->Unit(benchmark::kSecond)->Iterations(1);

// Composed sheets cost a page each; 20 of the records show the rate.
void BM_ImageSheets(benchmark::State &state)
{
    Store &s = store();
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

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toUtf8());
    _log_SetLogPath((home.path() + QStringLiteral("/log")).toUtf8().constData());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
