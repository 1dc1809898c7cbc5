// Saving: the workbook's cells and spooled pictures become an .xlsx file through libxlsxwriter,
// written beside the target and renamed over it, so that readers never see half a file.
#include "excelauto.h"
#include "sheet_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <xlsxwriter.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <unistd.h>

namespace excel {

namespace {

// Text of a C error number, converted from the local encoding.
QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Creates an empty file of a fresh name in `folder` with the permissions a new file gets.
bool reserveTemporary(const QString &folder, const QString &fileName, QByteArray &path,
                      QString &error)
{
    // Up to 100 random names such as "folder/.book.xlsx.0a1b2c3d.tmp"; O_EXCL makes a taken name
    // fail with EEXIST and try again, while any other error ends the search at once.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString name = QStringLiteral("%1/.%2.%3.tmp")
                                 .arg(folder, fileName)
                                 .arg(QRandomGenerator::global()->generate(), 8, 16, QChar('0'));
        path = QFile::encodeName(name);
        // Mode 0666 leaves the final permissions to the umask; the descriptor is closed right away
        // because the file only claims the name for workbook_new_opt.
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            return true;
        }
        if (errno != EEXIST) {
            error = QStringLiteral("Cannot create a file in %1: %2").arg(folder, systemError(errno));
            return false;
        }
    }
    error = QStringLiteral("Cannot create a file in %1: no free name").arg(folder);
    return false;
}

// 0, or the error number: the file must be on disk before it replaces the target.
int syncFile(const QByteArray &path)
{
    // A read-only descriptor is enough for fsync; the error number comes from whichever of open or
    // fsync failed.
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    const int error = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    return error;
}

// Turns worksheets into libxlsxwriter calls, keeps on going after a failure and records only the
// first error, and shares one lxw_format among cells with equal format keys.
class Writer {
public:
    explicit Writer(lxw_workbook *book) : m_book(book) {}

    void sheet(Worksheet &sheet)
    {
        lxw_worksheet *out = workbook_add_worksheet(m_book, sheet.name().toUtf8().constData());
        if (!out) {
            fail(QStringLiteral("cannot add the worksheet %1").arg(sheet.name()));
            return;
        }
        const Worksheet::Store &store = sheet.store();
        // Only columns and rows with a custom size are written; the rest keep the file's defaults.
        for (const auto &[column, width] : store.columnWidths())
            check(worksheet_set_column(out, lxw_col_t(column), lxw_col_t(column), width, nullptr));
        for (const auto &[row, height] : store.rowHeights())
            check(worksheet_set_row(out, lxw_row_t(row), height, nullptr));
        for (const auto &[key, cell] : store.cells())
            this->cell(out, Worksheet::Store::rowOf(key), Worksheet::Store::columnOf(key), cell);
        // Pictures are inserted after all cells of the sheet.
        for (const Shapes::Picture &picture : sheet.shapes()->pictures())
            this->picture(out, store, picture);
    }

    bool failed() const { return !m_error.isEmpty(); }
    QString error() const { return m_error; }

private:
    void cell(lxw_worksheet *out, int row, int column, const Worksheet::Cell &cell)
    {
        // A null format leaves the cell with the library's default style.
        lxw_format *f = format(cell.format);
        const lxw_row_t r = lxw_row_t(row);
        const lxw_col_t c = lxw_col_t(column);
        switch (cell.kind) {
        case Worksheet::Cell::Kind::Number:
            check(worksheet_write_number(out, r, c, cell.number, f));
            break;
        case Worksheet::Cell::Kind::Text:
            check(worksheet_write_string(out, r, c, cell.text.toUtf8().constData(), f));
            break;
        case Worksheet::Cell::Kind::Boolean:
            check(worksheet_write_boolean(out, r, c, cell.boolean ? 1 : 0, f));
            break;
        case Worksheet::Cell::Kind::Empty:
            check(worksheet_write_blank(out, r, c, f));
            break;
        }
    }

    void picture(lxw_worksheet *out, const Worksheet::Store &store, const Shapes::Picture &picture)
    {
        // Positions and sizes are points; the file anchors pictures to a cell with pixel offsets.
        int xOffset = 0;
        int yOffset = 0;
        // Positions go from points to whole pixels and then to the cell under that pixel; with no
        // custom widths, pixel 130 lands in column 2 at offset 2.
        const int column = store.columnAtPixel(std::llround(picture.left / kPointsPerPixel), xOffset);
        const int row = store.rowAtPixel(std::llround(picture.top / kPointsPerPixel), yOffset);
        lxw_image_options options;
        // Zeroing leaves every option not set below at zero.
        std::memset(&options, 0, sizeof options);
        options.x_offset = xOffset;
        options.y_offset = yOffset;
        // Scale is the displayed width in whole pixels over the picture's own pixel width: a
        // 100-pixel image shown 200 pixels wide gets 2.0.
        options.x_scale = std::llround(picture.width / kPointsPerPixel) / double(picture.pixelWidth);
        options.y_scale = std::llround(picture.height / kPointsPerPixel) / double(picture.pixelHeight);
        // From its file: the writer then reads each picture as it packs it, where a buffer
        // would be copied and held in memory until the end.
        check(worksheet_insert_image_opt(out, lxw_row_t(row), lxw_col_t(column),
                                         picture.file.constData(), &options));
    }

    lxw_format *format(const CellFormat &format)
    {
        // Default formats are never registered with the workbook.
        if (format.isDefault())
            return nullptr;
        auto it = m_formats.find(format.key());
        if (it != m_formats.end())
            return it->second;
        lxw_format *f = workbook_add_format(m_book);
        // When the library cannot add a format, the cell falls back to the default style and no
        // error is recorded.
        if (!f)
            return nullptr;
        if (format.wrap)
            format_set_text_wrap(f);
        switch (format.horizontal) {
        case HAlign::Left: format_set_align(f, LXW_ALIGN_LEFT); break;
        case HAlign::Center: format_set_align(f, LXW_ALIGN_CENTER); break;
        case HAlign::Right: format_set_align(f, LXW_ALIGN_RIGHT); break;
        // General and Bottom are the file's defaults, so they set nothing.
        case HAlign::General: break;
        }
        switch (format.vertical) {
        case VAlign::Top: format_set_align(f, LXW_ALIGN_VERTICAL_TOP); break;
        case VAlign::Center: format_set_align(f, LXW_ALIGN_VERTICAL_CENTER); break;
        case VAlign::Bottom: break;
        }
        m_formats.emplace(format.key(), f);
        return f;
    }

    void check(lxw_error error)
    {
        if (error != LXW_NO_ERROR)
            fail(QString::fromUtf8(lxw_strerror(error)));
    }

    void fail(const QString &error)
    {
        // Later errors are dropped so the message names the first thing that went wrong.
        if (m_error.isEmpty())
            m_error = error;
    }

    lxw_workbook *m_book;
    std::map<int, lxw_format *> m_formats;
    QString m_error;
};

} // namespace

bool Workbook::saveAs(const QString &path)
{
    // Cleared first so a successful save leaves no stale message.
    m_lastError.clear();
    if (!m_open) {
        m_lastError = QStringLiteral("The workbook is closed.");
        return false;
    }
    // A recorded picture error stops the save before any file is created.
    if (const QString error = pictureError(); !error.isEmpty()) {
        m_lastError = error;
        return false;
    }
    if (path.trimmed().isEmpty()) {
        m_lastError = QStringLiteral("No file name was given.");
        return false;
    }
    // A relative name resolves against the current folder: "report" becomes ".../report.xlsx",
    // while "report.csv" keeps its own extension.
    QString target = QFileInfo(path).absoluteFilePath();
    // As the desktop application does, a name without an extension gets the workbook's own.
    if (QFileInfo(target).suffix().isEmpty())
        target += QStringLiteral(".xlsx");
    const QFileInfo targetInfo(target);
    // Checked after the extension is added, since that changes which path is tested.
    if (targetInfo.isDir()) {
        m_lastError = QStringLiteral("%1 is a folder.").arg(target);
        return false;
    }
    const QString folder = targetInfo.absolutePath();
    if (!QFileInfo(folder).isDir()) {
        m_lastError = QStringLiteral("The folder %1 does not exist.").arg(folder);
        return false;
    }

    // The temporary file sits in the target's folder so the final rename stays within one
    // filesystem and replaces the target in one step.
    QByteArray temporary;
    if (!reserveTemporary(folder, targetInfo.fileName(), temporary, m_lastError))
        return false;

    lxw_workbook_options options;
    std::memset(&options, 0, sizeof options);
    lxw_workbook *book = workbook_new_opt(temporary.constData(), &options);
    // Removes the empty file that reserveTemporary left in place.
    if (!book) {
        ::unlink(temporary.constData());
        m_lastError = QStringLiteral("Cannot start the workbook file.");
        return false;
    }
    Writer writer(book);
    // Sheets are numbered from 1 to count.
    for (int i = 1; i <= m_sheets.count(); ++i)
        writer.sheet(*m_sheets.item(i));
    // Closing writes the file and frees the workbook, so it runs even after a failure.
    const lxw_error closed = workbook_close(book);
    // The writer's own error wins over the one from closing.
    QString error = writer.error();
    if (error.isEmpty() && closed != LXW_NO_ERROR)
        error = QString::fromUtf8(lxw_strerror(closed));
    if (error.isEmpty()) {
        // Synced before the rename so that what replaces the target is already on disk.
        if (const int failed = syncFile(temporary))
            error = QStringLiteral("Cannot write %1: %2").arg(target, systemError(failed));
    }
    if (error.isEmpty() && ::rename(temporary.constData(), QFile::encodeName(target).constData()) != 0)
        error = QStringLiteral("Cannot replace %1: %2").arg(target, systemError(errno));
    // On any failure the temporary file goes and the target keeps its old contents.
    if (!error.isEmpty()) {
        ::unlink(temporary.constData());
        m_lastError = error;
        return false;
    }
    // The workbook's name changes only after a save succeeds.
    m_fullName = target;
    return true;
}

} // namespace excel
