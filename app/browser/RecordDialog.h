// The record browser: the verification records in a table, filtered by result, date and a search
// text; a detail panel with the clicked record and its images; deletion and exports of the
// records by scope; and the clicked record printed or saved as a page-sized sheet.
//
// The main window makes one browser with itself as parent and shows it again on later uses. The
// browser owns an export thread with its ExportRecord worker; exports it asks for run there one
// after another, and the window asks before it closes over one that runs.
#pragma once

#include "ExportRequest.h"

#include <QDate>
#include <QModelIndex>
#include <QQueue>
#include <QStringList>
#include <QThread>
#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>

class CustomFrame;
class ExportRecord;
class ImageView;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTableView;
class QTemporaryDir;
class VerfiyRecordModel;
class VerifyRecord;

class RecordDialog : public QWidget
{
    Q_OBJECT

public:
    // The day the date presets count from; the system's date unless a test gives another.
    using Today = std::function<QDate()>;

    // Over the process-wide record store.
    explicit RecordDialog(QWidget *parent = nullptr);
    // Over a store of the caller's, which must outlive the browser.
    RecordDialog(VerifyRecord *store, Today today, QWidget *parent = nullptr);
    ~RecordDialog() override;

    // Runs the search of the filters as they stand; nothing while the store is not open.
    void searchRecord();
    // Shows or hides the export progress label, bar and Cancel button; hiding resets the bar.
    void setProgress(bool visible);
    // An export runs or waits to run.
    bool isExporting() const;
    // For the station's end, when no one may be there to answer: stops an export that runs or
    // waits and closes, without a question or a box, now or later.
    void closeWithoutQuestions();

    // Prints go into this PDF file instead of a printer (empty: the default printer, or a PDF
    // beside the printed picture where no printer is set up).
    void setPrintPdfFile(const QString &path);
    // The private folder of the detail panel's image files (cardPixmap.bmp, facePixmap.bmp,
    // screenshotPixmap.bmp); empty when it could not be made.
    QString temporaryImageFolder() const;

signals:
    // Queued to the worker in the export thread; the request carries everything the run needs.
    void startExport(const ExportRequest &request);

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private slots:
    void onReversedOrderChanged();
    void onVerifyModeChanged(int index);
    void onVerifyResultChanged(int index);
    void onVerifyDateChanged(int index);
    void onVerifyDateStartChanged(const QDate &date);
    void onVerifyDateEndChanged(const QDate &date);
    void onSearchRecord();
    void onDeleteRecord();
    void onExportRecord();
    bool onExportRecordCancel();
    void onExportFinished(int status, bool canceled, const QString &reason);
    void onPrint();
    void onShowRecordInfo(const QModelIndex &index);
    void ClearRecordInfo();
    void onExportImages();
    void onExportImagesSynthesis();
    void onSave();
    // Called in the export thread at the end of each run (direct connection): counts it only.
    void onExportRunEnded();

private:
    // Ends the export in hand and drops the ones still waiting.
    void stopExports();

    // What the scope combo offers, in its order.
    enum Scope { ScopeSelectedRows = 0, ScopeScreenContent = 1, ScopeAllContent = 2 };
    // Indexes of the date combo.
    enum DatePreset { DateUnlimited = 0, DateOneWeek = 1, DateThreeMonths = 2, DateCustom = 3 };

    void initUi();
    QWidget *makeImagePanel();
    // Model, worker and connections, once the store is open.
    bool attachStore();
    void setActionsEnabled(bool enabled);
    void hideImageColumns();
    // Moves the latest day the date edits accept to today, and sets the dates of `preset`.
    void followToday();
    void applyDatePreset(int preset);

    // Ids of the records of the scope's rows ("Current screen content" selects every row of the
    // search first), in the selection's order; false when the scope holds no row.
    bool chosenRecordIds(QVector<int> &ids);
    // Fills the worker's scope for the next request; false (after telling the operator) when
    // there is nothing to export.
    bool setExportScope();
    void requestExport(ExportRequest::Kind kind, const QString &imagePath = QString());
    void sendNextExport();
    void exportImages(ExportRequest::Kind kind);
    // A workbook export runs or waits.
    bool workbookPending() const;

    QStringList detailLines() const;
    void writeDetailImage(const QByteArray &bytes, const QString &path, ImageView *view);

    VerifyRecord *m_pStore;
    Today m_today;

    // The detail panel's images, for the print and save sheets.
    std::unique_ptr<QTemporaryDir> m_pTemporaryFolder;
    QString m_cardPixmapPath;
    QString m_facePixmapPath;
    QString m_screenshotPixmapPath;
    bool m_recordShown = false;

    VerfiyRecordModel *m_pModel = nullptr;
    QThread m_exportThread;
    ExportRecord *m_pExportRecord = nullptr;
    // Requests wait here and go to the worker one at a time, so a cancel can drop those not
    // started yet.
    QQueue<ExportRequest> m_waitingExports;
    bool m_exportRunning = false;
    bool m_isClosingQuietly = false; // closeWithoutQuestions: no question, no box
    ExportRequest::Kind m_runningExport = ExportRequest::Workbook;
    // Runs sent to the worker, and runs it ended: a close that stops the thread can tell
    // whether the request sent last ever started.
    int m_sentRuns = 0;
    std::atomic<int> m_endedRuns{0};
    QString m_printPdfFile;

    QCheckBox *m_pReversedOrderCheck = nullptr;
    QLabel *m_pVerifyModeLabel = nullptr;
    QComboBox *m_pVerifyModeCombo = nullptr;
    QComboBox *m_pVerifyResultCombo = nullptr;
    QComboBox *m_pVerifyDateCombo = nullptr;
    QDateEdit *m_pStartDateEdit = nullptr;
    QDateEdit *m_pEndDateEdit = nullptr;
    QLineEdit *m_pSearchEdit = nullptr;
    QPushButton *m_pSearchBtn = nullptr;
    QTableView *m_pTableView = nullptr;
    QComboBox *m_pScopeCombo = nullptr;
    QPushButton *m_pDeleteBtn = nullptr;
    QPushButton *m_pExportBtn = nullptr;
    QLabel *m_pProgressLabel = nullptr;
    QProgressBar *m_pProgressBar = nullptr;
    QPushButton *m_pCancelBtn = nullptr;
    QPushButton *m_pExportImagesBtn = nullptr;
    QPushButton *m_pExportImagesSynthesisBtn = nullptr;
    ImageView *m_pCardImageView = nullptr;
    ImageView *m_pFaceImageView = nullptr;
    ImageView *m_pScreenshotImageView = nullptr;
    CustomFrame *m_pCardImageFrame = nullptr;
    CustomFrame *m_pFaceImageFrame = nullptr;
    CustomFrame *m_pScreenshotImageFrame = nullptr;
    QList<QLabel *> m_detailLabels;   // the ten detail lines
    QStringList m_detailCaptions;
    QPushButton *m_pPrintBtn = nullptr;
    QPushButton *m_pSaveBtn = nullptr;
};
