// The camera view on simulated cameras: choice of subtype and resolution, overlay texts and
// fonts, face grabs, mirror, full screen, and a camera that goes away (also while its video
// runs) and comes back.
#include "CaVideoToolBar.h"
#include "Settings.h"
#include "camera_fixture.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QPushButton>
#include <atomic>
#include <mutex>

namespace {

using cameratest::CameraFixture;
using cameratest::waitFor;

QStringList items(const QComboBox *box)
{
    QStringList list;
    for (int i = 0; i < box->count(); ++i)
        list << box->itemText(i);
    return list;
}

// The face of the view's current frame, whichever it is (a pass's first look at the camera).
ZvImage anyFace(CameraView &view)
{
    quint64 frame = 0;
    return view.grabFaceAfter(frame);
}

struct Opened {
    int count = 0; // videos opened
    int index = -1;
    int subtype = -1;
};

// Arguments of a journal entry "function(a, b, c) = result".
std::vector<std::string> argumentsOf(const std::string &entry)
{
    std::vector<std::string> args;
    const std::size_t open = entry.find('(');
    const std::size_t close = entry.rfind(") = ");
    if (open == std::string::npos || close == std::string::npos)
        return args;
    std::size_t from = open + 1;
    while (from <= close) {
        std::size_t comma = entry.find(", ", from);
        if (comma == std::string::npos || comma > close)
            comma = close;
        args.push_back(entry.substr(from, comma - from));
        from = comma + 2;
    }
    return args;
}

const std::string madeVideo = ") = video#";

Opened openedVideos()
{
    Opened opened;
    for (const std::string &entry : simtest::journalOf("zdCreateVideo")) {
        const std::vector<std::string> args = argumentsOf(entry);
        if (entry.find(madeVideo) == std::string::npos || args.size() < 3)
            continue;
        ++opened.count;
        opened.index = std::stoi(args[1]);
        opened.subtype = std::stoi(args[2]);
    }
    return opened;
}

// The handle text ("video#3") of the last video the view opened.
std::string lastVideo()
{
    const auto entries = simtest::journalOf("zdCreateVideo");
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        const std::size_t at = it->find(madeVideo);
        if (at != std::string::npos)
            return it->substr(at + 4);
    }
    return std::string();
}

int countWith(const std::string &function, const std::string &part)
{
    int n = 0;
    for (const std::string &entry : simtest::journalOf(function))
        n += entry.find(part) != std::string::npos;
    return n;
}

class CameraViewTest : public CameraFixture {
protected:
    // A main camera (index 0) and an assist camera (index 1), both open.
    std::pair<ZvDevice, ZvDevice> useMainAndAssist();
};

struct ChoiceCase {
    const char *name;
    std::string camera;
    int saved[4]; // MainSubtype, MainResolution, AssistSubtype, AssistResolution before
    QStringList subtypes;
    QString subtype; // current entry, "" for none
    QStringList resolutions;
    int shown;                  // current resolution entry, -1 for none
    int openIndex, openSubtype; // -1: no video
    int after[4];               // the four settings afterwards
};

const QStringList threeSizes{"640 * 480", "1280 * 720", "1920 * 1080"};
const char *const threeSizesJson = R"("resolutions": [[640, 480], [1280, 720], [1920, 1080]])";

std::string camera(const std::string &role, const std::string &subtypes, const std::string &resolutions)
{
    return R"({"role": ")" + role + R"(", "subtypes": )" + subtypes + ", " + resolutions + "}";
}

std::pair<ZvDevice, ZvDevice> CameraViewTest::useMainAndAssist()
{
    ZvDevice main = useCameras(camera("main", R"(["MJPG"])", threeSizesJson) + "," +
                               camera("assist", R"(["MJPG"])", threeSizesJson));
    ZvDevice assist = zvCreateDevice(ZV_CLASS_VIDEO, 1);
    m_devices.push_back(assist);
    return {main, assist};
}

TEST_F(CameraViewTest, ChoosesSubtypeAndResolutionFromTheCameraAndTheSavedSettings)
{
    const ChoiceCase cases[] = {
        {"main: first entry above 1280 x 720", camera("main", R"(["MJPG"])", threeSizesJson),
         {-1, -1, -1, -1}, {"MJPG"}, "MJPG", threeSizes, 2, 2, 2, {2, 2, -1, -1}},
        {"main: the first entry qualifies, so the last of three",
         camera("main", R"(["MJPG"])", R"("resolutions": [[1920, 1080], [2592, 1944], [640, 480]])"),
         {-1, -1, -1, -1}, {"MJPG"}, "MJPG", {"1920 * 1080", "2592 * 1944", "640 * 480"}, 2, 2, 2, {2, 2, -1, -1}},
        {"main: none qualifies among two", camera("main", R"(["MJPG"])", R"("resolutions": [[640, 480], [320, 240]])"),
         {-1, -1, -1, -1}, {"MJPG"}, "MJPG", {"640 * 480", "320 * 240"}, 0, 0, 2, {2, 0, -1, -1}},
        {"main: starts from the first listed subtype",
         camera("main", R"(["H264", "UYVY"])", R"("resolutions": [[640, 480]])"), {-1, -1, -1, -1},
         {"UYVY", "H264"}, "UYVY", {"640 * 480"}, 0, 0, 4, {4, 0, -1, -1}},
        {"main: YUY2 lists and opens the resolutions of MJPG",
         camera("main", R"(["YUY2", "MJPG"])",
                R"("resolutions": {"YUY2": [[320, 240]], "MJPG": [[640, 480], [1280, 720], [1920, 1080]]})"),
         {-1, -1, -1, -1}, {"YUY2", "MJPG"}, "YUY2", threeSizes, 2, 2, 2, {2, 2, -1, -1}},
        {"main: YUY2 alone has nothing to open", camera("main", R"(["YUY2"])", R"("resolutions": [[640, 480]])"),
         {-1, -1, -1, -1}, {"YUY2"}, "YUY2", {}, -1, -1, -1, {2, -1, -1, -1}},
        {"main: a saved index is kept", camera("main", R"(["MJPG"])", threeSizesJson), {-1, 0, -1, -1}, {"MJPG"},
         "MJPG", threeSizes, 0, 0, 2, {2, 0, -1, -1}},
        {"main: a saved index equal to the entry count is ignored", camera("main", R"(["MJPG"])", threeSizesJson),
         {-1, 3, -1, -1}, {"MJPG"}, "MJPG", threeSizes, 2, 2, 2, {2, 2, -1, -1}},
        {"main: a saved subtype of the assist camera is not the main one's",
         camera("main", R"(["MJPG", "H264"])", threeSizesJson), {-1, -1, 16, -1}, {"MJPG", "H264"}, "MJPG",
         threeSizes, 2, 2, 2, {2, 2, 16, -1}},
        {"assist: shows 640 x 480 and opens the first usual large entry",
         camera("assist", R"(["YUY2", "MJPG", "H264"])",
                R"("resolutions": [[640, 480], [1280, 720], [1920, 1080], [1600, 1200]])"),
         {-1, -1, -1, -1}, {"YUY2", "MJPG", "H264"}, "MJPG",
         {"640 * 480", "1280 * 720", "1920 * 1080", "1600 * 1200"}, 0, 2, 2, {-1, -1, 2, 2}},
        {"assist: no MJPG, no 640 x 480, no usual large entry",
         camera("assist", R"(["UYVY", "H264"])", R"("resolutions": [[800, 600], [1280, 720]])"), {-1, -1, -1, -1},
         {"UYVY", "H264"}, "UYVY", {"800 * 600", "1280 * 720"}, 0, 1, 4, {-1, -1, 4, 1}},
        {"assist: a saved subtype is honoured", camera("assist", R"(["MJPG", "H264"])", threeSizesJson),
         {-1, -1, 16, -1}, {"MJPG", "H264"}, "H264", threeSizes, 0, 2, 16, {-1, -1, 16, 2}},
        {"assist: a saved subtype that is not offered is ignored",
         camera("assist", R"(["MJPG", "H264"])", threeSizesJson), {-1, -1, 4, -1}, {"MJPG", "H264"}, "MJPG",
         threeSizes, 0, 2, 2, {-1, -1, 2, 2}},
        {"assist: a saved value that is no single subtype is ignored",
         camera("assist", R"(["MJPG", "H264"])", threeSizesJson), {-1, -1, 18, -1}, {"MJPG", "H264"}, "MJPG",
         threeSizes, 0, 2, 2, {-1, -1, 2, 2}},
        {"assist: a saved index shows, the open entry stays the usual large one",
         camera("assist", R"(["MJPG"])", threeSizesJson), {-1, -1, -1, 1}, {"MJPG"}, "MJPG", threeSizes, 1, 2, 2,
         {-1, -1, 2, 2}},
        {"infrared: the second subtype, nothing saved", camera("infrared", R"(["YUY2", "MJPG"])", threeSizesJson),
         {-1, -1, -1, -1}, {"YUY2", "MJPG"}, "MJPG", threeSizes, 0, 2, 2, {-1, -1, -1, -1}},
        {"infrared: a single subtype gets no selection", camera("infrared", R"(["MJPG"])", threeSizesJson),
         {-1, -1, -1, -1}, {"MJPG"}, "", {}, -1, -1, -1, {-1, -1, -1, -1}},
    };
    for (const ChoiceCase &c : cases) {
        SCOPED_TRACE(c.name);
        ZvDevice device = useCameras(c.camera);
        setMainSubtype(c.saved[0]);
        setMainResolution(c.saved[1]);
        setAssistSubtype(c.saved[2]);
        setAssistResolution(c.saved[3]);
        zsimJournalClear();
        {
            CameraView view(nullptr);
            EXPECT_TRUE(view.setDevice(device));
            CaVideoToolBar *bar = view.toolBar();
            EXPECT_EQ(items(bar->subtypeBox()), c.subtypes);
            EXPECT_EQ(bar->subtypeBox()->currentText(), c.subtype);
            EXPECT_EQ(items(bar->resolutionBox()), c.resolutions);
            EXPECT_EQ(bar->resolutionBox()->currentIndex(), c.shown);
            const Opened opened = openedVideos();
            if (c.openIndex < 0) {
                EXPECT_EQ(opened.count, 0);
                EXPECT_EQ(anyFace(view), nullptr);
            } else {
                EXPECT_EQ(opened.count, 1);
                EXPECT_EQ(opened.index, c.openIndex);
                EXPECT_EQ(opened.subtype, c.openSubtype);
            }
            EXPECT_EQ(getMainSubtype(), c.after[0]);
            EXPECT_EQ(getMainResolution(), c.after[1]);
            EXPECT_EQ(getAssistSubtype(), c.after[2]);
            EXPECT_EQ(getAssistResolution(), c.after[3]);
        }
        zdDeinitDevs(); // waits for callbacks of released videos
    }
}

TEST_F(CameraViewTest, OpensWithAPlaceholderAndReopensOnAnotherResolution)
{
    ZvDevice device = useCameras(camera("main", R"(["MJPG"])", threeSizesJson));
    CameraView view(nullptr);
    ASSERT_TRUE(view.setDevice(device));
    const std::string first = lastVideo();
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(countWith("zdSelectVideo", first), 1);
    EXPECT_EQ(countWith("zdSetFaceRectCropState", first + ", 1"), 1);
    const auto texts = simtest::journalOf("zdSetText");
    ASSERT_FALSE(texts.empty());
    EXPECT_NE(texts.back().find("\"Opening video, please wait...\""), std::string::npos);

    view.toolBar()->resolutionBox()->setCurrentIndex(0);
    EXPECT_EQ(countWith("zdReleaseVideo", first), 1);
    EXPECT_EQ(openedVideos().index, 0);
    EXPECT_EQ(getMainResolution(), 0);

    // Unbinding closes the video and clears the placeholder; the lists stay.
    const std::string second = lastVideo();
    EXPECT_FALSE(view.setDevice(nullptr));
    EXPECT_EQ(countWith("zdReleaseVideo", second), 1);
    EXPECT_NE(simtest::journalOf("zdSetText").back().find("\"\""), std::string::npos);
    EXPECT_EQ(view.toolBar()->resolutionBox()->count(), 3);
    EXPECT_EQ(anyFace(view), nullptr);
}

TEST_F(CameraViewTest, VideoStartSetsTheMainDisplayAreaOrTheCameraControl)
{
    const auto [main, assist] = useMainAndAssist();
    CameraView mainView(nullptr);
    CameraView assistView(nullptr);
    mainView.setDevice(main);
    const std::string mainVideo = lastVideo();
    assistView.setDevice(assist);
    EXPECT_TRUE(waitFor([&] { return countWith("zdSetDisplayRect", mainVideo + ", {167, 238, 638, 610}, 1") == 1; }));
    EXPECT_TRUE(waitFor([&] { return zsimJournalCountOf("zvSetCameraControl") == 1; }));
    EXPECT_EQ(countWith("zvSetCameraControl", ", 1, 0, 1)"), 1);
    EXPECT_EQ(zsimJournalCountOf("zdSetDisplayRect"), 1);
}

TEST_F(CameraViewTest, OverlayTextIsKeptUntilAVideoStartsAndThenDrawnInRed)
{
    ZvDevice device = useCameras(camera("assist", R"(["MJPG"])", threeSizesJson));
    CameraView view(nullptr);
    EXPECT_FALSE(view.setOverlayText("Please put the card!", true)); // no video yet
    view.setDevice(device);
    const std::string video = lastVideo();
    EXPECT_TRUE(waitFor([&] {
        return countWith("zdEnableAddText", video + ", \"Please put the card!\", {5, 5}, font#") == 1;
    }));
    EXPECT_EQ(countWith("zdEnableAddText", "0x0000FF, 0) = 0"), 1); // re-applied texts are red

    EXPECT_TRUE(view.setOverlayText("Verify success! Score:87%", true));
    EXPECT_EQ(countWith("zdEnableAddText", "\"Verify success! Score:87%\", {5, 5}, font#"), 1);
    EXPECT_EQ(countWith("zdEnableAddText", "0x00FF00, 0) = 0"), 1);
    EXPECT_TRUE(view.setOverlayText("Verify failure! Score:40%", false));
    EXPECT_EQ(countWith("zdEnableAddText", "0x0000FF, 0) = 0"), 2);

    // An empty text removes the overlay, and nothing comes back at the next start.
    EXPECT_TRUE(view.setOverlayText("", true));
    EXPECT_EQ(countWith("zdDisableAddText", video), 1);
    const int drawn = zsimJournalCountOf("zdEnableAddText");
    const int started = zsimJournalCountOf("zdVideoEvent");
    view.toolBar()->resolutionBox()->setCurrentIndex(1);
    EXPECT_TRUE(waitFor([&] { return zsimJournalCountOf("zdVideoEvent") > started; }));
    EXPECT_TRUE(waitFor([&] { return zsimJournalCountOf("zvSetCameraControl") >= 2; })); // start handled
    EXPECT_EQ(zsimJournalCountOf("zdEnableAddText"), drawn);
}

TEST_F(CameraViewTest, OverlayFontIsSizedByTheResolutionTheVideoOpenedAt)
{
    ZvDevice main = useCameras(camera("main", R"(["MJPG"])", threeSizesJson) + "," +
                               camera("infrared", R"(["YUY2", "MJPG"])", threeSizesJson));
    ZvDevice infrared = zvCreateDevice(ZV_CLASS_VIDEO, 1);
    m_devices.push_back(infrared);
    CameraView view(nullptr);
    EXPECT_EQ(view.overlayFontHeight(), 0); // no device: GDI's default size

    view.setDevice(infrared);
    // The list shows 640 x 480 while the video runs at 1920 x 1080: the frames the text is drawn
    // into are 1080 rows high, whichever entry the list shows.
    ASSERT_EQ(openedVideos().index, 2);
    EXPECT_EQ(view.overlayFontHeight(), 1080 / 15);
    view.toolBar()->resolutionBox()->setCurrentIndex(1);
    EXPECT_EQ(view.overlayFontHeight(), 1080 / 15);

    // The main camera opens what its list shows.
    CameraView mainView(nullptr);
    mainView.setDevice(main);
    mainView.toolBar()->resolutionBox()->setCurrentIndex(1);
    EXPECT_EQ(mainView.overlayFontHeight(), 720 / 15);
    mainView.setDevice(nullptr);
    EXPECT_EQ(mainView.overlayFontHeight(), 0);

    // A device that zv no longer knows gives no height: font height 80.
    zvReleaseDevice(infrared);
    m_devices.pop_back();
    EXPECT_EQ(view.overlayFontHeight(), 80);
    view.setDevice(nullptr);
}

// Rows of `image` holding the overlay's pure red: the drawn text's height on screen.
int redTextHeight(const QImage &image)
{
    int top = -1;
    int bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.red() > 200 && c.green() < 60 && c.blue() < 60) {
                if (top < 0)
                    top = y;
                bottom = y;
                break;
            }
        }
    }
    return top < 0 ? 0 : bottom - top + 1;
}

// What the operator sees: the prompt drawn over a 640 x 480 camera and over one whose list shows
// 640 x 480 while its video runs at 1920 x 1080, in a view wide enough that both pictures fill
// its height, stands equally tall on screen.
TEST_F(CameraViewTest, OverlayTextStandsAsTallOnScreenAtEveryCameraResolution)
{
    ZvDevice vga = useCameras(camera("assist", R"(["MJPG"])", R"("resolutions": [[640, 480]])") + "," +
                              camera("assist", R"(["MJPG"])", R"("resolutions": [[640, 480], [1920, 1080]])"));
    ZvDevice fullHd = zvCreateDevice(ZV_CLASS_VIDEO, 1);
    m_devices.push_back(fullHd);

    auto shownTextHeight = [&](ZvDevice device, int expectedOpenIndex) {
        CameraView view(nullptr);
        view.resize(800, 300);
        view.show();
        const int started = zsimJournalCountOf("zdVideoEvent");
        view.setDevice(device);
        EXPECT_EQ(openedVideos().index, expectedOpenIndex);
        EXPECT_TRUE(waitFor([&] { return zsimJournalCountOf("zdVideoEvent") > started; }));
        EXPECT_TRUE(view.setOverlayText("Please put the card!", false));
        int height = 0;
        // The view paints the frame and its overlay once zd's repaint request has come through.
        waitFor([&] {
            height = redTextHeight(view.grab().toImage());
            return height > 0;
        });
        view.setDevice(nullptr);
        return height;
    };
    const int vgaHeight = shownTextHeight(vga, 0);
    const int fullHdHeight = shownTextHeight(fullHd, 1);
    // A fifteenth of the 300 rows the picture fills is a 20 px cell; the ink is a little less.
    EXPECT_GE(vgaHeight, 12);
    EXPECT_LE(vgaHeight, 22);
    EXPECT_NEAR(fullHdHeight, vgaHeight, 2) << "640 x 480: " << vgaHeight << " px, 1920 x 1080: " << fullHdHeight;
}

TEST_F(CameraViewTest, OverlayFontIsAHeavySimSunFont)
{
    const int heights[] = {0, 32, 80};
    for (int height : heights) {
        HFONT font = createOverlayFont(height);
        ASSERT_NE(font, nullptr);
        WinFontInfo info{};
        ASSERT_TRUE(winGetFontInfo(font, &info));
        EXPECT_EQ(info.height, height);
        EXPECT_EQ(info.width, 0);
        EXPECT_EQ(info.weight, 900);
        EXPECT_EQ(info.italic, 0);
        EXPECT_EQ(info.underline, 0);
        EXPECT_EQ(info.strikeOut, 0);
        EXPECT_EQ(info.charSet, 0);
        EXPECT_STREQ(info.faceName, "宋体");
        EXPECT_TRUE(DeleteObject(font));
    }
}

// The loop looks at each frame once: a frame without a face is not looked at again, and from
// the current frame's number only a frame still to come is looked at.
TEST_F(CameraViewTest, GrabFaceAfterCropsEachNewFrameOnceAt102By126WhenItHoldsAFace)
{
    // Two frames a second: a frame looked at is still the current one when asked again.
    ZvDevice device = useCameras(R"({"role": "assist", "subtypes": ["MJPG"], "resolutions": [[640, 480]],
                                    "fps": 2, "face": [false, true], "faceBox": [0.25, 0.25, 0.5, 0.5]})");
    CameraView view(nullptr);
    quint64 frame = 0;
    EXPECT_EQ(view.grabFaceAfter(frame), nullptr); // no video
    EXPECT_EQ(frame, 0u);
    EXPECT_EQ(view.currentFrame(), 0u);
    view.setDevice(device);
    ASSERT_TRUE(waitFor([&] { return videoStarted(); }));

    // Scripted: the first frame looked at holds no face; its number is taken all the same.
    EXPECT_EQ(view.grabFaceAfter(frame), nullptr);
    const quint64 first = frame;
    EXPECT_GT(first, 0u);
    quint64 again = first;
    ZvImage repeat = view.grabFaceAfter(again);
    EXPECT_TRUE((repeat == nullptr && again == first) || again > first) << again << " after " << first;
    if (repeat)
        zvReleaseImage(repeat);

    ZvImage face = nullptr;
    ASSERT_TRUE(waitFor([&] { return (face = view.grabFaceAfter(frame)) != nullptr; }));
    EXPECT_GT(frame, first);
    EXPECT_EQ(zvGetImageProperty(face, ZV_IMAGE_WIDTH), 102);
    EXPECT_EQ(zvGetImageProperty(face, ZV_IMAGE_HEIGHT), 126);
    EXPECT_EQ(zvReleaseImage(face), 0);

    quint64 next = view.currentFrame();
    const quint64 current = next;
    EXPECT_GE(current, frame);
    ASSERT_TRUE(waitFor([&] { return (face = view.grabFaceAfter(next)) != nullptr; }));
    EXPECT_GT(next, current);
    EXPECT_EQ(zvReleaseImage(face), 0);

    // A closed video has no current frame.
    view.setDevice(nullptr);
    EXPECT_EQ(view.currentFrame(), 0u);
    EXPECT_EQ(view.grabFaceAfter(next), nullptr);
}

TEST_F(CameraViewTest, MirrorFollowsTheCheckBoxAndIsRestoredAtEachVideoStart)
{
    ZvDevice device = useCameras(camera("assist", R"(["MJPG"])", threeSizesJson));
    CameraView view(nullptr);
    QCheckBox *flip = view.toolBar()->flipBox();

    // Without a video the mirror fails and the box goes back.
    flip->click();
    EXPECT_FALSE(flip->isChecked());
    EXPECT_EQ(countWith("zdMirror", "(NULL) = -1"), 1);

    view.setDevice(device);
    const std::string first = lastVideo();
    flip->click();
    EXPECT_TRUE(flip->isChecked());
    EXPECT_EQ(countWith("zdMirror", first + ") = 0"), 1);

    view.toolBar()->resolutionBox()->setCurrentIndex(1);
    const std::string second = lastVideo();
    ASSERT_NE(second, first);
    EXPECT_TRUE(waitFor([&] { return countWith("zdMirror", second + ") = 0") == 1; }));
    EXPECT_TRUE(flip->isChecked());
}

TEST_F(CameraViewTest, StartEventsOfOtherVideosAreIgnored)
{
    ZvDevice device = useCameras(camera("main", R"(["MJPG"])", threeSizesJson));
    CameraView view(nullptr);
    view.setDevice(device);
    view.setOverlayText("Please put the card!", false);
    view.toolBar()->flipBox()->click();
    ASSERT_TRUE(waitFor([&] { return zsimJournalCountOf("zdSetDisplayRect") == 1; }));

    // A video that is not the view's current one, as a released video's late event would be.
    ZdVideo other = zdCreateVideo(device, 0, ZV_SUBTYPE_MJPG, nullptr, nullptr, 0, 0, 0, 2);
    ASSERT_NE(other, nullptr);
    const std::string otherName = lastVideo();
    zsimJournalClear();
    videoEventCallback(other, ZD_VIDEO_STARTED, &view);
    videoEventCallback(other, 2, &view);
    videoEventCallback(other, ZD_VIDEO_STARTED, nullptr);
    EXPECT_EQ(simtest::journal().size(), 0u) << simtest::journal().front();
    zdReleaseVideo(other);
}

TEST_F(CameraViewTest, DoubleClicksSwitchFullScreenOnTheMainViewOnly)
{
    const auto [main, assist] = useMainAndAssist();
    QWidget host;
    CameraView mainView(&host);
    CameraView assistView(&host);
    mainView.setGeometry(0, 0, 300, 200);
    assistView.setGeometry(300, 0, 300, 200);
    host.resize(600, 200);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));

    QTest::mouseDClick(&mainView, Qt::LeftButton); // main view without a video: nothing
    mainView.setMainView(true);
    QTest::mouseDClick(&mainView, Qt::LeftButton); // still no video
    EXPECT_EQ(zsimJournalCountOf("zdSetFullScreen"), 0);

    mainView.setDevice(main);
    assistView.setDevice(assist);
    zsimJournalClear();
    QTest::mouseDClick(&assistView, Qt::LeftButton);
    EXPECT_EQ(zsimJournalCountOf("zdSetFullScreen"), 0);
    for (int i = 0; i < 3; ++i)
        QTest::mouseDClick(&mainView, Qt::LeftButton);
    const auto calls = simtest::journalOf("zdSetFullScreen");
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_NE(calls[0].find(", 0) = 0"), std::string::npos);
    EXPECT_NE(calls[1].find(", 1) = 0"), std::string::npos);
    EXPECT_NE(calls[2].find(", 0) = 0"), std::string::npos);
    mainView.setDevice(nullptr);
}

TEST_F(CameraViewTest, PropertyButtonOpensTheDriverDialogOfTheBoundDevice)
{
    ZvDevice device = useCameras(camera("assist", R"(["MJPG"])", threeSizesJson));
    CameraView view(nullptr);
    view.toolBar()->propertyButton()->click();
    EXPECT_EQ(zsimJournalCountOf("zvShowProperty"), 0);
    view.setDevice(device);
    view.toolBar()->propertyButton()->click();
    EXPECT_EQ(zsimJournalCountOf("zvShowProperty"), 1);
}

TEST_F(CameraViewTest, AnUnpluggedCameraIsSaidMissingAndComesBackAsItWas)
{
    ZvDevice device = useCameras(camera("assist", R"(["YUY2", "MJPG"])", threeSizesJson));
    CameraView view(nullptr);
    view.setDevice(device);
    // The operator's choices: another entry shown, the picture mirrored, and the loop's text.
    view.toolBar()->resolutionBox()->setCurrentIndex(1);
    QCheckBox *flip = view.toolBar()->flipBox();
    flip->click();
    ASSERT_TRUE(flip->isChecked());
    view.setOverlayText("Please put the card!", false);
    const std::string before = lastVideo();
    const Opened opened = openedVideos();

    view.cameraRemoved();
    EXPECT_EQ(countWith("zdReleaseVideo", before + ") = 0"), 1);
    EXPECT_NE(simtest::journalOf("zdSetText").back().find("\"The camera is not connected!\""), std::string::npos);
    EXPECT_EQ(view.device(), nullptr);
    EXPECT_EQ(anyFace(view), nullptr);
    EXPECT_EQ(items(view.toolBar()->resolutionBox()), threeSizes);

    // The same camera, a new handle: the video opens as it was, the list showing what it showed.
    ZvDevice back = zvCreateDevice(ZV_CLASS_VIDEO, 0);
    m_devices.push_back(back);
    EXPECT_TRUE(view.resumeDevice(back));
    EXPECT_EQ(view.device(), back);
    const std::string after = lastVideo();
    ASSERT_NE(after, before);
    EXPECT_EQ(openedVideos().count, opened.count + 1);
    EXPECT_EQ(openedVideos().index, opened.index);
    EXPECT_EQ(openedVideos().subtype, ZV_SUBTYPE_MJPG);
    EXPECT_EQ(view.toolBar()->resolutionBox()->currentIndex(), 1);
    EXPECT_EQ(view.toolBar()->subtypeBox()->currentText(), "MJPG");
    EXPECT_NE(simtest::journalOf("zdSetText").back().find("\"Opening video, please wait...\""), std::string::npos);
    EXPECT_TRUE(waitFor([&] { return countWith("zdMirror", after + ") = 0") == 1; }));
    EXPECT_TRUE(flip->isChecked());
    EXPECT_TRUE(waitFor([&] { return countWith("zdEnableAddText", after + ", \"Please put the card!\"") == 1; }));
    ZvImage face = nullptr;
    EXPECT_TRUE(waitFor([&] { return (face = anyFace(view)) != nullptr; }));
    zvReleaseImage(face);
    zdDeinitDevs();
}

TEST_F(CameraViewTest, ACameraThatComesBackWithOtherSizesIsBoundAfresh)
{
    ZvDevice device = useCameras(camera("assist", R"(["MJPG"])", threeSizesJson) + "," +
                                 camera("assist", R"(["MJPG"])", R"("resolutions": [[320, 240], [800, 600]])"));
    CameraView view(nullptr);
    view.setDevice(device);
    view.toolBar()->resolutionBox()->setCurrentIndex(1);
    view.cameraRemoved();

    ZvDevice other = zvCreateDevice(ZV_CLASS_VIDEO, 1);
    m_devices.push_back(other);
    const std::string made = simtest::journalOf("zvCreateDevice").back();
    const std::string otherHandle = made.substr(made.rfind(" = ") + 3);
    EXPECT_TRUE(view.resumeDevice(other));
    // As a first binding chooses: "640 * 480" is not offered, so entry 0 shows and the last opens.
    EXPECT_EQ(items(view.toolBar()->resolutionBox()), QStringList({"320 * 240", "800 * 600"}));
    EXPECT_EQ(view.toolBar()->resolutionBox()->currentIndex(), 0);
    EXPECT_EQ(openedVideos().index, 1);
    EXPECT_EQ(countWith("zdCreateVideo", "(" + otherHandle + ", 1, 2, "), 1);
    zdDeinitDevs();
}

// What the main window does when a camera goes away: on zd's device thread, unbind the view and
// release the device, while the verification thread keeps grabbing faces and setting texts.
struct Removal {
    CameraView *view = nullptr;
    ZvDevice device = nullptr;
    std::atomic<bool> removed{false};
};

void onDeviceEvent(int kind, int, int event, void *user)
{
    auto *removal = static_cast<Removal *>(user);
    if (kind != ZD_KIND_CAMERA || event != ZD_EVENT_REMOVAL || removal->removed)
        return;
    removal->view->cameraRemoved();
    zvReleaseDevice(removal->device);
    removal->removed = true;
}

TEST_F(CameraViewTest, RemovalOfTheCameraWhileItsVideoRuns)
{
    Removal removal;
    removal.device = useCameras(R"({"role": "assist", "subtypes": ["MJPG"], "resolutions": [[640, 480]],
                                   "fps": 50, "face": true})",
                                0, R"(, "hotplug": [{"atMs": 400, "camera": 0, "event": "removal"}])");
    m_devices.clear(); // the removal releases it
    CameraView view(nullptr);
    removal.view = &view;
    ASSERT_TRUE(view.setDevice(removal.device));
    const std::string video = lastVideo();

    std::atomic<bool> stop{false};
    std::atomic<int> faces{0};
    std::thread verification([&] {
        while (!stop) {
            if (ZvImage face = anyFace(view)) {
                ++faces;
                zvReleaseImage(face);
            }
            view.setOverlayText("Please put the card!", true);
            // Keeps the journal (latest entries only) from overflowing.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    const bool grabbing = waitFor([&] { return faces > 0; });
    // The removal comes 400 ms after enumeration starts; meanwhile the GUI thread keeps
    // choosing the resolution again, which reopens the video.
    EXPECT_EQ(zdInitDevs(onDeviceEvent, &removal), 0);
    QElapsedTimer sinceReopen;
    sinceReopen.start();
    const bool removed = waitFor([&] {
        if (sinceReopen.elapsed() >= 100) {
            view.toolBar()->resolutionBox()->setCurrentIndex(-1);
            view.toolBar()->resolutionBox()->setCurrentIndex(0);
            sinceReopen.restart();
        }
        return removal.removed.load();
    }, 5000);
    stop = true;
    verification.join();
    zdDeinitDevs();
    EXPECT_TRUE(grabbing);
    ASSERT_TRUE(removed);

    EXPECT_EQ(countWith("zdReleaseVideo", video + ") = 0"), 1);
    EXPECT_EQ(anyFace(view), nullptr);
    EXPECT_FALSE(view.setOverlayText("Please put the card!", true));
    // Every video the view opened was released exactly once.
    EXPECT_EQ(countWith("zdReleaseVideo", ") = 0"), openedVideos().count);
    EXPECT_EQ(countWith("zdReleaseVideo", ") = -1"), 0);
}

} // namespace
