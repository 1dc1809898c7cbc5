/*
 * Runs a record export on request. Setters store the folder, the order, the all-or-selected flag
 * and the chosen ids under a mutex. takeRequest snapshots them into one ExportRequest, and
 * onStartExport hands it to a RecordExporter over the shared store, relaying progress and emitting
 * the end status. stop asks the store to stop and marks the run cancelled; the exporting and
 * cancelled flags are atomics.
 */
#include "ExportRecord.h"

#include "RecordExporter.h"
#include "Settings.h"
#include "UserDialogs.h"
#include "VerifyRecord.h"

#include <QMutexLocker>

#include <utility>

namespace {

// Registered once so that requests can travel through queued connections by their type name.
const int kRequestType = qRegisterMetaType<ExportRequest>("ExportRequest");

} // namespace

ExportRecord::ExportRecord(QObject *parent)
    : ExportRecord(VerifyRecord::instance(), parent)
{
}

ExportRecord::ExportRecord(VerifyRecord *store, QObject *parent)
    : QObject(parent)
    , m_store(*store)
{
    Q_UNUSED(kRequestType);
    // A closed store only brings up a message box; the object is still built and still reads its
    // export folder.
    if (!m_store.isOpen())
        showMessageBox(QMessageBox::Information, nullptr, tr("Error"), tr("Could not connect to database!"));
    m_exportDir = getExportRecordDir();
}

ExportRecord::~ExportRecord() = default;

void ExportRecord::setExportDir(const QString &path)
{
    {
        QMutexLocker lock(&m_mutex);
        m_exportDir = path;
    }
    // The settings are written after the lock is released, so the mutex guards only the field.
    setExportRecordDir(path);
}

QString ExportRecord::exportDir() const
{
    QMutexLocker lock(&m_mutex);
    return m_exportDir;
}

void ExportRecord::setTimeReversedOrder(bool newestFirst)
{
    QMutexLocker lock(&m_mutex);
    m_timeReversedOrder = newestFirst;
}

void ExportRecord::setExportAll(bool all)
{
    QMutexLocker lock(&m_mutex);
    m_exportAll = all;
}

void ExportRecord::setRecordIds(const int *ids, int count)
{
    QVector<int> copy;
    // Null ids or a count of zero or less leave an empty list; a later non-all export then makes
    // no exporter call and reports failure.
    if (ids && count > 0)
        copy = QVector<int>(ids, ids + count);
    QMutexLocker lock(&m_mutex);
    m_recordIds = std::move(copy);
}

int ExportRecord::recordIdCount() const
{
    QMutexLocker lock(&m_mutex);
    return m_recordIds.size();
}

ExportRequest ExportRecord::takeRequest(ExportRequest::Kind kind, const QString &imagePath)
{
    QMutexLocker lock(&m_mutex);
    ExportRequest request;
    request.kind = kind;
    // Workbooks go to the stored export folder; image exports go to the path the caller passed.
    request.path = kind == ExportRequest::Workbook ? m_exportDir : imagePath;
    request.exportAll = m_exportAll;
    request.timeReversedOrder = m_timeReversedOrder;
    // std::exchange moves the ids out and leaves the list empty, so each selection serves one
    // export only; a second start without new ids reports failure.
    if (!m_exportAll)
        request.ids = std::exchange(m_recordIds, QVector<int>());
    return request;
}

void ExportRecord::stop()
{
    m_store.StopExportRecord();
    m_canceled.store(true);
}

void ExportRecord::onStartExportRecord()
{
    onStartExport(takeRequest(ExportRequest::Workbook));
}

void ExportRecord::onStartExportImage(const QString &path)
{
    onStartExport(takeRequest(ExportRequest::Images, path));
}

void ExportRecord::onStartExportImageSynthesis(const QString &path)
{
    onStartExport(takeRequest(ExportRequest::ImageSheets, path));
}

void ExportRecord::onStartExport(const ExportRequest &request)
{
    m_exporting.store(true);
    m_canceled.store(false);

    RecordExporter exporter(m_store, [this](int done, int total) { emit exportRecordProgress(done, total); });
    const bool workbook = request.kind == ExportRequest::Workbook;
    const bool composed = request.kind == ExportRequest::ImageSheets;
    RecordExporter::Result result = RecordExporter::Failed;
    if (request.exportAll) {
        result = workbook ? exporter.exportAllToExcel(request.path, request.timeReversedOrder)
                          : exporter.exportAllImages(request.path, request.timeReversedOrder, composed);
    } else if (!request.ids.isEmpty()) {
        result = workbook ? exporter.exportSelectedToExcel(request.path, request.ids, request.timeReversedOrder)
                          : exporter.exportSelectedImages(request.path, request.ids, request.timeReversedOrder,
                                                          composed);
    }

    // A run that failed reports the failure even when a stop came meanwhile; a stopped run
    // reports 0 and says it was stopped.
    int status = StatusFinished;
    if (result == RecordExporter::Failed)
        status = workbook ? StatusWorkbookFailed : StatusImagesFailed;
    const bool canceled = result == RecordExporter::Stopped;

    m_exporting.store(false);
    // Both signals carry the same status; exportRecordEnded also gives the cancel flag and, only
    // for failures, the exporter's message.
    emit exportRecordEnded(status, canceled, status == StatusFinished ? QString() : exporter.error());
    emit exportRecordFinished(status);
}
