#include "EndRequests.h"

#include "Orvida.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QThread>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

const int kEndSignals[] = {SIGTERM, SIGINT, SIGHUP};

// Read by other threads than the handler's: an atomic that needs no lock is safe in both.
std::atomic<int> g_firstSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);
int g_pipe[2] = {-1, -1};

extern "C" void onEndSignal(int number)
{
    const int saved = errno;
    int none = 0;
    g_firstSignal.compare_exchange_strong(none, number);
    const unsigned char byte = static_cast<unsigned char>(number);
    // A full pipe already holds a request: this one may be dropped.
    [[maybe_unused]] const ssize_t written = ::write(g_pipe[1], &byte, 1);
    errno = saved;
}

// The display's loss, as Qt's X11 and Wayland platforms tell it just before they end the program.
const char *const kDisplayLost[] = {
    "The X11 connection broke",
    "The Wayland connection broke",
    "The Wayland connection experienced a fatal error",
};

bool tellsDisplayLost(const QString &message)
{
    for (const char *text : kDisplayLost) {
        if (message.startsWith(QLatin1String(text)))
            return true;
    }
    return false;
}

std::atomic<Orvida *> g_watchedWindow{nullptr};
// Set once, before the handler is installed, and never changed after.
QtMessageHandler g_previousHandler = nullptr;

void onQtMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    const bool guiThread = QCoreApplication::instance() && QThread::currentThread() == qApp->thread();
    if (guiThread && type == QtWarningMsg && tellsDisplayLost(message)) {
        if (Orvida *window = g_watchedWindow.exchange(nullptr))
            window->endWithoutDisplay(message);
    }
    if (g_previousHandler)
        g_previousHandler(type, context, message);
}

} // namespace

void catchEndSignals()
{
    if (g_pipe[0] >= 0)
        return;
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    struct sigaction action {};
    action.sa_handler = onEndSignal;
    sigemptyset(&action.sa_mask);
    // A second signal of the same kind ends the program at once, also when its close hangs.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    for (const int number : kEndSignals) {
        // A signal ignored by whoever started the station (nohup, a background job) stays ignored.
        struct sigaction old {};
        if (::sigaction(number, nullptr, &old) == 0 && old.sa_handler == SIG_IGN)
            continue;
        ::sigaction(number, &action, nullptr);
    }
}

int pendingEndSignal()
{
    return g_firstSignal.load();
}

const char *endSignalName(int number)
{
    switch (number) {
    case SIGTERM:
        return "SIGTERM";
    case SIGINT:
        return "SIGINT";
    case SIGHUP:
        return "SIGHUP";
    }
    return "a signal";
}

EndWatch::EndWatch(Orvida *window) : QObject(window), m_pWindow(window)
{
    if (g_pipe[0] >= 0) {
        m_pNotifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
        connect(m_pNotifier, SIGNAL(activated(int)), this, SLOT(onSignalReady()));
    }
    g_watchedWindow = window;
    // Once per process: a second watch must not take the first one's handler for Qt's.
    static const bool installed = [] {
        g_previousHandler = qInstallMessageHandler(nullptr);
        qInstallMessageHandler(onQtMessage);
        return true;
    }();
    Q_UNUSED(installed);
}

EndWatch::~EndWatch()
{
    // The handler stays, and serves a later watch; this window is no longer told.
    Orvida *window = m_pWindow;
    g_watchedWindow.compare_exchange_strong(window, nullptr);
}

void EndWatch::onSignalReady()
{
    unsigned char bytes[16];
    ssize_t n;
    int first = 0;
    while ((n = ::read(g_pipe[0], bytes, sizeof bytes)) > 0) {
        if (!first)
            first = bytes[0];
    }
    if (first)
        m_pWindow->requestEnd(QString::fromLatin1(endSignalName(first)));
}
