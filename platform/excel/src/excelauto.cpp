// The automation objects: applications, workbooks, sheets, ranges and pictures. Cells are held in
// memory and pictures in the workbook's spool until the workbook is saved (save_xlsx.cpp).
#include "excelauto.h"
#include "picture_spool.h"
#include "png_chunks.h"
#include "sheet_store.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>

#include <algorithm>
#include <atomic>
#include <cmath>

namespace excel {

namespace {

// Atomic so setInstalled and isInstalled may be called from any thread; it is read when each
// Application is constructed.
std::atomic<bool> g_installed{true};

// Cell-wise setters refuse ranges larger than this, so that a mistyped reference such as
// "A1:XFD1048576" cannot make a call run for hours.
const qint64 kMaxCellsPerCall = qint64(1) << 22;

// "B3" or "$B$3" into 1-based row and column.
bool parseCell(QStringView text, int &row, int &column)
{
    // Accepts an optional '$', one to three letters, an optional '$', then decimal digits only;
    // anything after the digits fails the parse.
    int i = 0;
    const int n = int(text.size());
    if (i < n && text[i] == u'$')
        ++i;
    int letters = 0;
    int col = 0;
    // Up to four letters are read so that a fourth one is seen and the reference refused below
    // rather than silently cut short.
    while (i < n && letters < 4) {
        const QChar c = text[i];
        const ushort u = c.toUpper().unicode();
        if (u < 'A' || u > 'Z')
            break;
        col = col * 26 + (u - 'A' + 1);
        ++letters;
        ++i;
    }
    // The letters form a base-26 number with A = 1: "XFD" is (24 x 26 + 6) x 26 + 4 = 16384, the
    // last column, while "XFE" is 16385 and refused.
    if (letters == 0 || letters > 3 || col > kMaxColumns)
        return false;
    if (i < n && text[i] == u'$')
        ++i;
    // A column with no row number, such as "B", is refused.
    if (i == n)
        return false;
    qint64 r = 0;
    for (; i < n; ++i) {
        const ushort u = text[i].unicode();
        if (u < '0' || u > '9')
            return false;
        r = r * 10 + (u - '0');
        // The cap is checked after each digit, so a long run of digits can never overflow r;
        // "A1048577" is refused.
        if (r > kMaxRows)
            return false;
    }
    // Row 0 is refused; leading zeros are accepted, so "A01" means row 1.
    if (r < 1)
        return false;
    row = int(r);
    column = col;
    return true;
}

// Inverse of the letter parsing, with no zero digit: 28 gives digit 1 ('B'), then column 1 gives
// digit 0 ('A'), so the result is "AB". Column 0 or less gives an empty name.
QString columnName(int column)
{
    QString name;
    while (column > 0) {
        const int digit = (column - 1) % 26;
        name.prepend(QChar('A' + digit));
        column = (column - 1) / 26;
    }
    return name;
}

// Only the four horizontal constants are accepted; false leaves `out` unset and the caller refuses
// the call.
bool toHorizontal(int value, HAlign &out)
{
    switch (value) {
    case xlGeneral: out = HAlign::General; return true;
    case xlLeft: out = HAlign::Left; return true;
    case xlCenter: out = HAlign::Center; return true;
    case xlRight: out = HAlign::Right; return true;
    default: return false;
    }
}

int fromHorizontal(HAlign value)
{
    switch (value) {
    case HAlign::Left: return xlLeft;
    case HAlign::Center: return xlCenter;
    case HAlign::Right: return xlRight;
    case HAlign::General: break;
    }
    return xlGeneral;
}

// xlGeneral and xlBottom both store Bottom, so after setting xlGeneral, verticalAlignment reads
// back xlBottom.
bool toVertical(int value, VAlign &out)
{
    switch (value) {
    case xlGeneral:
    case xlBottom: out = VAlign::Bottom; return true;
    case xlTop: out = VAlign::Top; return true;
    case xlCenter: out = VAlign::Center; return true;
    default: return false;
    }
}

int fromVertical(VAlign value)
{
    switch (value) {
    case VAlign::Top: return xlTop;
    case VAlign::Center: return xlCenter;
    case VAlign::Bottom: break;
    }
    return xlBottom;
}

// Only these numeric types make number cells; Bool is handled before this check, and any other
// type, Char included, is refused by setValue.
bool isNumberType(int type)
{
    switch (type) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Float:
    case QMetaType::Double:
        return true;
    default:
        return false;
    }
}

} // namespace

int oleInitialize()
{
    return 0;
}

void oleUninitialize()
{
}

// ---- Range ----------------------------------------------------------------------------------

Range::Range(Worksheet *sheet, int row, int column, int rows, int columns)
    : m_sheet(sheet), m_row(row), m_column(column), m_rows(rows), m_columns(columns)
{
}

// A default-constructed Range has no sheet and so is invalid; so is any range with no rows or no
// columns.
bool Range::isValid() const
{
    return m_sheet != nullptr && m_rows > 0 && m_columns > 0;
}

bool Range::writable() const
{
    // Setters need the workbook to be open as well; getters only check isValid.
    return isValid() && m_sheet->workbook()->isOpen();
}

QString Range::address() const
{
    if (!isValid())
        return QString();
    QString first = columnName(m_column) + QString::number(m_row);
    if (m_rows == 1 && m_columns == 1)
        return first;
    // The last cell is the first plus the extent minus one: row 1, column 1, three rows and
    // sixteen columns give "A1:P3".
    return first + u':' + columnName(m_column + m_columns - 1) + QString::number(m_row + m_rows - 1);
}

bool Range::setValue(const QVariant &value)
{
    // The cell-count cap is computed in 64 bits, so a full-sheet range cannot overflow the
    // product.
    if (!writable() || qint64(m_rows) * m_columns > kMaxCellsPerCall)
        return false;
    // The new value is checked and built into one prototype before any cell is touched, so a
    // refused value leaves every cell as it was.
    Worksheet::Cell prototype;
    const int type = value.userType();
    // A null string skips this branch and goes to the text branch, where it clears the cell
    // because it is empty.
    if (value.isNull() && type != QMetaType::QString) {
        prototype.kind = Worksheet::Cell::Kind::Empty;
    } else if (type == QMetaType::Bool) {
        prototype.kind = Worksheet::Cell::Kind::Boolean;
        prototype.boolean = value.toBool();
    } else if (isNumberType(type)) {
        prototype.kind = Worksheet::Cell::Kind::Number;
        prototype.number = value.toDouble();
        if (!std::isfinite(prototype.number))
            return false;
    } else if (type == QMetaType::QString) {
        QString text = value.toString();
        // A leading apostrophe only says "this is text".
        if (text.startsWith(u'\''))
            text.remove(0, 1);
        // The length is checked after the apostrophe is removed, so an apostrophe plus
        // kMaxTextLength characters is accepted.
        if (text.size() > kMaxTextLength)
            return false;
        // An empty string, or a lone apostrophe, clears the cell instead of storing empty text.
        prototype.kind = text.isEmpty() ? Worksheet::Cell::Kind::Empty : Worksheet::Cell::Kind::Text;
        prototype.text = text;
    } else {
        return false;
    }
    Worksheet::Store &store = m_sheet->store();
    // Store coordinates are 0-based, hence the - 1. Every field of the prototype is copied into
    // each cell, so a number or text left over from an earlier kind is overwritten.
    for (int r = m_row - 1; r < m_row - 1 + m_rows; ++r) {
        for (int c = m_column - 1; c < m_column - 1 + m_columns; ++c) {
            Worksheet::Cell &cell = store.at(r, c);
            cell.kind = prototype.kind;
            cell.boolean = prototype.boolean;
            cell.number = prototype.number;
            cell.text = prototype.text;
            store.tidy(r, c);
        }
    }
    return true;
}

QVariant Range::value() const
{
    if (!isValid())
        return QVariant();
    // Getters read only the first cell; a cell with no entry in the store reads as empty.
    const Worksheet::Cell *cell = m_sheet->store().find(m_row - 1, m_column - 1);
    if (!cell)
        return QVariant();
    switch (cell->kind) {
    case Worksheet::Cell::Kind::Number: return QVariant(cell->number);
    case Worksheet::Cell::Kind::Text: return QVariant(cell->text);
    case Worksheet::Cell::Kind::Boolean: return QVariant(cell->boolean);
    case Worksheet::Cell::Kind::Empty: break;
    }
    return QVariant();
}

bool Range::setColumnWidth(double width)
{
    // Written as a negated range test so that NaN is refused as well. No cell-count cap applies
    // here because at most kMaxColumns columns are visited.
    if (!writable() || !(width >= 0 && width <= kMaxColumnWidth))
        return false;
    for (int c = m_column - 1; c < m_column - 1 + m_columns; ++c)
        m_sheet->store().setColumnWidth(c, width);
    return true;
}

double Range::columnWidth() const
{
    return isValid() ? m_sheet->store().columnWidth(m_column - 1) : 0.0;
}

bool Range::setRowHeight(double height)
{
    if (!writable() || !(height >= 0 && height <= kMaxRowHeight))
        return false;
    for (int r = m_row - 1; r < m_row - 1 + m_rows; ++r)
        m_sheet->store().setRowHeight(r, height);
    return true;
}

double Range::rowHeight() const
{
    return isValid() ? m_sheet->store().rowHeight(m_row - 1) : 0.0;
}

namespace {

// Always returns true; each caller checks writability, the argument and the cell-count cap before
// calling.
template <typename Change>
bool changeFormats(Worksheet *sheet, int row, int column, int rows, int columns, Change change)
{
    Worksheet::Store &store = sheet->store();
    for (int r = row - 1; r < row - 1 + rows; ++r) {
        for (int c = column - 1; c < column - 1 + columns; ++c) {
            change(store.at(r, c).format);
            store.tidy(r, c);
        }
    }
    return true;
}

} // namespace

bool Range::setWrapText(bool wrap)
{
    if (!writable() || qint64(m_rows) * m_columns > kMaxCellsPerCall)
        return false;
    return changeFormats(m_sheet, m_row, m_column, m_rows, m_columns,
                         [wrap](CellFormat &f) { f.wrap = wrap; });
}

bool Range::wrapText() const
{
    if (!isValid())
        return false;
    const Worksheet::Cell *cell = m_sheet->store().find(m_row - 1, m_column - 1);
    return cell && cell->format.wrap;
}

bool Range::setHorizontalAlignment(int alignment)
{
    HAlign value;
    // The alignment is checked before any cell changes, so an unknown constant changes nothing.
    if (!writable() || !toHorizontal(alignment, value)
        || qint64(m_rows) * m_columns > kMaxCellsPerCall)
        return false;
    return changeFormats(m_sheet, m_row, m_column, m_rows, m_columns,
                         [value](CellFormat &f) { f.horizontal = value; });
}

int Range::horizontalAlignment() const
{
    if (!isValid())
        return xlGeneral;
    const Worksheet::Cell *cell = m_sheet->store().find(m_row - 1, m_column - 1);
    // A cell with no store entry reads as General.
    return fromHorizontal(cell ? cell->format.horizontal : HAlign::General);
}

bool Range::setVerticalAlignment(int alignment)
{
    VAlign value;
    if (!writable() || !toVertical(alignment, value)
        || qint64(m_rows) * m_columns > kMaxCellsPerCall)
        return false;
    return changeFormats(m_sheet, m_row, m_column, m_rows, m_columns,
                         [value](CellFormat &f) { f.vertical = value; });
}

int Range::verticalAlignment() const
{
    if (!isValid())
        return xlBottom;
    const Worksheet::Cell *cell = m_sheet->store().find(m_row - 1, m_column - 1);
    return fromVertical(cell ? cell->format.vertical : VAlign::Bottom);
}

double Range::left() const
{
    // The store measures in pixels; the result is converted to points, the unit used when placing
    // pictures.
    return isValid() ? m_sheet->store().columnLeftPixels(m_column - 1) * kPointsPerPixel : 0.0;
}

double Range::top() const
{
    return isValid() ? m_sheet->store().rowTopPixels(m_row - 1) * kPointsPerPixel : 0.0;
}

double Range::width() const
{
    if (!isValid())
        return 0.0;
    const Worksheet::Store &store = m_sheet->store();
    // Width is the left edge of the column just past the range minus the left edge of its first
    // column, so every column of the range counts; for a range ending at the last column this asks
    // the store for index kMaxColumns.
    return (store.columnLeftPixels(m_column - 1 + m_columns) - store.columnLeftPixels(m_column - 1))
           * kPointsPerPixel;
}

double Range::height() const
{
    if (!isValid())
        return 0.0;
    const Worksheet::Store &store = m_sheet->store();
    return (store.rowTopPixels(m_row - 1 + m_rows) - store.rowTopPixels(m_row - 1))
           * kPointsPerPixel;
}

// ---- Shapes ---------------------------------------------------------------------------------

namespace {

// 96 dpi, the resolution at which the saved file's readers show a picture pixel for pixel.
const int kDotsPerMeter96 = 3780;

// Photos as JPEG: several times faster to write and a fraction of the size of PNG. Pictures with
// transparency keep it as PNG, as does any picture when no JPEG writer is at hand.
QByteArray encodePicture(const QImage &image, const char *&suffix)
{
    QByteArray bytes;
    // The JPEG path is taken only for an image without an alpha channel.
    if (!image.hasAlphaChannel()) {
        // The file states its resolution; at 96 dpi the size below is the size shown.
        QImage copy = image;
        // The resolution is set on a copy, so the caller's image keeps its own; an image already
        // at 96 dpi is written unchanged.
        if (copy.dotsPerMeterX() != kDotsPerMeter96 || copy.dotsPerMeterY() != kDotsPerMeter96) {
            copy.setDotsPerMeterX(kDotsPerMeter96);
            copy.setDotsPerMeterY(kDotsPerMeter96);
        }
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "jpeg");
        writer.setQuality(90);
        if (writer.write(copy)) {
            suffix = "jpg";
            return bytes;
        }
        // When the JPEG writer fails, for example when no JPEG plugin is present, its bytes are
        // dropped and the PNG path below writes the original image.
        bytes.clear();
    }
    {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "png");
        // An empty result tells preparePicture that the image could not be encoded.
        if (!writer.write(image))
            return QByteArray();
    }
    // Qt always records a resolution; without one the picture is read at 96 dpi.
    suffix = "png";
    return withoutPngChunk(bytes, "pHYs");
}

} // namespace

bool Shapes::addPicture(const QImage &image, double left, double top, double width,
                        double height)
{
    Workbook *book = m_sheet->workbook();
    // The position and size are checked before encoding, so a non-finite value costs no encode;
    // the picture then goes through preparePicture and the prepared overload, so both ways of
    // adding place pictures identically.
    if (!book->isOpen() || image.isNull() || !std::isfinite(left)
        || !std::isfinite(top) || !std::isfinite(width) || !std::isfinite(height))
        return false;
    return addPicture(book->preparePicture(image), left, top, width, height);
}

bool Shapes::addPicture(PreparedPicture &&prepared, double left, double top, double width, double height)
{
    Workbook *book = m_sheet->workbook();
    // A prepared picture is accepted only by a sheet of the workbook that prepared it; when this
    // check fails the picture is not taken and stays with the caller.
    if (!book->isOpen() || prepared.isNull() || prepared.m_workbook != book || !std::isfinite(left)
        || !std::isfinite(top) || !std::isfinite(width) || !std::isfinite(height))
        return false;
    // From here on the caller's picture is null whether or not placing succeeds.
    const PreparedPicture taken = std::move(prepared);
    prepared = PreparedPicture();
    Picture picture;
    QString error;
    // An empty file name means the spool could not keep the picture; the reason is recorded on the
    // workbook, which then refuses to save.
    picture.file = book->spool().place(taken.m_file, error);
    if (picture.file.isEmpty()) {
        book->notePictureError(error);
        return false;
    }
    picture.pixelWidth = taken.m_pixelWidth;
    picture.pixelHeight = taken.m_pixelHeight;
    picture.left = left;
    picture.top = top;
    // With a width of 0 or less the picture's own size is used: a 200-pixel-wide picture becomes
    // 150 points wide.
    picture.width = width > 0 ? width : picture.pixelWidth * kPointsPerPixel;
    picture.height = height > 0 ? height : picture.pixelHeight * kPointsPerPixel;
    m_pictures.push_back(std::move(picture));
    return true;
}

bool Shapes::addPicture(const QByteArray &encoded, double left, double top, double width,
                        double height)
{
    QImage image;
    // Decoded and then handed to the QImage overload, so the picture is re-encoded as that
    // overload does.
    if (!image.loadFromData(encoded))
        return false;
    return addPicture(image, left, top, width, height);
}

int Shapes::count() const
{
    return int(m_pictures.size());
}

QByteArray Shapes::Picture::data() const
{
    // The file is read afresh on each call; an unreadable or removed file gives empty bytes.
    QFile in(QFile::decodeName(file));
    return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
}

// ---- Worksheet ------------------------------------------------------------------------------

Worksheet::Worksheet(Workbook *workbook, const QString &name)
    : m_workbook(workbook), m_name(name), m_store(std::make_unique<Store>()), m_shapes(this)
{
}

Worksheet::~Worksheet() = default;

void Worksheet::discard()
{
    // The Worksheet itself stays, so callers' pointers remain valid; only its cells and picture
    // list are replaced by empty ones, and the list's memory is freed.
    m_store = std::make_unique<Store>();
    m_shapes.m_pictures.clear();
    m_shapes.m_pictures.shrink_to_fit();
}

Range Worksheet::range(const QString &reference)
{
    const int colon = int(reference.indexOf(u':'));
    if (colon >= 0) {
        const QString last = reference.mid(colon + 1);
        // A trailing colon, as in "A1:", gives an invalid range; a third part, as in "A1:B2:C3",
        // fails when that second cell is parsed.
        return last.isEmpty() ? Range() : range(reference.left(colon), last);
    }
    return range(reference, QString());
}

Range Worksheet::range(const QString &first, const QString &last)
{
    int row1, column1;
    if (!parseCell(first, row1, column1))
        return Range();
    int row2 = row1, column2 = column1;
    if (!last.isEmpty() && !parseCell(last, row2, column2))
        return Range();
    const int row = std::min(row1, row2);
    const int column = std::min(column1, column2);
    // Corners may come in any order: "C5" and "A1" give A1 with five rows and three columns.
    return Range(this, row, column, std::abs(row2 - row1) + 1, std::abs(column2 - column1) + 1);
}

Range Worksheet::cells(int row, int column)
{
    if (row < 1 || row > kMaxRows || column < 1 || column > kMaxColumns)
        return Range();
    return Range(this, row, column, 1, 1);
}

Range Worksheet::usedRange()
{
    // No cells gives A1, which matches the comment on usedRange.
    const auto &cells = m_store->cells();
    if (cells.empty())
        return Range(this, 1, 1, 1, 1);
    // The first and last rows come from the first and last keys of the store's cell map, so this
    // relies on that map ordering rows first; columns have no such order and are scanned across
    // every entry.
    const int firstRow = Store::rowOf(cells.begin()->first);
    const int lastRow = Store::rowOf(cells.rbegin()->first);
    int firstColumn = kMaxColumns;
    int lastColumn = 0;
    for (const auto &entry : cells) {
        firstColumn = std::min(firstColumn, Store::columnOf(entry.first));
        lastColumn = std::max(lastColumn, Store::columnOf(entry.first));
    }
    return Range(this, firstRow + 1, firstColumn + 1, lastRow - firstRow + 1,
                 lastColumn - firstColumn + 1);
}

// ---- Sheets, Workbook, Workbooks, Application -----------------------------------------------

Worksheet *Sheets::item(int index)
{
    // 1-based: item(1) is the first sheet, and 0 or a negative index gives nullptr.
    if (index < 1 || index > count())
        return nullptr;
    return m_sheets[std::size_t(index - 1)].get();
}

Worksheet *Sheets::add()
{
    if (!m_workbook->isOpen())
        return nullptr;
    // Never reuse a name: the file refuses two sheets of one name.
    int n = count() + 1;
    auto taken = [this](const QString &name) {
        return std::any_of(m_sheets.begin(), m_sheets.end(), [&](const auto &s) {
            return s->name().compare(name, Qt::CaseInsensitive) == 0;
        });
    };
    while (taken(QStringLiteral("Sheet%1").arg(n)))
        ++n;
    m_sheets.push_back(std::unique_ptr<Worksheet>(new Worksheet(m_workbook, QStringLiteral("Sheet%1").arg(n))));
    return m_sheets.back().get();
}

Workbook::Workbook() : m_sheets(this)
{
    // m_open is declared before m_sheets and is already true here, so this add succeeds and every
    // new workbook starts with Sheet1.
    m_sheets.add();
}

Workbook::~Workbook() = default;

void Workbook::close()
{
    // The exchange makes a second close a no-op.
    if (!m_open.exchange(false))
        return;
    // The objects stay valid for their callers; what they held is no longer needed.
    for (int i = 1; i <= m_sheets.count(); ++i)
        m_sheets.item(i)->discard();
    // The spool is dropped under the same mutex that spool() creates it under, so its lazy
    // creation and this release never overlap.
    QMutexLocker lock(&m_pictureMutex);
    m_spool.reset();
}

PictureSpool &Workbook::spool()
{
    QMutexLocker lock(&m_pictureMutex);
    if (!m_spool)
        m_spool = std::make_unique<PictureSpool>();
    return *m_spool;
}

void Workbook::notePictureError(const QString &error)
{
    QMutexLocker lock(&m_pictureMutex);
    // Only the first error is kept; later ones are dropped.
    if (m_pictureError.isEmpty())
        m_pictureError = error;
}

QString Workbook::pictureError() const
{
    QMutexLocker lock(&m_pictureMutex);
    return m_pictureError;
}

PreparedPicture Workbook::preparePicture(const QImage &image)
{
    PreparedPicture prepared;
    if (!isOpen() || image.isNull())
        return prepared;
    const char *suffix = "";
    const QByteArray encoded = encodePicture(image, suffix);
    if (encoded.isEmpty())
        return prepared;
    const HeldPictureBytes held(encoded.size());
    QString error;
    // On failure the prepared picture keeps an empty file name and so is null.
    prepared.m_file = spool().store(encoded, suffix, error);
    if (prepared.m_file.isEmpty()) {
        notePictureError(error);
        return prepared;
    }
    // The owner is set only on success, so a failed picture belongs to no workbook.
    prepared.m_workbook = this;
    prepared.m_pixelWidth = image.width();
    prepared.m_pixelHeight = image.height();
    return prepared;
}

Workbook *Workbooks::add()
{
    if (m_app->m_quit)
        return nullptr;
    // Closed workbooks stay in m_books, so pointers handed out earlier remain valid until the
    // Application is destroyed.
    m_books.push_back(std::unique_ptr<Workbook>(new Workbook()));
    m_app->m_active = m_books.back().get();
    return m_app->m_active;
}

int Workbooks::count() const
{
    return int(std::count_if(m_books.begin(), m_books.end(),
                             [](const auto &book) { return book->isOpen(); }));
}

Workbook *Workbooks::item(int index)
{
    for (const auto &book : m_books) {
        // The index counts only open workbooks: with the books open, closed, open, item(2) returns
        // the third. An index of 0 or less never reaches 0 and gives nullptr.
        if (book->isOpen() && --index == 0)
            return book.get();
    }
    return nullptr;
}

Application::Application(const QString &progId)
{
    // Without the installed flag, or for any other name, m_workbooks stays empty and the
    // application is null.
    if (isInstalled() && progId.compare(QLatin1String("Excel.Application"), Qt::CaseInsensitive) == 0)
        m_workbooks.reset(new Workbooks(this));
}

Application::~Application() = default;

Workbook *Application::activeWorkbook()
{
    if (!m_workbooks)
        return nullptr;
    // When the last active workbook is closed, this falls back to the most recently added workbook
    // that is still open.
    if (m_active && m_active->isOpen())
        return m_active;
    m_active = nullptr;
    for (auto it = m_workbooks->m_books.rbegin(); it != m_workbooks->m_books.rend(); ++it) {
        if ((*it)->isOpen()) {
            m_active = it->get();
            break;
        }
    }
    return m_active;
}

void Application::quit()
{
    if (m_workbooks) {
        for (const auto &book : m_workbooks->m_books)
            book->close();
    }
    m_active = nullptr;
    // Workbooks::add checks this flag and returns nullptr from now on; the Workbooks object and
    // the closed workbooks themselves remain.
    m_quit = true;
}

void Application::setInstalled(bool installed)
{
    // Affects only Applications constructed afterwards; existing ones keep what they were given.
    g_installed.store(installed);
}

bool Application::isInstalled()
{
    return g_installed.load();
}

} // namespace excel
