// The station's main window. It owns the three cameras and their views, the card reader, the
// verification worker and its thread, and the pause and exit flags through which the operator
// and the close reach the verification loop. The constructor starts everything in a fixed order
// and, when a required piece is missing, shows an error box and asks the window to close; the
// close stops everything in a fixed order.
//
// Threads: the GUI thread makes, drives and destroys the window. The verification thread calls
// the VerifyHost operations; zd's device thread calls deviceEventCallback. m_verifyMutex guards
// the flags, the verify mode, the card data copy and the device slots, and is held only for
// reads and writes of them, never across a zd, zv or widget call.
#pragma once

#include "CustomWidget.h"
#include "IdCardMsg.h"
#include "VerifyHost.h"
#include "VerifyWorker.h"
#include "zv.h"

#include <QMutex>
#include <QPixmap>
#include <QString>
#include <QThread>
#include <QVariant>

class CameraView;
class ConfigureDialog;
class CustomFrame;
class IdCard;
class IdCardMsgView;
class ImageView;
class QLabel;
class QPushButton;
class QStackedWidget;
class RecordDialog;
class StartupSplash;

class Orvida : public CustomWidget, public VerifyHost {
    Q_OBJECT

public:
    explicit Orvida(QWidget *parent = nullptr);
    ~Orvida() override;

    // True while any source holds verification paused (minimised, a dialog open).
    bool isVerifyPaused() override;
    // true: one more source holds verification paused; false: one of them lets go (more lets-go
    // than holds change nothing). Verification runs again once every hold has been let go, in
    // whatever order they come. Logs the resulting state. A pause also abandons the pass in
    // progress, however briefly it lasts.
    void setVerifyPause(bool flag);
    // The card reader is initialised and a face camera is present.
    bool isSupportModuleVerify();
    // 1, module verification, closes the main camera's video and shows the card panel page.
    void setVerifyModel(int model);

    // Ends the station through its normal close on a request from outside (an end signal, named
    // by `why`): dialogs and boxes open now are closed as if cancelled, an export in the record
    // browser is stopped, and no question is asked, since no one may be there to answer. Once
    // only; GUI thread. A box of the start (the window not built yet) is answered as closed,
    // and the close follows the start.
    void requestEnd(const QString &why);
    // The display has gone and the program ends at once, without its event loop: keeps what the
    // close must keep, without touching a widget. The verification in hand ends as at a close
    // (its verdict stored), and the record database is closed and stamped. Once only; GUI
    // thread.
    void endWithoutDisplay(const QString &why);

    // VerifyHost, for the verification thread.
    bool isVerifyExit() override;
    void beginPass() override;
    bool isPassPaused() override;
    bool isLivenessDetectionEnabled() override;
    bool isFaceCameraConnected() override;
    bool isInfraredCameraConnected() override;
    ZvImage getCardImage() override;
    ZvImage getFaceImage(quint64 &frame) override;
    ZvImage getLiveFaceImage(quint64 &frame) override;
    quint64 faceFrameNow() override;
    quint64 liveFaceFrameNow() override;
    void setVideoOverlayText(QString text, bool ok) override;
    IdCardMsg idCardMsgCopy() override;
    void clearCardMsg() override;
    void sendCardImage(const QPixmap &cardImage) override;
    void sendFaceImage(const QPixmap &faceImage) override;
    void sendVerifyResult(const QString &text) override;
    void sendClearVerifyInfo() override;
    void sendRecordLost(const QString &text) override;
    void requestScreenshot(const QString &name) override;

signals:
    void verifyStartSig();
    void clearVerifyInfoSig();
    void cardImageSig(QPixmap cardImage);
    void faceImageSig(QPixmap faceImage);
    void verifyResultSig(QString);
    // A record that could not be stored (see VerifyHost::sendRecordLost).
    void recordLostSig(QString text);

public slots:
    // Runs the settings dialog modally, verification paused meanwhile.
    void onConfigureDialog();
    // Shows the record browser; the pass in progress is abandoned.
    void onRecordDialog();
    void onWriteFullScreenConfig(bool isChangeToFullScreen);
    void onRefreshIdCardInfo(QVariant data);
    void clearVerifyInfo();
    void onWindowMaximize();

protected:
    void paintEvent(QPaintEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;

private slots:
    // The GUI thread's side of requestScreenshot.
    void onTakeScreenshot(QString name);
    // Shows the lost record's line under the result, or hides it when `text` is empty.
    void onRecordLost(QString text);

private:
    friend void deviceEventCallback(int kind, int index, int event, void *user);

    void initUi();
    // Ends start-up after a failed check: splash gone, error logged and shown, close requested.
    void failStartup(StartupSplash &splash, const QByteArray &logText, const QString &boxText, QWidget *boxParent);
    // The record store's part of the start (OrvidaStore.cpp): opened in the DatabasePath folder,
    // its long steps on the splash.
    enum class StoreStart {
        Open,
        Failed,  // not open; the store's last error says why
        Quit,    // the operator chose to quit rather than replace a store gone missing
        Stopped, // an end signal came while it opened
    };
    StoreStart openRecordStore(StartupSplash &splash);
    // The file the station had open at its last start or close is not there any more: asks
    // whether to make a new one there. True to go on.
    bool askForNewStore(StartupSplash &splash, const QString &file);
    // Notes the store's file as the one in use (see getLastDatabaseFile).
    static void rememberStore();
    void openVideos();
    void onDeviceArrival(int index);
    void onDeviceRemoval(int index);
    // GUI thread: a camera of `role` arrived while the station runs; its view shows it again.
    void showArrivedCamera(int role);
    // Takes the handle out of its slot under the lock and releases it outside, so each handle
    // is released once whoever gets there first.
    void releaseDevice(ZvDevice &slot);
    // A removed camera: takes `expected` out of its slot (false when the slot no longer holds
    // it) and, when `abandonsPass`, ends the pass in progress as a pause would, in one step.
    bool takeRemovedDevice(ZvDevice &slot, ZvDevice expected, bool abandonsPass);
    ZvDevice deviceIn(ZvDevice &slot);
    void stopVerifyThread();
    void endDeviceEnumeration();
    void endFaceDetect();

    // Where the settings dialog and the record browser plug in (OrvidaDialogs.cpp): make the
    // window on first use, run it modally / show it. The pause around them is the slots' work.
    int execConfigureDialog();
    void showRecordDialog();

    CameraView *m_pAssistView = nullptr;
    CameraView *m_pMainView = nullptr;
    CameraView *m_pIrView = nullptr;
    CustomFrame *m_pIrFrame = nullptr; // never placed in the window: owned here
    QPushButton *m_pConfigureBtn = nullptr;
    QPushButton *m_pRecordBtn = nullptr;
    IdCardMsgView *m_pIdCardMsgView = nullptr;
    ImageView *m_pCardImageView = nullptr;
    ImageView *m_pFaceImageView = nullptr;
    QLabel *m_pVsLabel = nullptr;
    QLabel *m_pResultLabel = nullptr;
    QLabel *m_pRecordLostLabel = nullptr; // under the result while the last record was not stored
    QLabel *m_pDividerLabel = nullptr;
    QStackedWidget *m_pStackedWidget = nullptr;
    ConfigureDialog *m_pConfigureDialog = nullptr;
    RecordDialog *m_pRecordDialog = nullptr;

    QMutex m_verifyMutex;
    int m_verifyModel = 0; // unset, so the first switch takes effect
    IdCard *m_pIdCard = nullptr;
    ZvDevice m_pAssistDevice = nullptr;
    ZvDevice m_pMainDevice = nullptr;
    ZvDevice m_pIrDevice = nullptr;
    bool m_showsArrivals = false;    // cameras that arrive are shown at once (start-up shows those before)
    int m_pauseHolds = 0;            // sources that hold verification paused now
    quint64 m_pauseCount = 0;        // pauses ever taken and passes abandoned; one since the pass began abandons it
    quint64 m_passPauseCount = 0;    // m_pauseCount when the loop's pass began
    bool m_isVerifyExit = false;
    bool m_isMinimisedPause = false; // the minimised window holds a pause (GUI thread only)
    IdCardMsg m_idCardMsg;

    bool m_isEnding = false;          // requestEnd came (GUI thread only)
    bool m_isClosed = false;          // a close ran to its end
    bool m_isEndedWithoutDisplay = false;

    // Ended once, by the close or else the destructor (GUI thread only).
    bool m_isDevsEnded = false;
    bool m_isFaceDetectEnded = false;

    VerifyWorker m_verifyWorker;
    QThread m_verifyThread;
};

// zd's device-event callback; `user` is the window.
void deviceEventCallback(int kind, int index, int event, void *user);
