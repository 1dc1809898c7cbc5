// The automation objects in memory: references, values, formats, geometry and lifetime.
#include "excelauto.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cmath>
#include <limits>
#include <map>
#include <random>

#include <sys/stat.h>

namespace {

// Members are initialised in declaration order, so the application exists before its workbook is
// added and the workbook exists before its first sheet is fetched. Reordering them would use a
// member before it is set.
struct Book {
    excel::Application app{QStringLiteral("Excel.Application")};
    excel::Workbook *book = app.workbooks()->add();
    excel::Worksheet *sheet = book->sheets()->item(1);
};

TEST(ExcelApplication, KnowsOnlyTheSpreadsheetProgId)
{
    EXPECT_FALSE(excel::Application(QStringLiteral("Excel.Application")).isNull());
    // The ProgId is matched without regard to case. Any other ProgId gives a null application
    // whose collections are null pointers.
    EXPECT_FALSE(excel::Application(QStringLiteral("excel.application")).isNull());
    excel::Application other(QStringLiteral("Word.Application"));
    EXPECT_TRUE(other.isNull());
    EXPECT_EQ(other.workbooks(), nullptr);
    EXPECT_EQ(other.activeWorkbook(), nullptr);
}

TEST(ExcelApplication, MachineWithoutTheApplicationGivesNoWorkbooks)
{
    // setInstalled changes state that every later Application construction sees, so it is switched
    // back on right after the one constructor that needs it off. The application built meanwhile
    // stays null; a new one is not.
    excel::Application::setInstalled(false);
    excel::Application app(QStringLiteral("Excel.Application"));
    excel::Application::setInstalled(true);
    EXPECT_TRUE(app.isNull());
    EXPECT_EQ(app.workbooks(), nullptr);
    EXPECT_FALSE(excel::Application(QStringLiteral("Excel.Application")).isNull());
}

TEST(ExcelApplication, NewWorkbookHasOneSheetAndIsActive)
{
    Book b;
    ASSERT_NE(b.book, nullptr);
    EXPECT_EQ(b.app.activeWorkbook(), b.book);
    EXPECT_EQ(b.book->sheets()->count(), 1);
    ASSERT_NE(b.sheet, nullptr);
    EXPECT_EQ(b.sheet->name(), QStringLiteral("Sheet1"));
    // Sheets are numbered from 1, so index 0 and one past the count both give null. A new sheet is
    // named after the next number.
    EXPECT_EQ(b.book->sheets()->item(0), nullptr);
    EXPECT_EQ(b.book->sheets()->item(2), nullptr);
    EXPECT_EQ(b.book->sheets()->add()->name(), QStringLiteral("Sheet2"));
}

TEST(ExcelApplication, QuitClosesWorkbooksAndLeavesTheirObjectsSafe)
{
    Book b;
    excel::Range cell = b.sheet->range(QStringLiteral("A1"));
    ASSERT_TRUE(cell.setValue(QStringLiteral("kept until quit")));
    // After quit, the workbook, sheet and range taken earlier are still dereferenced, so they must
    // outlive it; each call through them reports failure.
    b.app.quit();
    EXPECT_TRUE(b.app.hasQuit());
    EXPECT_FALSE(b.book->isOpen());
    EXPECT_EQ(b.app.activeWorkbook(), nullptr);
    EXPECT_EQ(b.app.workbooks()->count(), 0);
    EXPECT_EQ(b.app.workbooks()->add(), nullptr);
    // Every change is refused, nothing crashes.
    EXPECT_FALSE(cell.setValue(1));
    EXPECT_FALSE(cell.setColumnWidth(3));
    EXPECT_FALSE(b.sheet->shapes()->addPicture(QImage(4, 4, QImage::Format_RGB32), 0, 0, 3, 3));
    EXPECT_FALSE(b.book->saveAs(QStringLiteral("/tmp/never-written.xlsx")));
    EXPECT_FALSE(b.book->lastError().isEmpty());
}

TEST(ExcelApplication, ClosingOneWorkbookActivatesThePreviousOne)
{
    // Adding makes the new workbook active. Closing the active one makes the one added before it
    // active, and the remaining workbook becomes item 1.
    excel::Application app(QStringLiteral("Excel.Application"));
    excel::Workbook *first = app.workbooks()->add();
    excel::Workbook *second = app.workbooks()->add();
    EXPECT_EQ(app.activeWorkbook(), second);
    second->close();
    EXPECT_EQ(app.activeWorkbook(), first);
    EXPECT_EQ(app.workbooks()->count(), 1);
    EXPECT_EQ(app.workbooks()->item(1), first);
}

TEST(ExcelRange, ParsesReferences)
{
    Book b;
    struct Case {
        const char *reference;
        int row, column, rows, columns;
    } valid[] = {
        {"A1", 1, 1, 1, 1},
        {"$B$3", 3, 2, 1, 1},
        {"m140", 140, 13, 1, 1},
        {"XFD1048576", 1048576, 16384, 1, 1},
        {"A1:P1", 1, 1, 1, 16},
        {"P3:A1", 1, 1, 3, 16},
    };
    // A reversed pair such as P3:A1 is normalised, so its corner is A1 and its span is 3 rows by
    // 16 columns. XFD1048576 is the last cell accepted, and lower case and $ markers are allowed.
    for (const Case &c : valid) {
        SCOPED_TRACE(c.reference);
        excel::Range r = b.sheet->range(QString::fromLatin1(c.reference));
        ASSERT_TRUE(r.isValid());
        EXPECT_EQ(r.row(), c.row);
        EXPECT_EQ(r.column(), c.column);
        EXPECT_EQ(r.rowCount(), c.rows);
        EXPECT_EQ(r.columnCount(), c.columns);
    }
    EXPECT_EQ(b.sheet->range(QStringLiteral("P3:A1")).address(), QStringLiteral("A1:P3"));
    EXPECT_EQ(b.sheet->range(QStringLiteral("A1"), QStringLiteral("B2")).address(), QStringLiteral("A1:B2"));

    // These are refused: a column or row alone, row 0, one past the last column or row, four
    // letters, trailing text, signs, a leading space, an incomplete second corner and a doubled $.
    // An invalid range refuses writes and reads back null.
    for (const char *bad : {"", "A", "1", "A0", "XFE1", "A1048577", "AAAA1", "A1B", "A-1", " A1",
                            "A1:", "A1:B", "1A", "$$A1"}) {
        SCOPED_TRACE(bad);
        excel::Range r = b.sheet->range(QString::fromLatin1(bad));
        EXPECT_FALSE(r.isValid());
        EXPECT_FALSE(r.setValue(1));
        EXPECT_FALSE(r.setWrapText(true));
        EXPECT_TRUE(r.value().isNull());
    }
    // cells takes a 1-based row and then a column, so (2, 14) is N2 and row 0 is invalid.
    EXPECT_FALSE(b.sheet->cells(0, 1).isValid());
    EXPECT_EQ(b.sheet->cells(2, 14).address(), QStringLiteral("N2"));
}

TEST(ExcelRange, ValuesKeepTheirKind)
{
    Book b;
    excel::Range cell = b.sheet->range(QStringLiteral("C4"));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Integers come back as doubles, and a leading apostrophe is dropped while the value stays
    // text. Empty text and a null variant clear the cell. Text over kMaxTextLength, NaN and dates
    // are refused.
    struct Case {
        const char *name;
        QVariant in;
        bool accepted;
        QVariant out;
    } cases[] = {
        {"int", QVariant(60), true, QVariant(60.0)},
        {"double", QVariant(1.5), true, QVariant(1.5)},
        {"bool", QVariant(true), true, QVariant(true)},
        {"text", QVariant(QStringLiteral("Success")), true, QVariant(QStringLiteral("Success"))},
        {"digits stay text", QVariant(QStringLiteral("0012")), true, QVariant(QStringLiteral("0012"))},
        {"apostrophe marks text", QVariant(QStringLiteral("'110101199003070028")), true,
         QVariant(QStringLiteral("110101199003070028"))},
        {"empty text clears", QVariant(QString()), true, QVariant()},
        {"null clears", QVariant(), true, QVariant()},
        {"longest text", QVariant(QString(excel::kMaxTextLength, u'x')), true,
         QVariant(QString(excel::kMaxTextLength, u'x'))},
        {"too long", QVariant(QString(excel::kMaxTextLength + 1, u'x')), false, QVariant()},
        {"not a number", QVariant(nan), false, QVariant()},
        {"a date is not taken", QVariant(QDate(2024, 1, 2)), false, QVariant()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The cell is cleared before each case, so a refused value reads back as null rather than
        // as the previous case's value.
        ASSERT_TRUE(cell.setValue(QVariant()));
        EXPECT_EQ(cell.setValue(c.in), c.accepted);
        EXPECT_EQ(cell.value(), c.out);
        // The kind is checked apart from the value, so an int 60 that comes back as 60.0 is told
        // apart from one kept as an int.
        EXPECT_EQ(cell.value().userType(), c.out.userType());
    }
}

TEST(ExcelRange, SettersCoverTheWholeRange)
{
    Book b;
    // Writing to B2:C3 sets all four cells. usedRange is the smallest rectangle around the
    // non-empty cells.
    ASSERT_TRUE(b.sheet->range(QStringLiteral("B2:C3")).setValue(QStringLiteral("x")));
    ASSERT_TRUE(b.sheet->range(QStringLiteral("B2:C3")).setWrapText(true));
    for (const char *ref : {"B2", "C2", "B3", "C3"}) {
        EXPECT_EQ(b.sheet->range(QString::fromLatin1(ref)).value().toString(), QStringLiteral("x")) << ref;
        EXPECT_TRUE(b.sheet->range(QString::fromLatin1(ref)).wrapText()) << ref;
    }
    EXPECT_FALSE(b.sheet->range(QStringLiteral("D3")).wrapText());
    EXPECT_EQ(b.sheet->usedRange().address(), QStringLiteral("B2:C3"));

    // Alignment set on the used range reaches each cell inside it and none outside, so D3 stays
    // xlGeneral. xlTop is refused as a horizontal alignment, and 12345 as a vertical one.
    ASSERT_TRUE(b.sheet->usedRange().setHorizontalAlignment(excel::xlCenter));
    ASSERT_TRUE(b.sheet->usedRange().setVerticalAlignment(excel::xlCenter));
    EXPECT_EQ(b.sheet->range(QStringLiteral("C3")).horizontalAlignment(), excel::xlCenter);
    EXPECT_EQ(b.sheet->range(QStringLiteral("C3")).verticalAlignment(), excel::xlCenter);
    EXPECT_EQ(b.sheet->range(QStringLiteral("D3")).horizontalAlignment(), excel::xlGeneral);
    EXPECT_FALSE(b.sheet->range(QStringLiteral("C3")).setHorizontalAlignment(excel::xlTop));
    EXPECT_FALSE(b.sheet->range(QStringLiteral("C3")).setVerticalAlignment(12345));

    // Too large to be meant.
    EXPECT_FALSE(b.sheet->range(QStringLiteral("A1:XFD1048576")).setValue(1));
}

TEST(ExcelRange, UsedRangeOfAnEmptySheetIsA1)
{
    Book b;
    // The used range is reported as A1 on an empty sheet, and it shrinks back to A1 once the only
    // value is cleared, so it follows the current contents.
    EXPECT_EQ(b.sheet->usedRange().address(), QStringLiteral("A1"));
    b.sheet->range(QStringLiteral("D9")).setValue(2);
    b.sheet->range(QStringLiteral("D9")).setValue(QVariant());
    EXPECT_EQ(b.sheet->usedRange().address(), QStringLiteral("A1"));
}

TEST(ExcelRange, SizesAreCheckedAgainstTheSheetLimits)
{
    Book b;
    // Width belongs to the column and height to the row, so A1 sets column A and row 1. A refused
    // size (negative, a width of 256, a height of 409.5, NaN, infinity) leaves the earlier one in
    // place.
    excel::Range a = b.sheet->range(QStringLiteral("A1"));
    EXPECT_DOUBLE_EQ(a.columnWidth(), excel::kDefaultColumnWidth);
    EXPECT_DOUBLE_EQ(a.rowHeight(), excel::kDefaultRowHeight);
    EXPECT_TRUE(a.setColumnWidth(80));
    EXPECT_DOUBLE_EQ(a.columnWidth(), 80);
    EXPECT_TRUE(a.setRowHeight(140));
    EXPECT_DOUBLE_EQ(a.rowHeight(), 140);
    for (double bad : {-1.0, 256.0, std::numeric_limits<double>::quiet_NaN()})
        EXPECT_FALSE(a.setColumnWidth(bad)) << bad;
    for (double bad : {-1.0, 409.5, std::numeric_limits<double>::infinity()})
        EXPECT_FALSE(a.setRowHeight(bad)) << bad;
    EXPECT_DOUBLE_EQ(a.columnWidth(), 80);
    EXPECT_DOUBLE_EQ(a.rowHeight(), 140);
}

// Widths in characters become whole pixels (7 per digit plus 5 of padding), reported in points.
TEST(ExcelRange, GeometryFollowsWidthsAndHeights)
{
    Book b;
    excel::Worksheet *s = b.sheet;
    // By default a column is 64 px (48 points) and a row is 20 px (15 points). C5 therefore starts
    // 128 px (96 points) to the right and 80 px (60 points) down.
    EXPECT_DOUBLE_EQ(s->range(QStringLiteral("A1")).width(), 48.0);   // 64 px
    EXPECT_DOUBLE_EQ(s->range(QStringLiteral("A1")).height(), 15.0);  // 20 px
    EXPECT_DOUBLE_EQ(s->range(QStringLiteral("C5")).left(), 96.0);
    EXPECT_DOUBLE_EQ(s->range(QStringLiteral("C5")).top(), 60.0);

    s->range(QStringLiteral("A1")).setColumnWidth(20);     // 145 px
    s->range(QStringLiteral("B1")).setColumnWidth(0.5);    // 6 px
    s->range(QStringLiteral("A2")).setRowHeight(140);      // 186 px
    // 140 points is 186.67 px and is kept as a whole 186 px, which reads back as 139.5 points. C1
    // starts after 145 + 6 = 151 px, or 113.25 points.
    EXPECT_DOUBLE_EQ(s->range(QStringLiteral("A1")).width(), 108.75);
    EXPECT_DOUBLE_EQ(s->range(QStringLiteral("B1")).width(), 4.5);
    EXPECT_DOUBLE_EQ(s->range(QStringLiteral("C1")).left(), 113.25);
    EXPECT_DOUBLE_EQ(s->range(QStringLiteral("A2")).height(), 139.5);
    EXPECT_DOUBLE_EQ(s->range(QStringLiteral("A3")).top(), 15.0 + 139.5);
    EXPECT_DOUBLE_EQ(s->range(QStringLiteral("A1:C3")).width(), 108.75 + 4.5 + 48.0);
    EXPECT_DOUBLE_EQ(s->range(QStringLiteral("A1:C3")).height(), 15.0 + 139.5 + 15.0);
}

// Row tops are kept in a running-sum tree; compare it with a plain sum over many random heights.
TEST(ExcelRange, RowTopsMatchAPlainSum)
{
    Book b;
    // The fixed seed gives the same rows and heights on every run. Rows can repeat, so the map
    // keeps the last height set for each row, as the sheet does.
    std::mt19937 random(7);
    std::map<int, double> heights;
    for (int i = 0; i < 2000; ++i) {
        const int row = int(random() % 5000) + 1;
        const double height = double(random() % 4000) / 10.0;
        heights[row] = height;
        ASSERT_TRUE(b.sheet->cells(row, 1).setRowHeight(height));
    }
    for (int probe = 0; probe < 200; ++probe) {
        // Probes reach row 5200, past every row given a height, so tops below all set rows are
        // covered too.
        const int row = int(random() % 5200) + 1;
        long long pixels = 0;
        for (int r = 1; r < row; ++r) {
            auto it = heights.find(r);
            // Each height is truncated to whole pixels at 4/3 px per point, so 100.5 points
            // becomes 134 px. A row never set counts 20 px, and the top in points is the pixel sum
            // times 0.75.
            pixels += it == heights.end() ? 20 : (long long)(4.0 / 3.0 * it->second);
        }
        ASSERT_DOUBLE_EQ(b.sheet->cells(row, 1).top(), pixels * 0.75) << row;
    }
}

TEST(ExcelShapes, PicturesComeFromMemory)
{
    Book b;
    excel::Shapes *shapes = b.sheet->shapes();
    QImage image(30, 20, QImage::Format_RGB32);
    image.fill(Qt::blue);
    EXPECT_TRUE(shapes->addPicture(image, 10, 20, 30, 20));
    EXPECT_TRUE(shapes->addPicture(image, 10, 20, -1, -1));
    // A null image, bytes that decode to no image and an infinite position are all refused and add
    // nothing, which leaves the count at 2.
    EXPECT_FALSE(shapes->addPicture(QImage(), 0, 0, 1, 1));
    EXPECT_FALSE(shapes->addPicture(QByteArray("not a picture"), 0, 0, 1, 1));
    EXPECT_FALSE(shapes->addPicture(image, std::numeric_limits<double>::infinity(), 0, 1, 1));
    ASSERT_EQ(shapes->count(), 2);
    // Its own size, one pixel to 0.75 points.
    EXPECT_DOUBLE_EQ(shapes->pictures()[1].width, 22.5);
    EXPECT_DOUBLE_EQ(shapes->pictures()[1].height, 15.0);
    // oleInitialize is only required to return 0, and oleUninitialize to be callable after it.
    EXPECT_TRUE(excel::oleInitialize() == 0);
    excel::oleUninitialize();
}

// Opaque pictures are kept as JPEG, transparent ones as PNG; either way at 96 dpi whatever the
// image said, so that readers show them at the size asked for.
TEST(ExcelShapes, PicturesAreKeptAsJpegOrPngAt96Dpi)
{
    Book b;
    excel::Shapes *shapes = b.sheet->shapes();
    QImage opaque(40, 30, QImage::Format_RGB32);
    opaque.fill(Qt::darkCyan);
    // The source density differs from 96 dpi, so the 96 found in the saved bytes shows that the
    // image's own setting was replaced.
    opaque.setDotsPerMeterX(2835);   // 72 dpi
    opaque.setDotsPerMeterY(2835);
    QImage clear(40, 30, QImage::Format_ARGB32);
    clear.fill(QColor(255, 0, 0, 100));
    ASSERT_TRUE(shapes->addPicture(opaque, 0, 0, 0, 0));
    ASSERT_TRUE(shapes->addPicture(clear, 0, 0, 0, 0));

    const QByteArray jpeg = shapes->pictures()[0].data();
    ASSERT_EQ(jpeg.left(11), QByteArray("\xff\xd8\xff\xe0\x00\x10JFIF\x00", 11));
    // Density unit 1 (dots per inch), 96 by 96.
    EXPECT_EQ(jpeg.mid(13, 5), QByteArray("\x01\x00\x60\x00\x60", 5));
    // Decoding checks the content as well as the header: dark cyan, (0, 128, 128), must survive
    // JPEG within 4.
    const QImage fromJpeg = QImage::fromData(jpeg, "JPEG");
    ASSERT_EQ(fromJpeg.size(), QSize(40, 30));
    const QColor seen = fromJpeg.pixelColor(20, 15);
    EXPECT_NEAR(seen.red(), 0, 4);
    EXPECT_NEAR(seen.green(), 128, 4);
    EXPECT_NEAR(seen.blue(), 128, 4);

    const QByteArray png = shapes->pictures()[1].data();
    ASSERT_TRUE(png.startsWith("\x89PNG"));
    // The PNG has no pHYs density chunk. It is lossless, so alpha 100 comes back exactly.
    EXPECT_FALSE(png.contains("pHYs"));
    const QImage fromPng = QImage::fromData(png, "PNG");
    EXPECT_TRUE(fromPng.hasAlphaChannel());
    EXPECT_EQ(fromPng.pixelColor(5, 5), QColor(255, 0, 0, 100));
}

// A prepared picture goes into a sheet of its own workbook, once; one never placed goes with the
// workbook.
TEST(ExcelShapes, PreparedPicturesBelongToTheirWorkbook)
{
    // a and b each own an application and a workbook, so a picture prepared by a's workbook is
    // foreign to b's sheet.
    Book a, b;
    QImage image(10, 6, QImage::Format_RGB32);
    image.fill(Qt::magenta);
    excel::PreparedPicture prepared = a.book->preparePicture(image);
    ASSERT_FALSE(prepared.isNull());
    EXPECT_EQ(prepared.pixelWidth(), 10);
    EXPECT_EQ(prepared.pixelHeight(), 6);
    EXPECT_TRUE(a.book->preparePicture(QImage()).isNull());

    // Placing on another workbook's sheet or at a NaN position fails without consuming the
    // prepared picture, because a later call with it succeeds. Success empties it, so a second
    // placement fails.
    EXPECT_FALSE(b.sheet->shapes()->addPicture(std::move(prepared), 0, 0, 0, 0));
    EXPECT_FALSE(a.sheet->shapes()->addPicture(std::move(prepared), NAN, 0, 0, 0));
    ASSERT_TRUE(a.sheet->shapes()->addPicture(std::move(prepared), 4, 5, 0, 0));
    EXPECT_TRUE(prepared.isNull());
    EXPECT_FALSE(a.sheet->shapes()->addPicture(std::move(prepared), 4, 5, 0, 0));
    ASSERT_EQ(a.sheet->shapes()->count(), 1);
    const excel::Shapes::Picture &placed = a.sheet->shapes()->pictures()[0];
    // Sizes of 0 mean the picture's own size, so 10 by 6 px becomes 7.5 by 4.5 points. The first
    // picture's file is 0.jpg.
    EXPECT_DOUBLE_EQ(placed.width, 7.5);
    EXPECT_DOUBLE_EQ(placed.height, 4.5);
    EXPECT_EQ(QFileInfo(QFile::decodeName(placed.file)).fileName(), QStringLiteral("0.jpg"));
    EXPECT_EQ(b.sheet->shapes()->count(), 0);

    const QString folder = QFileInfo(QFile::decodeName(placed.file)).absolutePath();
    // Preparing writes a file at once, so a picture that is never placed still lands in the same
    // folder, making two files. Closing removes the folder with both, and a closed workbook
    // prepares nothing.
    ASSERT_FALSE(a.book->preparePicture(image).isNull());   // never placed
    EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 2);
    a.book->close();
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_TRUE(a.book->preparePicture(image).isNull());
}

int mode(const QString &path)
{
    struct stat info {};
    // Gives the permission bits of a path, such as 0700, or -1 when stat fails.
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 0777) : -1;
}

// Adds a small opaque picture while TMPDIR names `folder`.
bool addPictureWithTemporaryFolder(Book &b, const QString &folder)
{
    // TMPDIR is put back exactly as it was, and unset again if it was unset, so later code sees
    // the environment it started with.
    const bool wasSet = qEnvironmentVariableIsSet("TMPDIR");
    const QByteArray old = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(folder));
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::green);
    const bool added = b.sheet->shapes()->addPicture(image, 0, 0, 0, 0);
    if (wasSet)
        qputenv("TMPDIR", old);
    else
        qunsetenv("TMPDIR");
    return added;
}

// The pictures wait in a folder of their own that only this user can open, and that goes with
// the workbook when it closes.
TEST(ExcelShapes, PictureFolderIsPrivateAndGoesWithTheWorkbook)
{
    // temp is declared before b, so it is destroyed after the workbook that writes into it.
    QTemporaryDir temp;
    Book b;
    ASSERT_TRUE(addPictureWithTemporaryFolder(b, temp.path()));

    // Exactly one folder appears inside TMPDIR. It is 0700 and the picture file in it is 0600.
    // Closing removes the folder and empties the pictures list.
    const QStringList folders = QDir(temp.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_EQ(folders.size(), 1);
    const QString folder = temp.filePath(folders.first());
    EXPECT_EQ(mode(folder), 0700);
    const QString file = QFile::decodeName(b.sheet->shapes()->pictures()[0].file);
    EXPECT_TRUE(file.startsWith(folder + QLatin1Char('/')));
    EXPECT_EQ(mode(file), 0600);

    b.book->close();
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_TRUE(b.sheet->shapes()->pictures().empty());
}

// A picture that cannot be kept is not silently left out of the saved file: the workbook refuses
// to save and says why.
TEST(ExcelShapes, PictureThatCannotBeKeptStopsTheSave)
{
    QTemporaryDir target;
    Book b;
    // A TMPDIR that does not exist makes the add fail, and the picture is not counted.
    EXPECT_FALSE(addPictureWithTemporaryFolder(b, target.filePath(QStringLiteral("missing"))));
    EXPECT_EQ(b.sheet->shapes()->count(), 0);
    // Pictures after it go in; the save still refuses.
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::green);
    EXPECT_TRUE(b.sheet->shapes()->addPicture(image, 0, 0, 0, 0));
    b.sheet->range(QStringLiteral("A1")).setValue(QStringLiteral("text"));
    // The workbook remembers the earlier failure. The save is refused although a later picture and
    // text went in, the error names the missing folder, and the target holds no files, hidden ones
    // included.
    EXPECT_FALSE(b.book->saveAs(target.filePath(QStringLiteral("out.xlsx"))));
    EXPECT_TRUE(b.book->lastError().contains(target.filePath(QStringLiteral("missing"))))
        << b.book->lastError().toStdString();
    EXPECT_TRUE(QDir(target.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

} // namespace
