// Views under the offscreen platform, checked on the pixels of the grabbed window.
#include "sim_fixture.hpp"
#include "zd.h"

#include <QApplication>
#include <QTest>
#include <QWidget>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace {

// Builds one QApplication on the first call and returns it on every call. argc and argv are static
// because QApplication requires them to stay valid for its whole lifetime.
QApplication &app()
{
    static int argc = 1;
    static char name[] = "test_zd";
    static char *argv[] = {name, nullptr};
    static QApplication application(argc, argv);
    return application;
}

// State shared between the test thread and the video event callback; the counters and flags are
// atomic because the callback runs on another thread.
struct Started {
    std::atomic<int> events{0};
    std::atomic<bool> insideCreate{false};
    std::atomic<bool> calledInsideCreate{false};
    std::thread::id thread;
};

// Records whether it ran while openVideo was still inside zdCreateVideo and which thread ran it.
// Only ZD_VIDEO_STARTED events are counted.
void onVideoEvent(ZdVideo, int event, void *user)
{
    auto *s = static_cast<Started *>(user);
    if (s->insideCreate)
        s->calledInsideCreate = true;
    s->thread = std::this_thread::get_id();
    if (event == ZD_VIDEO_STARTED)
        ++s->events;
}

class View : public ::testing::Test {
protected:
    // Order matters: the scenario is put in use before the device is created, and host is shown
    // before its native handle goes to zdCreateView.
    void SetUp() override
    {
        app();
        dir.picture("blue_green.png", 640, 480, QColor(0, 0, 255), QColor(0, 255, 0));
        ASSERT_EQ(dir.use(R"({"cameras": [{"role": "assist", "subtypes": ["MJPG"],
                                           "resolutions": [[640, 480]], "frames": ["blue_green.png"], "fps": 30}]})"),
                  0);
        host.resize(320, 240);
        host.show();
        device = zvCreateDevice(ZV_CLASS_VIDEO, 0);
        ASSERT_NE(device, nullptr);
        view = zdCreateView(reinterpret_cast<HWND>(host.winId()), 0);
        ASSERT_NE(view, nullptr);
    }

    void TearDown() override
    {
        if (video)
            zdReleaseVideo(video);
        zdReleaseView(view);
        zvReleaseDevice(device);
        zdDeinitDevs();
    }

    QColor pixel(int x, int y) { return host.grab().toImage().pixelColor(x, y); }

    // Waits (bounded) until the pixel at (x, y) satisfies `test`.
    template <class F>
    bool waitForPixel(int x, int y, F test)
    {
        // qWaitFor keeps processing events while polling, so the view can repaint. It gives up
        // after 3000 ms and returns false.
        return QTest::qWaitFor([&] { return test(pixel(x, y)); }, 3000);
    }

    void openVideo()
    {
        // insideCreate is true only for the length of the create call, so a callback made from
        // inside zdCreateVideo sets calledInsideCreate.
        started.insideCreate = true;
        video = zdCreateVideo(device, 0, ZV_SUBTYPE_MJPG, onVideoEvent, &started, 0, 0, 0, 2);
        started.insideCreate = false;
        ASSERT_NE(video, nullptr);
        ASSERT_EQ(zdSelectVideo(view, video, 0, 0), 0);
    }

    // Members are initialised in declaration order. This one runs before host is built, and a
    // QWidget needs an existing QApplication.
    const bool appReady = (app(), true); // before any widget
    simtest::ScenarioDir dir;
    QWidget host;
    ZvDevice device = nullptr;
    ZdView view = nullptr;
    ZdVideo video = nullptr;
    Started started;
};

// Ranges give slack for pixels near the colour after scaling.
bool isBlue(const QColor &c)
{
    return c.blue() > 200 && c.red() < 60 && c.green() < 60;
}

bool isGreen(const QColor &c)
{
    return c.green() > 200 && c.red() < 60 && c.blue() < 60;
}

TEST_F(View, PaintsBackgroundThenTheFrameAfterTheStartEventOnAnotherThread)
{
    // In RGB-macro order (red in the low byte), 0xF4EEE9 is red 0xE9 = 233, green 0xEE = 238 and
    // blue 0xF4 = 244. That is the QColor checked below.
    ASSERT_EQ(zdSetColor(view, 0xF4EEE9), 0);
    ASSERT_EQ(zdSetText(view, "Opening video, please wait...", 0), 0);
    EXPECT_TRUE(waitForPixel(2, 2, [](const QColor &c) { return c == QColor(233, 238, 244); }));

    openVideo();
    // Exactly one start event must arrive, and it comes from a thread other than the test's own.
    ASSERT_TRUE(QTest::qWaitFor([&] { return started.events == 1; }, 3000));
    EXPECT_NE(started.thread, std::this_thread::get_id());
    EXPECT_FALSE(started.calledInsideCreate);
    // The frame fills the view: blue on the left, green on the right.
    EXPECT_TRUE(waitForPixel(40, 120, isBlue));
    EXPECT_TRUE(isGreen(pixel(280, 120)));

    // Mirrored, the halves change sides.
    ASSERT_EQ(zdMirror(video), 0);
    EXPECT_TRUE(waitForPixel(40, 120, isGreen));
    EXPECT_TRUE(isBlue(pixel(280, 120)));

    // Released, the view shows its background again, and the event came only once.
    ASSERT_EQ(zdReleaseVideo(video), 0);
    // Cleared so TearDown does not release the video a second time.
    video = nullptr;
    EXPECT_TRUE(waitForPixel(40, 120, [](const QColor &c) { return c == QColor(233, 238, 244); }));
    // The count stays at 1 after release: no further start event came.
    EXPECT_EQ(started.events, 1);
}

TEST_F(View, DrawsTheOverlayTextWithItsFontAndColourOverTheFrame)
{
    openVideo();
    ASSERT_TRUE(waitForPixel(40, 120, isBlue));
    // A heavy 96-pixel font: the text's strokes cover the top-left of the frame in red.
    HFONT font = CreateFontW(-96, 0, 0, 0, 900, 0, 0, 0, 0, 0, 0, 0, 0, L"DejaVu Sans");
    const ZvPoint at{5, 5};
    ASSERT_EQ(zdEnableAddText(video, "HHHH", &at, font, RGB(255, 0, 0), 0), 0);
    DeleteObject(font); // zd keeps its own copy
    // Counts strongly red pixels in the top-left 160x60 block, where text drawn at (5, 5) lands.
    const auto redPixels = [&] {
        const QImage shot = host.grab().toImage();
        int red = 0;
        for (int y = 0; y < 60; ++y)
            for (int x = 0; x < 160; ++x) {
                const QColor c = shot.pixelColor(x, y);
                red += c.red() > 200 && c.green() < 80 && c.blue() < 80;
            }
        return red;
    };
    // On timeout, the message shows the last count.
    ASSERT_TRUE(QTest::qWaitFor([&] { return redPixels() > 200; }, 3000)) << redPixels();
    EXPECT_TRUE(isBlue(pixel(40, 200))); // below the text the frame shows
    ASSERT_EQ(zdDisableAddText(video), 0);
    // With the overlay off, the same block must hold no red at all.
    EXPECT_TRUE(QTest::qWaitFor([&] { return redPixels() == 0; }, 3000));
}

TEST_F(View, FollowsItsWindowsSizeAndGoesFullScreenAndBack)
{
    openVideo();
    ASSERT_TRUE(waitForPixel(40, 120, isBlue));
    // At 640 wide the frame fills the view unscaled, so x = 600 is in the green half.
    host.resize(640, 480);
    EXPECT_TRUE(waitForPixel(600, 240, isGreen));
    ASSERT_EQ(zdSetFullScreen(view, 1), 0);
    // Full screen shows the video in a top-level window other than host.
    EXPECT_TRUE(QTest::qWaitFor([&] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w != &host && w->isFullScreen())
                return true;
        return false;
    }, 3000));
    ASSERT_EQ(zdSetFullScreen(view, 0), 0);
    // After leaving full screen, the picture is back in host at its current 640x480 size.
    EXPECT_TRUE(waitForPixel(40, 240, isBlue)); // back inside the window
}

TEST_F(View, CallsFromOtherThreadsReachTheWidgetWithoutBlocking)
{
    openVideo();
    // The test thread is blocked in join and runs no event loop. Any of these calls that waited
    // for the widget's thread would hang, so join returning shows that none of them blocks.
    std::thread other([&] {
        zdSetColor(view, RGB(10, 20, 30));
        zdSetText(view, "", 0);
        zdReleaseVideo(video); // as a device removal does, from zd's own thread
    });
    other.join();
    // Already released on the other thread, so TearDown must skip it.
    video = nullptr;
    // The colour set from the other thread shows once events are processed here, and the empty
    // text leaves no placeholder letters over it.
    EXPECT_TRUE(waitForPixel(40, 120, [](const QColor &c) { return c == QColor(10, 20, 30); }));
}

TEST(ViewHandles, BadHandlesAndWindowsGiveErrors)
{
    app();
    // An arbitrary value that is not the handle of any window.
    EXPECT_EQ(zdCreateView(reinterpret_cast<HWND>(0x7fff1234), 0), nullptr);
    // A handle never returned by zdCreateView is rejected with -1.
    EXPECT_EQ(zdSetText(reinterpret_cast<ZdView>(0x1234), "x", 0), -1);
    EXPECT_EQ(zdReleaseView(nullptr), -1);
    EXPECT_EQ(zdMirror(nullptr), -1);
    EXPECT_EQ(zdCreateImage(nullptr, nullptr, 8), nullptr);
    QWidget host;
    ZdView view = zdCreateView(reinterpret_cast<HWND>(host.winId()), 0);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(zdReleaseView(view), 0);
    // A released view is rejected by every call that follows.
    EXPECT_EQ(zdReleaseView(view), -1);
    EXPECT_EQ(zdSetColor(view, 0), -1);
}

} // namespace

namespace {

TEST(ViewInChild, LivesInsideANativeChildOfAWindowAndShowsItsPlaceholder)
{
    app();
    QWidget window;
    window.resize(400, 300);
    auto *child = new QWidget(&window);
    // The child covers window coordinates x 50..249 and y 40..189; darkInChild scans exactly this
    // range.
    child->setGeometry(50, 40, 200, 150);
    window.show();
    ZdView view = zdCreateView(reinterpret_cast<HWND>(child->winId()), 0);
    ASSERT_NE(view, nullptr);
    zdSetColor(view, RGB(255, 255, 255));
    zdSetText(view, "Opening video, please wait...", 0);
    // Counts pixels darker than mid lightness inside the child. On the white background, these can
    // only come from text.
    const auto darkInChild = [&] {
        const QImage shot = window.grab().toImage();
        int dark = 0;
        for (int y = 40; y < 190; ++y)
            for (int x = 50; x < 250; ++x)
                dark += shot.pixelColor(x, y).lightness() < 128;
        return dark;
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return darkInChild() > 20; }, 3000)); // the placeholder's letters
    // Just inside the child's top-left corner: the view's white background, away from the text.
    EXPECT_EQ(window.grab().toImage().pixelColor(52, 42), QColor(255, 255, 255));
    zdSetText(view, "", 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return darkInChild() == 0; }, 3000));
    delete child; // the window goes first: the view's handle stays safe to use
    // Calls on the view keep returning 0 after its window is gone.
    EXPECT_EQ(zdSetText(view, "x", 0), 0);
    EXPECT_EQ(zdReleaseView(view), 0);
}

} // namespace
