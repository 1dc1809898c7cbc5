// zd-snapshot: renders one simulated camera's view, with an overlay text, to a PNG picture,
// without a display (Qt's offscreen platform unless QT_QPA_PLATFORM says otherwise).
//
//   zd-snapshot --scenario FILE --output FILE.png [--camera INDEX] [--text TEXT]
//               [--colour RRGGBB] [--size WIDTHxHEIGHT] [--resolution INDEX]
#include "winshim.h"
#include "zd.h"
#include "zsim.h"
#include "zv.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QImage>
#include <QRegularExpression>
#include <QThread>
#include <QWidget>
#include <atomic>
#include <cstdio>

namespace {

// Set by onVideoEvent once the video reports ZD_VIDEO_STARTED and polled by the wait loop in main,
// hence atomic.
std::atomic<bool> started{false};

// Every other event and the user pointer are ignored; only the start of the video matters here.
void onVideoEvent(ZdVideo, int event, void *)
{
    if (event == ZD_VIDEO_STARTED)
        started = true;
}

// Returns 1 so that main can end with `return fail(...)` and give a nonzero exit status.
int fail(const QString &message)
{
    std::fprintf(stderr, "zd-snapshot: %s\n", qPrintable(message));
    return 1;
}

// Runs the event loop until `done` or `ms` milliseconds have passed.
template <class F>
bool runUntil(F done, int ms)
{
    QElapsedTimer timer;
    timer.start();
    // Each pass handles pending events for at most 10 ms, then sleeps 2 ms so the loop does not
    // spin.
    while (!done() && timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    // The condition is checked once more after the time runs out, so a condition met on the last
    // pass still counts as success.
    return done();
}

} // namespace

int main(int argc, char **argv)
{
    // Must happen before QApplication is built, because that is when the platform plugin is
    // chosen; a value already in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription("Renders a simulated camera's view with an overlay text to a PNG picture.");
    parser.addHelpOption();
    const QCommandLineOption scenarioOption("scenario", "Scenario file (default: $ORVIDA_SIM).", "file");
    const QCommandLineOption outputOption("output", "PNG file to write.", "file");
    const QCommandLineOption cameraOption("camera", "Camera index (default 0).", "index", "0");
    const QCommandLineOption textOption("text", "Overlay text.", "text", "Please put the card!");
    const QCommandLineOption colourOption("colour", "Overlay colour as RRGGBB (default FF0000).", "rgb", "FF0000");
    const QCommandLineOption sizeOption("size", "View size (default 640x480).", "WxH", "640x480");
    const QCommandLineOption resolutionOption("resolution", "Resolution entry to open (default 0).", "index", "0");
    parser.addOptions({scenarioOption, outputOption, cameraOption, textOption, colourOption, sizeOption,
                       resolutionOption});
    parser.process(app);

    // An explicit --scenario wins over ORVIDA_SIM.
    const QString scenario =
        parser.isSet(scenarioOption) ? parser.value(scenarioOption) : qEnvironmentVariable("ORVIDA_SIM");
    if (scenario.isEmpty() || !parser.isSet(outputOption))
        return fail("give --scenario (or set ORVIDA_SIM) and --output; see --help");
    // Width and height take one to five digits each, e.g. "640x480" gives captures 640 and 480.
    const QRegularExpressionMatch size = QRegularExpression("^(\\d{1,5})x(\\d{1,5})$").match(parser.value(sizeOption));
    bool colourOk = false;
    // Read as hex, e.g. "FF0000" gives 0xFF0000; the range check below rejects longer values such
    // as "1000000".
    const uint rgb = parser.value(colourOption).toUInt(&colourOk, 16);
    bool numbersOk = true;
    bool ok = false;
    // `ok` is reused for each number, and numbersOk stays true only if both parse.
    const int camera = parser.value(cameraOption).toInt(&ok);
    numbersOk &= ok;
    const int resolution = parser.value(resolutionOption).toInt(&ok);
    numbersOk &= ok;
    if (!size.hasMatch() || !colourOk || rgb > 0xFFFFFF || !numbersOk)
        return fail("bad --size, --colour, --camera or --resolution");

    if (zsimReset(scenario.toUtf8().constData()) != 0) {
        char error[1024];
        zsimScenarioError(error, sizeof error);
        return fail(QString::fromUtf8(error));
    }
    zdInitDevs(nullptr, nullptr);
    ZvDevice device = zvCreateDevice(ZV_CLASS_VIDEO, camera);
    if (!device)
        return fail(QString("there is no camera %1 attached").arg(camera));
    const int subtypes = zvGetSubtype(device);
    // Prefers MJPG; otherwise `subtypes & -subtypes` keeps the lowest set bit, e.g. 0b0110 gives
    // 0b0010, and 0 stays 0.
    const int subtype = (subtypes & ZV_SUBTYPE_MJPG) ? ZV_SUBTYPE_MJPG : (subtypes & -subtypes);

    // Shown so that it has a native window for the view to draw into and for grab() to capture.
    QWidget host;
    host.resize(size.captured(1).toInt(), size.captured(2).toInt());
    host.show();
    ZdView view = zdCreateView(reinterpret_cast<HWND>(host.winId()), 0);
    zdSetColor(view, 0xF4EEE9);
    ZdVideo video = zdCreateVideo(device, resolution, subtype, onVideoEvent, nullptr, 0, 0, 0, 2);
    if (!video)
        return fail(QString("camera %1 has no resolution entry %2").arg(camera).arg(resolution));
    zdSelectVideo(view, video, 0, 0);
    // Gives the video up to 5 seconds to report that it started.
    if (!runUntil([] { return started.load(); }, 5000))
        return fail("the video did not start");

    const int height = zvGetResolutionHeightEx(device, subtype, resolution);
    // A negative height asks GDI for that character height, one fifteenth of the frame height,
    // e.g. 480 gives -32; an unknown height gives 0, the default size.
    HFONT font = CreateFontW(height > 0 ? -(height / 15) : 0, 0, 0, 0, FW_HEAVY, 0, 0, 0, 0, 0, 0, 0, 0, L"DejaVu Sans");
    const ZvPoint at{5, 5};
    // Splits 0xRRGGBB into its bytes, e.g. 0xFF0000 becomes RGB(255, 0, 0).
    const int added = zdEnableAddText(video, parser.value(textOption).toUtf8().constData(), &at, font,
                                      RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF), 0);
    DeleteObject(font);
    if (added < 0)
        return fail("the overlay text was refused");
    // The condition is never true, so this always waits the full 200 ms.
    runUntil([] { return false; }, 200); // let the view paint the latest frame and the text

    // Grabbed before the video and view are released, while the last frame and text are still
    // shown; the release then runs in reverse order of creation.
    const QImage picture = host.grab().toImage();
    zdReleaseVideo(video);
    zdReleaseView(view);
    zvReleaseDevice(device);
    zdDeinitDevs();
    if (!picture.save(parser.value(outputOption), "PNG"))
        return fail("cannot write " + parser.value(outputOption));
    return 0;
}
