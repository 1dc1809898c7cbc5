// Print and Save: the shown record as a sheet, printed on the default printer or saved where the
// operator chooses.
#include "RecordDialog.h"

#include "Log.h"
#include "RecordSheetLayout.h"
#include "UserDialogs.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>

namespace {

void logLine(int level, const char *where, const QString &text)
{
    log_OutputEx(level, "(%s)  %s\r\n", where, text.toUtf8().constData());
}

// Prints the picture in `file` on one A4 page, scaled to the printable area: into `pdfFile` when
// one is given, else on the default printer, else into a PDF beside the picture.
bool printPicture(const QString &file, QString pdfFile)
{
    const QImage picture(file);
    if (picture.isNull())
        return false;
    QPrinter printer(QPrinter::HighResolution);
    if (pdfFile.isEmpty()) {
        const QPrinterInfo defaultPrinter = QPrinterInfo::defaultPrinter();
        if (defaultPrinter.isNull())
            pdfFile = QFileInfo(file).path() + QLatin1Char('/') + QFileInfo(file).completeBaseName()
                      + QStringLiteral(".pdf");
        else
            printer.setPrinterName(defaultPrinter.printerName());
    }
    if (!pdfFile.isEmpty()) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdfFile);
    }
    printer.setDocName(QFileInfo(file).fileName());
    printer.setPageSize(QPageSize(QPageSize::A4));

    QPainter painter;
    if (!painter.begin(&printer))
        return false;
    const QRect area = painter.viewport();
    const QSize size = picture.size().scaled(area.size(), Qt::KeepAspectRatio);
    painter.drawImage(QRect(QPoint(area.x() + (area.width() - size.width()) / 2, area.y()), size), picture);
    const bool printed = painter.end();
    if (printed && !pdfFile.isEmpty())
        logLine(LOG_LEVEL_INFO, "RecordDialog::onPrint", QStringLiteral("Printed into ") + pdfFile);
    return printed;
}

} // namespace

void RecordDialog::setPrintPdfFile(const QString &path)
{
    m_printPdfFile = path;
}

void RecordDialog::onPrint()
{
    if (!m_recordShown)
        return;
    ZvImage page = RecordSheetLayout::composePrintSheet(
        {m_cardPixmapPath, m_facePixmapPath, m_screenshotPixmapPath}, detailLines());
    if (!page)
        return;
    const QString folder = QDir::homePath() + QStringLiteral("/Orvida");
    QDir().mkpath(folder);
    const QString file = folder + QStringLiteral("/temporary_image.jpg");
    const bool saved = zvSaveImage(page, file.toUtf8().constData(), 0) == 0;
    zvReleaseImage(page);
    // Only a sheet written now is printed, never one left by an earlier print.
    if (!saved) {
        logLine(LOG_LEVEL_ERROR, "RecordDialog::onPrint", QStringLiteral("Could not write ") + file);
        return;
    }
    if (!printPicture(file, m_printPdfFile))
        logLine(LOG_LEVEL_ERROR, "RecordDialog::onPrint", QStringLiteral("Could not print ") + file);
}

void RecordDialog::onSave()
{
    if (!m_recordShown)
        return;
    ZvImage page = RecordSheetLayout::composeSaveSheet(
        {m_cardPixmapPath, m_facePixmapPath, m_screenshotPixmapPath}, detailLines());
    if (!page)
        return;
    QString path = chooseSaveFileName(this, tr("Save"), QStringLiteral("./"), tr("Save Images (*.jpg)"));
    if (!path.isEmpty()) {
        if (QFileInfo(path).suffix().isEmpty())
            path += QStringLiteral(".jpg");
        if (zvSaveImage(page, path.toUtf8().constData(), 0) != 0)
            logLine(LOG_LEVEL_ERROR, "RecordDialog::onSave", QStringLiteral("Could not write ") + path);
    }
    zvReleaseImage(page);
}
