// Camera devices, the face test and the comparison score. The simulated backend answers from
// the scenario; the real backend has no cameras or face functions yet.
#include "image.hpp"
#include "zv/internal.hpp"

#include "zsim/sim.hpp"

#include <atomic>
#include <chrono>
#include <thread>

using zsim::arguments;
using zsim::describe;
using zsim::record;

namespace {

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

const zsim::Camera *cameraOf(const Device &device, std::shared_ptr<const zsim::Scenario> &keep)
{
    keep = zsim::scenario();
    return keep ? keep->camera(device.camera) : nullptr;
}

const std::vector<zsim::Resolution> *listOf(ZvDevice device, int subtype, std::shared_ptr<const zsim::Scenario> &keep)
{
    const auto d = devices().get(device);
    const zsim::Camera *camera = d ? cameraOf(*d, keep) : nullptr;
    return camera ? camera->resolutionsOf(subtype) : nullptr;
}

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
    int result = 0;
    if (!zsim::active())
        zsim::noteRealBackend();
    else if (devClass == ZV_CLASS_VIDEO)
        result = static_cast<int>(zsim::attachedCameras().size());
    record("zvGetDevCount", arguments(devClass), describe(result));
    return result;
}

ZvDevice zvCreateDevice(int devClass, int index)
{
    ZvDevice result = nullptr;
    if (!zsim::active()) {
        zsim::noteRealBackend();
    } else if (devClass == ZV_CLASS_VIDEO && zsim::isAttached(index)) {
        const auto scenario = zsim::scenario();
        if (const zsim::Camera *camera = scenario ? scenario->camera(index) : nullptr) {
            auto device = std::make_shared<Device>();
            device->camera = index;
            device->role = camera->role;
            device->currentSubtype = lowestBit(camera->subtypes);
            result = reinterpret_cast<ZvDevice>(devices().add(device));
        }
    }
    record("zvCreateDevice", arguments(devClass, index), describe(dev(result)));
    return result;
}

int zvGetVantrelType(int devClass, int index)
{
    int result = -1;
    const auto scenario = zsim::scenario();
    if (devClass == ZV_CLASS_VIDEO && scenario) {
        if (const zsim::Camera *camera = scenario->camera(index))
            result = camera->role;
    }
    record("zvGetVantrelType", arguments(devClass, index), describe(result));
    return result;
}

int zvGetDevVantrelType(ZvDevice device)
{
    const auto d = devices().get(device);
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
    const int result = devices().remove(device) ? 0 : -1;
    record("zvReleaseDevice", arguments(dev(device)), describe(result));
    return result;
}

int zvGetSubtype(ZvDevice device)
{
    const auto d = devices().get(device);
    std::shared_ptr<const zsim::Scenario> keep;
    const zsim::Camera *camera = d ? cameraOf(*d, keep) : nullptr;
    const int result = camera ? camera->subtypes : 0;
    record("zvGetSubtype", arguments(dev(device)), describe(result));
    return result;
}

int zvGetResolutionCountEx(ZvDevice device, int subtype)
{
    std::shared_ptr<const zsim::Scenario> keep;
    const auto *list = listOf(device, subtype, keep);
    const int result = list ? static_cast<int>(list->size()) : 0;
    if (list)
        zv::setCurrentSubtype(device, subtype);
    record("zvGetResolutionCountEx", arguments(dev(device), subtype), describe(result));
    return result;
}

int zvGetResolutionWidthEx(ZvDevice device, int subtype, int index)
{
    std::shared_ptr<const zsim::Scenario> keep;
    const auto *list = listOf(device, subtype, keep);
    const bool ok = list && index >= 0 && static_cast<std::size_t>(index) < list->size();
    const int result = ok ? (*list)[index].width : -1;
    if (list)
        zv::setCurrentSubtype(device, subtype);
    record("zvGetResolutionWidthEx", arguments(dev(device), subtype, index), describe(result));
    return result;
}

int zvGetResolutionHeightEx(ZvDevice device, int subtype, int index)
{
    std::shared_ptr<const zsim::Scenario> keep;
    const auto *list = listOf(device, subtype, keep);
    const bool ok = list && index >= 0 && static_cast<std::size_t>(index) < list->size();
    const int result = ok ? (*list)[index].height : -1;
    if (list)
        zv::setCurrentSubtype(device, subtype);
    record("zvGetResolutionHeightEx", arguments(dev(device), subtype, index), describe(result));
    return result;
}

int zvGetResolutionHeight(ZvDevice device, int index)
{
    const auto d = devices().get(device);
    std::shared_ptr<const zsim::Scenario> keep;
    const auto *list = d ? listOf(device, d->currentSubtype, keep) : nullptr;
    const bool ok = list && index >= 0 && static_cast<std::size_t>(index) < list->size();
    const int result = ok ? (*list)[index].height : -1;
    record("zvGetResolutionHeight", arguments(dev(device), index), describe(result));
    return result;
}

int zvShowProperty(ZvDevice device, HWND owner)
{
    const int result = devices().get(device) ? 0 : -1;
    record("zvShowProperty", arguments(dev(device), zsim::handle("hwnd", owner)), describe(result));
    return result;
}

int zvSetCameraControl(ZvDevice device, int control, int value, int flags)
{
    const int result = devices().get(device) && control == 1 ? 0 : -1;
    record("zvSetCameraControl", arguments(dev(device), control, value, flags), describe(result));
    return result;
}

int zvGetFaceRect(ZvImage image, int *rect)
{
    const auto i = zv::images().get(image);
    int result = -1;
    if (i && rect && i->face) {
        for (int k = 0; k < 4; ++k)
            rect[k] = (*i->face)[k];
        result = 0;
    }
    record("zvGetFaceRect", arguments(zsim::handle("img", image)), describe(result));
    return result;
}

int zvDiscernFaceDetect(ZvImage cardImage, ZvImage faceImage)
{
    int result = -1;
    if (!zsim::active())
        zsim::noteRealBackend();
    else if (zv::images().get(cardImage) && zv::images().get(faceImage)) {
        if (const auto scenario = zsim::scenario(); scenario && scenario->faceMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(scenario->faceMs));
        result = zsim::nextScore();
    }
    record("zvDiscernFaceDetect", arguments(zsim::handle("img", cardImage), zsim::handle("img", faceImage)),
           describe(result));
    return result;
}

} // extern "C"
