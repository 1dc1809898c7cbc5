// Workbook exports run on the worker's thread and read back from the outside: the saved zip and
// its XML, as another spreadsheet program sees them.
#include "fixture.h"

#include "RecordExporter.h"
#include "Settings.h"
#include "WorkbookPictures.h"
#include "excelauto.h"
#include "xlsx_reader.h"

#include <QBuffer>
#include <QFile>
#include <QImage>

#include <algorithm>

namespace exporttest {
namespace {

// EMU is the drawing unit of Office Open XML files: 914400 per inch, at 96 pixels per inch, gives
// 9525 per pixel.
const double kEmuPerPixel = 9525.0;

// Header text and width in characters for columns A to P, in order. Each stored width must read
// back as width * 7, rounded, plus 5 pixels, so "Verify Time" at 20 must give 145.
const struct {
    const char *header;
    double width;
} kColumns[] = {{"Verify Time", 20}, {"Verify Mode", 8},  {"Name", 6},         {"Gender", 4},
                {"Nation", 4},       {"Birth Date", 10},  {"Address", 20},     {"Number", 18},
                {"Sign Office", 20}, {"Valid Date", 22},  {"Verify Threshold", 8},
                {"Verify Score", 8}, {"Verify Result", 8}, {"Card Image", 80},
                {"Face Image", 18},  {"Screenshot Image", 80}};

// How a reader turns a stored column width into pixels for the default font.
int pixelsOfStoredWidth(double width)
{
    // int(128 / 7) is the integer 18; the rest is floating point until the final cast. A stored
    // 20.71, for example, gives (5301.76 + 18) / 256 * 7 = 145.46, read as 145 pixels.
    return int(((256 * width + int(128 / 7)) / 256) * 7);
}

// Builds an A1-style reference, such as C2 from 'C' and 2.
QString cell(char column, int row)
{
    return QLatin1Char(column) + QString::number(row);
}

// Row 1 holds the headers, so data starts at row 2, and the names come from column C. A row past
// the last record gives an empty string, which the tests use to show no extra row was written.
QStringList names(const xlsxtest::Workbook &book, int rows)
{
    QStringList out;
    for (int row = 2; row < 2 + rows; ++row)
        out << book.text(cell('C', row));
    return out;
}

class WorkbookExport : public ExportTest {};

TEST_F(WorkbookExport, ThreeRecordsReadBackCellForCell)
{
    seed(3);
    const QString file = path(QStringLiteral("records.xlsx"));

    const RunResult result = run(request(ExportRequest::Workbook, file));
    ASSERT_TRUE(result.ended);
    EXPECT_EQ(result.status, 0);
    EXPECT_FALSE(result.canceled);
    // The finished signal came exactly once, with status 0, and the worker no longer reports
    // itself exporting.
    EXPECT_EQ(events.finished, QList<int>{0});
    EXPECT_FALSE(worker->isExporting());
    EXPECT_EQ(files(dir.path()), QStringList{QStringLiteral("records.xlsx")});
    // Percentages are truncated: 1/3 of 100 is 33.3 and reads 33, and 2/3 reads 66.
    EXPECT_EQ(events.percentages, (QList<int>{33, 66, 100}));
    EXPECT_EQ(events.progress, (QList<QPair<int, int>>{{1, 3}, {2, 3}, {3, 3}}));

    xlsxtest::Workbook out;
    ASSERT_TRUE(out.load(file)) << out.error().toStdString();

    // All 16 columns, A to P, are checked for header text and for the pixel width a reader gives
    // them.
    for (int c = 0; c < 16; ++c) {
        const char column = char('A' + c);
        EXPECT_EQ(out.text(cell(column, 1)), QString::fromLatin1(kColumns[c].header));
        EXPECT_EQ(pixelsOfStoredWidth(out.columnWidths.value(c + 1)), int(kColumns[c].width * 7 + 0.5) + 5)
            << kColumns[c].header;
    }
    // Nothing past P: neither the Id nor the chip serial number is exported.
    for (auto it = out.cells.cbegin(); it != out.cells.cend(); ++it) {
        // No cell key goes past P, and no cell text starts with that prefix.
        EXPECT_LE(it.key().at(0), QLatin1Char('P')) << it.key().toStdString();
        EXPECT_FALSE(it.value().text.startsWith(QStringLiteral("5A3C"))) << it.key().toStdString();
    }

    // Newest first: record 3 in row 2, record 1 in row 4.
    EXPECT_EQ(names(out, 3), (QStringList{"Holder 3", "Holder 2", "Holder 1"}));
    // Type "s" is a shared string and "n" a number. The threshold and score are numbers, while the
    // identity number and the dates stay strings, so no digit or leading zero is lost.
    const struct {
        const char *ref;
        const char *type;
        QString text;
    } expected[] = {
        {"A2", "s", recordtest::verifyTime(3)},
        {"B2", "s", "ModuleVerify"},
        {"D2", "s", "F"},
        {"E2", "s", "Han"},
        {"F2", "s", "1990.03.10"},
        {"G2", "s", "3 Demo Road"},
        {"H2", "s", "110101199003070003"},   // the identity number as text, digit for digit
        {"I2", "s", "Demo City Office"},
        {"J2", "s", "2015.03.01-"},
        {"K2", "n", "60"},
        {"L2", "n", "53"},
        {"M2", "s", "Failure"},
        {"A4", "s", recordtest::verifyTime(1)},
        {"L4", "n", "51"},
    };
    for (const auto &e : expected) {
        const xlsxtest::CellData data = out.cells.value(QString::fromLatin1(e.ref));
        EXPECT_EQ(data.type, QString::fromLatin1(e.type)) << e.ref;
        EXPECT_EQ(out.text(QString::fromLatin1(e.ref)), e.text) << e.ref;
    }
    // Three records fill rows 2 to 4, so A5 must be absent.
    EXPECT_FALSE(out.cells.contains(QStringLiteral("A5")));

    // Only data rows get the 140-point height; the header row keeps the default.
    EXPECT_FALSE(out.rowHeights.contains(1));
    for (int row = 2; row <= 4; ++row)
        EXPECT_DOUBLE_EQ(out.rowHeights.value(row), 140.0) << row;

    // Data cells wrap; headers keep the default; everything used is centred both ways.
    EXPECT_FALSE(out.style(QStringLiteral("A1")).wrap);
    // Columns N to P hold pictures, so only A to M are checked for data-cell styles.
    for (int row = 2; row <= 4; ++row) {
        for (char column = 'A'; column <= 'M'; ++column) {
            const xlsxtest::CellStyle style = out.style(cell(column, row));
            EXPECT_TRUE(style.wrap) << column << row;
            EXPECT_EQ(style.horizontal, QStringLiteral("center")) << column << row;
            EXPECT_EQ(style.vertical, QStringLiteral("center")) << column << row;
        }
    }
    EXPECT_EQ(out.style(QStringLiteral("P1")).horizontal, QStringLiteral("center"));

    // Nine pictures at their own size in points, centred on their cells, those of column P
    // 8 points to the right.
    ASSERT_EQ(out.pictures.size(), 9);
    // columnLeft[c] is the pixel x of column index c's left edge, summed from the stored widths by
    // the same reader rule; index 16 is P's right edge.
    QVector<int> columnLeft{0};
    for (int c = 1; c <= 16; ++c)
        columnLeft << columnLeft.last() + pixelsOfStoredWidth(out.columnWidths.value(c));
    // 140 points at 4/3 pixels per point is 186.67, truncated to 186 pixels per data row.
    const int rowPixels = int(140 * 4.0 / 3.0);
    // Pixel sizes of the seeded card, face and screenshot. The export gives each picture that many
    // points, so it spans size / 0.75 pixels: 64 becomes 85.3.
    const QSize sizes[] = {{64, 40}, {24, 32}, {64, 40}};
    for (int i = 0; i < 9; ++i) {
        SCOPED_TRACE(i);
        const xlsxtest::Anchor &p = out.pictures[i];
        // i % 3 picks the image kind and column index 13, 14 or 15 (N, O, P), and i / 3 picks the
        // record. Anchor rows are zero-based, so row index 1 is sheet row 2.
        const int column = 13 + i % 3;
        const int row = 1 + i / 3;
        EXPECT_NEAR(p.cx / kEmuPerPixel, sizes[i % 3].width() / 0.75, 1.0);
        EXPECT_NEAR(p.cy / kEmuPerPixel, sizes[i % 3].height() / 0.75, 1.0);
        // The anchor's starting column edge, plus its offset, plus half its width, gives the
        // picture's centre. The start may lie in a column left of the picture's own when the
        // picture is wider than its cell.
        const double centreX = columnLeft[p.fromColumn] + p.fromColumnOffset / kEmuPerPixel + p.cx / kEmuPerPixel / 2;
        // Column index 15 (P) centres 8 points, or 10.67 pixels, right of the cell's middle.
        EXPECT_NEAR(centreX, (columnLeft[column] + columnLeft[column + 1]) / 2.0 + (column == 15 ? 8 / 0.75 : 0), 1.0);
        EXPECT_EQ(p.fromRow, row);
        // A 20-pixel header row is assumed above the first data row.
        const double rowTop = 20 + (row - 1) * rowPixels;
        EXPECT_NEAR(rowTop + p.fromRowOffset / kEmuPerPixel + p.cy / kEmuPerPixel / 2, rowTop + rowPixels / 2.0, 1.0);
    }
}

// A photo-like BMP: a gradient with fine noise, so that no two compress alike.
QByteArray noisyBmp(int width, int height, quint32 seed)
{
    QImage image(width, height, QImage::Format_RGB888);
    // The seed is mixed into a fixed starting state, so each seed gives its own stream.
    quint32 state = 2463534242u ^ (seed * 2654435761u);
    for (int y = 0; y < height; ++y) {
        uchar *line = image.scanLine(y);
        for (int x = 0; x < width * 3; ++x) {
            // Three shift-xor steps, a xorshift generator, advance the state once per byte.
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            // x / 3 is the pixel column, so each byte is a gradient rising one step per pixel to
            // the right and per row down, plus 0 to 31 of noise, wrapping at 256.
            line[x] = uchar(x / 3 + y + (state & 31));
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "BMP");
    return bytes;
}

class PictureThreads : public WorkbookExport {
protected:
    // Seeds 3i, 3i+1 and 3i+2 give each record three different images. A second call over the same
    // i repeats them byte for byte, which the pool test uses to store pictures twice.
    void addNoisyRecords(int count)
    {
        for (int i = 1; i <= count; ++i) {
            QByteArray card = noisyBmp(160, 100, 3 * i);
            QByteArray face = noisyBmp(80, 100, 3 * i + 1);
            QByteArray screenshot = noisyBmp(160, 100, 3 * i + 2);
            ASSERT_TRUE(store.insertRecord(card, face, screenshot, QStringLiteral("ModuleVerify"),
                                           recordtest::verifyTime(i), 60, 70, QStringLiteral("Success"),
                                           recordtest::card(i)));
        }
    }

    // A workbook of every record made with `threads` picture threads, read back.
    bool exportWith(int threads, const QString &name, xlsxtest::Workbook &out, int *peakInFlight = nullptr)
    {
        // A RecordExporter on the shared store, run directly instead of through the worker, so the
        // number of picture threads can be set.
        RecordExporter exporter(store);
        exporter.setPictureThreads(threads);
        const QString file = path(name);
        // Any result other than Done fails the test and reports the exporter's message.
        if (exporter.exportAllToExcel(file, true) != RecordExporter::Done) {
            ADD_FAILURE() << exporter.error().toStdString();
            return false;
        }
        // Read after the export: the largest number of pictures that were being made at once.
        if (peakInFlight)
            *peakInFlight = exporter.peakPicturesInFlight();
        const bool loaded = out.load(file);
        EXPECT_TRUE(loaded) << out.error().toStdString();
        return loaded;
    }
};

// Pictures made on a pool give the workbook that pictures made one at a time on the export thread
// give: the same sheet, drawing and media, byte for byte. Records without usable images and
// pictures stored twice are among them.
TEST_F(PictureThreads, ThePoolMakesTheSameWorkbookAsOnePictureAtATime)
{
    // Records 1 to 24, each with its own three pictures.
    addNoisyRecords(24);
    QByteArray empty;
    QByteArray broken("BM not really a bitmap");
    // Same seed as record 1's card, so this screenshot repeats that picture.
    QByteArray repeated = noisyBmp(160, 100, 3);
    ASSERT_TRUE(store.insertRecord(empty, broken, repeated, QStringLiteral("ModuleVerify"), recordtest::verifyTime(30),
                                   60, 80, QStringLiteral("Success"), recordtest::card(30)));
    // Records 26 to 31 repeat the pictures of records 1 to 6.
    addNoisyRecords(6);   // the pictures of the first six again

    xlsxtest::Workbook oneByOne;
    // Zero threads makes the pictures one at a time on the export thread; that workbook is the
    // reference.
    ASSERT_TRUE(exportWith(0, QStringLiteral("one-by-one.xlsx"), oneByOne));
    for (int threads : {1, 3}) {
        SCOPED_TRACE(threads);
        xlsxtest::Workbook pooled;
        ASSERT_TRUE(exportWith(threads, QStringLiteral("pooled-%1.xlsx").arg(threads), pooled));
        // An empty list of differences joins to "", so any mismatch shows the names of the parts
        // that differ.
        EXPECT_EQ(pooled.differencesFrom(oneByOne).join(QStringLiteral(", ")).toStdString(), "");
        // 30 records with all three pictures, plus the screenshot of the record with unusable
        // images: 91 anchors.
        EXPECT_EQ(pooled.pictures.size(), 3 * 30 + 1);
        // There are only 72 media files. The six repeating records and the repeated screenshot
        // reuse the media of records 1 to 6, so identical pictures are stored once.
        EXPECT_EQ(pooled.mediaCount, 3 * 24);
    }
}

// However many records go out, a fixed number of pictures is in flight, and the workbook holds
// at most one encoded picture per thread in memory: the rest wait on disk until it is saved.
TEST_F(PictureThreads, ManyRecordsKeepAFixedNumberOfPicturesInFlight)
{
    const int records = 150;
    const int threads = 3;
    addNoisyRecords(records);
    // Reset before the export, so the peak measured belongs to this run alone.
    excel::resetPictureMemoryPeak();
    xlsxtest::Workbook out;
    int peakInFlight = 0;
    ASSERT_TRUE(exportWith(threads, QStringLiteral("many.xlsx"), out, &peakInFlight));
    const excel::PictureMemory memory = excel::pictureMemory();

    ASSERT_EQ(out.pictures.size(), 3 * records);
    ASSERT_EQ(out.mediaCount, 3 * records);
    qint64 total = 0;
    qint64 largest = 0;
    // Sums the sizes of the xl/media members and keeps the largest.
    for (const QString &member : out.members()) {
        if (member.startsWith(QLatin1String("xl/media/"))) {
            total += out.member(member).size();
            largest = std::max<qint64>(largest, out.member(member).size());
        }
    }
    EXPECT_GT(peakInFlight, 0);
    EXPECT_LE(peakInFlight, threads * WorkbookPictures::kInFlightPerThread);
    // A current use of zero means every encoded picture was released by the time the workbook was
    // saved.
    EXPECT_EQ(memory.current, 0);
    EXPECT_GT(memory.peak, 0);
    // The peak stays within one largest picture per thread.
    EXPECT_LE(memory.peak, threads * largest);
    // The total is more than 30 times the peak, so the media of 150 records never sat in memory
    // together.
    EXPECT_GT(total, 30 * memory.peak);
    // Newest first: record 150 is in row 2 and record 1 in row 151.
    EXPECT_EQ(out.text(cell('C', 2)), QStringLiteral("Holder %1").arg(records));
    EXPECT_EQ(out.text(cell('C', records + 1)), QStringLiteral("Holder 1"));
}

TEST_F(WorkbookExport, ChosenRecordsInEitherOrder)
{
    seed(4);
    const struct {
        bool newestFirst;
        QStringList rows;
    } cases[] = {
        {true, {"Holder 4", "Holder 3", "Holder 1"}},
        {false, {"Holder 1", "Holder 3", "Holder 4"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.newestFirst);
        const QString file = path(QStringLiteral("chosen-%1.xlsx").arg(c.newestFirst));
        // The Ids are given out of order, as 3, 1, 4. Both cases expect them sorted by time, one
        // each way.
        const RunResult result = run(request(ExportRequest::Workbook, file, c.newestFirst, {3, 1, 4}));
        ASSERT_EQ(result.status, 0);
        xlsxtest::Workbook out;
        ASSERT_TRUE(out.load(file)) << out.error().toStdString();
        // The extra empty name shows row 5 is unused.
        EXPECT_EQ(names(out, 4), c.rows + QStringList{QString()});
        EXPECT_EQ(out.pictures.size(), 9);
    }
}

TEST_F(WorkbookExport, PercentageDividesBeforeScaling)
{
    seed(100);
    ASSERT_EQ(run(request(ExportRequest::Workbook, path(QStringLiteral("hundred.xlsx")))).status, 0);
    ASSERT_EQ(events.percentages.size(), 100);
    // 29 / 100 in floating point is 0.29, and times 100.0 it gives 28.999..., truncated to 28.
    // Index 28 is the 29th report.
    EXPECT_EQ(events.percentages.at(28), 28);   // 29 / 100 * 100.0 falls just short of 29
    EXPECT_EQ(events.percentages.last(), 100);
}

TEST_F(WorkbookExport, EachRequestKeepsTheSettingsItWasMadeWith)
{
    seed(3);
    const QString first = path(QStringLiteral("first.xlsx"));
    const QString second = path(QStringLiteral("second.xlsx"));
    const int chosen[] = {2};

    worker->setExportDir(first);
    worker->setExportAll(false);
    worker->setRecordIds(chosen, 1);
    const ExportRequest a = worker->takeRequest(ExportRequest::Workbook);
    // takeRequest moved the Ids into the request, so the worker holds none for the next one.
    EXPECT_EQ(worker->recordIdCount(), 0);   // the Ids went with the request

    // Settings for the next request while the first still waits to run.
    worker->setExportDir(second);
    worker->setExportAll(true);
    worker->setTimeReversedOrder(false);
    const ExportRequest b = worker->takeRequest(ExportRequest::Workbook);
    // The export path is saved at once and in full, file name included.
    EXPECT_EQ(getExportRecordDir(), second);   // the whole path, file name included

    // Both requests are queued to the worker's thread and run in order; waitForFinished(2) waits
    // for both ends.
    QMetaObject::invokeMethod(worker, "onStartExport", Qt::QueuedConnection, Q_ARG(ExportRequest, a));
    QMetaObject::invokeMethod(worker, "onStartExport", Qt::QueuedConnection, Q_ARG(ExportRequest, b));
    ASSERT_TRUE(waitForFinished(2));
    // Each run ended once, with status 0 and not canceled.
    EXPECT_EQ(events.ended, (QList<QPair<int, bool>>{{0, false}, {0, false}}));

    xlsxtest::Workbook outA, outB;
    ASSERT_TRUE(outA.load(first)) << outA.error().toStdString();
    ASSERT_TRUE(outB.load(second)) << outB.error().toStdString();
    // Request a exported only record 2, so row 3 is empty.
    EXPECT_EQ(names(outA, 2), (QStringList{"Holder 2", QString()}));
    // Request b exported every record, oldest first, because time-reversed order was off when it
    // was taken.
    EXPECT_EQ(names(outB, 3), (QStringList{"Holder 1", "Holder 2", "Holder 3"}));

    // A scope of chosen records whose Ids were used up fails and leaves the last error alone.
    worker->setExportAll(false);
    store.setLastError(QStringLiteral("earlier"));
    const RunResult c = run(worker->takeRequest(ExportRequest::Workbook));
    // Workbook exports report failure as status 1, where image exports use 2.
    EXPECT_EQ(c.status, 1);
    EXPECT_EQ(store.lastError(), QStringLiteral("earlier"));

    // A new worker starts from the stored path.
    ExportRecord later(&store);
    EXPECT_EQ(later.exportDir(), second);
}

TEST_F(WorkbookExport, RecordWithoutUsableImagesIsExportedWithoutThem)
{
    QByteArray empty;
    QByteArray broken("BM not really a bitmap");
    QByteArray third = recordtest::bmp(30, 20, Qt::blue);
    ASSERT_TRUE(store.insertRecord(empty, broken, third, QStringLiteral("ModuleVerify"), recordtest::verifyTime(0),
                                   60, 80, QStringLiteral("Success"), recordtest::card(7)));
    const QString file = path(QStringLiteral("partial.xlsx"));
    ASSERT_EQ(run(request(ExportRequest::Workbook, file)).status, 0);

    xlsxtest::Workbook out;
    ASSERT_TRUE(out.load(file)) << out.error().toStdString();
    EXPECT_EQ(out.text(QStringLiteral("C2")), QStringLiteral("Holder 7"));
    EXPECT_EQ(out.text(QStringLiteral("L2")), QStringLiteral("80"));
    ASSERT_EQ(out.pictures.size(), 1);
    EXPECT_EQ(out.pictures[0].fromRow, 1);
    EXPECT_GE(out.pictures[0].fromColumn, 14);   // in or just left of column P, not N or O
}

TEST_F(WorkbookExport, StopEndsAfterTheRecordInHandAndSavesNothing)
{
    seed(10);
    const QString file = path(QStringLiteral("kept.xlsx"));
    {
        // Old contents that a canceled export must leave in place.
        QFile old(file);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("the workbook of last time");
    }
    // The pictures of the records after the fifth are on their way on the pool when the
    // operator cancels while record 5 of 10 is being written; they wait in the temporary folder.
    const QString temporary = path(QStringLiteral("tmp"));
    ASSERT_TRUE(QDir().mkpath(temporary));
    // TMPDIR is saved so it can be restored. The restore below happens before any ASSERT, so an
    // early return cannot leave it pointing into the test's folder.
    const bool hadTemporary = qEnvironmentVariableIsSet("TMPDIR");
    const QByteArray oldTemporary = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(temporary));
    bool spooling = false;
    const QMetaObject::Connection cancel = QObject::connect(
        worker, &ExportRecord::exportRecordProgress, worker,
        [&](int done, int) {
            if (done == 5) {
                // Checked at the moment of stopping: pictures for later records must already wait
                // in the temporary folder.
                spooling = !QDir(temporary).isEmpty();
                worker->stop();
            }
        },
        Qt::DirectConnection);

    const RunResult result = run(request(ExportRequest::Workbook, file));
    // Disconnected so the later run in this test does not stop at record 5.
    QObject::disconnect(cancel);
    if (hadTemporary)
        qputenv("TMPDIR", oldTemporary);
    else
        qunsetenv("TMPDIR");
    ASSERT_TRUE(result.ended);
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(result.canceled);
    EXPECT_TRUE(worker->isCanceled());
    // Five progress reports, then the stop, so 50 is the last percentage.
    EXPECT_EQ(events.percentages, (QList<int>{10, 20, 30, 40, 50}));
    // No partial workbook or other file appears beside the old one.
    EXPECT_EQ(files(dir.path()), QStringList{QStringLiteral("kept.xlsx")});
    EXPECT_TRUE(spooling);
    EXPECT_TRUE(QDir(temporary).isEmpty()) << "no picture is left behind";
    QFile old(file);
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    // A canceled export never replaces the target: the old bytes are still there.
    EXPECT_EQ(old.readAll(), QByteArray("the workbook of last time"));

    // The next run starts afresh.
    EXPECT_EQ(run(request(ExportRequest::Workbook, file)).status, 0);
    // A new run clears the canceled flag.
    EXPECT_FALSE(worker->isCanceled());
}

TEST_F(WorkbookExport, FailuresSaveNothingAndSayWhy)
{
    // A folder named book.xlsx, so the target path is taken by a directory.
    QDir(dir.path()).mkdir(QStringLiteral("book.xlsx"));
    QFile plain(path(QStringLiteral("plain")));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();

    const struct {
        const char *name;
        int records;
        bool excelInstalled;
        QString target;
        QString error;
    } cases[] = {
        {"no records", 0, true, path(QStringLiteral("a.xlsx")), "There is not record to export!"},
        {"no spreadsheet program", 2, false, path(QStringLiteral("a.xlsx")), "Could not find the Excel Application!"},
        {"folder is a file", 0, true, path(QStringLiteral("plain/a.xlsx")), "Check if the file has been opened!"},
        {"target is a folder", 0, true, path(QStringLiteral("book.xlsx")), "Check if the file has been opened!"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // seed adds records, so cases 3 and 4 seed none yet reach the write failure on the records
        // case 2 added.
        seed(c.records);
        // Turning installed off makes the run act as if no spreadsheet program were present. It is
        // turned back on right after the run, before any check can end the case early.
        excel::Application::setInstalled(c.excelInstalled);
        // The listing, hidden entries included, is compared after the run to show no temporary or
        // partial file is left.
        const QStringList before = QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        const RunResult result = run(request(ExportRequest::Workbook, c.target));
        excel::Application::setInstalled(true);
        EXPECT_EQ(result.status, 1);
        EXPECT_FALSE(result.canceled);
        EXPECT_EQ(store.lastError(), c.error);
        EXPECT_EQ(result.reason, c.error);
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before);
        // Nothing was written inside the book.xlsx folder.
        EXPECT_TRUE(QDir(path(QStringLiteral("book.xlsx"))).isEmpty());
    }
}

TEST_F(WorkbookExport, WorkerOnAClosedStoreSaysSoOnceAndStillAnswers)
{
    // A store on a path that was never opened, so it has no database connection.
    VerifyRecord closed(path(QStringLiteral("never-opened")));
    // Earlier dialogs are cleared so the count below belongs to this worker alone.
    dialogs.clear();
    ExportRecord orphan(&closed);
    // Building the worker shows exactly one error dialog.
    ASSERT_EQ(dialogs.messages().size(), 1);
    EXPECT_EQ(dialogs.messages().at(0).title, QStringLiteral("Error"));
    EXPECT_EQ(dialogs.messages().at(0).text, QStringLiteral("Could not connect to database!"));

    int status = -1;
    QObject::connect(&orphan, &ExportRecord::exportRecordFinished, [&status](int s) { status = s; });
    // Called directly on this thread, so the finished signal arrives before the call returns.
    orphan.onStartExport(request(ExportRequest::Workbook, path(QStringLiteral("x.xlsx"))));
    EXPECT_EQ(status, 1);
    EXPECT_FALSE(closed.lastError().isEmpty());
    // The failed run shows no second dialog.
    EXPECT_EQ(dialogs.messages().size(), 1);
}

} // namespace
} // namespace exporttest
