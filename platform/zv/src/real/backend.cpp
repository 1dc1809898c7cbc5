// The real devices: cameras through V4L2 (the catalogue, controls and the property dialog). The
// face functions are not part of real mode yet: their two entry points below answer so.
#include "backend.hpp"

#include "catalog.hpp"
#include "controls.hpp"

namespace zv {

namespace {

class RealBackend final : public Backend {
public:
    std::vector<int> attachedCameras() override { return real::catalog().attached(); }

    bool isAttached(int camera) override { return real::catalog().isAttached(camera); }

    std::shared_ptr<const CameraInfo> camera(int index) override { return real::catalog().info(index); }

    int showProperty(int camera, HWND owner) override
    {
        return real::showPropertyDialog(camera, real::catalog().node(camera), real::catalog().name(camera), owner);
    }

    int setCameraControl(int camera, int control, int value, int flags) override
    {
        return real::setCameraControl(*real::catalog().io(), real::catalog().node(camera), control, value, flags);
    }

    // No face functions yet: nothing holds a face, nothing is compared.
    int faceRect(const std::shared_ptr<Image> &, int *) override { return -1; }

    int discern(const std::shared_ptr<Image> &, const std::shared_ptr<Image> &) override { return -1; }
};

} // namespace

Backend &realBackend()
{
    static RealBackend backend;
    return backend;
}

} // namespace zv
