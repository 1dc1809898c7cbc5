// The station's verification loop: one pass after another, from card to result and record, on
// the verification thread. It reaches the screen only through its host (the main window), reads
// the settings at the start of each pass, and ends every wait, fixed pauses included, when the
// host asks it to exit.
#pragma once

#include "VerifyHost.h"
#include "zv.h"

#include <QCoreApplication>
#include <QString>
#include <QtGlobal>
#include <functional>

class VerifyLoop {
    // The loop's texts belong to the main window's translations.
    Q_DECLARE_TR_FUNCTIONS(Orvida)

public:
    explicit VerifyLoop(VerifyHost &host);
    ~VerifyLoop();
    VerifyLoop(const VerifyLoop &) = delete;
    VerifyLoop &operator=(const VerifyLoop &) = delete;

    // Returns only when the host's exit flag is set.
    void run();

private:
    enum class End { Got, TimedOut, Paused, Exit, GaveUp };
    struct Wait {
        End end;
        qint64 elapsedMs; // read after the wait ended
        // An image got only after the time-out had passed (a slow read begun in time).
        bool gotLate(qint64 timeoutMs) const { return end == End::Got && elapsedMs > timeoutMs; }
    };
    enum class Next { Continue, NewPass, Leave };
    enum class Camera { None, Face, Infrared };

    // Polls `grab` until it gives an image (kept in `image`), a flag is set, the time-out has
    // passed or `giveUp`, when given, says so.
    Wait waitForImage(const std::function<ZvImage()> &grab, qint64 timeoutMs, ZvImage &image,
                      const std::function<bool()> &giveUp = {});
    // Waits up to `ms`, ending early on pause or exit; End::Got when the time ran out.
    End waitFlags(qint64 ms);
    // Waits `ms`, ending early on exit only; true when it ended on exit.
    bool pause(qint64 ms);

    // While a camera the pass needs is unplugged, no card is read (the pass could only fail):
    // the result says which camera is missing until it is back.
    Next waitForCameras();
    Camera missingCamera(bool liveness);
    Next cardStep(qint64 timeoutMs);
    Next infraredStep(qint64 timeoutMs);
    // The log line of a pass that found no face in the infrared view, once per card: it says
    // whether the face camera sees one (a face on a screen or a photo, or an infrared light that
    // is off) or not (nobody there).
    void logNoInfraredFace(qint64 timeoutMs);
    Next faceStep(qint64 timeoutMs);
    Next livenessStep();
    // Comparison and retries; on Continue `score` holds the last score.
    Next compareStep(int threshold, qint64 timeoutMs, int &score);
    // The face-missing end of a pass: texts, 3 s, panels cleared.
    void showNoFace();
    void storeRecord(int threshold, int score);

    void showFace();
    void showSuccess(int score);
    void releaseImages();

    VerifyHost &m_host;
    ZvImage m_cardImage = nullptr;
    ZvImage m_faceImage = nullptr;
    quint64 m_faceFrame = 0; // the face camera's frame looked at last in this pass
    // The cameras' current frames when the card was read: the pass looks only at newer ones.
    // A camera that stopped sending keeps its last frame, which may show someone else.
    quint64 m_cardFaceFrame = 0;
    quint64 m_cardInfraredFrame = 0;
    ZvImage m_infraredImage = nullptr;
    bool m_livenessEnabled = false;
    Camera m_missingCamera = Camera::None; // as last logged
};
