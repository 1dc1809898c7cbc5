// The camera and face calls of zv: handles, arguments and the journal here; the answers come
// from the backend in use.
#include "backend.hpp"
#include "image.hpp"
#include "zv/internal.hpp"

#include "zsim/sim.hpp"

#include <atomic>

using zsim::arguments;
using zsim::describe;
using zsim::record;

namespace {

// Per-handle state. The role is copied when the handle is made, while the camera's sizes are
// fetched from the backend on every call. currentSubtype is atomic because the resolution calls
// write it and zvGetResolutionHeight reads it through a shared handle.
struct Device {
    int camera = -1;
    int role = 0;
    std::atomic<int> currentSubtype{0};
};

winshim::HandleTable<Device> &devices()
{
    static winshim::HandleTable<Device> table(0x4456);
    return table;
}

zsim::Handle dev(ZvDevice device)
{
    return zsim::handle("dev", device);
}

// The info is fetched fresh by camera index, so a released handle gives null. An index that is
// still known but no longer attached still gets its info.
std::shared_ptr<const zv::CameraInfo> infoOf(ZvDevice device)
{
    const auto d = devices().get(device);
    return d ? zv::backend().camera(d->camera) : nullptr;
}

// Entry `index` of the list of `subtype`; makes the subtype the device's current one when the
// camera offers it.
const ZvSize *entry(ZvDevice device, int subtype, int index, std::shared_ptr<const zv::CameraInfo> &info)
{
    // The caller's `info` keeps the CameraInfo alive while the returned pointer into its map is in
    // use; a local copy would leave that pointer dangling.
    info = infoOf(device);
    const auto *list = info ? info->resolutionsOf(subtype) : nullptr;
    if (!list)
        return nullptr;
    // The subtype becomes current before the index is checked. With three sizes, index 3 returns
    // null and the subtype is still current.
    zv::setCurrentSubtype(device, subtype);
    return index >= 0 && static_cast<std::size_t>(index) < list->size() ? &(*list)[index] : nullptr;
}

// In two's complement this keeps only the lowest set bit: 0b0110 gives 0b0010, and 0 gives 0.
int lowestBit(int bits)
{
    return bits & -bits;
}

} // namespace

namespace zv {

int deviceCamera(ZvDevice device)
{
    const auto d = devices().get(device);
    return d ? d->camera : -1;
}

void setCurrentSubtype(ZvDevice device, int subtype)
{
    if (const auto d = devices().get(device))
        d->currentSubtype = subtype;
}

} // namespace zv

extern "C" {

int zvGetDevCount(int devClass)
{
    // Any class other than ZV_CLASS_VIDEO counts 0 devices, and the backend is not asked.
    const int result = devClass == ZV_CLASS_VIDEO ? static_cast<int>(zv::backend().attachedCameras().size()) : 0;
    record("zvGetDevCount", arguments(devClass), describe(result));
    return result;
}

ZvDevice zvCreateDevice(int devClass, int index)
{
    ZvDevice result = nullptr;
    zv::Backend &backend = zv::backend();
    if (devClass == ZV_CLASS_VIDEO && backend.isAttached(index)) {
        if (const auto camera = backend.camera(index)) {
            auto device = std::make_shared<Device>();
            device->camera = index;
            device->role = camera->role;
            // The first subtype starts as current, so zvGetResolutionHeight answers before any Ex
            // call picks one. A camera with no subtype bits starts at 0, for which there is no
            // list.
            device->currentSubtype = lowestBit(camera->subtypes);
            result = reinterpret_cast<ZvDevice>(devices().add(device));
        }
    }
    // A failed creation is still journalled, with a null handle.
    record("zvCreateDevice", arguments(devClass, index), describe(dev(result)));
    return result;
}

int zvGetVantrelType(int devClass, int index)
{
    // This works by index without a handle, whether or not the camera is attached. An index never
    // seen gives -1.
    const auto camera = devClass == ZV_CLASS_VIDEO ? zv::backend().camera(index) : nullptr;
    const int result = camera ? camera->role : -1;
    record("zvGetVantrelType", arguments(devClass, index), describe(result));
    return result;
}

int zvGetDevVantrelType(ZvDevice device)
{
    const auto d = devices().get(device);
    // This answers the role copied at creation, not the backend's current one.
    const int result = d ? d->role : -1;
    record("zvGetDevVantrelType", arguments(dev(device)), describe(result));
    return result;
}

int zvGetDevIndex(ZvDevice device)
{
    const auto d = devices().get(device);
    const int result = d ? d->camera : -1;
    record("zvGetDevIndex", arguments(dev(device)), describe(result));
    return result;
}

int zvReleaseDevice(ZvDevice device)
{
    // An unknown or already released handle gives -1, so a second release fails.
    const int result = devices().remove(device) ? 0 : -1;
    record("zvReleaseDevice", arguments(dev(device)), describe(result));
    return result;
}

int zvGetSubtype(ZvDevice device)
{
    const auto info = infoOf(device);
    const int result = info ? info->subtypes : 0;
    record("zvGetSubtype", arguments(dev(device)), describe(result));
    return result;
}

int zvGetResolutionCountEx(ZvDevice device, int subtype)
{
    const auto info = infoOf(device);
    const auto *list = info ? info->resolutionsOf(subtype) : nullptr;
    const int result = list ? static_cast<int>(list->size()) : 0;
    // A count of 0 means the subtype is not offered, and the current subtype stays as it was.
    if (list)
        zv::setCurrentSubtype(device, subtype);
    record("zvGetResolutionCountEx", arguments(dev(device), subtype), describe(result));
    return result;
}

int zvGetResolutionWidthEx(ZvDevice device, int subtype, int index)
{
    std::shared_ptr<const zv::CameraInfo> info;
    const ZvSize *size = entry(device, subtype, index, info);
    const int result = size ? size->width : -1;
    record("zvGetResolutionWidthEx", arguments(dev(device), subtype, index), describe(result));
    return result;
}

int zvGetResolutionHeightEx(ZvDevice device, int subtype, int index)
{
    std::shared_ptr<const zv::CameraInfo> info;
    const ZvSize *size = entry(device, subtype, index, info);
    const int result = size ? size->height : -1;
    record("zvGetResolutionHeightEx", arguments(dev(device), subtype, index), describe(result));
    return result;
}

int zvGetResolutionHeight(ZvDevice device, int index)
{
    const auto d = devices().get(device);
    const auto info = d ? zv::backend().camera(d->camera) : nullptr;
    // The list is the one for the subtype made current by creation or by the last Ex call that
    // found one. After zvGetResolutionCountEx(device, 2) this reads from subtype 2's list.
    const auto *list = info ? info->resolutionsOf(d->currentSubtype) : nullptr;
    const bool ok = list && index >= 0 && static_cast<std::size_t>(index) < list->size();
    const int result = ok ? (*list)[index].height : -1;
    record("zvGetResolutionHeight", arguments(dev(device), index), describe(result));
    return result;
}

int zvShowProperty(ZvDevice device, HWND owner)
{
    const auto d = devices().get(device);
    const int result = d ? zv::backend().showProperty(d->camera, owner) : -1;
    record("zvShowProperty", arguments(dev(device), zsim::handle("hwnd", owner)), describe(result));
    return result;
}

int zvSetCameraControl(ZvDevice device, int control, int value, int flags)
{
    const auto d = devices().get(device);
    const int result = d ? zv::backend().setCameraControl(d->camera, control, value, flags) : -1;
    record("zvSetCameraControl", arguments(dev(device), control, value, flags), describe(result));
    return result;
}

int zvGetFaceRect(ZvImage image, int *rect)
{
    const auto i = zv::images().get(image);
    int result = -1;
    // A null `rect` fails before the backend is asked.
    if (i && rect) {
        if (i->face) {
            for (int k = 0; k < 4; ++k)
                rect[k] = (*i->face)[k];
            result = 0;
        } else {
            // Only unmarked images reach the backend, as the Backend contract requires.
            result = zv::backend().faceRect(image, rect);
        }
    }
    record("zvGetFaceRect", arguments(zsim::handle("img", image)), describe(result));
    return result;
}

int zvDiscernFaceDetect(ZvImage cardImage, ZvImage faceImage)
{
    const auto card = zv::images().get(cardImage);
    const auto face = zv::images().get(faceImage);
    // Both handles must exist before the backend compares them; otherwise the answer is -1.
    const int result = card && face ? zv::backend().discern(cardImage, faceImage) : -1;
    record("zvDiscernFaceDetect", arguments(zsim::handle("img", cardImage), zsim::handle("img", faceImage)),
           describe(result));
    return result;
}

} // extern "C"
