#include "Orvida.h"

#include "CameraView.h"
#include "ChromeResources.h"
#include "CustomFrame.h"
#include "EndRequests.h"
#include "IdCard.h"
#include "IdCardMsgView.h"
#include "ImageView.h"
#include "Log.h"
#include "RecordDialog.h"
#include "Screenshot.h"
#include "Settings.h"
#include "StartupSplash.h"
#include "TextPictures.h"
#include "TitleBar.h"
#include "UserDialogs.h"
#include "VerifyRecord.h"
#include "winshim.h"
#include "zd.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QMutexLocker>
#include <QPushButton>
#include <QPainter>
#include <QScreen>
#include <QStackedWidget>
#include <QTimer>
#include <cstdio>
#include <utility>

namespace {

void logLine(int level, const char *source, const char *message)
{
    log_OutputEx(level, "(%s)  %s\r\n", source, message);
}

void logStart(const char *message)
{
    logLine(LOG_LEVEL_INFO, "Orvida::Orvida", message);
}

void logClose(const char *message)
{
    logLine(LOG_LEVEL_INFO, "Orvida::closeEvent", message);
}

// The settle time the cameras get before each video opens.
constexpr unsigned long videoOpenGapMs = 200;
// How long the close waits for the loop before it says so in the log (and waits on).
constexpr int verifyThreadGraceMs = 300;

} // namespace

void deviceEventCallback(int kind, int index, int event, void *user)
{
    if (kind != ZD_KIND_CAMERA || !user)
        return;
    auto *window = static_cast<Orvida *>(user);
    if (event == ZD_EVENT_ARRIVAL)
        window->onDeviceArrival(index);
    else if (event == ZD_EVENT_REMOVAL)
        window->onDeviceRemoval(index);
}

Orvida::Orvida(QWidget *parent) : CustomWidget(parent, false, true, true, true), m_verifyWorker(this)
{
    // From the first moment: a box of the start must not wait for an operator who has gone.
    new EndWatch(this);
    initChromeResources();
    initUi();
    hide();
    m_verifyWorker.moveToThread(&m_verifyThread);
    setWindowTitle(tr("Orvidy"));

    char appData[MAX_PATH];
    if (SHGetSpecialFolderPathA(nullptr, appData, CSIDL_APPDATA, TRUE)) {
        char logFolder[MAX_PATH];
        const int length = std::snprintf(logFolder, sizeof logFolder, "%s/Orvida", appData);
        // A cut path would name another folder: leave the log where it is then.
        if (length > 0 && length < int(sizeof logFolder))
            _log_SetLogPath(logFolder);
    }

    if (!isConfigValid())
        writeDefaultConfig();
    _log_Conf(1, 0, getEnableConsolePrint());

    StartupSplash splash(TextPictures::splash(tr("Identity Verification Station")));

    logStart("Orvida App Start...");
    splash.show(StartupSplash::Phase::Cameras);
    logStart("DevInit Start...");
    zdInitDevs(deviceEventCallback, this);
    logStart("DevInit End.");

    logStart("Check Video Count Start...");
    if (zvGetDevCount(ZV_CLASS_VIDEO) == 0) {
        failStartup(splash, "No detect the camera!", tr("No detect the camera!"), nullptr);
        return;
    }
    logStart("Check Video Count End.");

    logStart("Init FaceDetect Start...");
    splash.show(StartupSplash::Phase::FaceFunctions);
    if (zdInitFaceDetect() != 0) {
        failStartup(splash, "zdInitFaceDetect: This device could not support face verify!",
                    tr("This device could not support face verify!"), nullptr);
        return;
    }
    logStart("Init FaceDetect End.");

    logStart("Init  Database Start...");
    splash.show(StartupSplash::Phase::RecordDatabase);
    switch (openRecordStore(splash)) {
    case StoreStart::Open:
        break;
    case StoreStart::Failed: {
        // The reason names the file and what is wrong with it (damaged, cannot be written ...),
        // which the operator needs in order to mend it.
        const QString reason = VerifyRecord::instance()->lastError();
        failStartup(splash, reason.toUtf8(), tr("Could not init database!") + QLatin1Char('\n') + reason, this);
        return;
    }
    case StoreStart::Stopped:
        m_isEnding = true; // the signal that stopped it is served by this close
        [[fallthrough]];
    case StoreStart::Quit:
        // Said and logged already; the close ends the program.
        splash.finish(this);
        QMetaObject::invokeMethod(this, "close", Qt::QueuedConnection);
        return;
    }
    logStart("Init Database End.");

    logStart("Init IdCardClass Start...");
    splash.show(StartupSplash::Phase::CardReader);
    m_pIdCard = new IdCard();
    if (!m_pIdCard->IsInitSuccess()) {
        logStart("Init IdCardClass failed!!!!.");
        m_pIdCard->SetIdCardTraversal();
    }
    logStart("Init IdCardClass End.");

    logStart("Check Support Verify Module Start...");
    if (!isSupportModuleVerify()) {
        failStartup(splash, "!isSupportModuleVerify: This device could not support face verify!",
                    tr("This device could not support face verify!"), this);
        return;
    }
    logStart("Check Support Verify Module End.");

    splash.show(StartupSplash::Phase::Video);
    openVideos();

    connect(m_pIdCard, SIGNAL(IdCardMsgChanged(const QVariant &)), this, SLOT(onRefreshIdCardInfo(const QVariant &)));
    connect(titleBar(), SIGNAL(MaxBtnClicked(bool)), this, SLOT(onWriteFullScreenConfig(bool)));
    // Direct: the thread object lives in the GUI thread, which may be waiting for this very
    // thread in the close; a queued quit would never arrive. quit() is thread-safe.
    connect(&m_verifyWorker, SIGNAL(verifyExit()), &m_verifyThread, SLOT(quit()), Qt::DirectConnection);
    connect(this, SIGNAL(verifyStartSig()), &m_verifyWorker, SLOT(VerifyInThread()));
    connect(this, SIGNAL(clearVerifyInfoSig()), this, SLOT(clearVerifyInfo()));
    connect(this, SIGNAL(cardImageSig(const QPixmap &)), m_pCardImageView, SLOT(setPixmap(const QPixmap &)));
    connect(this, SIGNAL(faceImageSig(const QPixmap &)), m_pFaceImageView, SLOT(setPixmap(const QPixmap &)));
    connect(this, SIGNAL(verifyResultSig(const QString &)), m_pResultLabel, SLOT(setText(const QString &)));
    connect(this, SIGNAL(recordLostSig(QString)), this, SLOT(onRecordLost(QString)));
    connect(m_pConfigureBtn, SIGNAL(clicked()), this, SLOT(onConfigureDialog()));
    connect(m_pRecordBtn, SIGNAL(clicked()), this, SLOT(onRecordDialog()));

    const bool supported = isSupportModuleVerify();
    setEnableModuleModel(supported ? 1 : 0);
    if (supported) {
        ::setVerifyModel(2);
        setVerifyModel(1);
    }

    splash.finish(this);

    show();
    m_verifyThread.start(QThread::InheritPriority);
    emit verifyStartSig();
    if (getEnableFullScreen() == 1)
        QTimer::singleShot(500, this, SLOT(onWindowMaximize()));
}

Orvida::~Orvida()
{
    // A window can go without a close (a dialog's Escape ends the event loop that way): the
    // loop still stops first, and zd's device thread must not call into a window being
    // destroyed.
    stopVerifyThread();
    endDeviceEnumeration();

    delete m_pIdCard;
    m_pIdCard = nullptr;

    if (m_pAssistView && deviceIn(m_pAssistDevice))
        m_pAssistView->setDevice(nullptr);
    if (m_pMainView && deviceIn(m_pMainDevice))
        m_pMainView->setDevice(nullptr);
    releaseDevice(m_pAssistDevice);
    releaseDevice(m_pMainDevice);
    if (m_pIrView && deviceIn(m_pIrDevice))
        m_pIrView->setDevice(nullptr);
    releaseDevice(m_pIrDevice);

    endFaceDetect();
    delete m_pIrFrame;
}

void Orvida::failStartup(StartupSplash &splash, const QByteArray &logText, const QString &boxText,
                         QWidget *boxParent)
{
    splash.finish(this);
    logLine(LOG_LEVEL_ERROR, "Orvida::Orvida", logText.constData());

    MessageBoxRequest box;
    box.icon = QMessageBox::Critical;
    box.parent = boxParent;
    box.title = tr("Error");
    box.text = boxText;
    box.buttons = QMessageBox::Ok;
    box.defaultButton = QMessageBox::NoButton;
    userDialogs().showMessage(box);

    // Served once the event loop runs: main still shows the window, then it closes.
    QMetaObject::invokeMethod(this, "close", Qt::QueuedConnection);
}

void Orvida::openVideos()
{
    QThread::msleep(videoOpenGapMs);
    logStart("Open Video Start...");
    {
        // A camera that arrives from now on is shown by its own event, also one that comes
        // while the views below open (a view that already shows it is left alone).
        QMutexLocker lock(&m_verifyMutex);
        m_showsArrivals = true;
    }
    if (ZvDevice device = deviceIn(m_pAssistDevice))
        m_pAssistView->setDevice(device);
    QThread::msleep(videoOpenGapMs);
    if (ZvDevice device = deviceIn(m_pMainDevice)) {
        m_pMainView->setDevice(device);
        m_pMainView->setMainView(true);
    }
    QThread::msleep(videoOpenGapMs);
    if (ZvDevice device = deviceIn(m_pIrDevice)) {
        if (!m_pIrView->setDevice(device) && isLivenessDetectionEnabled())
            setVideoOverlayText(tr("Enable Liveness Detection Failed!"), false);
    }
    logStart("Open Video End.");
}

// ---- Device slots -------------------------------------------------------------------------

ZvDevice Orvida::deviceIn(ZvDevice &slot)
{
    QMutexLocker lock(&m_verifyMutex);
    return slot;
}

void Orvida::releaseDevice(ZvDevice &slot)
{
    ZvDevice device = nullptr;
    {
        QMutexLocker lock(&m_verifyMutex);
        device = slot;
        slot = nullptr;
    }
    if (device)
        zvReleaseDevice(device);
}

bool Orvida::takeRemovedDevice(ZvDevice &slot, ZvDevice expected, bool abandonsPass)
{
    QMutexLocker lock(&m_verifyMutex);
    if (!expected || slot != expected)
        return false;
    slot = nullptr;
    if (abandonsPass)
        ++m_pauseCount;
    return true;
}

void Orvida::onDeviceArrival(int index)
{
    ZvDevice device = zvCreateDevice(ZV_CLASS_VIDEO, index);
    if (!device)
        return;
    const int role = zvGetVantrelType(ZV_CLASS_VIDEO, index);
    bool stored = false;
    bool show = false;
    {
        QMutexLocker lock(&m_verifyMutex);
        ZvDevice &slot = role == ZV_ROLE_MAIN ? m_pMainDevice
                         : role == ZV_ROLE_INFRARED ? m_pIrDevice
                                                    : m_pAssistDevice;
        if (!slot) {
            slot = device;
            stored = true;
            show = m_showsArrivals && !m_isVerifyExit;
        }
    }
    // The slot keeps the camera reported first; a second one of that role is not kept open.
    if (!stored) {
        zvReleaseDevice(device);
        return;
    }
    // A camera that comes back (a loose cable) must not need a restart. Views are widgets: the
    // GUI thread binds them.
    if (show)
        QMetaObject::invokeMethod(this, [this, role] { showArrivedCamera(role); }, Qt::QueuedConnection);
}

void Orvida::showArrivedCamera(int role)
{
    const bool isMain = role == ZV_ROLE_MAIN;
    ZvDevice &slot = isMain ? m_pMainDevice : role == ZV_ROLE_INFRARED ? m_pIrDevice : m_pAssistDevice;
    CameraView *view = isMain ? m_pMainView : role == ZV_ROLE_INFRARED ? m_pIrView : m_pAssistView;
    ZvDevice device = nullptr;
    bool closing = false;
    int model = 0;
    {
        QMutexLocker lock(&m_verifyMutex);
        device = slot;
        closing = m_isVerifyExit;
        model = m_verifyModel;
    }
    if (!device || closing || !view || view->device() == device)
        return;
    if (isMain && model == 1) {
        // Module verification keeps the document camera's video off, as at start-up.
        view->setDevice(nullptr);
    } else {
        view->resumeDevice(device);
        if (isMain)
            view->setMainView(true);
        const char *line = isMain                      ? "Camera View Main On."
                           : role == ZV_ROLE_INFRARED ? "Camera View IR On."
                                                      : "Camera View Assist On.";
        logLine(LOG_LEVEL_INFO, "Orvida::showArrivedCamera", line);
    }
    // Gone again while its video opened: its removal may have found the view still empty.
    if (deviceIn(slot) != device)
        view->cameraRemoved();
}

void Orvida::onDeviceRemoval(int index)
{
    struct Slot {
        ZvDevice &device;
        CameraView *view;
        bool neededByPass;
    };
    // A pass cannot go on without its face camera, nor without the infrared one while liveness
    // detection is on: it ends at once, rather than fail for want of a face.
    const Slot cameras[] = {{m_pMainDevice, m_pMainView, false},
                            {m_pAssistDevice, m_pAssistView, true},
                            {m_pIrDevice, m_pIrView, isLivenessDetectionEnabled()}};
    for (const Slot &slot : cameras) {
        ZvDevice device = deviceIn(slot.device);
        if (!device || zvGetDevIndex(device) != index)
            continue;
        // Out of its slot first: the view's release of the video can take a while, and a pass
        // begun meanwhile must find the camera missing, not read cards only to fail them.
        if (!takeRemovedDevice(slot.device, device, slot.neededByPass))
            continue;
        if (slot.view)
            slot.view->cameraRemoved();
        // Arrivals come on this thread too: nothing refills the slot before the release.
        zvReleaseDevice(device);
    }
}

// ---- Flags and the operations of the loop --------------------------------------------------

bool Orvida::isVerifyPaused()
{
    QMutexLocker lock(&m_verifyMutex);
    return m_pauseHolds > 0;
}

// The pause is a count of holders rather than a flag: the settings dialog, the browser and the
// minimised window pause and resume independently, and a flag let whichever resumed first end
// the others' pauses (or, set twice, never clear).
void Orvida::setVerifyPause(bool flag)
{
    bool paused;
    {
        QMutexLocker lock(&m_verifyMutex);
        if (flag) {
            ++m_pauseHolds;
            ++m_pauseCount;
        } else if (m_pauseHolds > 0) {
            --m_pauseHolds;
        }
        paused = m_pauseHolds > 0;
    }
    // The full-width comma of this line's own format.
    log_OutputEx(LOG_LEVEL_ERROR, "(%s)  %s\xEF\xBC\x8CSystem Error Code %d\r\n", "Orvida::setVerifyPause",
                 "iScanType=", paused ? 1 : 0);
}

bool Orvida::isVerifyExit()
{
    QMutexLocker lock(&m_verifyMutex);
    return m_isVerifyExit;
}

void Orvida::beginPass()
{
    QMutexLocker lock(&m_verifyMutex);
    m_passPauseCount = m_pauseCount;
}

bool Orvida::isPassPaused()
{
    QMutexLocker lock(&m_verifyMutex);
    return m_pauseHolds > 0 || m_pauseCount != m_passPauseCount;
}

bool Orvida::isLivenessDetectionEnabled()
{
    return getEnableLivenessDetection() != 0;
}

bool Orvida::isFaceCameraConnected()
{
    return deviceIn(m_pAssistDevice) != nullptr;
}

bool Orvida::isInfraredCameraConnected()
{
    return deviceIn(m_pIrDevice) != nullptr;
}

ZvImage Orvida::getCardImage()
{
    int model;
    {
        QMutexLocker lock(&m_verifyMutex);
        model = m_verifyModel;
    }
    if (model != 1 || !m_pIdCard)
        return nullptr;
    return m_pIdCard->getCardImage();
}

ZvImage Orvida::getFaceImage(quint64 &frame)
{
    return m_pAssistView ? m_pAssistView->grabFaceAfter(frame) : nullptr;
}

ZvImage Orvida::getLiveFaceImage(quint64 &frame)
{
    return m_pIrView ? m_pIrView->grabFaceAfter(frame) : nullptr;
}

quint64 Orvida::faceFrameNow()
{
    return m_pAssistView ? m_pAssistView->currentFrame() : 0;
}

quint64 Orvida::liveFaceFrameNow()
{
    return m_pIrView ? m_pIrView->currentFrame() : 0;
}

void Orvida::setVideoOverlayText(QString text, bool ok)
{
    if (m_pAssistView)
        m_pAssistView->setOverlayText(text, ok);
    if (m_pIrView)
        m_pIrView->setOverlayText(text, ok);
}

IdCardMsg Orvida::idCardMsgCopy()
{
    QMutexLocker lock(&m_verifyMutex);
    return m_idCardMsg;
}

void Orvida::clearCardMsg()
{
    IdCardMsg old;
    {
        QMutexLocker lock(&m_verifyMutex);
        std::swap(old, m_idCardMsg);
    }
}

void Orvida::sendCardImage(const QPixmap &cardImage)
{
    emit cardImageSig(cardImage);
}

void Orvida::sendFaceImage(const QPixmap &faceImage)
{
    emit faceImageSig(faceImage);
}

void Orvida::sendVerifyResult(const QString &text)
{
    emit verifyResultSig(text);
}

void Orvida::sendClearVerifyInfo()
{
    emit clearVerifyInfoSig();
}

void Orvida::sendRecordLost(const QString &text)
{
    emit recordLostSig(text);
}

void Orvida::onRecordLost(QString text)
{
    m_pRecordLostLabel->setText(text);
    m_pRecordLostLabel->setVisible(!text.isEmpty());
}

void Orvida::requestScreenshot(const QString &name)
{
    QMetaObject::invokeMethod(this, "onTakeScreenshot", Qt::QueuedConnection, Q_ARG(QString, name));
}

void Orvida::onTakeScreenshot(QString name)
{
    // What the operator saw: the window's area of the screen.
    const QRect area = frameGeometry();
    QPixmap picture;
    if (QScreen *screen = QGuiApplication::primaryScreen())
        picture = screen->grabWindow(0, area.x(), area.y(), area.width(), area.height());
    // Where the screen cannot be read (some compositors refuse), the window draws itself.
    if (picture.isNull())
        picture = grab();
    saveScreenshot(picture, name);
}

bool Orvida::isSupportModuleVerify()
{
    const bool hasCard = m_pIdCard != nullptr;
    const bool cardReady = hasCard && m_pIdCard->IsInitSuccess();
    const bool hasFaceCamera = deviceIn(m_pAssistDevice) != nullptr;
    if (hasCard && cardReady && hasFaceCamera)
        return true;
    const char *source = "Orvida::isSupportModuleVerify";
    if (hasCard)
        logLine(LOG_LEVEL_INFO, source, "condition1@@@@@@@  NULL != m_pIdCard");
    if (cardReady)
        logLine(LOG_LEVEL_INFO, source, "condition2@@@@@@@  m_pIdCard->IsInitSuccess");
    if (hasFaceCamera)
        logLine(LOG_LEVEL_INFO, source, "condition3@@@@@@@  NULL != m_pAssistDevice");
    return false;
}

void Orvida::setVerifyModel(int model)
{
    {
        QMutexLocker lock(&m_verifyMutex);
        if (model == m_verifyModel)
            return;
        m_verifyModel = model;
    }
    m_pMainView->setDevice(nullptr);
    m_pStackedWidget->setCurrentIndex(1);
}

// ---- Slots ---------------------------------------------------------------------------------

void Orvida::onConfigureDialog()
{
    setEnableModuleModel(isSupportModuleVerify() ? 1 : 0);
    setVerifyPause(true);
    logLine(LOG_LEVEL_INFO, "Orvida::onConfigureDialog", "Verify Paused.");
    if (execConfigureDialog() == QDialog::Accepted) {
        if (getVerifyModel() == 2 && getEnableModuleModel() != 0)
            setVerifyModel(1);
        clearVerifyInfo();
    }
    // The dialog lets go of its own pause only; another source's pause goes on.
    setVerifyPause(false);
    if (!isVerifyPaused())
        logLine(LOG_LEVEL_INFO, "Orvida::onConfigureDialog", "Verify Restart.2");
}

void Orvida::onRecordDialog()
{
    clearVerifyInfo();
    setVerifyPause(true);
    logLine(LOG_LEVEL_INFO, "Orvida::onRecordDialog", "SetPauseVerify true");
    showRecordDialog();
    setVerifyPause(false);
    if (!isVerifyPaused())
        logLine(LOG_LEVEL_INFO, "Orvida::onRecordDialog", "SetPauseVerify false");
}

void Orvida::onWriteFullScreenConfig(bool isChangeToFullScreen)
{
    setEnableFullScreen(isChangeToFullScreen ? 1 : 0);
}

void Orvida::onRefreshIdCardInfo(QVariant data)
{
    const IdCardMsg msg = data.value<IdCardMsg>();
    {
        QMutexLocker lock(&m_verifyMutex);
        m_idCardMsg = msg;
    }
    m_pIdCardMsgView->setIdCardMsg(msg);
    m_pCardImageView->setPixmap(msg.photo);
}

void Orvida::clearVerifyInfo()
{
    m_pIdCardMsgView->clear();
    m_pFaceImageView->setPixmap(QPixmap());
    m_pCardImageView->setPixmap(QPixmap());
    m_pResultLabel->clear();
}

void Orvida::onWindowMaximize()
{
    if (titleBar())
        titleBar()->setMaximized(true);
}

// ---- Events --------------------------------------------------------------------------------

void Orvida::paintEvent(QPaintEvent *event)
{
    CustomWidget::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const QRect area(0, 0, width(), height());
    painter.fillRect(area, QColor(211, 222, 237));
    painter.drawRect(area);
    painter.setPen(QPen(QColor(0, 22, 68), 2));
    painter.drawLine(0, 0, width(), 0);
    painter.drawLine(width(), 0, width(), height());
    painter.drawLine(0, height(), width(), height());
    painter.drawLine(0, 0, 0, height());
}

void Orvida::changeEvent(QEvent *event)
{
    // The minimised window holds one pause while it stays minimised; leaving that state lets go
    // of it, and of nothing another source holds.
    if (event->type() == QEvent::WindowStateChange) {
        const bool minimised = windowState() == Qt::WindowMinimized;
        if (minimised && !m_isMinimisedPause) {
            m_isMinimisedPause = true;
            setVerifyPause(true);
            logLine(LOG_LEVEL_INFO, "Orvida::changeEvent", "Verify Paused.");
        } else if (!minimised && m_isMinimisedPause) {
            m_isMinimisedPause = false;
            setVerifyPause(false);
            logLine(LOG_LEVEL_INFO, "Orvida::changeEvent", "Verify Restart.1");
        }
    }
    CustomWidget::changeEvent(event);
}

void Orvida::stopVerifyThread()
{
    {
        QMutexLocker lock(&m_verifyMutex);
        m_isVerifyExit = true;
    }
    // A thread never started counts as finished.
    m_verifyThread.wait();
}

void Orvida::endDeviceEnumeration()
{
    if (!m_isDevsEnded)
        zdDeinitDevs();
    m_isDevsEnded = true;
}

void Orvida::endFaceDetect()
{
    if (!m_isFaceDetectEnded)
        zdDeinitFaceDetect();
    m_isFaceDetectEnded = true;
}

void Orvida::closeEvent(QCloseEvent *event)
{
    // An export in the record browser is the operator's work: the browser's own close asks
    // whether to cancel it, and a No keeps the station running. An end requested from outside
    // asks no one.
    if (m_pRecordDialog && m_pRecordDialog->isExporting()) {
        if (m_isEnding) {
            m_pRecordDialog->closeWithoutQuestions();
        } else if (!m_pRecordDialog->close()) {
            event->ignore();
            return;
        }
    }
    logClose("Orvida Closing...");
    logClose("Verify Thread Exit...");
    {
        QMutexLocker lock(&m_verifyMutex);
        m_isVerifyExit = true;
    }
    if (m_verifyThread.wait(verifyThreadGraceMs)) {
        logClose("Verify Thread Exited  normally.");
    } else {
        logClose("Verify Thread Exited  abnormally.");
        m_verifyThread.wait();
    }

    logClose("Camera View Main Off.");
    if (m_pMainView)
        m_pMainView->setDevice(nullptr);
    logClose("Main Device Release.");
    releaseDevice(m_pMainDevice);

    logClose("Camera View Assist Off.");
    if (m_pAssistView)
        m_pAssistView->setDevice(nullptr);
    logClose("Assist Device Release.");
    releaseDevice(m_pAssistDevice);

    logClose("Camera View IR Off.");
    if (m_pIrView)
        m_pIrView->setDevice(nullptr);
    logClose("Black White Device Release.");
    releaseDevice(m_pIrDevice);

    logClose("Deinit Face Detect Start...");
    endFaceDetect();
    logClose("Deinit Face Detect End.");

    logClose("Device Deinit Start...");
    endDeviceEnumeration();
    logClose("Device Deinit End.");

    // The store the next start must find (see getLastDatabaseFile).
    rememberStore();

    CustomWidget::closeEvent(event);
    m_isClosed = true;
    logClose("Orvida Closed");
}
