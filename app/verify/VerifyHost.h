// What the verification loop needs from the window that hosts it. The main window implements
// it; every operation is safe from the verification thread. The loop never touches a widget:
// the send... and request... operations reach the GUI thread through queued signals.
#pragma once

#include "IdCardMsg.h"
#include "zv.h"

#include <QPixmap>
#include <QString>

class VerifyHost {
public:
    virtual ~VerifyHost();

    virtual bool isVerifyExit() = 0;
    // True while any source holds verification paused.
    virtual bool isVerifyPaused() = 0;
    // A new pass begins: pause requests that came before it are served.
    virtual void beginPass() = 0;
    // True while verification is paused, and after any pause request since the pass began,
    // so a pause that was over before the loop looked still abandons the pass.
    virtual bool isPassPaused() = 0;
    // Read afresh from the settings on every call.
    virtual bool isLivenessDetectionEnabled() = 0;
    // Whether the face camera, and the infrared camera, are plugged in now.
    virtual bool isFaceCameraConnected() = 0;
    virtual bool isInfraredCameraConnected() = 0;

    // Images owned by the caller (zvReleaseImage); null when there is none. getCardImage is a
    // full card read that also hands the card data to the window.
    virtual ZvImage getCardImage() = 0;
    // The face of the face (infrared) camera's current frame, looked at only when that frame is
    // newer than the one numbered `frame` (0: any), which then becomes its number; null at
    // once, `frame` unchanged, when no newer frame has come, and null when it holds no face.
    virtual ZvImage getFaceImage(quint64 &frame) = 0;
    virtual ZvImage getLiveFaceImage(quint64 &frame) = 0;
    // The number of the face (infrared) camera's current frame, without looking at it; 0 when
    // it has none. Given to getFaceImage (getLiveFaceImage), only a frame still to come counts.
    virtual quint64 faceFrameNow() = 0;
    virtual quint64 liveFaceFrameNow() = 0;

    // Over the face and infrared views: green when `ok`, red otherwise; "" removes it.
    virtual void setVideoOverlayText(QString text, bool ok) = 0;

    // The window's copy of the card read last, taken under its lock, and its clearing.
    virtual IdCardMsg idCardMsgCopy() = 0;
    virtual void clearCardMsg() = 0;

    // Queued to the GUI thread.
    virtual void sendCardImage(const QPixmap &cardImage) = 0;
    virtual void sendFaceImage(const QPixmap &faceImage) = 0;
    virtual void sendVerifyResult(const QString &text) = 0;
    virtual void sendClearVerifyInfo() = 0;
    // Whether the last verification's record was stored: `text` says which record was lost and
    // why, and stays shown until a later record is stored (an empty text).
    virtual void sendRecordLost(const QString &text) = 0;
    // The GUI thread grabs the window's screen area and saves it under `name` (saveScreenshot).
    virtual void requestScreenshot(const QString &name) = 0;
};
