// A camera view on the simulated cameras, with its own settings folder.
#pragma once

#include "CameraView.h"
#include "sim_fixture.hpp"

#include <QApplication>
#include <QByteArray>
#include <QTemporaryDir>
#include <QTest>
#include <chrono>
#include <gtest/gtest.h>
#include <string>
#include <thread>

namespace cameratest {

inline QApplication &app()
{
    static int argc = 1;
    static char name[] = "test_camera";
    static char *argv[] = {name, nullptr};
    static QApplication *application = new QApplication(argc, argv);
    return *application;
}

// Polls `done` (processing events) for at most `ms` milliseconds.
template <typename F>
bool waitFor(F done, int ms = 3000)
{
    return QTest::qWaitFor(done, ms);
}

class CameraFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        app();
        // The settings file lives below the user's config folder; give each test its own.
        ASSERT_TRUE(m_config.isValid());
        qputenv("XDG_CONFIG_HOME", m_config.path().toUtf8());
    }

    void TearDown() override
    {
        for (ZvDevice device : m_devices)
            zvReleaseDevice(device);
    }

    // Uses a scenario of the given cameras (JSON array items) and opens camera `index`.
    ZvDevice useCameras(const std::string &cameras, int index = 0, const std::string &more = "")
    {
        const int loaded = m_dir.use(R"({"cameras": [)" + cameras + "]" + more + "}");
        EXPECT_EQ(loaded, 0);
        ZvDevice device = zvCreateDevice(ZV_CLASS_VIDEO, index);
        EXPECT_NE(device, nullptr);
        m_devices.push_back(device);
        return device;
    }

    // True once the view's current video has started (its start event has been handled).
    static bool videoStarted(int count = 1) { return zsimJournalCountOf("zdVideoEvent") >= count; }

    QTemporaryDir m_config;
    simtest::ScenarioDir m_dir;
    std::vector<ZvDevice> m_devices;
};

} // namespace cameratest
