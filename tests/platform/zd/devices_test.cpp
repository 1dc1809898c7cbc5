// Device enumeration and hot-plug events of the simulated cameras.
#include "sim_fixture.hpp"
#include "zd.h"

#include <chrono>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// One recorded device callback, with the thread it ran on, so the test can check where each event
// was delivered.
struct Event {
    int kind;
    int index;
    int event;
    std::thread::id thread;
};

struct Recorder {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Event> events;

    // Waits up to three seconds for at least count events and returns false on timeout, so a
    // missing event fails the test instead of hanging it.
    bool waitFor(size_t count)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(3), [&] { return events.size() >= count; });
    }
};

void onDeviceEvent(int kind, int index, int event, void *user)
{
    auto *r = static_cast<Recorder *>(user);
    std::lock_guard<std::mutex> lock(r->mutex);
    r->events.push_back({kind, index, event, std::this_thread::get_id()});
    r->changed.notify_all();
}

// Two present cameras and an absent one; then camera 1 is removed at 30 ms, camera 2 arrives at 60
// ms and camera 1 returns at 90 ms. This gives three events after the two initial arrivals.
const char *kTwoCameras = R"({
    "cameras": [
        {"name": "Face", "role": "assist"},
        {"name": "Infrared", "role": "infrared"},
        {"name": "Document", "role": "main", "present": false}
    ],
    "hotplug": [
        {"atMs": 30, "camera": 1, "event": "removal"},
        {"atMs": 60, "camera": 2, "event": "arrival"},
        {"atMs": 90, "camera": 1, "event": "arrival"}
    ]})";

TEST(Devices, AttachedCamerasComeBeforeInitReturnsThenHotPlugOnZdsThread)
{
    simtest::ScenarioDir dir;
    ASSERT_EQ(dir.use(kTwoCameras), 0);
    // The absent camera is not counted until it arrives, after which the count is 3.
    EXPECT_EQ(zvGetDevCount(ZV_CLASS_VIDEO), 2);
    EXPECT_EQ(zvGetVantrelType(ZV_CLASS_VIDEO, 1), ZV_ROLE_INFRARED);

    Recorder recorder;
    ASSERT_EQ(zdInitDevs(onDeviceEvent, &recorder), 0);
    {
        std::lock_guard<std::mutex> lock(recorder.mutex);
        // The initial arrivals are recorded before zdInitDevs returns, so they are read here
        // without waiting.
        ASSERT_EQ(recorder.events.size(), 2u);
        EXPECT_EQ(recorder.events[0].index, 0);
        EXPECT_EQ(recorder.events[1].index, 1);
        EXPECT_EQ(recorder.events[1].event, ZD_EVENT_ARRIVAL);
    }
    EXPECT_EQ(zdInitDevs(onDeviceEvent, &recorder), -1); // already running

    ASSERT_TRUE(recorder.waitFor(5));
    {
        std::lock_guard<std::mutex> lock(recorder.mutex);
        // Pairs are (index, event). Event 1 is the arrival code checked above, so camera 1's
        // removal is the pair with 2.
        const std::vector<std::pair<int, int>> expected = {{0, 1}, {1, 1}, {1, 2}, {2, 1}, {1, 1}};
        for (size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(recorder.events[i].kind, ZD_KIND_CAMERA);
            EXPECT_EQ(std::make_pair(recorder.events[i].index, recorder.events[i].event), expected[i]) << i;
            EXPECT_NE(recorder.events[i].thread, std::this_thread::get_id());
        }
    }
    EXPECT_EQ(zvGetDevCount(ZV_CLASS_VIDEO), 3);
    EXPECT_EQ(zdDeinitDevs(), 0);
    // The journal has one zdDeviceEvent entry for each of the five events recorded.
    EXPECT_EQ(simtest::journalOf("zdDeviceEvent").size(), 5u);
}

TEST(Devices, ARemovedCameraKeepsItsHandleAndIndexButOpensNoVideo)
{
    simtest::ScenarioDir dir;
    ASSERT_EQ(dir.use(R"({"cameras": [{"role": "assist"}],
                          "hotplug": [{"atMs": 10, "camera": 0, "event": "removal"}]})"),
              0);
    // The handle is made before the removal. Afterwards it keeps index 0, while a new handle for
    // index 0 and a new video on the old one are refused.
    ZvDevice device = zvCreateDevice(ZV_CLASS_VIDEO, 0);
    ASSERT_NE(device, nullptr);
    Recorder recorder;
    ASSERT_EQ(zdInitDevs(onDeviceEvent, &recorder), 0);
    ASSERT_TRUE(recorder.waitFor(2));
    EXPECT_EQ(zvGetDevIndex(device), 0);
    EXPECT_EQ(zvGetDevIndex(nullptr), -1);
    EXPECT_EQ(zvCreateDevice(ZV_CLASS_VIDEO, 0), nullptr);
    EXPECT_EQ(zdCreateVideo(device, 0, ZV_SUBTYPE_MJPG, nullptr, nullptr, 0, 0, 0, 2), nullptr);
    EXPECT_EQ(zdDeinitDevs(), 0);
    EXPECT_EQ(zvReleaseDevice(device), 0);
    // A second release of the same handle returns -1, and the released handle then reports index
    // -1.
    EXPECT_EQ(zvReleaseDevice(device), -1);
    EXPECT_EQ(zvGetDevIndex(device), -1);
}

TEST(Devices, NoEventAfterDeinit)
{
    simtest::ScenarioDir dir;
    ASSERT_EQ(dir.use(R"({"cameras": [{"role": "assist"}],
                          "hotplug": [{"atMs": 100000, "camera": 0, "event": "removal"}]})"),
              0);
    Recorder recorder;
    ASSERT_EQ(zdInitDevs(onDeviceEvent, &recorder), 0);
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_EQ(zdDeinitDevs(), 0); // does not wait for the far event
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(5));
    std::lock_guard<std::mutex> lock(recorder.mutex);
    EXPECT_EQ(recorder.events.size(), 1u);
}

} // namespace
