// The browser window: construction and layout, the filters and the search, showing and closing.
#include "RecordDialog.h"

#include "CustomFrame.h"
#include "ExportRecord.h"
#include "ImageView.h"
#include "Log.h"
#include "RecordSearch.h"
#include "UserDialogs.h"
#include "VerfiyRecordModel.h"
#include "VerifyRecord.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QSqlRecord>
#include <QStandardPaths>
#include <QTableView>
#include <QTemporaryDir>

namespace {

// Lowest dates the two edits accept, applied in initUi; the end edit reaches a year further back
// than the start edit.
const QDate kEarliestStartDate(2015, 1, 1);
const QDate kEarliestEndDate(2014, 1, 1);
// What the "Unlimited" preset asks of the start edit; its range makes it kEarliestStartDate.
const QDate kUnlimitedStartDate(2014, 1, 1);

// Columns the table keeps hidden: the three images, the chip serial number and the threshold.
const int kHiddenColumns[] = {VerifyRecord::ColumnCardImage, VerifyRecord::ColumnFaceImage,
                              VerifyRecord::ColumnScreenshotImage, VerifyRecord::ColumnChipSerialNumber,
                              VerifyRecord::ColumnVerifyThreshold};

// Adds a new label to the row and returns it, so callers can keep the ones they hide or show
// later, such as the mode and progress labels.
QLabel *addLabel(QHBoxLayout *row, const QString &text)
{
    auto *label = new QLabel(text);
    row->addWidget(label);
    return label;
}

// The object name lets callers and style sheets find the button by name, since the widget itself
// carries no other identity.
QPushButton *makeButton(const QString &text, const char *name)
{
    auto *button = new QPushButton(text);
    button->setObjectName(QLatin1String(name));
    return button;
}

} // namespace

// An empty Today is passed on; the other constructor replaces it with the system date.
RecordDialog::RecordDialog(QWidget *parent)
    : RecordDialog(VerifyRecord::instance(), Today(), parent)
{
}

// An empty `today` function falls back to QDate::currentDate, so m_today can always be called.
RecordDialog::RecordDialog(VerifyRecord *store, Today today, QWidget *parent)
    : QWidget(parent)
    , m_pStore(store)
    , m_today(today ? std::move(today) : Today([] { return QDate::currentDate(); }))
{
    // Every widget must exist before attachStore, the connections and searchRecord use them;
    // initUi leaves the actions disabled until a store is attached.
    initUi();
    setWindowFlags(Qt::Dialog | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint
                   | Qt::WindowCloseButtonHint);
    setWindowTitle(tr("Record Manage"));
    setMinimumSize(1080, 600);

    // The detail panel's pictures hold card data: they go into a folder only this user can
    // read (mkdtemp makes it 0700), removed with the browser.
    m_pTemporaryFolder = std::make_unique<QTemporaryDir>(
        QStandardPaths::writableLocation(QStandardPaths::TempLocation) + QStringLiteral("/orvida-records-XXXXXX"));
    // When the folder cannot be made, the three paths stay empty: writeDetailImage then neither
    // saves nor removes a file, and the pictures reach only the views.
    if (m_pTemporaryFolder->isValid()) {
        m_cardPixmapPath = m_pTemporaryFolder->filePath(QStringLiteral("cardPixmap.bmp"));
        m_facePixmapPath = m_pTemporaryFolder->filePath(QStringLiteral("facePixmap.bmp"));
        m_screenshotPixmapPath = m_pTemporaryFolder->filePath(QStringLiteral("screenshotPixmap.bmp"));
    } else {
        log_OutputEx(LOG_LEVEL_ERROR, "(%s)  %s\r\n", "RecordDialog::RecordDialog",
                     qUtf8Printable(QStringLiteral("No folder for the record images: ")
                                    + m_pTemporaryFolder->errorString()));
    }

    // With the store closed, no model, worker or connections are made and the actions stay
    // disabled; showEvent tries attachStore again on each show.
    if (!m_pStore->isOpen()) {
        showMessageBox(QMessageBox::Information, nullptr, tr("Error"), tr("Could not connect to database!"));
        return;
    }
    attachStore();
    searchRecord();
    m_pTableView->resizeColumnsToContents();
    m_pTableView->resizeRowsToContents();
}

// The browser goes with the main window, without a close of its own and so without the cancel
// question: a run in progress is stopped after the record in hand (a workbook is then not
// saved), so that the program's end never waits for a whole export; requests not sent yet are
// dropped.
RecordDialog::~RecordDialog()
{
    // A thread that was never started or was already quit by closeEvent needs nothing here;
    // otherwise the run in hand is asked to stop before the event loop is told to quit.
    if (m_exportThread.isRunning()) {
        if (m_pExportRecord && m_exportRunning)
            m_pExportRecord->stop();
        m_exportThread.quit();
        // wait() returns only after the worker's current slot has returned and the loop has ended,
        // so the worker is deleted below with nothing of it still running.
        m_exportThread.wait();
    }
    delete m_pExportRecord;
}

void RecordDialog::initUi()
{
    // ---- Filter row ----
    auto *filterRow = new QHBoxLayout;
    m_pReversedOrderCheck = new QCheckBox(tr("Time Reversed Order"));
    m_pReversedOrderCheck->setObjectName(QStringLiteral("reversedOrderCheck"));
    // Checked by default, so searches start with newestFirst set.
    m_pReversedOrderCheck->setChecked(true);
    filterRow->addWidget(m_pReversedOrderCheck);
    filterRow->addSpacing(10);

    // Verification by mode is not offered: the combo stays hidden at "Unlimited".
    m_pVerifyModeLabel = addLabel(filterRow, tr("Verify Mode"));
    m_pVerifyModeCombo = new QComboBox;
    m_pVerifyModeCombo->setObjectName(QStringLiteral("verifyModeCombo"));
    m_pVerifyModeCombo->addItems({tr("Unlimited"), tr("ModuleVerify"), tr("ImageVerify")});
    filterRow->addWidget(m_pVerifyModeCombo);
    m_pVerifyModeLabel->hide();
    m_pVerifyModeCombo->hide();
    filterRow->addSpacing(10);

    addLabel(filterRow, tr("Verify Result"));
    m_pVerifyResultCombo = new QComboBox;
    m_pVerifyResultCombo->setObjectName(QStringLiteral("verifyResultCombo"));
    m_pVerifyResultCombo->addItems({tr("Unlimited"), tr("Success"), tr("Failure")});
    filterRow->addWidget(m_pVerifyResultCombo);
    filterRow->addSpacing(10);

    addLabel(filterRow, tr("Verify Date"));
    m_pVerifyDateCombo = new QComboBox;
    m_pVerifyDateCombo->setObjectName(QStringLiteral("verifyDateCombo"));
    m_pVerifyDateCombo->addItems({tr("Unlimited"), tr("One week"), tr("Three months"), tr("Custom")});
    filterRow->addWidget(m_pVerifyDateCombo);
    filterRow->addSpacing(3);

    // Taken once for the ranges; followToday moves the upper bound later as the day changes.
    const QDate today = m_today();
    addLabel(filterRow, tr("Start Date"));
    m_pStartDateEdit = new QDateEdit;
    m_pStartDateEdit->setObjectName(QStringLiteral("startDateEdit"));
    m_pStartDateEdit->setCalendarPopup(true);
    m_pStartDateEdit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    m_pStartDateEdit->setDateRange(kEarliestStartDate, today);
    filterRow->addWidget(m_pStartDateEdit);
    filterRow->addSpacing(3);

    addLabel(filterRow, tr("End Date"));
    m_pEndDateEdit = new QDateEdit;
    m_pEndDateEdit->setObjectName(QStringLiteral("endDateEdit"));
    m_pEndDateEdit->setCalendarPopup(true);
    m_pEndDateEdit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    m_pEndDateEdit->setDateRange(kEarliestEndDate, today);
    filterRow->addWidget(m_pEndDateEdit);
    filterRow->addSpacing(10);
    // Runs before attachStore connects dateChanged, so setting these dates starts no search. The
    // edits end disabled, with the start clamped up to kEarliestStartDate and the end at today.
    applyDatePreset(DateUnlimited);

    m_pSearchEdit = new QLineEdit;
    m_pSearchEdit->setObjectName(QStringLiteral("searchEdit"));
    filterRow->addWidget(m_pSearchEdit);
    m_pSearchBtn = makeButton(tr("Search"), "searchButton");
    filterRow->addWidget(m_pSearchBtn);

    // ---- Table ----
    m_pTableView = new QTableView;
    m_pTableView->setObjectName(QStringLiteral("recordTable"));
    m_pTableView->setMinimumSize(560, 400);
    // Read-only, whole-row selection: chosenRecordIds relies on selectedRows, which counts a row
    // only when all of its columns are selected.
    m_pTableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_pTableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_pTableView->verticalHeader()->hide();

    // ---- Action row ----
    auto *actionRow = new QHBoxLayout;
    addLabel(actionRow, tr("Specify Content"));
    m_pScopeCombo = new QComboBox;
    m_pScopeCombo->setObjectName(QStringLiteral("scopeCombo"));
    // The item order must match the Scope enum, whose values are compared with currentIndex.
    m_pScopeCombo->addItems({tr("Current Select Rows"), tr("Current screen content"), tr("All content")});
    actionRow->addWidget(m_pScopeCombo);
    actionRow->addSpacing(10);
    m_pDeleteBtn = makeButton(tr("Delete"), "deleteButton");
    actionRow->addWidget(m_pDeleteBtn);
    actionRow->addSpacing(10);
    m_pExportBtn = makeButton(tr("Export"), "exportButton");
    actionRow->addWidget(m_pExportBtn);
    actionRow->addSpacing(10);
    m_pProgressLabel = addLabel(actionRow, tr("Export Progress"));
    m_pProgressBar = new QProgressBar;
    m_pProgressBar->setObjectName(QStringLiteral("exportProgress"));
    // Percent values, fed by the store's ExportRecordPercentage signal once attachStore connects
    // it.
    m_pProgressBar->setRange(0, 100);
    m_pProgressBar->setMinimumWidth(160);
    actionRow->addWidget(m_pProgressBar);
    m_pCancelBtn = makeButton(tr("Cancel"), "cancelButton");
    actionRow->addWidget(m_pCancelBtn);
    m_pExportImagesBtn = makeButton(tr("Export Images"), "exportImagesButton");
    actionRow->addWidget(m_pExportImagesBtn);
    m_pExportImagesSynthesisBtn = makeButton(tr("Export ImagesSynthesis"), "exportImagesSynthesisButton");
    actionRow->addWidget(m_pExportImagesSynthesisBtn);
    actionRow->addStretch();
    // Label, bar and Cancel stay hidden until onExportRecord starts a workbook export.
    setProgress(false);

    // ---- Detail panel ----
    QWidget *imagePanel = makeImagePanel();
    auto *detailGrid = new QGridLayout;
    m_detailCaptions = QStringList{tr("Name:"),          tr("Gender:"),      tr("Birth Date:"),
                        tr("ID Card Number:"), tr("Address:"),     tr("SignOffice:"),
                        tr("Expiry Date:"),    tr("Verify Date Time:"), tr("Similarity:"),
                        tr("Verify Results:")};
    for (int i = 0; i < m_detailCaptions.size(); ++i) {
        auto *label = new QLabel(m_detailCaptions.at(i));
        // Object names run from detailLine1 to detailLine10.
        label->setObjectName(QStringLiteral("detailLine%1").arg(i + 1));
        m_detailLabels << label;
        detailGrid->addWidget(label, i, 0);
    }
    m_pPrintBtn = makeButton(tr("Print"), "printButton");
    m_pSaveBtn = makeButton(tr("Save"), "saveButton");

    // Row 0 holds the filters across all six columns; the table fills rows 1 and 2 of columns 0 to
    // 3, beside the images and the detail lines; the actions and the Print and Save buttons share
    // row 3.
    auto *grid = new QGridLayout(this);
    grid->addLayout(filterRow, 0, 0, 1, 6);
    grid->addWidget(m_pTableView, 1, 0, 2, 4);
    grid->addWidget(imagePanel, 1, 4, 1, 2);
    grid->addLayout(detailGrid, 2, 4, 1, 2);
    grid->addLayout(actionRow, 3, 0, 1, 4);
    grid->addWidget(m_pPrintBtn, 3, 4);
    grid->addWidget(m_pSaveBtn, 3, 5);
    grid->setColumnStretch(1, 10);

    // Re-enabled by attachStore once a store is open.
    setActionsEnabled(false);
}

QWidget *RecordDialog::makeImagePanel()
{
    // Builds one view and its frame, stores both through the reference parameters into the
    // members, and returns the frame for the layout.
    auto framed = [](ImageView *&view, CustomFrame *&frame, const QString &title, const char *name) {
        view = new ImageView;
        view->setObjectName(QLatin1String(name));
        frame = new CustomFrame(view, title, false, true, nullptr);
        frame->setBackgroundColor(Qt::white);
        frame->setMaximumSize(140, 200);
        return frame;
    };
    auto *panel = new QWidget;
    auto *row = new QHBoxLayout(panel);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(framed(m_pCardImageView, m_pCardImageFrame, tr("Card Image"), "cardImageView"));
    row->addWidget(framed(m_pFaceImageView, m_pFaceImageFrame, tr("Face Image"), "faceImageView"));
    row->addWidget(framed(m_pScreenshotImageView, m_pScreenshotImageFrame, tr("Screenshot Image"),
                          "screenshotImageView"));
    return panel;
}

// Runs its body at most once: a model already made returns true at once, so the worker is made,
// the thread started and each connection made only once.
bool RecordDialog::attachStore()
{
    if (m_pModel)
        return true;
    if (!m_pStore->isOpen())
        return false;

    m_pModel = new VerfiyRecordModel(this, m_pStore->database());
    // The table is set here; the rows shown come from the query each searchRecord installs.
    m_pModel->setTable(VerifyRecord::kTableName);
    const QPair<int, QString> headers[] = {
        {VerifyRecord::ColumnId, tr("ID")},
        {VerifyRecord::ColumnVerifyTime, tr("Verify Time")},
        {VerifyRecord::ColumnCardImage, tr("Card Image")},
        {VerifyRecord::ColumnFaceImage, tr("Face Image")},
        {VerifyRecord::ColumnScreenshotImage, tr("SCreenshot2 Image")},
        {VerifyRecord::ColumnName, tr("Name")},
        {VerifyRecord::ColumnGender, tr("Gender")},
        {VerifyRecord::ColumnNation, tr("Nation")},
        {VerifyRecord::ColumnBirthDate, tr("Birth Date")},
        {VerifyRecord::ColumnAddress, tr("Address")},
        {VerifyRecord::ColumnNumber, tr("Idcard Number")},
        {VerifyRecord::ColumnSignOffice, tr("SignOffice")},
        {VerifyRecord::ColumnValidDate, tr("Valid Date")},
        {VerifyRecord::ColumnChipSerialNumber, tr("ChipSerialNumber")},
        {VerifyRecord::ColumnVerifyThreshold, tr("Verify Threshold")},
        {VerifyRecord::ColumnVerifyScore, tr("Verify Scores")},
        {VerifyRecord::ColumnVerifyResult, tr("Verify Result")},
    };
    for (const auto &header : headers)
        m_pModel->setHeaderData(header.first, Qt::Horizontal, header.second, Qt::EditRole);
    m_pTableView->setModel(m_pModel);
    // The image, chip serial and threshold columns are hidden as soon as the view has the model.
    hideImageColumns();

    m_pExportRecord = new ExportRecord(m_pStore);
    // The worker is moved before the thread starts, so its slots run in the export thread from the
    // first request.
    m_pExportRecord->moveToThread(&m_exportThread);
    m_exportThread.start(QThread::InheritPriority);

    // Queued, so onStartExport runs in the export thread and the window stays responsive during a
    // run.
    connect(this, SIGNAL(startExport(ExportRequest)), m_pExportRecord, SLOT(onStartExport(ExportRequest)),
            Qt::QueuedConnection);
    // Direct: onExportRunEnded runs in the export thread as the worker emits, before the queued
    // onExportFinished below reaches the window thread, and even if the window never handles that
    // queued call.
    connect(m_pExportRecord, SIGNAL(exportRecordEnded(int,bool,QString)), this, SLOT(onExportRunEnded()),
            Qt::DirectConnection);
    connect(m_pExportRecord, SIGNAL(exportRecordEnded(int,bool,QString)), this,
            SLOT(onExportFinished(int,bool,QString)));
    connect(m_pStore, SIGNAL(ExportRecordPercentage(int)), m_pProgressBar, SLOT(setValue(int)));
    // clicked fires only on the operator's click, not on setChecked, so changing the box in code
    // does not search.
    connect(m_pReversedOrderCheck, SIGNAL(clicked()), this, SLOT(onReversedOrderChanged()));
    connect(m_pVerifyModeCombo, SIGNAL(currentIndexChanged(int)), this, SLOT(onVerifyModeChanged(int)));
    connect(m_pVerifyResultCombo, SIGNAL(currentIndexChanged(int)), this, SLOT(onVerifyResultChanged(int)));
    connect(m_pVerifyDateCombo, SIGNAL(currentIndexChanged(int)), this, SLOT(onVerifyDateChanged(int)));
    // Date changes made by the presets also arrive here and search; a preset that leaves both
    // dates unchanged starts no search.
    connect(m_pStartDateEdit, SIGNAL(dateChanged(QDate)), this, SLOT(onVerifyDateStartChanged(QDate)));
    connect(m_pEndDateEdit, SIGNAL(dateChanged(QDate)), this, SLOT(onVerifyDateEndChanged(QDate)));
    connect(m_pSearchBtn, SIGNAL(clicked()), this, SLOT(onSearchRecord()));
    connect(m_pDeleteBtn, SIGNAL(clicked()), this, SLOT(onDeleteRecord()));
    connect(m_pExportBtn, SIGNAL(clicked()), this, SLOT(onExportRecord()));
    connect(m_pCancelBtn, SIGNAL(clicked()), this, SLOT(onExportRecordCancel()));
    connect(m_pPrintBtn, SIGNAL(clicked()), this, SLOT(onPrint()));
    connect(m_pTableView, SIGNAL(clicked(QModelIndex)), this, SLOT(onShowRecordInfo(QModelIndex)));
    connect(m_pExportImagesBtn, SIGNAL(clicked()), this, SLOT(onExportImages()));
    connect(m_pExportImagesSynthesisBtn, SIGNAL(clicked()), this, SLOT(onExportImagesSynthesis()));
    connect(m_pSaveBtn, SIGNAL(clicked()), this, SLOT(onSave()));

    setActionsEnabled(true);
    return true;
}

// Without a store there is nothing to search, delete, export, print or save.
void RecordDialog::setActionsEnabled(bool enabled)
{
    // The hidden mode combo, the date edits (whose state applyDatePreset sets) and Cancel (shown
    // by setProgress) are left out.
    for (QWidget *widget : std::initializer_list<QWidget *>{
             m_pReversedOrderCheck, m_pVerifyResultCombo, m_pVerifyDateCombo, m_pSearchEdit, m_pSearchBtn,
             m_pScopeCombo, m_pDeleteBtn, m_pExportBtn, m_pExportImagesBtn, m_pExportImagesSynthesisBtn,
             m_pPrintBtn, m_pSaveBtn})
        widget->setEnabled(enabled);
}

void RecordDialog::hideImageColumns()
{
    for (int column : kHiddenColumns)
        m_pTableView->hideColumn(column);
}

QString RecordDialog::temporaryImageFolder() const
{
    // Empty when the folder was never made valid, matching the empty image paths.
    return m_pTemporaryFolder && m_pTemporaryFolder->isValid() ? m_pTemporaryFolder->path() : QString();
}

// ---- Filters and the search ----------------------------------------------------------------

void RecordDialog::onReversedOrderChanged()
{
    searchRecord();
}

void RecordDialog::onVerifyModeChanged(int)
{
    searchRecord();
}

void RecordDialog::onVerifyResultChanged(int)
{
    searchRecord();
}

void RecordDialog::onVerifyDateStartChanged(const QDate &)
{
    searchRecord();
}

void RecordDialog::onVerifyDateEndChanged(const QDate &)
{
    searchRecord();
}

void RecordDialog::onSearchRecord()
{
    searchRecord();
}

// A preset searches only through the dates it changes.
void RecordDialog::onVerifyDateChanged(int index)
{
    // followToday comes first so that today is within range: opened on one day and used the next,
    // One week would otherwise have its end clamped to the day before.
    followToday();
    applyDatePreset(index);
}

// The day moves on while the browser stays open: the edits must accept today, so that records
// of today are never out of reach after midnight.
void RecordDialog::followToday()
{
    const QDate today = m_today();
    m_pStartDateEdit->setMaximumDate(today);
    m_pEndDateEdit->setMaximumDate(today);
}

void RecordDialog::applyDatePreset(int preset)
{
    // Only Custom re-enables the edits, and it keeps the dates they already hold; with no date
    // changed, Custom searches only once a date is edited or Search is pressed.
    m_pStartDateEdit->setEnabled(false);
    m_pEndDateEdit->setEnabled(false);
    const QDate today = m_today();
    switch (preset) {
    case DateUnlimited:
        m_pStartDateEdit->setDate(kUnlimitedStartDate);
        m_pEndDateEdit->setDate(today);
        break;
    case DateOneWeek:
        m_pStartDateEdit->setDate(today.addDays(-7));
        m_pEndDateEdit->setDate(today);
        break;
    case DateThreeMonths:
        // QDate::addMonths moves a day missing from the target month to that month's last day,
        // e.g. a 31st taken back into a 30-day month becomes the 30th.
        m_pStartDateEdit->setDate(today.addMonths(-3));
        m_pEndDateEdit->setDate(today);
        break;
    default:
        m_pStartDateEdit->setEnabled(true);
        m_pEndDateEdit->setEnabled(true);
        break;
    }
}

void RecordDialog::searchRecord()
{
    // Nothing happens without a model, so every filter slot does nothing while the store is
    // closed.
    if (!m_pModel)
        return;

    RecordFilter filter;
    // Index 0 is Unlimited: the mode is left out of the filter.
    if (m_pVerifyModeCombo->currentIndex() > 0)
        filter.verifyMode = m_pVerifyModeCombo->currentText();
    // Results are stored in the verification's own words, which the combo shows.
    if (m_pVerifyResultCombo->currentIndex() == 1)
        filter.verifyResult = QCoreApplication::translate("Orvida", "Success");
    else if (m_pVerifyResultCombo->currentIndex() == 2)
        filter.verifyResult = QCoreApplication::translate("Orvida", "Failure");
    // Unlimited sets no date limit at all, so records dated before kEarliestStartDate, which the
    // start edit cannot show, are still found.
    if (m_pVerifyDateCombo->currentIndex() != DateUnlimited) {
        filter.dateLimited = true;
        filter.startDate = m_pStartDateEdit->date();
        filter.endDate = m_pEndDateEdit->date();
    }
    filter.text = m_pSearchEdit->text();
    filter.newestFirst = m_pReversedOrderCheck->isChecked();

    QSqlDatabase db = m_pStore->database();
    // The SQL is built from the table's field list and the filter, with the filter's values
    // returned separately for binding.
    const RecordQuery query = buildRecordQuery(VerifyRecord::kTableName, db.record(VerifyRecord::kTableName), filter);
    m_pModel->setQueryText(query.sql, query.values, db);
    // Hidden again after the new query, whose column reset may bring the hidden columns back.
    hideImageColumns();
}

// ---- Showing and closing -------------------------------------------------------------------

void RecordDialog::showEvent(QShowEvent *event)
{
    // A store that was closed when the browser was built may be open by now.
    if (!m_pModel && attachStore())
        m_pTableView->resizeColumnsToContents();

    if (m_pModel) {
        // The presets count from today, whatever day the browser was last shown on.
        const QSignalBlocker blockStart(m_pStartDateEdit);
        // Both edits are blocked while their dates change, so a show runs a single search below
        // instead of one per changed date.
        const QSignalBlocker blockEnd(m_pEndDateEdit);
        followToday();
        // Custom dates stay as the operator set them.
        if (m_pVerifyDateCombo->currentIndex() != DateCustom)
            applyDatePreset(m_pVerifyDateCombo->currentIndex());
    }
    searchRecord();
    if (m_pModel)
        m_exportThread.start(QThread::InheritPriority);
    QWidget::showEvent(event);
}

void RecordDialog::closeEvent(QCloseEvent *event)
{
    // A quiet close has already stopped its exports; otherwise the operator is asked, and a No
    // keeps the window open with the export running.
    if (isExporting() && !m_isClosingQuietly && !onExportRecordCancel()) {
        event->ignore();
        return;
    }
    // Once wait() returns, the current run has returned, but requests already queued to the worker
    // still sit in the event queue.
    m_exportThread.quit();
    m_exportThread.wait();
    // A request the thread had not picked up before it stopped would run when the browser is
    // shown again: drop it, and end it here as a cancelled run.
    if (m_pExportRecord)
        QCoreApplication::removePostedEvents(m_pExportRecord, QEvent::MetaCall);
    // With three runs sent and two ended, the third never started and its request was removed
    // above: the counts are made equal again and the run ends as cancelled, which hides the
    // progress and re-enables the buttons.
    if (m_exportRunning && m_endedRuns.load() < m_sentRuns) {
        m_sentRuns = m_endedRuns.load();
        onExportFinished(ExportRecord::StatusFinished, true, QString());
    }
    // Hides the window; the browser object stays for the next show.
    QWidget::closeEvent(event);
}
