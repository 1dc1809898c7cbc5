// The seam between zv's calls and the devices that answer them. The calls (device.cpp) check
// the handles and keep the journal; a backend answers: the simulation (sim/) or the real
// devices (real/). backend() makes the one choice.
#pragma once

#include "image.hpp"
#include "zv.h"

#include <map>
#include <memory>
#include <vector>

namespace zv {

// What the program may learn of a camera.
struct CameraInfo {
    int role = ZV_ROLE_ASSIST;
    int subtypes = 0;                               // ZV_SUBTYPE_ bits
    std::map<int, std::vector<ZvSize>> resolutions; // by subtype bit

    const std::vector<ZvSize> *resolutionsOf(int subtype) const
    {
        const auto it = resolutions.find(subtype);
        return it == resolutions.end() ? nullptr : &it->second;
    }
};

class Backend {
public:
    virtual ~Backend() = default;

    // Indices of the cameras attached now, ascending.
    virtual std::vector<int> attachedCameras() = 0;
    virtual bool isAttached(int camera) = 0;
    // A camera known by its index, attached or not; null for an index never seen.
    virtual std::shared_ptr<const CameraInfo> camera(int index) = 0;
    virtual int showProperty(int camera, HWND owner) = 0;
    virtual int setCameraControl(int camera, int control, int value, int flags) = 0;

    // The face functions, asked with handles of images that exist. faceRect is asked only of
    // images that carry no face mark.
    virtual int faceRect(ZvImage image, int *rect) = 0;
    virtual int discern(ZvImage card, ZvImage face) = 0;
};

// The backend in use: the simulation when ORVIDA_SIM named a scenario file at the first use of
// the layers (or zsimReset named one since, for tests and tools), the real devices otherwise.
Backend &backend();

Backend &simBackend();
Backend &realBackend();

} // namespace zv
