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

volatile std::sig_atomic_t g_firstSignal = 0;
int g_pipe[2] = {-1, -1};

extern "C" void onEndSignal(int number)
{
    const int saved = errno;
    if (g_firstSignal == 0)
        g_firstSignal = number;
    const unsigned char byte = static_cast<unsigned char>(number);
    // A full pipe already holds a request: this one may be dropped.
    [[maybe_unused]] const ssize_t written = ::write(g_pipe[1], &byte, 1);
    errno = saved;
}

// The display's loss, told by Qt's X11 platform just before it ends the program.
const char kDisplayLost[] = "The X11 connection broke";

std::atomic<Orvida *> g_watchedWindow{nullptr};
QtMessageHandler g_previousHandler = nullptr;

void onQtMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    Orvida *window = g_watchedWindow.load();
    const bool guiThread = QCoreApplication::instance() && QThread::currentThread() == qApp->thread();
    if (window && guiThread && type == QtWarningMsg && message.startsWith(QLatin1String(kDisplayLost))) {
        g_watchedWindow = nullptr;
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
    action.sa_flags = SA_RESTART;
    for (const int number : kEndSignals)
        ::sigaction(number, &action, nullptr);
}

int pendingEndSignal()
{
    return g_firstSignal;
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
    g_previousHandler = qInstallMessageHandler(onQtMessage);
}

EndWatch::~EndWatch()
{
    qInstallMessageHandler(g_previousHandler);
    g_previousHandler = nullptr;
    g_watchedWindow = nullptr;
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
