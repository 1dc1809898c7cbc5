// Requests from outside the window to end the station, served through its normal close: the
// signals a logout, a system shutdown or a terminal send (SIGTERM, SIGINT, SIGHUP), and the loss of
// the display.
//
// The signals are caught from the very start of the program; a handler only notes the signal and
// writes its number into a pipe (all it may safely do), and the window's EndWatch reads the pipe
// on the GUI thread and asks the window to close. While the window is being built the pipe is
// read only from the event loops of its boxes; its long steps look at pendingEndSignal instead.
//
// The display: Qt's X11 and Wayland platforms end the program when their connection to the
// display server breaks, from inside their event processing and after one warning, without a
// close. The warning is the only moment the program still has: the watch recognises it in the
// message handler and ends the station without its display there (see Orvida::endWithoutDisplay).
#pragma once

#include <QObject>

class Orvida;
class QSocketNotifier;

// Catches SIGTERM, SIGINT and SIGHUP from now on, except those ignored when the program started
// (nohup ignores SIGHUP, a shell's background job SIGINT). A second signal of the same kind ends
// the program at once. Call it first in main, before anything else runs; calling it again
// changes nothing.
void catchEndSignals();

// The first end signal caught so far (its number), 0 when none.
int pendingEndSignal();

// "SIGTERM" and the like.
const char *endSignalName(int number);

class EndWatch : public QObject {
    Q_OBJECT

public:
    // Serves every end signal caught before and after it was made, and the display's loss, on
    // `window`, whose child it is, until it is destroyed. The display's loss goes to the window
    // of the latest watch; make it on the GUI thread.
    explicit EndWatch(Orvida *window);
    ~EndWatch() override;

private slots:
    void onSignalReady();

private:
    Orvida *m_pWindow;
    QSocketNotifier *m_pNotifier = nullptr;
};
