/*
 * excelauto: a small spreadsheet automation layer that writes real .xlsx workbooks.
 *
 * The objects mirror the spreadsheet automation model that the record export drives:
 *
 *     excel::Application app("Excel.Application");
 *     excel::Workbook *book = app.workbooks()->add();
 *     excel::Worksheet *sheet = book->sheets()->item(1);
 *     sheet->range("A1").setValue(QStringLiteral("Name"));
 *     sheet->range("A1").setColumnWidth(20);
 *     sheet->shapes()->addPicture(image, left, top, image.width(), image.height());
 *     sheet->usedRange().setHorizontalAlignment(excel::xlCenter);
 *     book->saveAs("/home/op/records.xlsx");
 *     book->close();
 *     app.quit();
 *
 * Cells are kept in memory until Workbook::saveAs, which writes the workbook through
 * libxlsxwriter into a temporary file in the target folder and renames it over the target, so a
 * failed save leaves no partial file and an existing file is replaced whole. Pictures are encoded
 * when they are added and wait on disk, in a private folder under the temporary folder (TMPDIR)
 * that goes with the workbook, so a workbook of thousands of pictures needs no more memory than
 * one of a few. Encoding is the costly part of a picture: Workbook::preparePicture does it on any
 * thread, and Shapes::addPicture then places the prepared picture.
 *
 * Units are the spreadsheet's own: column widths in characters of the default font (Calibri 11,
 * whose digits are 7 pixels wide, plus 5 pixels of padding), row heights and every position and
 * size in points (0.75 points per pixel). Range::left/top/width/height report the cell geometry in
 * points on the same pixel grid that the saved file uses, so a picture placed from them lands on
 * the cell it was computed for.
 *
 * Objects are owned by their Application: Workbooks, Workbook, Sheets, Worksheet and Shapes
 * pointers stay valid until the Application is destroyed (a closed workbook refuses every change).
 * Range is a small value that refers to its worksheet. The objects are not thread-safe: one
 * thread creates and uses them, as with the desktop automation objects; Workbook::preparePicture
 * alone may be called from other threads.
 */
#ifndef ORVIDA_EXCELAUTO_H
#define ORVIDA_EXCELAUTO_H

#include <QByteArray>
#include <QImage>
#include <QMutex>
#include <QString>
#include <QVariant>

#include <atomic>
#include <memory>
#include <vector>

namespace excel {

/* Alignment constants, with the values the spreadsheet's automation model gives them. */
enum Alignment : int {
    xlGeneral = 1,
    xlCenter = -4108,
    xlLeft = -4131,
    xlRight = -4152,
    xlTop = -4160,
    xlBottom = -4107,
};

/* Sheet limits. */
constexpr int kMaxRows = 1048576;
constexpr int kMaxColumns = 16384;
constexpr int kMaxTextLength = 32767;
constexpr double kMaxColumnWidth = 255.0;
constexpr double kMaxRowHeight = 409.0;
constexpr double kDefaultColumnWidth = 8.43;
constexpr double kDefaultRowHeight = 15.0;

/* OLE start and end for the calling thread. Nothing needs starting here: both succeed at once and
 * are kept so that an export can pair them as it would on the desktop. Returns 0. */
int oleInitialize();
void oleUninitialize();

class Application;
class Workbook;
class Worksheet;
class Sheets;
class Shapes;

/* A rectangle of cells on one worksheet. A Range made from a malformed reference is invalid:
 * every setter then returns false and every getter returns its empty value. Setters apply to
 * every cell, column or row of the range; getters read its first cell, column or row. Setters
 * refuse a closed workbook, and cell setters a range of more than 4194304 cells. */
class Range {
public:
    Range() = default;

    bool isValid() const;
    /* "A1" or "A1:P3" (no dollar signs); empty when invalid. */
    QString address() const;
    int row() const { return m_row; }           /* 1-based, first row of the range */
    int column() const { return m_column; }     /* 1-based, first column of the range */
    int rowCount() const { return m_rows; }
    int columnCount() const { return m_columns; }

    /* Value of every cell. A number (int, unsigned, long long, float, double; finite) makes a
     * number cell, a bool a boolean cell, a string a text cell; a null QVariant or an empty
     * string clears the value.
     * A string that starts with an apostrophe is text whatever it holds: the apostrophe is the
     * text marker and is not part of the value. A string is never turned into a number. Other
     * types, non-finite numbers and texts over kMaxTextLength are refused (false). */
    bool setValue(const QVariant &value);
    /* Value of the first cell: double, bool, QString, or a null QVariant when empty. */
    QVariant value() const;

    /* Column width in characters, 0 .. kMaxColumnWidth, for every column of the range. */
    bool setColumnWidth(double width);
    double columnWidth() const;
    /* Row height in points, 0 .. kMaxRowHeight, for every row of the range. */
    bool setRowHeight(double height);
    double rowHeight() const;

    bool setWrapText(bool wrap);
    bool wrapText() const;
    /* xlGeneral, xlLeft, xlCenter or xlRight; other values are refused. */
    bool setHorizontalAlignment(int alignment);
    int horizontalAlignment() const;
    /* xlTop, xlCenter or xlBottom (xlGeneral restores the default, bottom); others are refused. */
    bool setVerticalAlignment(int alignment);
    int verticalAlignment() const;

    /* Geometry of the whole range in points, measured from the sheet's top-left corner. */
    double left() const;
    double top() const;
    double width() const;
    double height() const;

private:
    friend class Worksheet;
    Range(Worksheet *sheet, int row, int column, int rows, int columns);
    bool writable() const;

    Worksheet *m_sheet = nullptr;
    int m_row = 0;
    int m_column = 0;
    int m_rows = 0;
    int m_columns = 0;
};

/* A picture encoded for one workbook and waiting on disk to be placed (Workbook::preparePicture).
 * Moved, not copied; a null one holds no picture. One that is never placed goes with its
 * workbook. */
class PreparedPicture {
public:
    PreparedPicture() = default;
    PreparedPicture(PreparedPicture &&) = default;
    PreparedPicture &operator=(PreparedPicture &&) = default;
    PreparedPicture(const PreparedPicture &) = delete;
    PreparedPicture &operator=(const PreparedPicture &) = delete;

    bool isNull() const { return m_file.isEmpty(); }
    int pixelWidth() const { return m_pixelWidth; }
    int pixelHeight() const { return m_pixelHeight; }

private:
    friend class Workbook;
    friend class Shapes;
    const Workbook *m_workbook = nullptr;
    QByteArray m_file;
    int m_pixelWidth = 0;
    int m_pixelHeight = 0;
};

/* The pictures of one worksheet. */
class Shapes {
public:
    /* Places a picture with its top-left corner at (left, top) and the given size, all in
     * points. A width or height of 0 or less takes the picture's own size (one pixel = 0.75
     * points). The picture is copied: an opaque one as JPEG (quality 90), one with transparency
     * as PNG. It is neither clipped nor scaled to any cell, and a part left of or above the
     * sheet is shifted onto it. Returns false for a null image or a closed workbook, and when
     * the encoded picture cannot be kept on disk (the workbook then refuses to save, naming the
     * reason, rather than save without it). */
    bool addPicture(const QImage &image, double left, double top, double width, double height);
    /* The same from encoded picture bytes in any format Qt reads (BMP, PNG, JPEG, ...); returns
     * false when they cannot be decoded. */
    bool addPicture(const QByteArray &encoded, double left, double top, double width,
                    double height);
    /* The same with a picture prepared for this sheet's workbook, which it takes; the sizes of 0
     * or less take the prepared picture's own. Pictures go into the saved file in the order they
     * are placed, whatever the order they were prepared in. False for a null picture or one of
     * another workbook. */
    bool addPicture(PreparedPicture &&picture, double left, double top, double width, double height);
    int count() const;

    struct Picture {
        QByteArray file;        /* where the encoded picture (96 dpi) waits until the workbook closes */
        int pixelWidth = 0;
        int pixelHeight = 0;
        double left = 0;        /* points */
        double top = 0;
        double width = 0;
        double height = 0;

        /* The encoded bytes, read back from the file; empty once the workbook is closed. */
        QByteArray data() const;
    };
    const std::vector<Picture> &pictures() const { return m_pictures; }

private:
    friend class Worksheet;
    explicit Shapes(Worksheet *sheet) : m_sheet(sheet) {}
    Worksheet *m_sheet;
    std::vector<Picture> m_pictures;
};

class Worksheet {
public:
    ~Worksheet();
    Worksheet(const Worksheet &) = delete;
    Worksheet &operator=(const Worksheet &) = delete;

    QString name() const { return m_name; }
    Workbook *workbook() const { return m_workbook; }

    /* "B3", "$B$3", "A1:P1" (letters in either case). */
    Range range(const QString &reference);
    /* The rectangle spanned by two cells, in any order; an empty second cell means the first. */
    Range range(const QString &first, const QString &last);
    /* One cell by 1-based row and column. */
    Range cells(int row, int column);
    /* The smallest rectangle holding every cell that has a value or a format; A1 when none. */
    Range usedRange();
    Shapes *shapes() { return &m_shapes; }

    struct Cell;
    class Store;
    Store &store() { return *m_store; }
    const Store &store() const { return *m_store; }

private:
    friend class Sheets;
    friend class Workbook;
    Worksheet(Workbook *workbook, const QString &name);
    void discard();

    Workbook *m_workbook;
    QString m_name;
    std::unique_ptr<Store> m_store;
    Shapes m_shapes;
};

class Sheets {
public:
    int count() const { return int(m_sheets.size()); }
    /* 1-based; nullptr when out of range. */
    Worksheet *item(int index);
    /* Appends a worksheet named "Sheet<n>"; nullptr when the workbook is closed. */
    Worksheet *add();

private:
    friend class Workbook;
    explicit Sheets(Workbook *workbook) : m_workbook(workbook) {}
    Workbook *m_workbook;
    std::vector<std::unique_ptr<Worksheet>> m_sheets;
};

class PictureSpool;

class Workbook {
public:
    ~Workbook();
    Workbook(const Workbook &) = delete;
    Workbook &operator=(const Workbook &) = delete;

    Sheets *sheets() { return &m_sheets; }
    bool isOpen() const { return m_open.load(); }

    /* Encodes `image` as Shapes::addPicture does and keeps it on disk for this workbook, ready
     * to be placed on one of its sheets. Unlike every other member, it may be called from any
     * thread, from several at once, while the workbook is open and not being closed. Null for a
     * null image or a closed workbook, and when the picture cannot be kept on disk (the workbook
     * then refuses to save, naming the reason). */
    PreparedPicture preparePicture(const QImage &image);

    /* Writes the workbook as an .xlsx file at `path` (an extension is added when the name has
     * none), replacing an existing file without asking. Written to a temporary file in the same
     * folder first and renamed over the target: on failure nothing is left behind, the target
     * is unchanged, and lastError() says why. Returns true when the file was written. */
    bool saveAs(const QString &path);
    /* The file name of the last successful saveAs; empty before. */
    QString fullName() const { return m_fullName; }
    QString lastError() const { return m_lastError; }
    /* Closes without saving; later changes are refused. */
    void close();

private:
    friend class Workbooks;
    friend class Shapes;
    Workbook();
    PictureSpool &spool();
    void notePictureError(const QString &error);
    QString pictureError() const;

    std::atomic<bool> m_open{true};
    QString m_fullName;
    QString m_lastError;
    /* Guards the two members below, which preparePicture reaches from other threads. */
    mutable QMutex m_pictureMutex;
    /* Why a picture could not be kept; the workbook will not save without it. */
    QString m_pictureError;
    std::unique_ptr<PictureSpool> m_spool;
    Sheets m_sheets;
};

class Workbooks {
public:
    /* A new workbook with one worksheet, "Sheet1", which becomes the active workbook; nullptr
     * after Application::quit. */
    Workbook *add();
    int count() const;                /* open workbooks */
    Workbook *item(int index);        /* 1-based among the open workbooks */

private:
    friend class Application;
    explicit Workbooks(Application *app) : m_app(app) {}
    Application *m_app;
    std::vector<std::unique_ptr<Workbook>> m_books;
};

class Application {
public:
    /* Starts the automation server registered under `progId`. Only "Excel.Application" (any
     * letter case) is known; any other name, or a machine without the spreadsheet application
     * (see setInstalled), gives a null application. */
    explicit Application(const QString &progId);
    ~Application();
    Application(const Application &) = delete;
    Application &operator=(const Application &) = delete;

    bool isNull() const { return !m_workbooks; }

    /* nullptr for a null application. */
    Workbooks *workbooks() { return m_workbooks.get(); }
    /* The workbook added last that is still open; nullptr when none. */
    Workbook *activeWorkbook();

    /* Window and alert switches. There is no window and never a question here: an existing
     * file is always replaced on saveAs. Kept so that callers read as on the desktop. */
    void setVisible(bool visible) { m_visible = visible; }
    bool isVisible() const { return m_visible; }
    void setDisplayAlerts(bool alerts) { m_displayAlerts = alerts; }
    bool displayAlerts() const { return m_displayAlerts; }

    /* Closes every workbook without saving; workbooks() refuses new ones afterwards. */
    void quit();
    bool hasQuit() const { return m_quit; }

    /* Whether the spreadsheet application counts as installed (default true). Tests switch it
     * off to see how callers handle a machine without it. Thread-safe. */
    static void setInstalled(bool installed);
    static bool isInstalled();

private:
    friend class Workbooks;
    std::unique_ptr<Workbooks> m_workbooks;
    Workbook *m_active = nullptr;
    bool m_visible = true;
    bool m_displayAlerts = true;
    bool m_quit = false;
};

/* Encoded picture bytes the layer holds in memory now, over every workbook of the process, and
 * the most it held at once since the last reset. Pictures wait on disk until saving, so this stays
 * near the size of the largest single picture for each thread encoding at once; tests and
 * benchmarks read it. Thread-safe. */
struct PictureMemory {
    qint64 current = 0;
    qint64 peak = 0;
};
PictureMemory pictureMemory();
void resetPictureMemoryPeak();

} // namespace excel

#endif
