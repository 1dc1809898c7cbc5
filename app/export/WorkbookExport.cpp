// The workbook export: a header row, then one row per record with its texts and its three images
// centred in their cells.
#include "RecordExporter.h"

#include "RecordCursor.h"
#include "VerifyRecord.h"
#include "WorkbookPictures.h"

#include "Log.h"
#include "excelauto.h"

#include <QCoreApplication>

namespace {

enum class Content { Value, Text, Integer, Picture };

struct ColumnLayout {
    char letter;
    const char *header;
    double width;
    int source;        // column of Record
    Content content;
};

// Text columns that would read as dates or numbers get the text marker, so that the time, the
// address and the 18-digit identity number keep their text digit for digit.
const ColumnLayout kColumns[] = {
    {'A', QT_TRANSLATE_NOOP("VerifyRecord", "Verify Time"), 20, VerifyRecord::ColumnVerifyTime, Content::Text},
    {'B', QT_TRANSLATE_NOOP("VerifyRecord", "Verify Mode"), 8, VerifyRecord::ColumnVerifyMode, Content::Value},
    {'C', QT_TRANSLATE_NOOP("VerifyRecord", "Name"), 6, VerifyRecord::ColumnName, Content::Value},
    {'D', QT_TRANSLATE_NOOP("VerifyRecord", "Gender"), 4, VerifyRecord::ColumnGender, Content::Value},
    {'E', QT_TRANSLATE_NOOP("VerifyRecord", "Nation"), 4, VerifyRecord::ColumnNation, Content::Value},
    {'F', QT_TRANSLATE_NOOP("VerifyRecord", "Birth Date"), 10, VerifyRecord::ColumnBirthDate, Content::Value},
    {'G', QT_TRANSLATE_NOOP("VerifyRecord", "Address"), 20, VerifyRecord::ColumnAddress, Content::Text},
    {'H', QT_TRANSLATE_NOOP("VerifyRecord", "Number"), 18, VerifyRecord::ColumnNumber, Content::Text},
    {'I', QT_TRANSLATE_NOOP("VerifyRecord", "Sign Office"), 20, VerifyRecord::ColumnSignOffice, Content::Value},
    {'J', QT_TRANSLATE_NOOP("VerifyRecord", "Valid Date"), 22, VerifyRecord::ColumnValidDate, Content::Value},
    {'K', QT_TRANSLATE_NOOP("VerifyRecord", "Verify Threshold"), 8, VerifyRecord::ColumnVerifyThreshold,
     Content::Integer},
    {'L', QT_TRANSLATE_NOOP("VerifyRecord", "Verify Score"), 8, VerifyRecord::ColumnVerifyScore, Content::Integer},
    {'M', QT_TRANSLATE_NOOP("VerifyRecord", "Verify Result"), 8, VerifyRecord::ColumnVerifyResult, Content::Value},
    {'N', QT_TRANSLATE_NOOP("VerifyRecord", "Card Image"), 80, VerifyRecord::ColumnCardImage, Content::Picture},
    {'O', QT_TRANSLATE_NOOP("VerifyRecord", "Face Image"), 18, VerifyRecord::ColumnFaceImage, Content::Picture},
    {'P', QT_TRANSLATE_NOOP("VerifyRecord", "Screenshot Image"), 80, VerifyRecord::ColumnScreenshotImage,
     Content::Picture},
};

constexpr double kRecordRowHeight = 140;
// The last picture column's pictures sit this many points right of the cell's centre.
constexpr double kScreenshotShift = 8;

QString tr(const char *text)
{
    return QCoreApplication::translate("VerifyRecord", text);
}

QString cellName(char letter, int row)
{
    return QLatin1Char(letter) + QString::number(row);
}

QVariant cellValue(const QVariant &stored, Content content)
{
    if (stored.isNull())
        return QVariant();
    switch (content) {
    case Content::Text:
        return QString(QLatin1Char('\'') + stored.toString());
    case Content::Integer:
        return stored.toInt();
    default:
        return stored.toString();
    }
}

// The record's texts in A to M, then its three pictures, each centred on its cell at its own size
// in pixels, taken as points (a record without a usable image has no picture there). False once
// the pictures stopped.
bool writeRecord(excel::Worksheet *sheet, WorkbookPictures &pictures, const RecordCursor &records, int row)
{
    for (const ColumnLayout &column : kColumns) {
        excel::Range cell = sheet->range(cellName(column.letter, row));
        if (column.content == Content::Picture) {
            const bool last = column.letter == 'P';
            if (!pictures.add(records.value(column.source).toByteArray(), cell, last ? kScreenshotShift : 0, last))
                return false;
            continue;
        }
        cell.setValue(cellValue(records.value(column.source), column.content));
        cell.setWrapText(true);
        if (column.letter == 'M')
            cell.setRowHeight(kRecordRowHeight);
    }
    return true;
}

} // namespace

RecordExporter::Result RecordExporter::exportAllToExcel(const QString &path, bool newestFirst)
{
    return exportToExcel(path, VerifyRecord::selectAllQuery(newestFirst));
}

RecordExporter::Result RecordExporter::exportSelectedToExcel(const QString &path, const QVector<int> &ids,
                                                             bool newestFirst)
{
    return exportToExcel(path, VerifyRecord::selectIdsQuery(ids.constData(), ids.size(), newestFirst));
}

RecordExporter::Result RecordExporter::exportToExcel(const QString &path, const QString &select)
{
    begin();
    RecordCursor records;
    if (!records.open(m_store, select))
        return fail(records.error());
    m_store.clearStop();

    excel::oleInitialize();
    excel::Application app(QStringLiteral("Excel.Application"));
    app.setVisible(false);
    excel::Workbooks *books = app.workbooks();
    if (!books) {
        excel::oleUninitialize();
        return fail(tr("Could not find the Excel Application!"));
    }
    books->add();
    excel::Workbook *book = app.activeWorkbook();
    excel::Worksheet *sheet = book ? book->sheets()->item(1) : nullptr;
    if (!sheet) {
        app.quit();
        excel::oleUninitialize();
        return fail(tr("Could not find the Excel Application!"));
    }
    app.setDisplayAlerts(false);

    for (const ColumnLayout &column : kColumns) {
        excel::Range header = sheet->range(cellName(column.letter, 1));
        header.setValue(tr(column.header));
        header.setColumnWidth(column.width);
    }

    const int total = records.count();
    int done = 0;
    {
        // A record is done once its last picture is placed; a stop ends the export there.
        WorkbookPictures pictures(*book, *sheet, m_pictureThreads, [&] {
            ++done;
            // Division first, as the progress bar has always shown it (29 of 100 reads 28).
            m_store.reportExportPercentage(static_cast<int>(static_cast<double>(done) / total * 100.0));
            reportProgress(done, total);
            return !m_store.isStopRequested();
        });
        bool going = true;
        for (int row = 2; going && !m_store.isStopRequested() && records.next(); ++row)
            going = writeRecord(sheet, pictures, records, row);
        if (going && !m_store.isStopRequested())
            pictures.place(true);
        m_peakPicturesInFlight = pictures.peakInFlight();
        // Pictures still on their way when the export stopped are dropped here, before the
        // workbook closes.
    }

    Result result = Stopped;
    if (m_store.isStopRequested()) {
        // Not saved: the workbook is closed without a file.
    } else if (done < total) {
        // A read that broke off part way must not be saved as if it were the whole export.
        result = fail(records.error());
    } else {
        excel::Range used = sheet->usedRange();
        used.setHorizontalAlignment(excel::xlCenter);
        used.setVerticalAlignment(excel::xlCenter);
        if (book->saveAs(path)) {
            result = Done;
        } else {
            log_OutputEx(LOG_LEVEL_ERROR, "(%s)  %s\r\n", "VerifyRecord::exportToExcel",
                         book->lastError().toUtf8().constData());
            result = fail(tr("Check if the file has been opened!"));
        }
    }
    book->close();
    app.quit();
    excel::oleUninitialize();
    return result;
}
