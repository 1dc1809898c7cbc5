#include "VerifyLoop.h"

#include "Helper.h"
#include "Log.h"
#include "ResultSound.h"
#include "Settings.h"
#include "VerifyRecord.h"
#include "winshim.h"
#include "zd.h"
#include "zr.h"

#include <QByteArray>
#include <QDateTime>
#include <QElapsedTimer>
#include <QThread>

namespace {

const char *const logSource = "Orvida::verifyInThread";

// Between two polls the loop gives the processor away this long: frames come far slower, and
// a flag change is still seen within one poll.
constexpr unsigned long pollYieldMs = 2;
constexpr unsigned long pauseStepMs = 5;

constexpr qint64 afterRecordWaitMs = 1000;
constexpr qint64 afterRecordPauseMs = 1000;
constexpr qint64 failureShowMs = 3000;
constexpr qint64 firstSuccessShowMs = 1500;
constexpr qint64 laterSuccessShowMs = 3000;
constexpr qint64 notLiveShowMs = 3000;
constexpr qint64 failureScoreShowMs = 1500;

constexpr int livenessThreshold = 20;

void logInfo(const char *message)
{
    log_OutputEx(LOG_LEVEL_INFO, "(%s)  %s\r\n", logSource, message);
}

void logError(const char *message)
{
    log_OutputEx(LOG_LEVEL_ERROR, "(%s)  %s\r\n", logSource, message);
}

void release(ZvImage &image)
{
    if (image)
        zvReleaseImage(image);
    image = nullptr;
}

QPixmap toPixmap(ZvImage image)
{
    QPixmap pixmap;
    Helper::zvImg2QPixmap(image, pixmap);
    return pixmap;
}

// BMP bytes of one card image of the card read last; empty when the card library has none.
QByteArray cardImageBytes(int kind)
{
    QByteArray bytes;
    HBITMAP bitmap = zrGetIdCardImage(kind);
    if (!bitmap)
        return bytes;
    ZvImage image = zvCreateImageFromDDB(bitmap, 0);
    DeleteObject(bitmap);
    if (image) {
        Helper::zvImg2ByteArray(image, bytes);
        zvReleaseImage(image);
    }
    return bytes;
}

} // namespace

VerifyLoop::VerifyLoop(VerifyHost &host) : m_host(host) {}

VerifyLoop::~VerifyLoop()
{
    releaseImages();
}

void VerifyLoop::releaseImages()
{
    release(m_cardImage);
    release(m_faceImage);
    release(m_infraredImage);
}

VerifyLoop::Wait VerifyLoop::waitForImage(const std::function<ZvImage()> &grab, qint64 timeoutMs, ZvImage &image,
                                          const std::function<bool()> &giveUp)
{
    QElapsedTimer timer;
    timer.start();
    End end;
    for (;;) {
        if (m_host.isVerifyExit()) {
            end = End::Exit;
            break;
        }
        if (m_host.isPassPaused()) {
            end = End::Paused;
            break;
        }
        image = grab();
        if (image) {
            end = End::Got;
            break;
        }
        if (giveUp && giveUp()) {
            end = End::GaveUp;
            break;
        }
        if (timer.elapsed() > timeoutMs) {
            end = End::TimedOut;
            break;
        }
        QThread::msleep(pollYieldMs);
    }
    return {end, timer.elapsed()};
}

VerifyLoop::End VerifyLoop::waitFlags(qint64 ms)
{
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        if (m_host.isVerifyExit())
            return End::Exit;
        if (m_host.isPassPaused())
            return End::Paused;
        if (timer.elapsed() >= ms)
            return End::Got;
        QThread::msleep(pauseStepMs);
    }
}

bool VerifyLoop::pause(qint64 ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        if (m_host.isVerifyExit())
            return true;
        QThread::msleep(pauseStepMs);
    }
    return m_host.isVerifyExit();
}

void VerifyLoop::run()
{
    logInfo("Verify Thread Has Start!");
    bool recordStored = false;
    for (;;) {
        if (m_host.isVerifyExit())
            break;
        m_host.beginPass();
        if (m_host.isPassPaused()) {
            // Until every pause has ended; pauses that come and go meanwhile are served by the
            // next pass's beginning, so they cannot hold the loop for good.
            while (m_host.isVerifyPaused() && !m_host.isVerifyExit())
                QThread::msleep(pauseStepMs);
            continue;
        }

        releaseImages();
        const int threshold = getVerifyThreshold();
        // In 64 bits: a large setting must not wrap into a negative time-out.
        const qint64 timeoutMs = qint64(getVerifyTimeout()) * 1000;

        if (recordStored && !m_host.isVerifyExit()) {
            if (waitFlags(afterRecordWaitMs) != End::Got)
                continue;
            pause(afterRecordPauseMs);
            m_host.sendClearVerifyInfo();
            recordStored = false;
        }

        Next next = waitForCameras();
        if (next == Next::Continue)
            next = cardStep(timeoutMs);
        if (next == Next::Continue) {
            m_livenessEnabled = m_host.isLivenessDetectionEnabled();
            if (m_livenessEnabled)
                next = infraredStep(timeoutMs);
        }
        if (next == Next::Continue)
            next = faceStep(timeoutMs);
        if (next == Next::Continue && m_livenessEnabled)
            next = livenessStep();
        int score = 0;
        if (next == Next::Continue)
            next = compareStep(threshold, timeoutMs, score);
        if (next == Next::Leave)
            break;
        if (next == Next::NewPass)
            continue;

        storeRecord(threshold, score);
        recordStored = true;
    }
    releaseImages();
    logInfo("Verify Thread has exit!");
}

VerifyLoop::Camera VerifyLoop::missingCamera(bool liveness)
{
    if (!m_host.isFaceCameraConnected())
        return Camera::Face;
    if (liveness && !m_host.isInfraredCameraConnected())
        return Camera::Infrared;
    return Camera::None;
}

VerifyLoop::Next VerifyLoop::waitForCameras()
{
    const bool liveness = m_host.isLivenessDetectionEnabled();
    bool shown = false;
    for (;;) {
        const Camera missing = missingCamera(liveness);
        // Once each way, also across passes that a pause ends meanwhile.
        if (missing != m_missingCamera) {
            if (missing == Camera::Face)
                logError("The face camera is not connected: no card is read until it is back.");
            else if (missing == Camera::Infrared)
                logError("The infrared camera is not connected and liveness detection is on: no card is read "
                         "until it is back.");
            else
                logInfo("The cameras a pass needs are connected: verification goes on.");
            if (missing == Camera::None)
                m_host.sendVerifyResult(QString());
            m_missingCamera = missing;
            shown = false;
        }
        if (missing == Camera::None)
            return Next::Continue;
        if (!shown) {
            // Said in the result area, where a failed verification would otherwise blame the person.
            m_host.setVideoOverlayText(QString(), false);
            m_host.sendClearVerifyInfo();
            m_host.sendVerifyResult(missing == Camera::Face ? tr("The face camera is not connected!")
                                                            : tr("The infrared camera is not connected!"));
            shown = true;
        }
        if (m_host.isVerifyExit())
            return Next::Leave;
        if (m_host.isPassPaused())
            return Next::NewPass;
        QThread::msleep(pauseStepMs);
    }
}

VerifyLoop::Next VerifyLoop::cardStep(qint64 timeoutMs)
{
    m_host.setVideoOverlayText(tr("Please put the card!"), false);
    // A camera the pass needs that goes meanwhile ends the wait: the next pass says it is missing.
    const bool liveness = m_host.isLivenessDetectionEnabled();
    const Wait wait = waitForImage([this] { return m_host.getCardImage(); }, timeoutMs, m_cardImage,
                                   [&] { return missingCamera(liveness) != Camera::None; });
    if (wait.end != End::Got)
        return Next::NewPass;
    if (wait.gotLate(timeoutMs)) {
        // The window already shows the late card: let it be seen, then clear it.
        pause(failureShowMs);
        m_host.sendClearVerifyInfo();
        return Next::NewPass;
    }
    if (m_host.isVerifyExit())
        return Next::Leave;
    if (m_host.isPassPaused())
        return Next::NewPass;

    m_cardFaceFrame = m_host.faceFrameNow();
    m_cardInfraredFrame = m_host.liveFaceFrameNow();
    logInfo("Get card image success!");
    m_host.sendCardImage(toPixmap(m_cardImage));
    m_host.sendVerifyResult(QString());
    m_host.setVideoOverlayText(QString(), false);
    return Next::Continue;
}

VerifyLoop::Next VerifyLoop::infraredStep(qint64 timeoutMs)
{
    quint64 frame = m_cardInfraredFrame;
    const Wait wait =
        waitForImage([&] { return m_host.getLiveFaceImage(frame); }, timeoutMs, m_infraredImage);
    // A pause or a removal that lands after the time-out still ends the pass as a pause does.
    if (wait.end == End::TimedOut) {
        logNoInfraredFace(timeoutMs);
        m_host.setVideoOverlayText(tr("No liveness face was detected"), false);
        m_host.sendVerifyResult(tr("Verify failure! Not detected Live face!"));
        pause(failureShowMs);
        m_host.sendClearVerifyInfo();
        return Next::NewPass;
    }
    if (wait.end == End::Paused)
        return Next::NewPass;
    if (wait.end == End::Exit)
        return Next::Leave;
    m_host.sendVerifyResult(QString());
    m_host.setVideoOverlayText(QString(), false);
    return Next::Continue;
}

void VerifyLoop::logNoInfraredFace(qint64 timeoutMs)
{
    quint64 frame = m_cardFaceFrame;
    ZvImage face = m_host.getFaceImage(frame);
    const bool faceSeen = face != nullptr;
    release(face);
    const QString line = QStringLiteral("Verify failure, no live face: no face in the infrared view within %1 s%2")
                             .arg(timeoutMs / 1000)
                             .arg(faceSeen ? QStringLiteral("; the face view has one")
                                           : QStringLiteral(", nor in the face view"));
    log_OutputEx(LOG_LEVEL_INFO, "(%s)  %s\r\n", logSource, line.toUtf8().constData());
}

VerifyLoop::Next VerifyLoop::faceStep(qint64 timeoutMs)
{
    m_faceFrame = m_cardFaceFrame;
    const Wait wait = waitForImage([this] { return m_host.getFaceImage(m_faceFrame); }, timeoutMs, m_faceImage);
    if (wait.end == End::TimedOut) {
        showNoFace();
        return Next::NewPass;
    }
    if (wait.end == End::Paused)
        return Next::NewPass;
    if (wait.end == End::Exit)
        return Next::Leave;
    showFace();
    return Next::Continue;
}

void VerifyLoop::showNoFace()
{
    const QString text = tr("Verify failure! Not detected face!");
    m_host.setVideoOverlayText(text, false);
    m_host.sendVerifyResult(text);
    pause(failureShowMs);
    m_host.sendClearVerifyInfo();
}

void VerifyLoop::showFace()
{
    m_host.sendFaceImage(toPixmap(m_faceImage));
    m_host.sendVerifyResult(QString());
    m_host.setVideoOverlayText(QString(), false);
}

VerifyLoop::Next VerifyLoop::livenessStep()
{
    const int answer = zdDetectFaceLive(m_faceImage, m_infraredImage, livenessThreshold, 0);
    if (answer == 0)
        m_host.setVideoOverlayText(tr("Detected a photo!"), false);
    else if (answer == 1)
        m_host.setVideoOverlayText(tr("Detected liveness!"), true);
    else if (answer == -1)
        m_host.setVideoOverlayText(tr("No liveness face was detected"), false);
    if (answer == 1)
        return Next::Continue;

    // A face not judged live is shown as such, then scored all the same.
    const End end = waitFlags(notLiveShowMs);
    if (end == End::Paused)
        return Next::NewPass;
    if (end == End::Exit)
        return Next::Leave;
    m_host.sendClearVerifyInfo();
    return Next::Continue;
}

void VerifyLoop::showSuccess(int score)
{
    logInfo("Verify Success!");
    m_host.sendVerifyResult(tr("Verify success! Score:%1%").arg(score));
    playResultSound(verifySuccessSound);
}

VerifyLoop::Next VerifyLoop::compareStep(int threshold, qint64 timeoutMs, int &score)
{
    score = zvDiscernFaceDetect(m_cardImage, m_faceImage);
    if (score > threshold) {
        showSuccess(score);
        pause(firstSuccessShowMs);
        return Next::Continue;
    }

    QElapsedTimer retry;
    retry.start();
    while (retry.elapsed() < timeoutMs) {
        // Each new frame of the face camera gets its score, once: the frame scored last would
        // only score the same again. While it stays the camera's current frame the retry waits
        // for a newer one, and when none comes before the time-out, the last score stands.
        const quint64 scored = m_faceFrame;
        ZvImage face = nullptr;
        const Wait wait = waitForImage([this] { return m_host.getFaceImage(m_faceFrame); }, timeoutMs, face,
                                       [&] { return m_faceFrame == scored && retry.elapsed() >= timeoutMs; });
        if (wait.end == End::GaveUp)
            break;
        if (!face) {
            if (wait.end == End::TimedOut) {
                showNoFace();
                return Next::NewPass;
            }
            return wait.end == End::Exit ? Next::Leave : Next::NewPass;
        }
        release(m_faceImage);
        m_faceImage = face;
        showFace();
        score = zvDiscernFaceDetect(m_cardImage, m_faceImage);
        if (score > threshold) {
            showSuccess(score);
            pause(laterSuccessShowMs);
            m_host.sendClearVerifyInfo();
            return Next::Continue;
        }
    }

    // A score equal to the threshold is no match either, and is shown and sounded as one.
    logInfo("Verify Failure!");
    m_host.sendVerifyResult(tr("Verify failure! Score:%1%").arg(score));
    playResultSound(verifyFailSound);
    pause(failureScoreShowMs);
    // The verdict has been given: like a success, it is stored whatever pause or close comes
    // while it is shown (the next pass then waits or leaves).
    return Next::Continue;
}

void VerifyLoop::storeRecord(int threshold, int score)
{
    QByteArray faceBytes;
    Helper::zvImg2ByteArray(m_faceImage, faceBytes);
    const IdCardMsg card = m_host.idCardMsgCopy();
    const QString mode = tr("ModuleVerify");
    const QString time = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    const bool success = score > threshold;
    const QString result = success ? tr("Success") : tr("Failure");

    if (success)
        m_host.requestScreenshot(card.number);

    QByteArray cardBytes = cardImageBytes(ZR_IMAGE_CARD);
    QByteArray secondBytes = cardImageBytes(ZR_IMAGE_CARD_SECOND);

    // The verdict was shown as usual; a record that could not be kept must not pass for a stored
    // one: the operator sees it until a later record is stored, and the log says whose it was.
    QString reason;
    if (VerifyRecord::instance()->insertRecord(cardBytes, faceBytes, secondBytes, mode, time, threshold, score,
                                               result, card, &reason)) {
        m_host.sendRecordLost(QString());
    } else {
        const QString line = QStringLiteral("The record of card %1 (%2), verified %3, %4 with score %5, was lost: %6")
                                 .arg(card.number, card.name, time, result, QString::number(score), reason);
        log_OutputEx(LOG_LEVEL_ERROR, "(%s)  %s\r\n", logSource, line.toUtf8().constData());
        m_host.sendRecordLost(tr("The record of %1 (%2) could not be saved: %3").arg(card.name, card.number, reason));
    }

    release(m_cardImage);
    release(m_faceImage);
    m_host.clearCardMsg();
    release(m_infraredImage);
}
