// What the other layers (zd) need of zv beyond its C calls. Not for the station program.
#pragma once

#include "zv.h"

#include <QFont>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <opencv2/core.hpp>
#include <optional>

namespace zv {

namespace face {
struct FaceSource; // what the face engine keeps of a crop's frame; opaque outside zv
}

// A face cut from a camera frame: the picture, the face's box in it (left, top, right, bottom)
// and, from the face engine, where it was cut from (null from the simulation).
struct FaceCrop {
    cv::Mat picture;
    std::array<int, 4> box {};
    std::shared_ptr<const face::FaceSource> source;
};

// Camera index of an open device; -1 for a bad or released handle.
ZV_API int deviceCamera(ZvDevice device);

// Makes `subtype` the device's current one for zvGetResolutionHeight.
ZV_API void setCurrentSubtype(ZvDevice device, int subtype);

// A new three-channel image copied from packed blue, green, red rows; with `faceRect` (left, top,
// right, bottom) it is marked as holding that face, which zvGetFaceRect then reports. A face
// crop's `source` goes with the image (and its copies and resizes), so that the comparison and
// the liveness test see the face as it was found in its frame.
ZV_API ZvImage imageFromBgr(const std::uint8_t *bgr, int width, int height, std::size_t step, const int *faceRect,
                            std::shared_ptr<const face::FaceSource> source = nullptr);

// A Qt font drawing as the GDI font would: the height rule of CreateFont, weight, style.
// Needs a Qt application object of the GUI kind.
ZV_API QFont fontFromGdi(const WinFontInfo &info);

} // namespace zv

// The face functions of the real backend, over the project's face libraries: one engine per
// process with a pool of channels. Every call runs on the caller's thread and may come from any
// thread; start and end wait for the calls in progress.
namespace zv::face {

// Starts the face libraries and checks their networks (zdInitFaceDetect): 0, or -1 with a log
// line saying why. Synthetic networks are refused unless ORVIDA_FACE_ALLOW_SYNTHETIC is 1.
// 0 at once when started already.
ZV_API int init();

// Ends the face libraries (zdDeinitFaceDetect); harmless when they are not started.
ZV_API void deinit();

ZV_API bool started();

// The face crop of a camera frame (zdCreateImage with crops on): the largest face, grown to the
// chip photo's shape, its box in the crop, and the frame it came from with the face found there.
// `frame` holds 8-bit blue, green, red (or grey, or with alpha); a frame that owns its pixels is
// shared, not copied, so it must not be written afterwards. Nothing when the frame holds no face
// or the face functions are not started.
ZV_API std::optional<FaceCrop> crop(const cv::Mat &frame);

// zvGetFaceRect: a marked image answers its mark; any other image the largest face found in it
// (only while the face functions are started). 0 with left, top, right, bottom in `rect`, or -1.
ZV_API int faceRect(ZvImage image, int *rect);

// zvDiscernFaceDetect: the similarity of the two images' faces through the calibration table,
// 0 .. 100; 0 when either holds no face; -1 for a bad handle or when the face functions are not
// started. A crop's face is the one found in its frame; any other image's its largest face,
// whose feature is remembered by the image's pixels until the engine ends, so that a card scored
// against face after face is looked at once.
ZV_API int score(ZvImage card, ZvImage face);

// zdDetectFaceLive: 1 live, 0 a photo, -1 no live face (no face in either image, or the test
// could not run), -2 for a bad handle or when the face functions are not started. A crop is
// judged on its frame, around the face found there; any other image by itself. `threshold` is
// the pass mark in percent of both the colour and the infrared view.
ZV_API int liveness(ZvImage colour, ZvImage infrared, int threshold);

} // namespace zv::face
