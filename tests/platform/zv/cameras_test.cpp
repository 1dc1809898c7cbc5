// The real cameras of zv over scripted V4L2 cameras: what the program is offered of each camera
// (subtypes, resolution lists, roles), indices across unplugging, and the camera controls.
#include "real_cameras_fixture.hpp"
#include "zv.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QSlider>
#include <QThread>
#include <QWidget>
#include <linux/videodev2.h>
#include <map>

namespace {

using fakecam::Camera;
using fakecam::Format;
using realtest::RealCameras;

// Builds one QApplication for the process on first use. argc and argv are static because
// QApplication keeps references to them for its whole life.
QApplication &app()
{
    static int argc = 1;
    static char name[] = "test_zv_cameras";
    static char *argv[] = {name, nullptr};
    static QApplication application(argc, argv);
    return application;
}

// A fake camera with only its card name and formats set; every other field keeps the fakecam
// default.
Camera camera(const std::string &name, std::vector<Format> formats)
{
    Camera c;
    c.card = name;
    c.formats = std::move(formats);
    return c;
}

using Sizes = std::vector<std::pair<int, int>>;

// Lists the sizes zv offers for one subtype, index by index. An empty list means the subtype
// offers nothing.
std::vector<std::pair<int, int>> offered(ZvDevice device, int subtype)
{
    std::vector<std::pair<int, int>> sizes;
    for (int i = 0; i < zvGetResolutionCountEx(device, subtype); ++i)
        sizes.emplace_back(zvGetResolutionWidthEx(device, subtype, i), zvGetResolutionHeightEx(device, subtype, i));
    return sizes;
}

// One camera and what zv must make of it: the subtype bitmask, the V4L2 format streamed for each
// listed subtype, and the size list for each listed subtype.
struct CatalogueCase {
    const char *what;
    Camera camera;
    int subtypes;                                   // 0: not offered as a camera at all
    std::map<int, std::uint32_t> served;            // subtype -> format
    // An empty vector here expects no sizes at all for that subtype, as for H264 or an unoffered
    // YUY2.
    std::map<int, std::vector<std::pair<int, int>>> lists;
};

TEST_F(RealCameras, EachCameraIsOfferedTheSubtypesAndSizesItsFormatsServe)
{
    const Sizes hd = {{1280, 720}, {640, 480}};
    // Each Format is a fourcc, its discrete sizes, and an optional range. The range's six numbers
    // read as width min, max, step, then height min, max, step, as the expected lists bear out. In
    // F, 640x480, 1280x720 and 1920x1080 lie in 320..1920 by 16 and 240..1080 by 8. In G, the
    // answer 400x300 is the range's largest.
    const std::vector<CatalogueCase> cases = {
        {"MJPG and YUYV", camera("A", {{V4L2_PIX_FMT_MJPEG, hd, {}}, {V4L2_PIX_FMT_YUYV, {{640, 480}}, {}}}),
         ZV_SUBTYPE_YUY2 | ZV_SUBTYPE_MJPG,
         {{ZV_SUBTYPE_YUY2, V4L2_PIX_FMT_YUYV}, {ZV_SUBTYPE_MJPG, V4L2_PIX_FMT_MJPEG}},
         {{ZV_SUBTYPE_MJPG, hd}, {ZV_SUBTYPE_YUY2, {{640, 480}}}}},
        {"YUYV only: MJPG is served by YUYV", camera("B", {{V4L2_PIX_FMT_YUYV, hd, {}}}),
         ZV_SUBTYPE_YUY2 | ZV_SUBTYPE_MJPG,
         {{ZV_SUBTYPE_YUY2, V4L2_PIX_FMT_YUYV}, {ZV_SUBTYPE_MJPG, V4L2_PIX_FMT_YUYV}}, {{ZV_SUBTYPE_MJPG, hd}}},
        {"grey only: two labels, both grey", camera("C", {{V4L2_PIX_FMT_GREY, {{640, 360}}, {}}}),
         ZV_SUBTYPE_YUY2 | ZV_SUBTYPE_MJPG,
         {{ZV_SUBTYPE_YUY2, V4L2_PIX_FMT_GREY}, {ZV_SUBTYPE_MJPG, V4L2_PIX_FMT_GREY}},
         {{ZV_SUBTYPE_YUY2, {{640, 360}}}}},
        {"H264 is never offered", camera("D", {{V4L2_PIX_FMT_H264, hd, {}}, {V4L2_PIX_FMT_MJPEG, {{640, 480}}, {}}}),
         ZV_SUBTYPE_YUY2 | ZV_SUBTYPE_MJPG,
         {{ZV_SUBTYPE_YUY2, V4L2_PIX_FMT_MJPEG}, {ZV_SUBTYPE_MJPG, V4L2_PIX_FMT_MJPEG}},
         {{ZV_SUBTYPE_H264, {}}, {ZV_SUBTYPE_MJPG, {{640, 480}}}}},
        {"UYVY and RGB3 keep their own labels", camera("E", {{V4L2_PIX_FMT_UYVY, {{640, 480}}, {}}, {V4L2_PIX_FMT_RGB24, {{320, 240}}, {}}}),
         ZV_SUBTYPE_MJPG | ZV_SUBTYPE_UYVY | ZV_SUBTYPE_RGB24,
         {{ZV_SUBTYPE_MJPG, V4L2_PIX_FMT_UYVY}, {ZV_SUBTYPE_UYVY, V4L2_PIX_FMT_UYVY}, {ZV_SUBTYPE_RGB24, V4L2_PIX_FMT_RGB24}},
         {{ZV_SUBTYPE_RGB24, {{320, 240}}}, {ZV_SUBTYPE_YUY2, {}}}},
        {"a range of sizes gives the standard sizes in it",
         camera("F", {{V4L2_PIX_FMT_YUYV, {}, std::array<int, 6>{320, 1920, 16, 240, 1080, 8}}}),
         ZV_SUBTYPE_YUY2 | ZV_SUBTYPE_MJPG, {},
         {{ZV_SUBTYPE_MJPG, {{640, 480}, {1280, 720}, {1920, 1080}}}}},
        {"a range no standard size fits gives its largest",
         camera("G", {{V4L2_PIX_FMT_MJPEG, {}, std::array<int, 6>{100, 400, 2, 100, 300, 2}}}),
         ZV_SUBTYPE_YUY2 | ZV_SUBTYPE_MJPG, {}, {{ZV_SUBTYPE_MJPG, {{400, 300}}}}},
        {"H264 only is no camera", camera("H", {{V4L2_PIX_FMT_H264, hd, {}}}), 0, {}, {}},
    };
    // Each case installs a fresh FakeDeviceIo, so no camera is carried over from the case before.
    for (const CatalogueCase &c : cases) {
        SCOPED_TRACE(c.what);
        auto fake = std::make_shared<fakecam::FakeDeviceIo>();
        zv::cameras::setDeviceIo(fake);
        fake->plug(c.camera);
        // A copy of the camera that cannot capture, on node index "1". It must not raise the count
        // or be creatable as device 1.
        Camera metadata = c.camera; // UVC gives every camera a metadata node as well
        metadata.capture = false;
        metadata.nodeIndex = "1";
        fake->plug(metadata);
        // Case H expects no camera at all, so nothing else is checked for it.
        ASSERT_EQ(zvGetDevCount(ZV_CLASS_VIDEO), c.subtypes ? 1 : 0);
        if (!c.subtypes)
            continue;
        ZvDevice device = zvCreateDevice(ZV_CLASS_VIDEO, 0);
        ASSERT_NE(device, nullptr);
        EXPECT_EQ(zvGetSubtype(device), c.subtypes);
        for (const auto &[subtype, fourcc] : c.served) {
            const auto format = zv::cameras::streamFormat(0, subtype);
            ASSERT_TRUE(format.has_value()) << subtype;
            EXPECT_EQ(format->fourcc, fourcc) << subtype;
            // Every served format streams from /dev/video0, the capture node plugged first.
            EXPECT_EQ(format->node, "/dev/video0");
        }
        for (const auto &[subtype, sizes] : c.lists)
            EXPECT_EQ(offered(device, subtype), sizes) << subtype;
        EXPECT_EQ(zvCreateDevice(ZV_CLASS_VIDEO, 1), nullptr); // the metadata node is no camera
        zvReleaseDevice(device);
    }
}

// The cameras, the role rules in force, and the role expected at each index.
struct RoleCase {
    const char *what;
    std::vector<Camera> cameras; // plugged in this order: indices 0, 1, ...
    std::vector<std::string> rules;
    std::vector<int> roles;
};

Camera colour(const std::string &name, Sizes sizes, const std::string &serial = "")
{
    return fakecam::colourCamera(name, std::move(sizes), serial);
}

// A camera offering only GREY at 640x360, which the role case treats as infrared.
Camera grey(const std::string &name)
{
    return camera(name, {{V4L2_PIX_FMT_GREY, {{640, 360}}, {}}});
}

TEST_F(RealCameras, RolesComeFromTheRulesThenFromWhatTheCamerasShow)
{
    const Sizes small = {{1280, 720}, {640, 480}};
    const Sizes large = {{2592, 1944}, {640, 480}};
    Camera namedIr = colour("Integrated IR Camera", small);
    Camera faceLogin = colour("Integrated Camera", small, "0001");
    // Same vendor, product and serial as faceLogin, on interface "02". The pair is one device's
    // two functions, given assist and infrared.
    Camera faceLoginIr = grey("Integrated Camera");
    faceLoginIr.vendor = faceLogin.vendor;
    faceLoginIr.product = faceLogin.product;
    faceLoginIr.serial = "0001";
    faceLoginIr.interfaceNumber = "02";
    Camera withPath = colour("Desk", small);
    withPath.byPath = "pci-0000:00:14.0-usb-0:3:1.0-video-index0";
    // Rules read "kind:value;role". Name rules match regardless of case, so "name:face" picks
    // "Face". The four bad rules are all dropped, which leaves the roles decided by sizes as in
    // the second case.
    const std::vector<RoleCase> cases = {
        {"a single colour camera is the face camera", {colour("Cam", small)}, {}, {ZV_ROLE_ASSIST}},
        {"of two colour cameras the larger is the document camera",
         {colour("Face", small), colour("Document", large)}, {}, {ZV_ROLE_ASSIST, ZV_ROLE_MAIN}},
        {"grey only or named IR is infrared", {grey("Sensor"), namedIr, colour("Face", small)}, {},
         {ZV_ROLE_INFRARED, ZV_ROLE_INFRARED, ZV_ROLE_ASSIST}},
        {"the two functions of a face-login camera", {faceLogin, faceLoginIr}, {}, {ZV_ROLE_ASSIST, ZV_ROLE_INFRARED}},
        {"a USB rule picks the document camera among equals",
         {colour("Cam", small, "A"), colour("Cam", small, "B")}, {"usb:046D:0825:B;main"},
         {ZV_ROLE_ASSIST, ZV_ROLE_MAIN}},
        {"a name rule overrides the sizes", {colour("Face", small), colour("Document", large)},
         {"name:face;main", "name:document;assist"}, {ZV_ROLE_MAIN, ZV_ROLE_ASSIST}},
        {"a path rule, and the first rule that matches wins", {withPath, colour("Other", small)},
         {"path:pci-0000:00:14.0-usb-0:3:1.0-video-index0;infrared", "name:desk;main"},
         {ZV_ROLE_INFRARED, ZV_ROLE_ASSIST}},
        {"with a main named by a rule, the others stay face cameras",
         {colour("Face", small), colour("Big", large), colour("Doc", small)}, {"name:doc;main"},
         {ZV_ROLE_ASSIST, ZV_ROLE_ASSIST, ZV_ROLE_MAIN}},
        {"bad rules are left out", {colour("Face", small), colour("Document", large)},
         {"usb:46d:825;main", "name:face;boss", "serial:1;main", "name:face"}, {ZV_ROLE_ASSIST, ZV_ROLE_MAIN}},
    };
    for (const RoleCase &c : cases) {
        SCOPED_TRACE(c.what);
        // The rules are set before the cameras are plugged, so roles are decided under them.
        rules(c.rules);
        auto fake = std::make_shared<fakecam::FakeDeviceIo>();
        zv::cameras::setDeviceIo(fake);
        for (const Camera &camera : c.cameras)
            fake->plug(camera);
        ASSERT_EQ(zvGetDevCount(ZV_CLASS_VIDEO), static_cast<int>(c.cameras.size()));
        // The role is checked by index and again through a created handle; the two must agree.
        for (std::size_t i = 0; i < c.roles.size(); ++i) {
            EXPECT_EQ(zvGetVantrelType(ZV_CLASS_VIDEO, static_cast<int>(i)), c.roles[i]) << i;
            ZvDevice device = zvCreateDevice(ZV_CLASS_VIDEO, static_cast<int>(i));
            EXPECT_EQ(zvGetDevVantrelType(device), c.roles[i]) << i;
            zvReleaseDevice(device);
        }
    }
}

TEST_F(RealCameras, ACameraKeepsItsIndexAndRoleWhenItComesBackOnAnotherNode)
{
    const Sizes sizes = {{640, 480}};
    // plug returns the node path that unplug takes. Face has serial F1; Desk has none and is the
    // larger camera.
    const std::string face = io->plug(colour("Face", sizes, "F1"));
    const std::string desk = io->plug(colour("Desk", {{1920, 1080}}));
    EXPECT_EQ(zv::cameras::rescan().size(), 2u);
    ZvDevice held = zvCreateDevice(ZV_CLASS_VIDEO, 0);
    ASSERT_NE(held, nullptr);

    io->unplug(face);
    io->unplug(desk);
    // Each unplugged camera is reported as a departure. The count drops to 0, yet the held handle
    // keeps index 0.
    const auto gone = zv::cameras::rescan();
    ASSERT_EQ(gone.size(), 2u);
    EXPECT_FALSE(gone[0].arrival);
    EXPECT_EQ(zvGetDevCount(ZV_CLASS_VIDEO), 0);
    EXPECT_EQ(zvCreateDevice(ZV_CLASS_VIDEO, 0), nullptr);
    EXPECT_EQ(zvGetDevIndex(held), 0); // a held handle stays valid

    // The face camera (known by its serial number) on another port and node; the desk camera
    // (no serial) on its own port again; a camera never seen gets the next index.
    Camera moved = colour("Face", sizes, "F1");
    moved.busInfo = "usb-0000:00:14.0-4";
    // The cameras arrive on nodes 3, 7 and 9. Face is matched by serial despite its new bus,
    // keeping index 0 on node 7. Desk is matched on its unchanged bus, keeping index 1 on node 9.
    // Other is new and takes index 2 on node 3.
    io->plug(colour("Other", sizes), 3);
    io->plug(moved, 7);
    io->plug(colour("Desk", {{1920, 1080}}), 9);
    const auto back = zv::cameras::rescan();
    ASSERT_EQ(back.size(), 3u);
    EXPECT_EQ(zvGetDevCount(ZV_CLASS_VIDEO), 3);
    EXPECT_EQ(zv::cameras::streamFormat(0, ZV_SUBTYPE_MJPG)->node, "/dev/video7");
    EXPECT_EQ(zv::cameras::streamFormat(1, ZV_SUBTYPE_MJPG)->node, "/dev/video9");
    EXPECT_EQ(zv::cameras::streamFormat(2, ZV_SUBTYPE_MJPG)->node, "/dev/video3");
    EXPECT_EQ(zvGetVantrelType(ZV_CLASS_VIDEO, 1), ZV_ROLE_MAIN);  // decided when first seen
    EXPECT_EQ(zvGetVantrelType(ZV_CLASS_VIDEO, 2), ZV_ROLE_ASSIST);
    zvReleaseDevice(held);
}

TEST_F(RealCameras, TwoCamerasWithOneSerialNumberAreTwoCamerasAndKeepTheirIndices)
{
    // Both cameras share serial 0001 but differ in bus. The first is unplugged and returns on node
    // 5, after the second's node 1, yet each keeps its own index.
    Camera first = colour("Cam", {{640, 480}}, "0001");
    Camera second = first;
    second.busInfo = "usb-0000:00:14.0-2";
    const std::string firstNode = io->plug(first);
    io->plug(second);
    EXPECT_EQ(zvGetDevCount(ZV_CLASS_VIDEO), 2);
    // The first comes back on a node numbered after the second's: each keeps its own index.
    io->unplug(firstNode);
    zv::cameras::rescan();
    io->plug(first, 5);
    zv::cameras::rescan();
    EXPECT_EQ(zvGetDevCount(ZV_CLASS_VIDEO), 2);
    EXPECT_EQ(zv::cameras::streamFormat(0, ZV_SUBTYPE_MJPG)->node, "/dev/video5");
    EXPECT_EQ(zv::cameras::streamFormat(1, ZV_SUBTYPE_MJPG)->node, "/dev/video1");
}

TEST_F(RealCameras, ANodeThatCannotBeOpenedYetIsWaitedFor)
{
    // The first two opens of the node are refused. The first two rescans report nothing while
    // settling() says a node is still awaited; the third reports the arrival.
    Camera slow = colour("Slow", {{640, 480}});
    slow.deniedOpens = 2;
    io->plug(slow);
    EXPECT_TRUE(zv::cameras::rescan().empty());
    EXPECT_TRUE(zv::cameras::settling());
    EXPECT_TRUE(zv::cameras::rescan().empty());
    const auto changes = zv::cameras::rescan();
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_TRUE(changes[0].arrival);
    EXPECT_FALSE(zv::cameras::settling());
}

// The fields are id, type, name, min, max, step, default and menu items. The exposure menu has
// empty names at 0 and 2, and its default 3 is aperture priority.
std::vector<fakecam::Control> uvcControls()
{
    return {
        {V4L2_CID_BRIGHTNESS, V4L2_CTRL_TYPE_INTEGER, "Brightness", 0, 255, 1, 128, {}},
        {V4L2_CID_AUTO_WHITE_BALANCE, V4L2_CTRL_TYPE_BOOLEAN, "White Balance, Auto", 0, 1, 1, 1, {}},
        {V4L2_CID_POWER_LINE_FREQUENCY, V4L2_CTRL_TYPE_MENU, "Power Line Frequency", 0, 2, 1, 1,
         {"Disabled", "50 Hz", "60 Hz"}},
        {V4L2_CID_EXPOSURE_AUTO, V4L2_CTRL_TYPE_MENU, "Auto Exposure", 0, 3, 1, 3,
         {"", "Manual Mode", "", "Aperture Priority Mode"}},
        {V4L2_CID_EXPOSURE_ABSOLUTE, V4L2_CTRL_TYPE_INTEGER, "Exposure Time, Absolute", 3, 2047, 1, 250, {}},
    };
}

// Control 1 is exposure. The last argument 1 leaves it to the camera, and 0 sets the given value.
// For the full menu that means aperture priority (3); for the two-item menu it means
// V4L2_EXPOSURE_AUTO (0).
TEST_F(RealCameras, ExposureIsLeftToTheCameraOrSetByHand)
{
    Camera uvc = colour("Face", {{640, 480}});
    uvc.controls = uvcControls();
    uvc.controls[3].defaultValue = 1; // starts manual
    const std::string node = io->plug(uvc);
    Camera plain = colour("Plain", {{640, 480}});
    plain.controls = {{V4L2_CID_EXPOSURE_AUTO, V4L2_CTRL_TYPE_MENU, "Auto Exposure", 0, 1, 1, 1, {"Auto Mode", "Manual Mode"}}};
    const std::string plainNode = io->plug(plain);
    io->plug(colour("Bare", {{640, 480}}));

    ZvDevice device = zvCreateDevice(ZV_CLASS_VIDEO, 0);
    EXPECT_EQ(zvSetCameraControl(device, 1, 0, 1), 0);
    EXPECT_EQ(io->control(node, V4L2_CID_EXPOSURE_AUTO), V4L2_EXPOSURE_APERTURE_PRIORITY);
    EXPECT_EQ(zvSetCameraControl(device, 1, 500, 0), 0);
    EXPECT_EQ(io->control(node, V4L2_CID_EXPOSURE_AUTO), V4L2_EXPOSURE_MANUAL);
    EXPECT_EQ(io->control(node, V4L2_CID_EXPOSURE_ABSOLUTE), 500);
    EXPECT_EQ(zvSetCameraControl(device, 2, 0, 1), -1); // no such control of the program's

    ZvDevice other = zvCreateDevice(ZV_CLASS_VIDEO, 1);
    EXPECT_EQ(zvSetCameraControl(other, 1, 0, 1), 0);
    EXPECT_EQ(io->control(plainNode, V4L2_CID_EXPOSURE_AUTO), V4L2_EXPOSURE_AUTO);
    ZvDevice bare = zvCreateDevice(ZV_CLASS_VIDEO, 2);
    // The bare camera has no controls, so there is nothing to set and the call returns -1.
    EXPECT_EQ(zvSetCameraControl(bare, 1, 0, 1), -1);

    io->unplug(node);
    zv::cameras::rescan();
    // After an unplug and rescan the handle is still held, but setting controls fails. It also
    // fails after release.
    EXPECT_EQ(zvSetCameraControl(device, 1, 0, 1), -1); // unplugged
    zvReleaseDevice(device);
    EXPECT_EQ(zvSetCameraControl(device, 1, 0, 1), -1);
    zvReleaseDevice(other);
    zvReleaseDevice(bare);
    // A count of 0 shows that every node opened for a control was closed again.
    EXPECT_EQ(io->openDescriptors(), 0);
}

// Finds the visible top-level widget named "zvPropertyDialog", the one zvShowProperty opens.
QDialog *propertyDialog()
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (w->objectName() == "zvPropertyDialog" && w->isVisible())
            return qobject_cast<QDialog *>(w);
    }
    return nullptr;
}

TEST_F(RealCameras, ThePropertyDialogSetsTheCamerasControls)
{
    // A QApplication must exist before any widget is made.
    app();
    Camera uvc = colour("Face", {{640, 480}});
    uvc.controls = uvcControls();
    const std::string node = io->plug(uvc);
    io->plug(colour("Bare", {{640, 480}}));
    QWidget owner;
    // The owner's native window id is passed as the HWND that zvShowProperty takes.
    const HWND window = reinterpret_cast<HWND>(owner.winId());

    ZvDevice device = zvCreateDevice(ZV_CLASS_VIDEO, 0);
    ASSERT_EQ(zvShowProperty(device, window), 0);
    QDialog *dialog = propertyDialog();
    ASSERT_NE(dialog, nullptr);
    auto *brightness = dialog->findChild<QSlider *>("Brightness");
    ASSERT_NE(brightness, nullptr);
    EXPECT_EQ(brightness->value(), 128);
    brightness->setValue(200);
    EXPECT_EQ(io->control(node, V4L2_CID_BRIGHTNESS), 200);

    // Exposure by hand only while the automatic mode is off.
    auto *exposure = dialog->findChild<QSlider *>("Exposure Time, Absolute");
    ASSERT_NE(exposure, nullptr);
    // The exposure slider's container is disabled while the mode (default 3) is automatic.
    EXPECT_FALSE(exposure->parentWidget()->isEnabled());
    auto *mode = dialog->findChild<QComboBox *>("Auto Exposure");
    ASSERT_NE(mode, nullptr);
    ASSERT_EQ(mode->count(), 2); // the items the driver refuses are not offered
    mode->setCurrentIndex(mode->findText("Manual Mode"));
    // setCurrentIndex alone does not emit activated, so the signal is emitted here the way a
    // user's choice would emit it.
    emit mode->activated(mode->currentIndex());
    EXPECT_EQ(io->control(node, V4L2_CID_EXPOSURE_AUTO), V4L2_EXPOSURE_MANUAL);
    EXPECT_TRUE(exposure->parentWidget()->isEnabled());
    auto *balance = dialog->findChild<QCheckBox *>("White Balance, Auto");
    ASSERT_NE(balance, nullptr);
    balance->setChecked(false);
    EXPECT_EQ(io->control(node, V4L2_CID_AUTO_WHITE_BALANCE), 0);

    ASSERT_EQ(zvShowProperty(device, window), 0); // the same dialog again, not a second one
    int dialogs = 0;
    for (QWidget *w : QApplication::topLevelWidgets())
        dialogs += w->objectName() == "zvPropertyDialog" ? 1 : 0;
    EXPECT_EQ(dialogs, 1);
    dialog->close();
    // Closing posts the dialog's deletion. Delivering DeferredDelete events carries it out, and
    // only then is the node's descriptor counted as closed.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(io->openDescriptors(), 0);

    // Asked from another thread, the dialog is made on the GUI thread.
    int result = -2;
    // From a thread without the GUI, the call still returns 0, but the dialog is not there yet.
    std::thread([&] { result = zvShowProperty(device, window); }).join();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(propertyDialog(), nullptr);
    // The dialog appears only once this thread processes the queued request, and it then belongs
    // to this thread.
    ASSERT_TRUE(realtest::eventually([] {
        QCoreApplication::processEvents();
        return propertyDialog() != nullptr;
    }));
    EXPECT_EQ(propertyDialog()->thread(), QThread::currentThread());
    propertyDialog()->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(io->openDescriptors(), 0);

    ZvDevice bare = zvCreateDevice(ZV_CLASS_VIDEO, 1);
    // A camera with no controls gets no dialog, and its node is not left open.
    EXPECT_EQ(zvShowProperty(bare, window), -1); // nothing to set
    EXPECT_EQ(io->openDescriptors(), 0);
    zvReleaseDevice(bare);
    zvReleaseDevice(device);
}

} // namespace
