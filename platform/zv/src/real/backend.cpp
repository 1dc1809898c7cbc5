// The real devices: cameras through V4L2 (the catalogue, controls and the property dialog), and
// the face functions of the face engine.
#include "backend.hpp"

#include "catalog.hpp"
#include "controls.hpp"
#include "zv/internal.hpp"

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

    int faceRect(ZvImage image, int *rect) override { return face::faceRect(image, rect); }

    int discern(ZvImage card, ZvImage live) override { return face::score(card, live); }
};

} // namespace

Backend &realBackend()
{
    static RealBackend backend;
    return backend;
}

} // namespace zv
