// What the other layers (zd) need of zv beyond its C calls. Not for the station program.
#pragma once

#include "zv.h"

#include <QFont>
#include <cstddef>
#include <cstdint>

namespace zv {

// Camera index of an open device; -1 for a bad or released handle.
ZV_API int deviceCamera(ZvDevice device);

// Makes `subtype` the device's current one for zvGetResolutionHeight.
ZV_API void setCurrentSubtype(ZvDevice device, int subtype);

// A new three-channel image copied from packed blue, green, red rows; with `faceRect` (left, top,
// right, bottom) it is marked as holding that face, which zvGetFaceRect then reports.
ZV_API ZvImage imageFromBgr(const std::uint8_t *bgr, int width, int height, std::size_t step, const int *faceRect);

// A Qt font drawing as the GDI font would: the height rule of CreateFont, weight, style.
// Needs a Qt application object of the GUI kind.
ZV_API QFont fontFromGdi(const WinFontInfo &info);

} // namespace zv
