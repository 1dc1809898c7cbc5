// The whole station started in real mode, as on a desk: its cameras are scripted V4L2 cameras
// behind the camera seam, its card reader a simulated one on a pseudo-terminal behind a serial
// port, the chip photo decoded by the fake photo module, and the face functions run on the
// networks built (synthetic ones through the switch). A card placed once must show its fields
// and photo and leave a record with its images, also after the face camera was unplugged and
// plugged back. The verdict depends on the networks: the fake photo is one colour, so trained
// networks find no face in it and the record is a failure.
#include "station_fixture.hpp"

#include "CaVideoToolBar.h"
#include "CameraView.h"
#include "ImageView.h"
#include "fake_device_io.hpp"
#include "id_card_reader.hpp"
#include "winshim.h"
#include "zr.h"
#include "zv/cameras.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QPixmap>
#include <atomic>
#include <chrono>
#include <linux/videodev2.h>
#include <opencv2/imgcodecs.hpp>
#include <thread>

namespace {

using zrtest::SerialReaders;

constexpr int kReaderPort = 5;
// The fake module's photo: every pixel has the chip photo's first three bytes, blue green red.
constexpr unsigned char kPhotoFirstByte = 0x40;
const QColor kPhotoColour(0x42, 0x41, 0x40);

fakecam::Camera faceCamera(const cv::Mat &picture, std::vector<std::pair<int, int>> sizes = {{1280, 720}})
{
    fakecam::Camera camera = fakecam::colourCamera("Face camera", std::move(sizes), "F1");
    camera.picture = picture;
    camera.frameIntervalMs = 40;
    return camera;
}

fakecam::Camera infraredCamera(const cv::Mat &picture)
{
    fakecam::Camera camera;
    camera.card = "Infrared camera";
    camera.busInfo = "usb-0000:00:14.0-2";
    camera.vendor = "2bdf";
    camera.product = "0280";
    camera.formats = {{V4L2_PIX_FMT_GREY, {{640, 480}}, std::nullopt}};
    camera.picture = picture;
    camera.frameIntervalMs = 40;
    return camera;
}

QImage bmp(const QVariant &bytes)
{
    return QImage::fromData(bytes.toByteArray(), "BMP");
}

// A reader with no card on it: "no card" to every request until stopped. Some answers are kept
// queued ahead of the requests, so that none meets a silent reader (which zr would take for a
// reader gone); those left when it stops are answered before what is queued afterwards.
class EmptyReader {
public:
    EmptyReader(pernix::test::ReaderSim &reader, std::size_t queued) : m_reader(reader), m_queued(queued)
    {
        m_thread = std::thread([this] {
            while (!m_stop) {
                while (m_queued < m_reader.requests().size() + kAhead) {
                    m_reader.expect(zrtest::noCard());
                    ++m_queued;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }
    ~EmptyReader() { stop(); }
    void stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    static constexpr std::size_t kAhead = 50;
    pernix::test::ReaderSim &m_reader;
    std::size_t m_queued;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

class RealStation : public station::StationTest {
protected:
    void SetUp() override
    {
        StationTest::SetUp();
        // A failure scores again and again until the time-out: long enough for a slow crop.
        setVerifyTimeout(10);
        ASSERT_TRUE(WritePrivateProfileStringA("ZR", "Port", std::to_string(kReaderPort).c_str(),
                                               configFilePath().toUtf8().constData()));
        ::unsetenv("ORVIDA_SIM");
        ASSERT_EQ(zsimReset(nullptr), 0);
        ::unsetenv("FAKE_ZRPHOTO");
        ::setenv("ORVIDA_FACE_ALLOW_SYNTHETIC", "1", 1);
        zv::cameras::setDeviceIo(m_cameras);
    }

    void TearDown() override
    {
        m_empty.reset();
        StationTest::TearDown(); // the station ends first, its devices with it
        zv::cameras::setDeviceIo(nullptr);
        ::unsetenv("ORVIDA_FACE_ALLOW_SYNTHETIC");
    }

    QString field(const char *name) const { return m_window->findChild<QLineEdit *>(name)->text(); }

    // How many of the window's picture panels show a picture; with `colour`, a picture of that
    // colour in its middle.
    int shown(const QColor &colour) const
    {
        int count = 0;
        for (const ImageView *view : m_window->findChildren<ImageView *>()) {
            const QPixmap picture = view->pixmap(Qt::ReturnByValue);
            if (picture.isNull())
                continue;
            const QImage image = picture.toImage();
            count += !colour.isValid() || image.pixelColor(image.width() / 2, image.height() / 2) == colour;
        }
        return count;
    }

    // Plugs the face camera `face` and an infrared camera, gives the station a reader with no
    // card on it, and starts the station; the face camera's node.
    std::string startWithoutCard(const fakecam::Camera &face, const cv::Mat &live)
    {
        const std::string node = m_cameras->plug(face);
        m_cameras->plug(infraredCamera(live));
        m_reader = &m_readers.add(kReaderPort);
        m_reader->expect(zrtest::samReady());
        m_empty = std::make_unique<EmptyReader>(*m_reader, 1);
        open();
        return node;
    }

    // A card put on the reader of startWithoutCard.
    void placeCard()
    {
        m_empty->stop();
        SerialReaders::expectCardRead(*m_reader, zrtest::textBlock({}), zrtest::chipPhoto(kPhotoFirstByte));
    }

    std::shared_ptr<fakecam::FakeDeviceIo> m_cameras = std::make_shared<fakecam::FakeDeviceIo>();
    SerialReaders m_readers;
    pernix::test::ReaderSim *m_reader = nullptr;
    std::unique_ptr<EmptyReader> m_empty; // stopped before the readers go
};

TEST_F(RealStation, ACardPlacedOnceShowsItsFieldsAndPhotoAndLeavesARecord)
{
    const cv::Mat live = cv::imread(FACE_PICTURE, cv::IMREAD_COLOR);
    ASSERT_FALSE(live.empty()) << FACE_PICTURE;
    m_cameras->plug(faceCamera(live));
    m_cameras->plug(infraredCamera(live));
    auto &reader = m_readers.add(kReaderPort);
    reader.expect(zrtest::samReady());
    SerialReaders::expectCardRead(reader, zrtest::textBlock({}), zrtest::chipPhoto(kPhotoFirstByte));

    open();
    ASSERT_TRUE(m_dialogs.messages().isEmpty()) << m_dialogs.messages().at(0).text.toStdString();
    ASSERT_TRUE(waitFor([] { return logged("Verify Thread Has Start!"); }));
    EXPECT_TRUE(logged("Card reader for idcard_Dalmet.dll on port 5 (port 5: reader ready)"));

    // The fields and the photo, as the operator sees them.
    ASSERT_TRUE(waitFor([&] { return field("nameEdit") == QStringLiteral("张三"); }, 30000));
    EXPECT_EQ(field("numberEdit"), "110101199003070011");
    EXPECT_EQ(field("genderEdit"), QStringLiteral("男"));
    EXPECT_EQ(field("validDateEdit"), "2015.03.01-2035.03.01");
    EXPECT_EQ(field("chipSerialNumberEdit"), "0102030405060708");
    // The card panel's picture is the photo; the face panel's the face camera's crop.
    ASSERT_TRUE(waitFor([&] { return shown(kPhotoColour) == 1; }));
    ASSERT_TRUE(waitFor([&] { return shown(QColor()) == 2; }, 30000));

    // One record with the card's fields and images, whatever the verdict.
    ASSERT_TRUE(waitFor([&] { return recordCount() == 1; }, 60000));
    const QVariantMap row = records().front();
    EXPECT_EQ(row["Name"].toString(), QStringLiteral("张三"));
    EXPECT_EQ(row["Number"].toString(), "110101199003070011");
    EXPECT_EQ(row["BirthDate"].toString(), "1990.03.07");
    EXPECT_EQ(row["ChipSerialNumber"].toString(), "0102030405060708");
    const int score = row["VerifyScore"].toInt();
    EXPECT_GE(score, 0);
    EXPECT_LE(score, 100);
    const QImage front = bmp(row["CardImage"]);
    ASSERT_EQ(front.size(), QSize(856, 540));
    EXPECT_EQ(front.pixelColor(702, 216), kPhotoColour); // the photo on the card's front
    EXPECT_FALSE(bmp(row["FaceImage"]).isNull());
    EXPECT_FALSE(bmp(row["ScreenshotImage"]).isNull()); // the card's back
    // Liveness detection is off (the default): the liveness networks are no business of the log.
    const QStringList livenessLines = logLines().filter("liveness networks");
    EXPECT_TRUE(livenessLines.isEmpty()) << livenessLines.join("\n").toStdString();

    closeStation();
    ASSERT_TRUE(waitFor([] { return logged("Orvida Closed"); }));
    m_window.reset();
    EXPECT_EQ(zrReadIdCard(), -1); // the station ended the reader
}

// A loose cable on a desk: the face camera unplugged while the station waits for a card, then
// plugged into another port. Meanwhile the station says so and reads no card; once it is back,
// its view streams again as it did (size, mirror) and the next card is verified by itself.
TEST_F(RealStation, AFaceCameraPluggedBackIntoAnotherPortIsShownAgainAndVerificationGoesOn)
{
    const cv::Mat live = cv::imread(FACE_PICTURE, cv::IMREAD_COLOR);
    ASSERT_FALSE(live.empty()) << FACE_PICTURE;
    const std::vector<std::pair<int, int>> sizes = {{640, 480}, {1280, 720}};
    fakecam::Camera camera = faceCamera(live, sizes);
    // Its driver lets go slowly: the window's release of the video waits for it.
    camera.goneCloseDelayMs = 300;
    const std::string faceNode = startWithoutCard(camera, live);
    pernix::test::ReaderSim &reader = *m_reader;
    ASSERT_TRUE(m_dialogs.messages().isEmpty()) << m_dialogs.messages().at(0).text.toStdString();
    ASSERT_TRUE(waitFor([] { return logged("Verify Thread Has Start!"); }));
    CameraView *faceView = nullptr;
    for (CameraView *view : m_window->findChildren<CameraView *>()) {
        if (zvGetDevVantrelType(view->device()) == ZV_ROLE_ASSIST)
            faceView = view;
    }
    ASSERT_NE(faceView, nullptr);
    // The operator shows the other entry and mirrors the picture.
    ASSERT_TRUE(waitFor([] { return zsimJournalCountOf("zdVideoEvent") >= 2; })); // face and infrared
    faceView->toolBar()->resolutionBox()->setCurrentIndex(1);
    ASSERT_TRUE(waitFor([] { return zsimJournalCountOf("zdVideoEvent") >= 3; }));
    faceView->toolBar()->flipBox()->click();
    ASSERT_TRUE(faceView->toolBar()->flipBox()->isChecked());

    m_cameras->unplug(faceNode);
    // Its view says so once the window has taken the camera out: from then on no card is read,
    // apart from one read under way, also while the video's release is slow.
    ASSERT_TRUE(waitFor([] {
        for (const std::string &call : simtest::journalOf("zdSetText")) {
            if (call.find("\"The camera is not connected!\"") != std::string::npos)
                return true;
        }
        return false;
    }));
    const std::size_t requests = reader.requests().size();
    const QString missing = QStringLiteral("The face camera is not connected!");
    ASSERT_TRUE(waitFor([&] { return m_shown.results().contains(missing); }))
        << m_shown.entries.join(" | ").toStdString();
    EXPECT_TRUE(logged("The face camera is not connected: no card is read until it is back."));
    QTest::qWait(1500);
    EXPECT_LE(reader.requests().size(), requests + 1);

    // Another port, the same serial number: the same camera. Its view streams again as it did.
    const std::size_t videosBefore = simtest::journalOf("zdCreateVideo").size();
    fakecam::Camera moved = faceCamera(live, sizes);
    moved.busInfo = "usb-0000:00:14.0-4";
    const QString movedNode = QString::fromStdString(m_cameras->plug(moved, 7));
    ASSERT_TRUE(waitFor([&] { return logged("camera 0 back on " + movedNode); }));
    std::string video;
    ASSERT_TRUE(waitFor([&] {
        const auto videos = simtest::journalOf("zdCreateVideo");
        if (videos.size() <= videosBefore)
            return false;
        video = videos.back().substr(videos.back().rfind(" = ") + 3);
        return true;
    }));
    EXPECT_TRUE(waitFor([&] { return simtest::journalOf("zdMirror").back() == "zdMirror(" + video + ") = 0"; }));
    EXPECT_TRUE(faceView->toolBar()->flipBox()->isChecked());
    EXPECT_EQ(faceView->toolBar()->resolutionBox()->currentIndex(), 1);
    EXPECT_FALSE(logLines().filter("camera 0 (" + movedNode + "): streaming MJPG 1280x720").isEmpty());

    // The card placed now is verified by itself.
    placeCard();
    ASSERT_TRUE(waitFor([&] { return recordCount() == 1; }, 60000)) << m_shown.entries.join(" | ").toStdString();
    EXPECT_FALSE(m_shown.results().contains(QStringLiteral("Verify failure! Not detected face!")));
    EXPECT_TRUE(logged("The cameras a pass needs are connected: verification goes on."));
    closeStation();
}

// A face camera that stops sending frames, with no error and no removal, keeps its last picture
// on screen. A card placed afterwards is not compared with that picture (it may show the
// previous person): the pass ends as when nobody is there, and nothing is stored.
TEST_F(RealStation, ACardPlacedAfterTheFaceCameraStalledIsNotComparedWithItsLastPicture)
{
    setVerifyTimeout(2);
    const cv::Mat live = cv::imread(FACE_PICTURE, cv::IMREAD_COLOR);
    ASSERT_FALSE(live.empty()) << FACE_PICTURE;
    const std::string faceNode = startWithoutCard(faceCamera(live), live);
    ASSERT_TRUE(m_dialogs.messages().isEmpty()) << m_dialogs.messages().at(0).text.toStdString();
    ASSERT_TRUE(waitFor([] { return zsimJournalCountOf("zdVideoEvent") >= 2; })); // face and infrared
    // The last picture holds a face the station can find.
    ASSERT_TRUE(waitFor([&] { return m_cameras->framesSent(faceNode) >= 5; }));
    m_cameras->stall(faceNode);
    const int sent = m_cameras->framesSent(faceNode);

    placeCard();
    const QString noFace = QStringLiteral("Verify failure! Not detected face!");
    ASSERT_TRUE(waitFor([&] { return m_shown.results().contains(noFace); }, 30000))
        << m_shown.entries.join(" | ").toStdString();
    EXPECT_TRUE(logged("Get card image success!"));
    EXPECT_EQ(recordCount(), 0);
    EXPECT_TRUE(m_shown.results().filter("Score:").isEmpty()) << m_shown.entries.join(" | ").toStdString();
    EXPECT_EQ(m_cameras->framesSent(faceNode), sent);
    closeStation();
}

// A stream the driver fails while the camera stays plugged in (an I/O error, no removal) is
// opened again: the view streams again and the next card is verified by itself, not failed for
// want of a face.
TEST_F(RealStation, AFaceStreamTheDriverEndedIsOpenedAgainAndVerificationGoesOn)
{
    const cv::Mat live = cv::imread(FACE_PICTURE, cv::IMREAD_COLOR);
    ASSERT_FALSE(live.empty()) << FACE_PICTURE;
    fakecam::Camera camera = faceCamera(live);
    camera.failDequeueAtFrame = 10;
    const std::string faceNode = startWithoutCard(camera, live);
    ASSERT_TRUE(m_dialogs.messages().isEmpty()) << m_dialogs.messages().at(0).text.toStdString();
    const QString node = QString::fromStdString(faceNode);
    ASSERT_TRUE(waitFor([&] { return logged("camera 0 (" + node + "): the stream ended: Input/output error"); }));
    ASSERT_TRUE(waitFor([] {
        return logged("camera 0: its video ended while the camera is still there; opening it again (1 of 3)");
    }));
    const int sent = m_cameras->framesSent(faceNode);
    ASSERT_TRUE(waitFor([&] { return m_cameras->framesSent(faceNode) >= sent + 5; }));
    EXPECT_EQ(logLines().filter("camera 0 (" + node + "): streaming MJPG 1280x720").size(), 2);

    placeCard();
    ASSERT_TRUE(waitFor([&] { return recordCount() == 1; }, 60000)) << m_shown.entries.join(" | ").toStdString();
    EXPECT_FALSE(m_shown.results().contains(QStringLiteral("Verify failure! Not detected face!")));
    closeStation();
}

} // namespace
