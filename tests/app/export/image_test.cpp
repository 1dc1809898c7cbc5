// Image exports on the worker's thread: the file names, the PNG files and the pixels of the
// composed sheets.
#include "fixture.h"

#include "RecordExporter.h"
#include "RecordSheet.h"

#include <QFile>
#include <QImage>
#include <QImageReader>

namespace exporttest {
namespace {

// Each record number gets its own hue, 37 degrees apart modulo 360, at fixed saturation and value.
// Record 10, for example, gives 370 % 360 = 10. The pixel checks below compare against these, so
// they must match how the fixture paints record i's card.
QColor cardColour(int i)
{
    return QColor::fromHsv((i * 37) % 360, 200, 200);
}

// Faces step by 53 degrees instead, so the card and face of one record differ: record 3 gives hue
// 159 against its card's 111.
QColor faceColour(int i)
{
    return QColor::fromHsv((i * 53) % 360, 200, 200);
}

// Gives the format name Qt's reader settles on for the file, in lowercase, such as "png" or
// "jpeg".
QByteArray format(const QString &file)
{
    return QImageReader(file).format();
}

// The colour at the centre of a rectangle of the sheet.
QRgb centre(const QImage &sheet, int left)
{
    // The sample point is the rectangle's left edge plus half the image width, at the image band's
    // top plus half its height. With the 408 x 504 rectangles at y 400 that the probes below
    // check, this is y 652.
    return sheet.pixel(left + RecordExporter::kSheetImageWidth / 2,
                       RecordExporter::kSheetImageTop + RecordExporter::kSheetImageHeight / 2);
}

class ImageExport : public ExportTest {
protected:
    // Makes the out folder on every call, so a test can name output files before any export has
    // run. An empty name gives the folder's own path, which files() lists.
    QString out(const QString &name = QString())
    {
        QDir(dir.path()).mkpath(QStringLiteral("out"));
        return dir.filePath(QStringLiteral("out/") + name);
    }
};

// The tag "_record_image" goes four characters before the end of the path, or right after the last
// slash when fewer characters follow it. So "record" becomes "re_0_1cord" and "ab" becomes
// "_1_2ab". A path that ends in a slash, or is empty, gets the tag alone at its end.
TEST(TaggedFileName, GoesFourCharactersBeforeTheEndButNeverIntoTheFolder)
{
    const struct {
        const char *path;
        int record;
        int image;
        const char *expected;
    } cases[] = {
        {"/out/rec.PNG", 0, 1, "/out/rec_0_1.PNG"},
        {"/out/rec.PNG", 12, 2, "/out/rec_12_2.PNG"},
        {"C:/out/rec.png", 2, 2, "C:/out/rec_2_2.png"},
        {"/out/record", 0, 1, "/out/re_0_1cord"},
        {"/out/abcd", 0, 1, "/out/_0_1abcd"},
        {"/out/ab", 1, 2, "/out/_1_2ab"},
        {"/out.d/", 0, 1, "/out.d/_0_1"},
        {"ab", 0, 1, "_0_1ab"},
        {"", 0, 1, "_0_1"},
    };
    // Each failure is streamed with its input path, so the broken case can be told apart.
    for (const auto &c : cases)
        EXPECT_EQ(RecordExporter::taggedFileName(QString::fromUtf8(c.path), c.record, c.image),
                  QString::fromUtf8(c.expected)) << c.path;
}

TEST(RecordSheetPage, IsWhiteA4At300PixelsPerInch)
{
    // 2480 x 3507 is A4 (210 x 297 mm) at 300 pixels per inch, rounded down: 8.27 and 11.69
    // inches.
    EXPECT_EQ(RecordSheet::pageWidth(), 2480);
    EXPECT_EQ(RecordSheet::pageHeight(), 3507);
    ZvImage page = RecordSheet::createPage();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(zvGetImageProperty(page, ZV_IMAGE_WIDTH), 2480);
    EXPECT_EQ(zvGetImageProperty(page, ZV_IMAGE_HEIGHT), 3507);
    EXPECT_EQ(zvGetImageProperty(page, ZV_IMAGE_CHANNELS), 3);
    const unsigned char *data = zvGetImageData(page);
    // Stride times height counts any row padding beyond width * 3 bytes, so the padding must be
    // 0xFF too, not only the visible pixels.
    const size_t bytes = size_t(zvGetImageProperty(page, ZV_IMAGE_STRIDE)) * 3507;
    EXPECT_EQ(std::count(data, data + bytes, 0xFF), std::ptrdiff_t(bytes));
    // Pasting a null source onto the page reports failure instead of drawing.
    EXPECT_FALSE(RecordSheet::paste(page, nullptr, ZvRect{0, 0, 10, 10}));
    zvReleaseImage(page);
}

TEST_F(ImageExport, PlainFilesArePngPairsNewestFirst)
{
    // A plain image export writes a card file (_1) and a face file (_2) for each record, and no
    // third file.
    seed(3);
    const RunResult result = run(request(ExportRequest::Images, out(QStringLiteral("rec.PNG"))));
    ASSERT_TRUE(result.ended);
    EXPECT_EQ(result.status, 0);
    EXPECT_FALSE(result.canceled);
    EXPECT_EQ(files(out()), (QStringList{"rec_0_1.PNG", "rec_0_2.PNG", "rec_1_1.PNG", "rec_1_2.PNG",
                                         "rec_2_1.PNG", "rec_2_2.PNG"}));
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        // Files are numbered in export order, newest first, so index 0 holds record 3 and index 2
        // holds record 1.
        const int record = 3 - k;
        const QString card = out(QStringLiteral("rec_%1_1.PNG").arg(k));
        const QString face = out(QStringLiteral("rec_%1_2.PNG").arg(k));
        EXPECT_EQ(format(card), QByteArray("png"));
        EXPECT_EQ(format(face), QByteArray("png"));
        const QImage cardImage(card), faceImage(face);
        EXPECT_EQ(cardImage.size(), QSize(64, 40));
        EXPECT_EQ(faceImage.size(), QSize(24, 32));
        // Sampling inside each picture shows the file holds its own record's image, not a
        // neighbour's.
        EXPECT_EQ(cardImage.pixel(10, 10), cardColour(record).rgb());
        EXPECT_EQ(faceImage.pixel(10, 10), faceColour(record).rgb());
    }
}

TEST_F(ImageExport, ComposedSheetsHoldBothImagesSideBySide)
{
    seed(3);
    // Only records 1 and 3 are chosen, oldest first because time-reversed order is off.
    // takeRequest below captures these settings.
    const int chosen[] = {1, 3};
    worker->setExportAll(false);
    worker->setRecordIds(chosen, 2);
    worker->setTimeReversedOrder(false);
    const RunResult result = run(worker->takeRequest(ExportRequest::ImageSheets, out(QStringLiteral("rec.PNG"))));
    EXPECT_EQ(result.status, 0);
    // A sheet export writes one file per record, tagged _1, holding both images; no _2 file
    // appears.
    EXPECT_EQ(files(out()), (QStringList{"rec_0_1.PNG", "rec_1_1.PNG"}));
    const int records[] = {1, 3};
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(k);
        const QImage sheet(out(QStringLiteral("rec_%1_1.PNG").arg(k)));
        ASSERT_EQ(sheet.size(), QSize(2480, 3507));
        EXPECT_EQ(centre(sheet, RecordExporter::kSheetCardLeft), cardColour(records[k]).rgb());
        EXPECT_EQ(centre(sheet, RecordExporter::kSheetFaceLeft), faceColour(records[k]).rgb());
        // The images fill exactly their rectangles (408 x 504 at y 400); the rest is white.
        const struct {
            int x, y;
            bool white;
        } probes[] = {
            {0, 0, true},       {2479, 3506, true}, {732, 400, false},  {1139, 903, false},
            {731, 600, true},   {1140, 600, true},  {1339, 600, true},  {1340, 400, false},
            {1747, 903, false}, {1748, 600, true},  {900, 399, true},   {900, 904, true},
        };
        // The probes sit on both sides of each edge. The card spans x 732 to 1139 and the face x
        // 1340 to 1747, both from y 400 to 903. So 731, 1140, 1339, 1748, 399 and 904 fall just
        // outside, and the two corners are the page's ends.
        for (const auto &p : probes)
            EXPECT_EQ(sheet.pixel(p.x, p.y) == qRgb(255, 255, 255), p.white) << p.x << "," << p.y;
    }
}

TEST_F(ImageExport, SheetFormatFollowsTheExtension)
{
    seed(1);
    // Only the extension differs from the PNG sheets, and the saved file really is a JPEG.
    ASSERT_EQ(run(request(ExportRequest::ImageSheets, out(QStringLiteral("rec.jpg")))).status, 0);
    EXPECT_EQ(files(out()), QStringList{"rec_0_1.jpg"});
    EXPECT_EQ(format(out(QStringLiteral("rec_0_1.jpg"))), QByteArray("jpeg"));
}

TEST_F(ImageExport, ImagesThatDoNotDecodeAreLeftOut)
{
    // The card decodes. The face has a BMP signature but no valid body. The third image is empty.
    QByteArray card = recordtest::bmp(64, 40, Qt::green);
    QByteArray broken("BM not really a bitmap");
    QByteArray third;
    ASSERT_TRUE(store.insertRecord(card, broken, third, QStringLiteral("ModuleVerify"), recordtest::verifyTime(0), 60,
                                   80, QStringLiteral("Success"), recordtest::card(1)));
    // A face file of an earlier export under the same name must not reach the new sheet.
    QImage stale(24, 32, QImage::Format_RGB32);
    stale.fill(Qt::red);
    ASSERT_TRUE(stale.save(out(QStringLiteral("rec_0_2.PNG")), "PNG"));

    ASSERT_EQ(run(request(ExportRequest::ImageSheets, out(QStringLiteral("rec.PNG")))).status, 0);
    const QImage sheet(out(QStringLiteral("rec_0_1.PNG")));
    ASSERT_EQ(sheet.size(), QSize(2480, 3507));
    EXPECT_EQ(centre(sheet, RecordExporter::kSheetCardLeft), QColor(Qt::green).rgb());
    // White at the face rectangle's centre shows the undecodable face left a blank area, while the
    // card was still pasted.
    EXPECT_EQ(centre(sheet, RecordExporter::kSheetFaceLeft), qRgb(255, 255, 255));

    // The plain export skips the broken face the same way: only the card file is written.
    ASSERT_EQ(run(request(ExportRequest::Images, out(QStringLiteral("plain.PNG")))).status, 0);
    EXPECT_TRUE(QFile::exists(out(QStringLiteral("plain_0_1.PNG"))));
    EXPECT_FALSE(QFile::exists(out(QStringLiteral("plain_0_2.PNG"))));
}

TEST_F(ImageExport, StopEndsAfterTheRecordInHand)
{
    seed(5);
    // The direct connection runs this handler on the worker's thread, inside the progress emit. So
    // stop() takes effect once the second record is done and before the third starts.
    QObject::connect(worker, &ExportRecord::exportRecordProgress, worker, [this](int done, int) {
        if (done == 2)
            worker->stop();
    }, Qt::DirectConnection);
    const RunResult result = run(request(ExportRequest::ImageSheets, out(QStringLiteral("rec.PNG"))));
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(result.canceled);
    // Only the sheets of the two records done before the stop exist; the run counts as canceled,
    // yet its status is 0.
    EXPECT_EQ(files(out()), (QStringList{"rec_0_1.PNG", "rec_1_1.PNG"}));
}

TEST_F(ImageExport, FailuresReportStatusTwo)
{
    // An empty ordinary file named plain, so no path through it as a folder can be created.
    QFile plain(path(QStringLiteral("plain")));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();

    const struct {
        const char *name;
        int records;
        ExportRequest::Kind kind;
        QString target;
        QString error;
    } cases[] = {
        {"no records", 0, ExportRequest::Images, out(QStringLiteral("rec.PNG")), "There is not record to export!"},
        {"folder is a file", 2, ExportRequest::Images, path(QStringLiteral("plain/rec.PNG")),
         "Could not write the file " + path(QStringLiteral("plain/rec_0_1.PNG")) + "!"},
        {"sheet format unknown", 0, ExportRequest::ImageSheets, out(QStringLiteral("rec.tif")),
         "Could not write the file " + out(QStringLiteral("rec_0_1.tif")) + "!"},
    };
    // The cases run in order on one store, and seed adds records. So the third case, which seeds
    // none, fails at writing on the two records the second case added, not with the no-record
    // message.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        seed(c.records);
        const RunResult result = run(request(c.kind, c.target));
        // Image exports report failure as status 2. The message appears both as the store's last
        // error and as the reason given at the end.
        EXPECT_EQ(result.status, 2);
        EXPECT_FALSE(result.canceled);
        EXPECT_EQ(store.lastError(), c.error);
        EXPECT_EQ(result.reason, c.error);
    }
    // The unknown format left neither image file behind.
    EXPECT_FALSE(QFile::exists(out(QStringLiteral("rec_0_1.tif"))));
    EXPECT_FALSE(QFile::exists(out(QStringLiteral("rec_0_2.tif"))));

    // Chosen records without Ids: nothing runs and the last error stays.
    store.setLastError(QStringLiteral("earlier"));
    ExportRequest withoutIds = request(ExportRequest::Images, out(QStringLiteral("y.PNG")));
    withoutIds.exportAll = false;
    const RunResult result = run(withoutIds);
    EXPECT_EQ(result.status, 2);
    // An empty reason and an unchanged last error show the run stopped before it reached the
    // store.
    EXPECT_EQ(result.reason, QString());
    EXPECT_EQ(store.lastError(), QStringLiteral("earlier"));
    EXPECT_FALSE(QFile::exists(out(QStringLiteral("y_0_1.PNG"))));
}

} // namespace
} // namespace exporttest
