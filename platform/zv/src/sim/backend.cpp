// The simulated cameras and face functions: every answer comes from the scenario.
#include "backend.hpp"

#include "zsim/sim.hpp"

#include <chrono>
#include <thread>

namespace zv {

namespace {

class SimBackend final : public Backend {
public:
    std::vector<int> attachedCameras() override { return zsim::attachedCameras(); }

    bool isAttached(int camera) override { return zsim::isAttached(camera); }

    std::shared_ptr<const CameraInfo> camera(int index) override
    {
        const auto scenario = zsim::scenario();
        const zsim::Camera *camera = scenario ? scenario->camera(index) : nullptr;
        if (!camera)
            return nullptr;
        auto info = std::make_shared<CameraInfo>();
        info->role = camera->role;
        info->subtypes = camera->subtypes;
        for (const auto &[subtype, list] : camera->resolutions) {
            auto &sizes = info->resolutions[subtype];
            for (const zsim::Resolution &r : list)
                sizes.push_back({r.width, r.height});
        }
        return info;
    }

    // The simulated cameras have no driver dialog to show.
    int showProperty(int, HWND) override { return 0; }

    int setCameraControl(int, int control, int, int) override { return control == 1 ? 0 : -1; }

    // Only the face crops of zd hold faces here, and they carry their mark.
    int faceRect(ZvImage, int *) override { return -1; }

    int discern(ZvImage, ZvImage) override
    {
        if (const auto scenario = zsim::scenario(); scenario && scenario->faceMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(scenario->faceMs));
        return zsim::nextScore();
    }
};

} // namespace

Backend &simBackend()
{
    static SimBackend backend;
    return backend;
}

} // namespace zv
