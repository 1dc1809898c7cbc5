/*
 * Writes every record returned by VerifyRecord::selectAllQuery(true) into a one-sheet workbook
 * with libxlsxwriter, one row per record, on the calling thread. The kColumns table drives both
 * the header row and each record row. Entries before kFirstPicture become string or integer cells.
 * Entries from it on are stored BMP blobs that jpeg() re-encodes and that are inserted from
 * memory, centred using columnPixels and kRowHeight. A failure of the query, of opening the
 * workbook or of closing it is returned as false with its text in `error`.
 */
#include "xlsxwriter_alone.h"

#include "VerifyRecord.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <xlsxwriter.h>

#include <algorithm>
#include <cstring>

namespace {

// One sheet column: `source` is the VerifyRecord column index read from the query row, and `width`
// is in libxlsxwriter's character units.
struct Column {
    const char *header;
    double width;
    int source;
    bool text;   // kept as text whatever it reads like
};

// The table order is the sheet's column order; the three picture columns must stay last, at index
// kFirstPicture and after.
const Column kColumns[] = {
    {"Verify Time", 20, VerifyRecord::ColumnVerifyTime, true},
    {"Verify Mode", 8, VerifyRecord::ColumnVerifyMode, true},
    {"Name", 6, VerifyRecord::ColumnName, true},
    {"Gender", 4, VerifyRecord::ColumnGender, true},
    {"Nation", 4, VerifyRecord::ColumnNation, true},
    {"Birth Date", 10, VerifyRecord::ColumnBirthDate, true},
    {"Address", 20, VerifyRecord::ColumnAddress, true},
    {"Number", 18, VerifyRecord::ColumnNumber, true},
    {"Sign Office", 20, VerifyRecord::ColumnSignOffice, true},
    {"Valid Date", 22, VerifyRecord::ColumnValidDate, true},
    {"Verify Threshold", 8, VerifyRecord::ColumnVerifyThreshold, false},
    {"Verify Score", 8, VerifyRecord::ColumnVerifyScore, false},
    {"Verify Result", 8, VerifyRecord::ColumnVerifyResult, true},
    {"Card Image", 80, VerifyRecord::ColumnCardImage, false},
    {"Face Image", 18, VerifyRecord::ColumnFaceImage, false},
    {"Screenshot Image", 80, VerifyRecord::ColumnScreenshotImage, false},
};
// Index of "Card Image" in kColumns: the cell loop stops here and the picture loop starts here, so
// reordering kColumns means changing this too.
constexpr int kFirstPicture = 13;
constexpr double kRowHeight = 140;

// Character width to pixels at 7 per character, rounded, plus 5: width 80 gives 565, width 18
// gives 131.
int columnPixels(double width)
{
    return int(width * 7 + 0.5) + 5;
}

// Works on a copy so the caller's image keeps its resolution; 3780 dots per metre is about 96 dpi.
// Returns an empty array when encoding fails.
QByteArray jpeg(const QImage &decoded)
{
    QImage image = decoded;
    image.setDotsPerMeterX(3780);
    image.setDotsPerMeterY(3780);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(90);
    return writer.write(image) ? bytes : QByteArray();
}

} // namespace

bool exportWithLibxlsxwriterAlone(VerifyRecord &store, const QString &path, QString &error)
{
    QSqlQuery records(store.database());
    // Forward-only, so the driver need not keep rows already read while the whole store is walked.
    records.setForwardOnly(true);
    if (!records.exec(VerifyRecord::selectAllQuery(true))) {
        error = records.lastError().text();
        return false;
    }
    lxw_workbook *book = workbook_new(QFile::encodeName(path).constData());
    // Sheet is null when either the workbook or the sheet could not be made, so one check covers
    // both.
    lxw_worksheet *sheet = book ? workbook_add_worksheet(book, nullptr) : nullptr;
    if (!sheet) {
        error = QStringLiteral("libxlsxwriter cannot start %1").arg(path);
        return false;
    }
    lxw_format *centred = workbook_add_format(book);
    // Two calls because horizontal and vertical alignment are set separately on the same format.
    format_set_align(centred, LXW_ALIGN_CENTER);
    format_set_align(centred, LXW_ALIGN_VERTICAL_CENTER);
    lxw_format *wrapped = workbook_add_format(book);
    format_set_text_wrap(wrapped);
    format_set_align(wrapped, LXW_ALIGN_CENTER);
    format_set_align(wrapped, LXW_ALIGN_VERTICAL_CENTER);

    for (int c = 0; c < int(std::size(kColumns)); ++c) {
        worksheet_set_column(sheet, lxw_col_t(c), lxw_col_t(c), kColumns[c].width, nullptr);
        worksheet_write_string(sheet, 0, lxw_col_t(c), kColumns[c].header, centred);
    }
    const int rowPixels = int(kRowHeight * 4 / 3);
    lxw_row_t row = 1;
    while (records.next()) {
        worksheet_set_row(sheet, row, kRowHeight, nullptr);
        for (int c = 0; c < kFirstPicture; ++c) {
            const QVariant value = records.value(kColumns[c].source);
            if (kColumns[c].text)
                worksheet_write_string(sheet, row, lxw_col_t(c), value.toString().toUtf8().constData(), wrapped);
            else
                worksheet_write_number(sheet, row, lxw_col_t(c), value.toInt(), wrapped);
        }
        // Picture offsets, worked for a card of 480 x 300: 480 * 4 / 3 = 640 is wider than the
        // 565-pixel column, so (565 - 640) / 2 is negative and std::max gives 0. That picture
        // therefore starts at the left edge.
        for (int c = kFirstPicture; c < int(std::size(kColumns)); ++c) {
            const QImage image = QImage::fromData(records.value(kColumns[c].source).toByteArray(), "BMP");
            // A blob that does not decode as BMP, including an empty one, leaves the cell blank
            // and the row continues.
            if (image.isNull())
                continue;
            const QByteArray picture = jpeg(image);
            // At its own size in pixels taken as points, centred on the cell (from its left edge
            // when wider).
            lxw_image_options options;
            std::memset(&options, 0, sizeof options);
            options.x_scale = options.y_scale = 4.0 / 3.0;
            options.x_offset = std::max(0, (columnPixels(kColumns[c].width) - image.width() * 4 / 3) / 2);
            options.y_offset = std::max(0, (rowPixels - image.height() * 4 / 3) / 2);
            // The writer keeps a copy.
            worksheet_insert_image_buffer_opt(sheet, row, lxw_col_t(c),
                                              reinterpret_cast<const unsigned char *>(picture.constData()),
                                              size_t(picture.size()), &options);
        }
        ++row;
    }
    // Closing is what writes the file and frees `book`; its error code becomes the message.
    const lxw_error closed = workbook_close(book);
    if (closed != LXW_NO_ERROR) {
        error = QString::fromUtf8(lxw_strerror(closed));
        return false;
    }
    return true;
}
