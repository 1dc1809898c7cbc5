// Saved workbooks read back from the outside: the zip and its XML, as another reader sees them.
#include "excelauto.h"
#include "xlsx_reader.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QTemporaryDir>

#include <cmath>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

// EMUs per pixel at 96 dpi: 914400 per inch divided by 96.
const double kEmuPerPixel = 9525.0;

// How a reader turns a stored column width into pixels for the default font.
int pixelsOfStoredWidth(double width)
{
    // int(128 / 7) is integer division, giving 18. A stored 20.7109375 gives (5302 + 18) / 256 * 7
    // = 145.47, truncated to 145 px: 20 characters at 7 px plus 5 of padding.
    return int(((256 * width + int(128 / 7)) / 256) * 7);
}

QImage picture(int width, int height, QColor colour)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    // The diagonal line keeps the picture from being one flat colour.
    QPainter(&image).drawLine(0, 0, width - 1, height - 1);
    return image;
}

QStringList entries(const QString &folder)
{
    // Hidden entries are listed and the list is sorted by name, so a leftover temporary file makes
    // a comparison fail.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

class ExcelSave : public ::testing::Test {
protected:
    // dir is declared first, so it is removed only after the workbook and application that write
    // into it are gone.
    QTemporaryDir dir;
    excel::Application app{QStringLiteral("Excel.Application")};
    excel::Workbook *book = app.workbooks()->add();
    excel::Worksheet *sheet = book->sheets()->item(1);

    QString path(const QString &name) const { return dir.filePath(name); }

    // Places a picture centred in a cell, as the record export does.
    void centred(const QString &ref, const QImage &image, double shift = 0)
    {
        excel::Range cell = sheet->range(ref);
        // The image's pixel count is passed as its size in points, so the picture sits half the
        // size difference inside the cell. shift moves it right, in points.
        const double left = cell.left() + (cell.width() - image.width()) / 2 + shift;
        const double top = cell.top() + (cell.height() - image.height()) / 2;
        ASSERT_TRUE(sheet->shapes()->addPicture(image, left, top, image.width(), image.height()));
    }
};

TEST_F(ExcelSave, RecordSheetReadsBackCellForCell)
{
    const struct {
        const char *header;
        double width;
    } columns[] = {{"Verify Time", 20}, {"Verify Mode", 8},  {"Name", 6},         {"Gender", 4},
                   {"Nation", 4},       {"Birth Date", 10},  {"Address", 20},     {"Number", 18},
                   {"Sign Office", 20}, {"Valid Date", 22},  {"Verify Threshold", 8},
                   {"Verify Score", 8}, {"Verify Result", 8}, {"Card Image", 80},
                   {"Face Image", 18},  {"Screenshot Image", 80}};
    // There are sixteen headers with their widths. The last three columns hold only pictures, so
    // the data rows fill just the first 13.
    for (int c = 0; c < 16; ++c) {
        excel::Range header = sheet->cells(1, c + 1);
        ASSERT_TRUE(header.setValue(QString::fromLatin1(columns[c].header)));
        ASSERT_TRUE(header.setColumnWidth(columns[c].width));
    }
    const QImage card = picture(320, 120, Qt::green);
    const QImage face = picture(200, 130, Qt::red);   // wider than its column
    for (int row = 2; row <= 3; ++row) {
        const QString r = QString::number(row);
        // A leading apostrophe keeps a value as text and is not stored. 60 and 87 + row are
        // numbers, so L3 reads 90.
        const QVariant values[] = {
            QStringLiteral("'2024-05-01 09:30:00"), QStringLiteral("ModuleVerify"), QStringLiteral("MEI LIN"),
            QStringLiteral("F"), QStringLiteral("Han"), QStringLiteral("1990.03.07"),
            QStringLiteral("'12 Demo Road"), QStringLiteral("'110101199003070028"),
            QStringLiteral("Demo City Office"), QStringLiteral("2015.03.01-"), 60, 87 + row,
            QStringLiteral("Success")};
        for (int c = 0; c < 13; ++c) {
            excel::Range cell = sheet->cells(row, c + 1);
            ASSERT_TRUE(cell.setValue(values[c]));
            ASSERT_TRUE(cell.setWrapText(true));
        }
        // A height set through one cell, here M, applies to the whole row.
        ASSERT_TRUE(sheet->range(QStringLiteral("M") + r).setRowHeight(140));
        centred(QStringLiteral("N") + r, card);
        centred(QStringLiteral("O") + r, face);
        centred(QStringLiteral("P") + r, card, 8);
    }
    ASSERT_TRUE(sheet->usedRange().setHorizontalAlignment(excel::xlCenter));
    ASSERT_TRUE(sheet->usedRange().setVerticalAlignment(excel::xlCenter));
    ASSERT_TRUE(book->saveAs(path(QStringLiteral("records.xlsx")))) << book->lastError().toStdString();
    EXPECT_EQ(book->fullName(), path(QStringLiteral("records.xlsx")));
    // The folder holds only the saved file, so saving leaves nothing else behind.
    EXPECT_EQ(entries(dir.path()), QStringList{QStringLiteral("records.xlsx")});

    xlsxtest::Workbook out;
    ASSERT_TRUE(out.load(path(QStringLiteral("records.xlsx")))) << out.error().toStdString();

    EXPECT_EQ(out.text(QStringLiteral("A1")), QStringLiteral("Verify Time"));
    EXPECT_EQ(out.text(QStringLiteral("P1")), QStringLiteral("Screenshot Image"));
    // The identity number digit for digit, as text; the time as its text.
    EXPECT_EQ(out.cells.value(QStringLiteral("H2")).type, QStringLiteral("s"));
    EXPECT_EQ(out.text(QStringLiteral("H2")), QStringLiteral("110101199003070028"));
    EXPECT_EQ(out.text(QStringLiteral("A3")), QStringLiteral("2024-05-01 09:30:00"));
    EXPECT_EQ(out.cells.value(QStringLiteral("K2")).type, QStringLiteral("n"));
    EXPECT_EQ(out.text(QStringLiteral("K2")), QStringLiteral("60"));
    EXPECT_EQ(out.text(QStringLiteral("L3")), QStringLiteral("90"));
    EXPECT_FALSE(out.cells.contains(QStringLiteral("A4")));

    // Each stored width must convert back to the pixels asked for: characters times 7, rounded,
    // plus 5. For 8 characters that is 56 + 5 = 61 px.
    for (int c = 0; c < 16; ++c)
        EXPECT_EQ(pixelsOfStoredWidth(out.columnWidths.value(c + 1)),
                  int(columns[c].width * 7 + 0.5) + 5) << columns[c].header;
    // Row 1 keeps the default height, so no height is stored for it.
    EXPECT_FALSE(out.rowHeights.contains(1));
    EXPECT_DOUBLE_EQ(out.rowHeights.value(2), 140.0);
    EXPECT_DOUBLE_EQ(out.rowHeights.value(3), 140.0);

    // Headers: centred, not wrapped. Data cells: wrapped and centred. The used range covers
    // the empty picture cells too.
    const xlsxtest::CellStyle header = out.style(QStringLiteral("B1"));
    EXPECT_FALSE(header.wrap);
    EXPECT_EQ(header.horizontal, QStringLiteral("center"));
    EXPECT_EQ(header.vertical, QStringLiteral("center"));
    for (const char *ref : {"A2", "H2", "M3"}) {
        const xlsxtest::CellStyle data = out.style(QString::fromLatin1(ref));
        EXPECT_TRUE(data.wrap) << ref;
        EXPECT_EQ(data.horizontal, QStringLiteral("center")) << ref;
        EXPECT_EQ(data.vertical, QStringLiteral("center")) << ref;
    }
    EXPECT_EQ(out.style(QStringLiteral("N2")).horizontal, QStringLiteral("center"));
    EXPECT_FALSE(out.style(QStringLiteral("N2")).wrap);

    // Pictures: six, each with its own size in points, centred on its cell (column P 8 points
    // to the right); the face overhangs its narrow column on both sides.
    ASSERT_EQ(out.pictures.size(), 6);
    // Column left edges are in pixels from the stored widths. Row tops are 20 px for the header,
    // then 186 px (140 points) per data row, indexed from 0 as in the anchors.
    QVector<int> columnLeft{0};
    for (int c = 1; c <= 16; ++c)
        columnLeft << columnLeft.last() + pixelsOfStoredWidth(out.columnWidths.value(c));
    const int rowPixels = int(140 * 4.0 / 3.0);
    const int rowTop[] = {0, 20, 20 + rowPixels, 20 + 2 * rowPixels};
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        const xlsxtest::Anchor &p = out.pictures[i];
        // Pictures went in as N, O, P for row 2 and then for row 3, so i % 3 picks the column and
        // i / 3 the row.
        const int cellColumn = 13 + i % 3;   // N, O, P (0-based)
        const QImage &image = i % 3 == 1 ? face : card;
        // Stored sizes in pixels are the point sizes divided by 0.75, so the 320-point card
        // becomes about 426.7 px.
        EXPECT_NEAR(p.cx / kEmuPerPixel, image.width() / 0.75, 1.0);
        EXPECT_NEAR(p.cy / kEmuPerPixel, image.height() / 0.75, 1.0);
        // The anchor's centre is its start column's edge, plus its offset, plus half its width. It
        // must lie within a pixel of the cell's centre, and P's 8-point shift is 10.67 px.
        const double centreX = columnLeft[p.fromColumn] + p.fromColumnOffset / kEmuPerPixel + p.cx / kEmuPerPixel / 2;
        const double cellCentreX = (columnLeft[cellColumn] + columnLeft[cellColumn + 1]) / 2.0
                                   + (i % 3 == 2 ? 8 / 0.75 : 0);
        EXPECT_NEAR(centreX, cellCentreX, 1.0);
        const int cellRow = 1 + i / 3;
        EXPECT_EQ(p.fromRow, cellRow);
        const double centreY = rowTop[p.fromRow] + p.fromRowOffset / kEmuPerPixel + p.cy / kEmuPerPixel / 2;
        EXPECT_NEAR(centreY, rowTop[cellRow] + rowPixels / 2.0, 1.0);
    }
    // The face is about 266.7 px wide in the 131 px column O (index 14), so its anchor starts left
    // of O and ends right of it.
    EXPECT_LT(out.pictures[1].fromColumn, 14);
    EXPECT_GT(out.pictures[1].toColumn, 14);
}

TEST_F(ExcelSave, PictureLeftOfTheSheetStartsAtItsEdge)
{
    // A picture at a negative position is clamped to the first cell with zero offsets, and a
    // single media file is stored.
    ASSERT_TRUE(sheet->shapes()->addPicture(picture(100, 50, Qt::gray), -40, -10, 75, 37.5));
    ASSERT_TRUE(book->saveAs(path(QStringLiteral("edge.xlsx"))));
    xlsxtest::Workbook out;
    ASSERT_TRUE(out.load(path(QStringLiteral("edge.xlsx"))));
    ASSERT_EQ(out.pictures.size(), 1);
    EXPECT_EQ(out.pictures[0].fromColumn, 0);
    EXPECT_EQ(out.pictures[0].fromColumnOffset, 0);
    EXPECT_EQ(out.pictures[0].fromRow, 0);
    EXPECT_EQ(out.pictures[0].fromRowOffset, 0);
    EXPECT_EQ(out.mediaCount, 1);
}

// What a reader finds in the file is the picture that was added: a photo as JPEG, a picture
// with transparency as PNG, each at its own size, referenced from the sheet's drawing.
TEST_F(ExcelSave, SavedPicturesShowWhatWasAdded)
{
    QImage photo(120, 90, QImage::Format_RGB32);
    // Red and green grow with x and y, so the probes check where each pixel went, not only the
    // overall colour.
    for (int y = 0; y < photo.height(); ++y)
        for (int x = 0; x < photo.width(); ++x)
            photo.setPixel(x, y, qRgb(2 * x, 2 * y, 90));
    QImage clear(50, 40, QImage::Format_ARGB32);
    clear.fill(QColor(0, 0, 255, 60));
    ASSERT_TRUE(sheet->shapes()->addPicture(photo, 0, 0, 90, 67.5));
    ASSERT_TRUE(sheet->shapes()->addPicture(clear, 200, 0, 37.5, 30));
    ASSERT_TRUE(book->saveAs(path(QStringLiteral("media.xlsx"))));
    xlsxtest::Workbook out;
    ASSERT_TRUE(out.load(path(QStringLiteral("media.xlsx")))) << out.error().toStdString();
    ASSERT_EQ(out.mediaCount, 2);

    QStringList media;
    // Media members are found by path prefix. Each must appear in the drawing's relationships as
    // ../media/ plus its name after the 9-character xl/media/ prefix.
    for (const QString &member : out.members()) {
        if (member.startsWith(QLatin1String("xl/media/")))
            media << member;
    }
    const QByteArray rels = out.member(QStringLiteral("xl/drawings/_rels/drawing1.xml.rels"));
    QImage fromJpeg, fromPng;
    for (const QString &member : media) {
        SCOPED_TRACE(member.toStdString());
        EXPECT_TRUE(rels.contains(("../media/" + member.mid(9)).toUtf8()));
        const QByteArray bytes = out.member(member);
        // The format is told by the leading bytes, not by the member name.
        if (bytes.startsWith("\xff\xd8"))
            fromJpeg = QImage::fromData(bytes, "JPEG");
        else if (bytes.startsWith("\x89PNG"))
            fromPng = QImage::fromData(bytes, "PNG");
    }
    ASSERT_EQ(fromJpeg.size(), photo.size());
    for (const QPoint at : {QPoint(5, 5), QPoint(60, 45), QPoint(115, 85)}) {
        SCOPED_TRACE(at.x());
        const QColor want = photo.pixelColor(at);
        const QColor seen = fromJpeg.pixelColor(at);
        // JPEG is lossy, so colours are compared within 6. The PNG must match exactly, alpha
        // included.
        EXPECT_NEAR(seen.red(), want.red(), 6);
        EXPECT_NEAR(seen.green(), want.green(), 6);
        EXPECT_NEAR(seen.blue(), want.blue(), 6);
    }
    ASSERT_EQ(fromPng.size(), clear.size());
    EXPECT_EQ(fromPng.pixelColor(10, 10), QColor(0, 0, 255, 60));

    ASSERT_EQ(out.pictures.size(), 2);
    // 90 by 67.5 points is stored as 120 by 90 px, the photo's own size, and 37.5 by 30 points as
    // 50 by 40 px.
    EXPECT_NEAR(out.pictures[0].cx / kEmuPerPixel, 120, 1.0);
    EXPECT_NEAR(out.pictures[0].cy / kEmuPerPixel, 90, 1.0);
    EXPECT_NEAR(out.pictures[1].cx / kEmuPerPixel, 50, 1.0);
    EXPECT_NEAR(out.pictures[1].cy / kEmuPerPixel, 40, 1.0);
}

// Pictures prepared on several threads at once and placed in one order make the same file as
// the same pictures added one after another in that order: the same drawing, the same media.
TEST_F(ExcelSave, PicturesPreparedOnOtherThreadsSaveAsIfAddedOneByOne)
{
    std::vector<QImage> images;
    // There are fourteen pictures: twelve distinct, a repeat of images[2] and one with
    // transparency. The repeat is why the media count is one less than the picture count.
    for (int i = 0; i < 12; ++i)
        images.push_back(picture(40 + 7 * i, 30 + 3 * i, QColor::fromHsv(i * 29, 200, 220)));
    images.push_back(images[2]);   // the same picture twice is kept once
    QImage clear(20, 20, QImage::Format_ARGB32);
    clear.fill(QColor(255, 0, 0, 90));
    images.push_back(clear);
    const int count = int(images.size());
    // Both workbooks use the same positions, so their drawings can be compared anchor for anchor.
    auto left = [](int i) { return 30.0 * i + 0.5; };

    for (int i = 0; i < count; ++i)
        ASSERT_TRUE(sheet->shapes()->addPicture(images[i], left(i), 40, 0, 0));
    sheet->range(QStringLiteral("B2")).setValue(QStringLiteral("pictures"));
    ASSERT_TRUE(book->saveAs(path(QStringLiteral("one-by-one.xlsx")))) << book->lastError().toStdString();

    // A second application gives a workbook that shares nothing with the first, so any match must
    // come from the content.
    excel::Application other(QStringLiteral("Excel.Application"));
    excel::Workbook *pooled = other.workbooks()->add();
    // The vector is sized up front, and each index is written by exactly one thread: t = 0 takes
    // 13, 9, 5, 1 and t = 3 takes 10, 6, 2. No two threads write the same element, and the vector
    // never reallocates.
    std::vector<excel::PreparedPicture> prepared(images.size());
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // Each thread takes every fourth picture, last first.
        threads.emplace_back([&, t] {
            for (int i = count - 1 - t; i >= 0; i -= 4)
                prepared[i] = pooled->preparePicture(images[i]);
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    excel::Worksheet *pooledSheet = pooled->sheets()->item(1);
    // Placement follows index order, not the order the threads prepared in. The same B2 text goes
    // in, so the files can differ only through the pictures.
    for (int i = 0; i < count; ++i)
        ASSERT_TRUE(pooledSheet->shapes()->addPicture(std::move(prepared[i]), left(i), 40, 0, 0)) << i;
    pooledSheet->range(QStringLiteral("B2")).setValue(QStringLiteral("pictures"));
    ASSERT_TRUE(pooled->saveAs(path(QStringLiteral("pooled.xlsx")))) << pooled->lastError().toStdString();

    xlsxtest::Workbook oneByOne, fromPool;
    ASSERT_TRUE(oneByOne.load(path(QStringLiteral("one-by-one.xlsx")))) << oneByOne.error().toStdString();
    ASSERT_TRUE(fromPool.load(path(QStringLiteral("pooled.xlsx")))) << fromPool.error().toStdString();
    // differencesFrom lists each mismatch. The joined text is empty only when there are none, and
    // otherwise the failure prints them.
    EXPECT_EQ(fromPool.differencesFrom(oneByOne).join(QStringLiteral(", ")).toStdString(), "");
    EXPECT_EQ(fromPool.pictures.size(), count);
    EXPECT_EQ(fromPool.mediaCount, count - 1);
}

TEST_F(ExcelSave, ReplacesAnExistingFileAndAddsTheExtension)
{
    // An existing file of that name is overwritten, and a name without the extension gets .xlsx,
    // which fullName reports. No temporary or backup file remains beside it.
    QFile old(path(QStringLiteral("out.xlsx")));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("an older file");
    old.close();
    sheet->range(QStringLiteral("A1")).setValue(QStringLiteral("new"));
    ASSERT_TRUE(book->saveAs(path(QStringLiteral("out"))));
    EXPECT_EQ(book->fullName(), path(QStringLiteral("out.xlsx")));
    xlsxtest::Workbook out;
    ASSERT_TRUE(out.load(path(QStringLiteral("out.xlsx")))) << out.error().toStdString();
    EXPECT_EQ(out.text(QStringLiteral("A1")), QStringLiteral("new"));
    EXPECT_EQ(entries(dir.path()), QStringList{QStringLiteral("out.xlsx")});
}

TEST_F(ExcelSave, SavedTwiceGivesTwoFiles)
{
    sheet->range(QStringLiteral("A1")).setValue(1);
    // Each saveAs writes a separate file from the current contents, and the second save leaves the
    // first file as it was.
    ASSERT_TRUE(book->saveAs(path(QStringLiteral("one.xlsx"))));
    sheet->range(QStringLiteral("A1")).setValue(2);
    ASSERT_TRUE(book->saveAs(path(QStringLiteral("two.xlsx"))));
    xlsxtest::Workbook one, two;
    ASSERT_TRUE(one.load(path(QStringLiteral("one.xlsx"))));
    ASSERT_TRUE(two.load(path(QStringLiteral("two.xlsx"))));
    EXPECT_EQ(one.text(QStringLiteral("A1")), QStringLiteral("1"));
    EXPECT_EQ(two.text(QStringLiteral("A1")), QStringLiteral("2"));
}

TEST_F(ExcelSave, UnwritableTargetsFailCleanly)
{
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder.xlsx")));
    QFile file(path(QStringLiteral("plain")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    QString readOnly;
    // Permission bits do not stop root, so the read-only case is skipped there and its slot among
    // the targets becomes an empty path.
    if (geteuid() != 0) {   // root writes anywhere
        readOnly = path(QStringLiteral("locked"));
        ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("locked")));
        QFile::setPermissions(readOnly, QFile::ReadOwner | QFile::ExeOwner);
    }
    sheet->range(QStringLiteral("A1")).setValue(QStringLiteral("lost nowhere"));
    sheet->shapes()->addPicture(picture(10, 10, Qt::black), 0, 0, 10, 10);
    // The listing is taken after the picture is added, so every failed save must leave the folder
    // exactly as it was.
    const QStringList before = entries(dir.path());

    // The targets are an empty path, a folder that does not exist, a path below a regular file, an
    // existing directory with a workbook's name, and a folder without write permission.
    const QString targets[] = {
        QString(),
        path(QStringLiteral("missing/out.xlsx")),
        path(QStringLiteral("plain/out.xlsx")),
        path(QStringLiteral("folder.xlsx")),
        readOnly.isEmpty() ? QString() : readOnly + QStringLiteral("/out.xlsx"),
    };
    for (const QString &target : targets) {
        SCOPED_TRACE(target.toStdString());
        EXPECT_FALSE(book->saveAs(target));
        EXPECT_FALSE(book->lastError().isEmpty());
        EXPECT_EQ(entries(dir.path()), before);
        if (!readOnly.isEmpty()) {
            EXPECT_TRUE(entries(readOnly).isEmpty());
        }
    }
    // The workbook is still whole and saves elsewhere.
    ASSERT_TRUE(book->saveAs(path(QStringLiteral("fine.xlsx"))));
    // A successful save clears the error left by the failed ones, and the text and the picture are
    // still in the file.
    EXPECT_TRUE(book->lastError().isEmpty());
    xlsxtest::Workbook out;
    ASSERT_TRUE(out.load(path(QStringLiteral("fine.xlsx"))));
    EXPECT_EQ(out.text(QStringLiteral("A1")), QStringLiteral("lost nowhere"));
    EXPECT_EQ(out.pictures.size(), 1);
}

} // namespace
