// The splash screen of the start-up: the station's picture, and under it a line in the station's
// language that says what the start is doing now, with the progress of a long step in percent.
#pragma once

#include <QCoreApplication>
#include <QString>

class QPixmap;
class QSplashScreen;
class QWidget;

class StartupSplash {
    Q_DECLARE_TR_FUNCTIONS(StartupSplash)

public:
    // The steps of the start the splash names, in their order.
    enum class Phase {
        Cameras,         // the cameras are found and counted
        FaceFunctions,   // the face functions start
        RecordDatabase,  // the record database opens
        CheckingRecords, // ... and every page of it is checked (with a percentage)
        PreparingSearch, // ... and it gains the search indexes (with a percentage)
        CardReader,      // the card reader starts
        Video,           // the camera views open
    };

    // Shows `picture` at once, its bottom left free for the line; the events waiting are served
    // once, so it is drawn.
    explicit StartupSplash(const QPixmap &picture);
    ~StartupSplash();
    StartupSplash(const StartupSplash &) = delete;
    StartupSplash &operator=(const StartupSplash &) = delete;

    // Names `phase`; `percent` (0 to 100) is shown with the phases that have one. Timers and
    // posted events are served meanwhile, so the splash stays drawn; input and socket events
    // wait for the event loop.
    void show(Phase phase, int percent = 0);
    // The line shown now.
    QString message() const;
    // The text of `phase` in the station's language.
    static QString text(Phase phase, int percent = 0);

    // Out of the way of a box, and back.
    void hide();
    void unhide();
    // Gone, once `window` shows.
    void finish(QWidget *window);

private:
    QSplashScreen *m_pScreen = nullptr;
};
