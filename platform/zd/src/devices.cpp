// Device enumeration: a thread reports the attached cameras, then the scenario's hot-plug events
// as they come due.
#include "video.hpp"

#include "zsim/sim.hpp"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace zd {

namespace {

struct Enumeration {
    std::mutex mutex;
    std::condition_variable wake;
    std::thread thread;
    bool running = false;
    bool stop = false;
    bool reportedAttached = false;

    // A process may end with enumeration still running (a caller that never reached
    // zdDeinitDevs): the thread is stopped here, since a running one would abort the exit.
    ~Enumeration()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            stop = true;
            running = false;
            wake.notify_all();
        }
        if (thread.joinable()) {
            if (thread.get_id() == std::this_thread::get_id())
                thread.detach();
            else
                thread.join();
        }
    }
};

Enumeration &enumeration()
{
    static Enumeration e;
    return e;
}

// Videos whose release went on while their callback still ran; joined at zdDeinitDevs.
struct Lingering {
    std::mutex mutex;
    std::vector<std::shared_ptr<Video>> videos;
};

Lingering &lingering()
{
    static Lingering l;
    return l;
}

void report(ZdDeviceEventCallback callback, void *user, int camera, int event)
{
    zsim::record("zdDeviceEvent", zsim::arguments(ZD_KIND_CAMERA, camera, event), "callback");
    if (callback)
        callback(ZD_KIND_CAMERA, camera, event, user);
}

void enumerate(ZdDeviceEventCallback callback, void *user)
{
    Enumeration &e = enumeration();
    const auto start = std::chrono::steady_clock::now();
    for (int camera : zsim::attachedCameras())
        report(callback, user, camera, ZD_EVENT_ARRIVAL);
    {
        std::lock_guard<std::mutex> lock(e.mutex);
        e.reportedAttached = true;
        e.wake.notify_all();
    }
    const auto scenario = zsim::scenario();
    if (scenario) {
        for (const zsim::HotplugEvent &event : scenario->hotplug) {
            {
                std::unique_lock<std::mutex> lock(e.mutex);
                if (e.wake.wait_until(lock, start + std::chrono::milliseconds(event.atMs), [&e] { return e.stop; }))
                    return;
            }
            if (zsim::isAttached(event.camera) == event.arrival)
                continue; // nothing changes
            zsim::setAttached(event.camera, event.arrival);
            report(callback, user, event.camera, event.arrival ? ZD_EVENT_ARRIVAL : ZD_EVENT_REMOVAL);
        }
    }
    std::unique_lock<std::mutex> lock(e.mutex);
    e.wake.wait(lock, [&e] { return e.stop; });
}

} // namespace

void linger(std::shared_ptr<Video> video)
{
    std::lock_guard<std::mutex> lock(lingering().mutex);
    lingering().videos.push_back(std::move(video));
}

} // namespace zd

using namespace zd;

extern "C" {

int zdInitDevs(ZdDeviceEventCallback callback, void *user)
{
    Enumeration &e = enumeration();
    int result = 0;
    {
        std::unique_lock<std::mutex> lock(e.mutex);
        if (e.running) {
            result = -1;
        } else {
            if (!zsim::active())
                zsim::noteRealBackend();
            e.running = true;
            e.stop = false;
            e.reportedAttached = false;
            e.thread = std::thread(enumerate, callback, user);
            e.wake.wait(lock, [&e] { return e.reportedAttached; });
        }
    }
    zsim::record("zdInitDevs", zsim::arguments(zsim::Raw{callback ? "callback" : "NULL"}, zsim::handle("user", user)),
                 zsim::describe(result));
    return result;
}

int zdDeinitDevs(void)
{
    Enumeration &e = enumeration();
    std::thread thread;
    {
        std::lock_guard<std::mutex> lock(e.mutex);
        e.stop = true;
        e.running = false;
        e.wake.notify_all();
        thread = std::move(e.thread);
    }
    if (thread.joinable()) {
        if (thread.get_id() == std::this_thread::get_id())
            thread.detach(); // called from a device event: the thread ends on its own
        else
            thread.join();
    }
    std::vector<std::shared_ptr<Video>> videos;
    {
        std::lock_guard<std::mutex> lock(lingering().mutex);
        videos.swap(lingering().videos);
    }
    for (const auto &video : videos)
        video->join();
    zsim::record("zdDeinitDevs", "", "0");
    return 0;
}

} // extern "C"
