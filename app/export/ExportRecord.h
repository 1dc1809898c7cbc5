// The record browser's export worker. The browser makes it in the GUI thread, moves it to its
// export thread and sends it requests, which run there one after another:
//
//     m_pExportRecord = new ExportRecord;                 // GUI thread
//     m_pExportRecord->moveToThread(&m_exportThread);
//     connect(this, SIGNAL(startExport(ExportRequest)), m_pExportRecord, SLOT(onStartExport(ExportRequest)));
//     connect(m_pExportRecord, SIGNAL(exportRecordEnded(int,bool,QString)),
//             this, SLOT(onExportFinished(int,bool,QString)));
//     ...
//     m_pExportRecord->setExportDir(path);                // what the operator chose
//     m_pExportRecord->setExportAll(false);
//     m_pExportRecord->setRecordIds(ids.constData(), ids.size());
//     m_pExportRecord->setTimeReversedOrder(newestFirst);
//     emit startExport(m_pExportRecord->takeRequest(ExportRequest::Workbook));
//
// A request carries its own path, scope, Ids and order, so settings made for the next request
// never reach one that waits or runs. Progress comes from exportRecordProgress (both exports) and
// from the store's ExportRecordPercentage (the workbook), both emitted in the export thread.
#pragma once

#include "ExportRequest.h"

#include <QMutex>
#include <QObject>
#include <QString>
#include <QVector>

#include <atomic>

class VerifyRecord;

class ExportRecord : public QObject
{
    Q_OBJECT

public:
    // What exportRecordFinished carries.
    enum Status {
        StatusFinished = 0,         // done, or stopped by the operator (see isCanceled)
        StatusWorkbookFailed = 1,   // no workbook saved; VerifyRecord::lastError says why
        StatusImagesFailed = 2,     // the image export could not read its records
    };

    // Works on the process-wide store. When it is not open, says so in a box ("Could not connect
    // to database!") and is usable all the same. The workbook path starts as ExportRecordDir.
    explicit ExportRecord(QObject *parent = nullptr);
    // The same on a store of the caller's, which must outlive the worker.
    explicit ExportRecord(VerifyRecord *store, QObject *parent = nullptr);
    ~ExportRecord() override;

    // ---- Settings of the next request (GUI thread) --------------------------------------------
    // The workbook file; also stored whole, file name included, as ExportRecordDir.
    void setExportDir(const QString &path);
    QString exportDir() const;
    // Newest first (the default).
    void setTimeReversedOrder(bool newestFirst);
    // Every record (the default), or only the Ids of setRecordIds.
    void setExportAll(bool all);
    // Copies `count` Ids; they go with the next request taken.
    void setRecordIds(const int *ids, int count);
    int recordIdCount() const;

    // A request made of the settings as they stand: the workbook path (Workbook) or
    // `imagePath` (the image kinds). It takes the chosen Ids with it, so the worker holds none
    // afterwards; a scope of chosen records without Ids makes a request that fails.
    ExportRequest takeRequest(ExportRequest::Kind kind, const QString &imagePath = QString());

    // ---- While a run is in progress (any thread) ----------------------------------------------
    bool isExporting() const { return m_exporting.load(); }
    // Set by stop() until the next run starts.
    bool isCanceled() const { return m_canceled.load(); }
    // Ends the run in progress after the record in hand; a workbook is then not saved.
    void stop();

public slots:
    // Runs one request in the worker's thread and reports its end.
    void onStartExport(const ExportRequest &request);
    // The same with a request taken from the settings when the slot runs; a request taken when
    // the operator asked (takeRequest) is the one that cannot be changed by later settings.
    void onStartExportRecord();
    void onStartExportImage(const QString &path);
    void onStartExportImageSynthesis(const QString &path);

signals:
    // After each exported record: how many are done of how many.
    void exportRecordProgress(int done, int total);
    // At the end of every run, in this order: the status with whether this very run was ended
    // by stop() (read it here rather than from isCanceled, which the next queued run clears) and
    // why it failed (read it here rather than from the store's last error text, which any
    // thread's next operation replaces; empty when it did not fail, or failed for want of
    // chosen records), then the status alone.
    void exportRecordEnded(int status, bool canceled, const QString &reason);
    void exportRecordFinished(int status);

private:
    VerifyRecord &m_store;

    mutable QMutex m_mutex;           // guards the settings of the next request
    QString m_exportDir;
    bool m_timeReversedOrder = true;
    bool m_exportAll = true;
    QVector<int> m_recordIds;

    std::atomic<bool> m_exporting{false};
    std::atomic<bool> m_canceled{false};
};
