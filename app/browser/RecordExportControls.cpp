// The export controls: the workbook and image exports by scope, their progress, cancel and end.
#include "RecordDialog.h"

#include "ExportRecord.h"
#include "Settings.h"
#include "UserDialogs.h"
#include "VerifyRecord.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardPaths>

namespace {

// The file dialogs add no extension of their own; the exports choose their format by it.
QString withSuffix(const QString &path, const QString &suffix)
{
    return QFileInfo(path).suffix().isEmpty() ? path + suffix : path;
}

} // namespace

bool RecordDialog::isExporting() const
{
    return m_exportRunning || !m_waitingExports.isEmpty() || (m_pExportRecord && m_pExportRecord->isExporting());
}

bool RecordDialog::workbookPending() const
{
    if (m_exportRunning && m_runningExport == ExportRequest::Workbook)
        return true;
    for (const ExportRequest &request : m_waitingExports) {
        if (request.kind == ExportRequest::Workbook)
            return true;
    }
    return false;
}

void RecordDialog::setProgress(bool visible)
{
    m_pProgressLabel->setVisible(visible);
    m_pProgressBar->setVisible(visible);
    m_pCancelBtn->setVisible(visible);
    if (!visible)
        m_pProgressBar->setValue(0);
}

bool RecordDialog::setExportScope()
{
    if (m_pScopeCombo->currentIndex() == ScopeAllContent) {
        m_pExportRecord->setExportAll(true);
        return true;
    }
    m_pExportRecord->setExportAll(false);
    QVector<int> ids;
    if (!chosenRecordIds(ids)) {
        showMessageBox(QMessageBox::Information, nullptr, tr("Hint"), tr("There is no content to export!"), tr("Ok"));
        return false;
    }
    m_pExportRecord->setRecordIds(ids.constData(), ids.size());
    return true;
}

void RecordDialog::onExportRecord()
{
    if (!m_pExportRecord)
        return;
    QString start = getExportRecordDir();
    if (start.isEmpty())
        start = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    QString path = chooseSaveFileName(this, tr("Export Record"), start, tr("Excel Workbooks (*.xlsx)"));
    if (path.isEmpty())
        return;
    path = withSuffix(path, QStringLiteral(".xlsx"));

    // The path is kept as ExportRecordDir for the next export; one the settings would give back
    // otherwise (too long for them, or trimmed) is refused, as the database folder is.
    if (!isStorableString(path)) {
        showMessageBox(QMessageBox::Information, this, tr("Hint"),
                       tr("The workbook cannot be saved as %1: the settings cannot keep this name (too long, a "
                          "line break, or blanks at its ends). Choose a shorter one.")
                           .arg(path));
        return;
    }

    // The workbook is written at the end of the run; find out now whether it can be. A file made
    // only for this check goes again, so a failed or cancelled export leaves no empty workbook.
    const bool existed = QFileInfo::exists(path);
    QFile probe(path);
    if (!probe.open(QIODevice::WriteOnly | QIODevice::Append)) {
        showMessageBox(QMessageBox::Information, this, tr("error"), tr("Check if the file has been opened!"));
        return;
    }
    probe.close();
    if (!existed)
        probe.remove();

    m_pExportRecord->setExportDir(path);
    m_pExportBtn->setEnabled(false);
    m_pDeleteBtn->setEnabled(false);
    if (!setExportScope()) {
        m_pExportBtn->setEnabled(true);
        m_pDeleteBtn->setEnabled(true);
        return;
    }
    m_pExportRecord->setTimeReversedOrder(m_pReversedOrderCheck->isChecked());
    setProgress(true);
    requestExport(ExportRequest::Workbook);
}

void RecordDialog::onExportImages()
{
    exportImages(ExportRequest::Images);
}

void RecordDialog::onExportImagesSynthesis()
{
    exportImages(ExportRequest::ImageSheets);
}

// Image exports show no progress and leave the buttons as they are: they may belong to a
// workbook export that runs meanwhile.
void RecordDialog::exportImages(ExportRequest::Kind kind)
{
    if (!m_pExportRecord)
        return;
    QString path = chooseSaveFileName(this, tr("Export Images"), QString(), tr("Images (*.PNG)"));
    if (path.isEmpty())
        return;
    path = withSuffix(path, QStringLiteral(".PNG"));
    if (!setExportScope())
        return;
    requestExport(kind, path);
}

void RecordDialog::requestExport(ExportRequest::Kind kind, const QString &imagePath)
{
    m_waitingExports.enqueue(m_pExportRecord->takeRequest(kind, imagePath));
    sendNextExport();
}

void RecordDialog::sendNextExport()
{
    if (m_exportRunning || m_waitingExports.isEmpty())
        return;
    const ExportRequest request = m_waitingExports.dequeue();
    m_exportRunning = true;
    m_runningExport = request.kind;
    ++m_sentRuns;
    emit startExport(request);
}

bool RecordDialog::onExportRecordCancel()
{
    if (!askYesNo(nullptr, tr("Hint"), tr("Do you want to cancel export record?"), tr("Yes"), tr("No")))
        return false;
    stopExports();
    return true;
}

void RecordDialog::stopExports()
{
    m_waitingExports.clear();
    if (m_pExportRecord)
        m_pExportRecord->stop();
}

void RecordDialog::closeWithoutQuestions()
{
    m_isClosingQuietly = true;
    stopExports();
    close();
}

void RecordDialog::onExportRunEnded()
{
    ++m_endedRuns;
}

void RecordDialog::onExportFinished(int status, bool canceled, const QString &reason)
{
    m_exportRunning = false;
    sendNextExport();
    if (!workbookPending()) {
        setProgress(false);
        m_pExportBtn->setEnabled(true);
        m_pDeleteBtn->setEnabled(true);
    }

    if (m_isClosingQuietly)
        return;
    // Either export's failure is shown with its reason (an image export that could not write a
    // file names it), as the run reported it: the store's last error text may since have been
    // replaced by a verification's insert.
    if (status == ExportRecord::StatusWorkbookFailed || status == ExportRecord::StatusImagesFailed) {
        showMessageBox(QMessageBox::Critical, nullptr, tr("Error"), tr("Export Failed!") + reason, tr("Ok"));
    } else if (status == ExportRecord::StatusFinished) {
        showMessageBox(QMessageBox::Information, nullptr, tr("Hint"),
                       canceled ? tr("Export Record has been canceled!") : tr("Export Record Successful!"), tr("Ok"));
    }
}
