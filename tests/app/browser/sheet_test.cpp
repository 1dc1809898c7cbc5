// The printed and saved record sheets: where their images and texts land, and that a saved sheet
// shows the details of the record the operator clicked.
#include "fixture.h"

#include "RecordSheetLayout.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QPrinterInfo>

namespace browsertest {
namespace {

const QSize kPage(2480, 3507);

// Mean colour of an area, for pictures that went through JPEG.
QColor meanColour(const QImage &image, const QRect &area)
{
    qint64 r = 0, g = 0, b = 0, n = 0;
    for (int y = area.top(); y <= area.bottom(); y += 4) {
        for (int x = area.left(); x <= area.right(); x += 4) {
            const QRgb p = image.pixel(x, y);
            r += qRed(p), g += qGreen(p), b += qBlue(p), ++n;
        }
    }
    return n ? QColor(int(r / n), int(g / n), int(b / n)) : QColor();
}

bool near(const QColor &a, const QColor &b, int tolerance = 12)
{
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance
           && qAbs(a.blue() - b.blue()) <= tolerance;
}

bool dark(QRgb p)
{
    return qGray(p) < 128;
}

int darkPixels(const QImage &image, const QRect &area)
{
    int count = 0;
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            count += dark(image.pixel(x, y));
    return count;
}

// Left edge of the dark pixels in an area, -1 when there are none.
int inkLeft(const QImage &image, const QRect &area)
{
    for (int x = area.left(); x <= area.right(); ++x)
        for (int y = area.top(); y <= area.bottom(); ++y)
            if (dark(image.pixel(x, y)))
                return x;
    return -1;
}

// `text` as the sheet's font draws it (57-pixel thin Chinese serif) at the top left of a white
// strip of `size`.
QImage renderedLine(const QString &text, const QSize &size)
{
    QImage strip(size, QImage::Format_ARGB32);
    strip.fill(Qt::white);
    QFont font(QString::fromUtf8("宋体"));
    font.setPixelSize(57);
    font.setWeight(QFont::Thin);
    QPainter painter(&strip);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(QRect(QPoint(0, 0), size), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
    return strip;
}

// Pixels where the sheet's ink and the expected text's ink differ, in the strip at `origin`.
int inkMismatch(const QImage &sheet, const QPoint &origin, const QImage &expected)
{
    int count = 0;
    for (int y = 0; y < expected.height(); ++y)
        for (int x = 0; x < expected.width(); ++x)
            count += dark(sheet.pixel(origin.x() + x, origin.y() + y)) != dark(expected.pixel(x, y));
    return count;
}

class SheetTest : public BrowserTest {
protected:
    int h = 0;
    QString home;

    void SetUp() override
    {
        BrowserTest::SetUp();
        h = RecordSheetLayout::lineHeight();
        home = QDir::homePath() + QStringLiteral("/Orvida");
        QDir(home).removeRecursively();
    }

    // Saves the shown record's sheet through the Save button.
    QImage save(const QString &name = QStringLiteral("sheet.jpg"))
    {
        const QString file = dir.filePath(name);
        dialogs.queueFileAnswer(file);
        click(button("saveButton"));
        return QImage(file);
    }

    QColor storedColour(int id, int column)
    {
        QSqlQuery query(store.database());
        query.prepare(QStringLiteral("SELECT * FROM Record WHERE Id = ?"));
        query.addBindValue(id);
        if (!query.exec() || !query.next())
            return QColor();
        const QImage image = QImage::fromData(query.value(column).toByteArray(), "BMP");
        return image.isNull() ? QColor() : QColor(image.pixel(image.width() / 2, image.height() / 2));
    }
};

TEST_F(SheetTest, SavedSheetShowsTheDetailsOfTheClickedRecord)
{
    seed(5);
    ASSERT_NO_FATAL_FAILURE(open());
    clickRow(1); // Id 4, newest first
    ASSERT_EQ(detailLine(1), QStringLiteral("Name:Holder 4"));
    const QImage sheet = save();
    ASSERT_EQ(dialogs.fileDialogs().size(), 1);
    EXPECT_EQ(dialogs.fileDialogs().at(0).caption, QStringLiteral("Save"));
    EXPECT_EQ(dialogs.fileDialogs().at(0).directory, QStringLiteral("./"));
    EXPECT_EQ(dialogs.fileDialogs().at(0).filter, QStringLiteral("Save Images (*.jpg)"));
    ASSERT_EQ(sheet.size(), kPage);

    const int top = 500 + h;
    // The card photo and the on-site photo side by side.
    EXPECT_TRUE(near(meanColour(sheet, QRect(742, top + 10, 388, 484)), storedColour(4, VerifyRecord::ColumnCardImage)));
    EXPECT_TRUE(near(meanColour(sheet, QRect(1350, top + 10, 388, 484)), storedColour(4, VerifyRecord::ColumnFaceImage)));
    EXPECT_TRUE(near(meanColour(sheet, QRect(0, 0, kPage.width(), 480)), Qt::white));

    // Eight of the detail lines, each the panel's text, one line height apart.
    const int shown[] = {1, 2, 3, 4, 7, 8, 9, 10};
    for (int k = 0; k < 8; ++k) {
        const QString text = detailLine(shown[k]);
        SCOPED_TRACE(text.toStdString());
        const QImage expected = renderedLine(text, QSize(1500, h));
        const int ink = darkPixels(expected, expected.rect());
        ASSERT_GT(ink, 100);
        const int mismatch = inkMismatch(sheet, QPoint(732, top + 524 + k * h), expected);
        EXPECT_LT(mismatch, ink / 5);
        // Another record's line would not match.
        const QImage other = renderedLine(text + QStringLiteral("8"), QSize(1500, h));
        EXPECT_GT(inkMismatch(sheet, QPoint(732, top + 524 + k * h), other), mismatch + 100);
    }
    // Address and issuing office stay off this sheet.
    const QImage address = renderedLine(detailLine(5), QSize(1500, h));
    EXPECT_GT(inkMismatch(sheet, QPoint(732, top + 524 + 4 * h), address), darkPixels(address, address.rect()) / 2);

    // The signature lines under the details, in the two image columns.
    EXPECT_GT(darkPixels(sheet, QRect(732, top + 524 + 15 * h, 400, h)), 200);
    EXPECT_GT(darkPixels(sheet, QRect(1340, top + 524 + 15 * h, 400, h)), 200);
}

TEST_F(SheetTest, SaveCaptionsSitAroundTheirColumns)
{
    seed(1);
    ASSERT_NO_FATAL_FAILURE(open());
    clickRow(0);
    const QImage sheet = save();
    ASSERT_EQ(sheet.size(), kPage);
    const int first = 936 - RecordSheetLayout::textWidth(RecordSheetLayout::saveCardCaption()) / 2;
    const int second = 1544 - RecordSheetLayout::textWidth(RecordSheetLayout::savePhotoCaption()) / 3;
    EXPECT_NEAR(inkLeft(sheet, QRect(0, 500, 1240, h)), first, 12);
    EXPECT_NEAR(inkLeft(sheet, QRect(1240, 500, 1240, h)), second, 12);
}

TEST_F(SheetTest, PrintSheetPlacesImagesAndTextsAndPrintsIt)
{
    seed(3);
    ASSERT_NO_FATAL_FAILURE(open());
    const QString pdf = dir.filePath(QStringLiteral("printed.pdf"));
    browser->setPrintPdfFile(pdf);
    clickRow(0); // Id 3
    click(button("printButton"));

    const QImage sheet(home + QStringLiteral("/temporary_image.jpg"));
    ASSERT_EQ(sheet.size(), kPage);
    const int column = 1240 - 510 - RecordSheetLayout::textWidth(RecordSheetLayout::printTitle()) / 2;
    const int top = 500 + h;
    EXPECT_TRUE(near(meanColour(sheet, QRect(240, top + 10, 980, 630)), storedColour(3, VerifyRecord::ColumnCardImage)));
    EXPECT_TRUE(near(meanColour(sheet, QRect(1260, top + 10, 980, 630)),
                     storedColour(3, VerifyRecord::ColumnScreenshotImage)));
    // The on-site photo: 510 x 630, 960 below the top of the card images, its left edge under the
    // title's. The detail lines run over its upper part, so its lower part is looked at.
    EXPECT_TRUE(near(meanColour(sheet, QRect(column + 10, top + 1300, 490, 280)),
                     storedColour(3, VerifyRecord::ColumnFaceImage)));
    EXPECT_TRUE(near(meanColour(sheet, QRect(column + 530, top + 1300, 100, 280)), Qt::white));
    EXPECT_NEAR(inkLeft(sheet, QRect(0, 500, 1240, h - 10)), column, 12);
    EXPECT_NEAR(inkLeft(sheet, QRect(0, top + 1702, 1240, 3 * h)), column, 12);
    EXPECT_GT(darkPixels(sheet, QRect(230, top + 652, 900, 7 * h)), 1000);
    EXPECT_GT(darkPixels(sheet, QRect(1250, top + 1882 + 11 * h, 500, h)), 200);

    QFile printed(pdf);
    ASSERT_TRUE(printed.open(QIODevice::ReadOnly));
    EXPECT_TRUE(printed.read(5) == "%PDF-");
    EXPECT_GT(printed.size(), 10000);
}

TEST_F(SheetTest, WithoutAPrinterThePrintGoesIntoAPdfBesideTheSheet)
{
    if (!QPrinterInfo::defaultPrinter().isNull())
        GTEST_SKIP() << "this machine has a default printer";
    seed(1);
    ASSERT_NO_FATAL_FAILURE(open());
    clickRow(0);
    click(button("printButton"));
    EXPECT_TRUE(QFile::exists(home + QStringLiteral("/temporary_image.pdf")));
}

TEST_F(SheetTest, NothingIsPrintedOrSavedWithoutAShownRecord)
{
    seed(2);
    ASSERT_NO_FATAL_FAILURE(open());
    const QString pdf = dir.filePath(QStringLiteral("printed.pdf"));
    browser->setPrintPdfFile(pdf);
    click(button("printButton"));
    click(button("saveButton"));
    EXPECT_TRUE(dialogs.fileDialogs().isEmpty());
    EXPECT_FALSE(QFile::exists(home));
    EXPECT_FALSE(QFile::exists(pdf));

    // A record shown and then deleted from under the panel is not shown any more.
    clickRow(0);
    combo("scopeCombo")->setCurrentIndex(0);
    dialogs.queueMessageAnswer(QMessageBox::Yes);
    click(button("deleteButton"));
    click(button("printButton"));
    EXPECT_FALSE(QFile::exists(pdf));
}

TEST_F(SheetTest, APrintIsMadeOnlyFromASheetWrittenNow)
{
    seed(1);
    ASSERT_NO_FATAL_FAILURE(open());
    const QString pdf = dir.filePath(QStringLiteral("printed.pdf"));
    browser->setPrintPdfFile(pdf);
    // Something that cannot be replaced by the sheet stands where it goes.
    ASSERT_TRUE(QDir().mkpath(home + QStringLiteral("/temporary_image.jpg")));
    clickRow(0);
    click(button("printButton"));
    EXPECT_FALSE(QFile::exists(pdf));
}

TEST_F(SheetTest, SaveCancelledWritesNothingAndANameWithoutExtensionGetsJpg)
{
    seed(1);
    ASSERT_NO_FATAL_FAILURE(open());
    clickRow(0);
    dialogs.queueFileAnswer(QString());
    click(button("saveButton"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList());

    save(QStringLiteral("plain"));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("plain"))));
    EXPECT_EQ(QImage(dir.filePath(QStringLiteral("plain.jpg"))).size(), kPage);
}

TEST_F(SheetTest, ARecordWithABrokenImageShowsNoImageOfAnEarlierRecord)
{
    addRecord(QStringLiteral("2024-03-10 08:30:00"), QStringLiteral("Success"), QStringLiteral("Good"));
    addRecord(QStringLiteral("2024-03-10 08:31:00"), QStringLiteral("Success"), QStringLiteral("Broken"), 70,
              QByteArray("BM broken"), recordtest::bmp(24, 32, Qt::blue), recordtest::bmp(64, 40, Qt::green));
    ASSERT_NO_FATAL_FAILURE(open());
    clickRow(1);
    ASSERT_EQ(detailLine(1), QStringLiteral("Name:Good"));
    clickRow(0);
    ASSERT_EQ(detailLine(1), QStringLiteral("Name:Broken"));
    const QImage sheet = save();
    ASSERT_EQ(sheet.size(), kPage);
    const int top = 500 + h;
    EXPECT_TRUE(near(meanColour(sheet, QRect(742, top + 10, 388, 484)), Qt::white)) << "no red card of Good";
    EXPECT_TRUE(near(meanColour(sheet, QRect(1350, top + 10, 388, 484)), Qt::blue));
}

} // namespace
} // namespace browsertest
