// Device enumeration: zd's device thread runs the backend's enumeration, which reports the
// attached cameras (zdInitDevs waits for those), then arrivals and removals as they happen.
#include "backend.hpp"
#include "video.hpp"

#include "zsim/sim.hpp"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace zd {

namespace {

struct Enumeration final : DeviceEvents {
    std::mutex mutex;
    std::condition_variable wake;
    std::thread thread;
    bool running = false;
    bool stop = false;
    bool reportedAttached = false;
    ZdDeviceEventCallback callback = nullptr;
    void *user = nullptr;
    const int stopEvent = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);

    // A process may end with enumeration still running (a caller that never reached
    // zdDeinitDevs): the thread is stopped here, since a running one would abort the exit.
    ~Enumeration() override
    {
        requestStop();
        if (thread.joinable()) {
            if (thread.get_id() == std::this_thread::get_id())
                thread.detach();
            else
                thread.join();
        }
        if (stopEvent >= 0)
            ::close(stopEvent);
    }

    void requestStop()
    {
        std::lock_guard<std::mutex> lock(mutex);
        stop = true;
        running = false;
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(stopEvent, &one, sizeof one);
        wake.notify_all();
    }

    void start(ZdDeviceEventCallback cb, void *u)
    {
        std::uint64_t count = 0;
        [[maybe_unused]] const ssize_t n = ::read(stopEvent, &count, sizeof count); // clears the last stop
        running = true;
        stop = false;
        reportedAttached = false;
        callback = cb;
        user = u;
    }

    void report(int camera, int event) override
    {
        zsim::record("zdDeviceEvent", zsim::arguments(ZD_KIND_CAMERA, camera, event), "callback");
        if (callback)
            callback(ZD_KIND_CAMERA, camera, event, user);
    }

    void attachedReported() override
    {
        std::lock_guard<std::mutex> lock(mutex);
        reportedAttached = true;
        wake.notify_all();
    }

    bool waitUntil(std::chrono::steady_clock::time_point when) override
    {
        std::unique_lock<std::mutex> lock(mutex);
        return wake.wait_until(lock, when, [this] { return stop; });
    }

    int stopFd() const override { return stopEvent; }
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

void enumerate(Backend &backend)
{
    Enumeration &e = enumeration();
    backend.enumerate(e);
    e.attachedReported(); // also when the backend ended early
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
            e.start(callback, user);
            e.thread = std::thread(enumerate, std::ref(backend()));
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
    e.requestStop();
    {
        std::lock_guard<std::mutex> lock(e.mutex);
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
