// The landmark library as an outside program sees it: loaded with dlopen, every export found by
// its name, and the ordinal table pointing at the same functions.

#include "QJFacialPos.h"

#include <gtest/gtest.h>

#include <cmath>
#include <dlfcn.h>
#include <vector>

namespace {

class Loaded : public ::testing::Test {
protected:
    void SetUp() override
    {
        // RTLD_NOW resolves every undefined symbol at load time, so a library with a missing
        // dependency fails here with the dlerror message, not at its first call. RTLD_LOCAL keeps
        // its symbols reachable only through this handle.
        m_handle = ::dlopen(FACIALPOS_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(m_handle, nullptr) << ::dlerror();
    }
    void TearDown() override
    {
        // TearDown runs even when the assertion in SetUp failed, so the handle may still be null
        // here.
        if (m_handle != nullptr)
            ::dlclose(m_handle);
    }
    // Gives null for a name the library does not export; each caller asserts on that before using
    // the pointer.
    void* symbol(const char* name) { return ::dlsym(m_handle, name); }

    void* m_handle = nullptr;
};

TEST_F(Loaded, EveryOrdinalNamesAnExportedFunction)
{
    // The ordinal table is an exported data symbol, so it is looked up like the functions and read
    // as an array of entries.
    auto* ordinals = static_cast<const QJFacialPosOrdinal*>(symbol("QJFacialPosOrdinals"));
    ASSERT_NE(ordinals, nullptr);
    const char* names[] = {"QJFacialPosInit", "QJFacialPosExecute", "QJFacialPosExecute1", "QJFacialPosGetNums",
                           "QJFacialPosRelease"};
    // Ordinals start at 1, so entry k carries k + 1 (QJFacialPosExecute1 at index 2 has ordinal
    // 3). The loop also reads names[k], which holds five names.
    for (int k = 0; k < QJFP_ORDINAL_COUNT; ++k) {
        SCOPED_TRACE(names[k]);
        void* byName = symbol(names[k]);
        ASSERT_NE(byName, nullptr);
        EXPECT_EQ(ordinals[k].ordinal, k + 1);
        EXPECT_STREQ(ordinals[k].name, names[k]);
        // The table's pointer must be the very address dlsym gives for that name, not merely a
        // function that behaves the same.
        EXPECT_EQ(reinterpret_cast<void*>(ordinals[k].function), byName);
    }
}

// Before any Init the point count is already 25, and Release returns 0.
TEST_F(Loaded, GetNumsAndReleaseAnswerBeforeInit)
{
    auto getNums = reinterpret_cast<QJFacialPosGetNumsFn>(symbol("QJFacialPosGetNums"));
    auto release = reinterpret_cast<QJFacialPosReleaseFn>(symbol("QJFacialPosRelease"));
    ASSERT_NE(getNums, nullptr);
    ASSERT_NE(release, nullptr);
    EXPECT_EQ(getNums(), 25);
    EXPECT_EQ(release(), 0);
}

TEST_F(Loaded, ExportsByNameGiveTheSpecifiedResults)
{
    auto init = reinterpret_cast<QJFacialPosInitFn>(symbol("QJFacialPosInit"));
    auto execute = reinterpret_cast<QJFacialPosExecuteFn>(symbol("QJFacialPosExecute"));
    auto execute1 = reinterpret_cast<QJFacialPosExecute1Fn>(symbol("QJFacialPosExecute1"));
    auto release = reinterpret_cast<QJFacialPosReleaseFn>(symbol("QJFacialPosRelease"));
    ASSERT_TRUE(init && execute && execute1 && release);

    // Two channels, 0 and 1, so channel 2 below is out of range.
    ASSERT_EQ(init(2), QJFP_OK);
    // Uniform (178, 78, 128); the box (100, 100, 200, 200) calibrates to the crop (99, 112) of
    // 104 x 104 pixels. Eye centres of the synthetic network at (0.30, 0.40) and (0.70, 0.40)
    // crop units, moved by 0.001 x (178 - 128) and 0.001 x (78 - 128).
    std::vector<unsigned char> image(400 * 300 * 3);
    for (std::size_t k = 0; k < image.size(); k += 3) {
        image[k] = 178;
        image[k + 1] = 78;
        image[k + 2] = 128;
    }
    float points[50], pose[4];
    ASSERT_EQ(execute1(1, image.data(), 400, 300, 100, 100, 200, 200, points, pose), QJFP_OK);
    // Point 0 is (0.30 + 0.05) x 104 + 99 = 135.4 across and (0.40 - 0.05) x 104 + 112 = 148.4
    // down. Point 1 is (0.70 + 0.05) x 104 + 99 = 177.0 across at the same height.
    EXPECT_NEAR(points[0], 0.35f * 104 + 99, 1e-3);
    EXPECT_NEAR(points[1], 0.35f * 104 + 112, 1e-3);
    EXPECT_NEAR(points[2], 0.75f * 104 + 99, 1e-3);
    EXPECT_NEAR(points[3], 0.35f * 104 + 112, 1e-3);
    const double degrees = 180.0 / 3.141592653589793;
    // The pose from those points: (mean x - 0.5, mean y - 0.5) of the base shape (0, 0.0712),
    // moved like the points.
    EXPECT_NEAR(pose[QJFP_POSE_ANGLE0], 0.001 * (178 - 128) * degrees, 1e-4);
    // 0.0712 - 0.05 = 0.0212 rad, about 1.2147 degrees. Angle0 above is 0.05 rad, about 2.8648
    // degrees.
    EXPECT_NEAR(pose[QJFP_POSE_ANGLE1], (0.0712 + 0.001 * (78 - 128)) * degrees, 1e-4);
    // Both eye centres end at y 148.4, so the eye line is level and roll is exactly zero.
    EXPECT_EQ(pose[QJFP_POSE_ROLL], 0.0f);
    // 384 x 47 / 55 / 640 is about 0.5127, which gives a quality of about 0.4873.
    EXPECT_NEAR(pose[QJFP_POSE_QUALITY], 1.0 - 384.0 * 47 / 55 / 640, 1e-5);

    EXPECT_EQ(execute(2, image.data(), 400, 300, 100, 100, 200, 200, points), QJFP_EXEC_NO_ENGINE);
    // Channel 0 exists, so it is the zero width that is rejected here.
    EXPECT_EQ(execute(0, image.data(), 0, 300, 100, 100, 200, 200, points), QJFP_EXEC_BAD_ARGUMENT);
    EXPECT_EQ(execute1(2, image.data(), 400, 300, 100, 100, 200, 200, points, pose), QJFP_EXEC1_NO_ENGINE);
    // Execute1 has its own codes for a null image and null points, apart from Execute's single
    // bad-argument code.
    EXPECT_EQ(execute1(0, nullptr, 400, 300, 100, 100, 200, 200, points, pose), QJFP_EXEC1_NULL_IMAGE);
    EXPECT_EQ(execute1(0, image.data(), 400, 300, 100, 100, 200, 200, nullptr, pose), QJFP_EXEC1_NULL_POINTS);
    // This box calibrates to a crop whose left edge is x 499, past the image's right edge, so no
    // crop is found.
    EXPECT_EQ(execute1(0, image.data(), 400, 300, 500, 100, 600, 200, points, pose), QJFP_NO_FACE_CROP);
    // Release empties every channel, so afterwards even channel 0 reports no engine.
    EXPECT_EQ(release(), 0);
    EXPECT_EQ(execute(0, image.data(), 400, 300, 100, 100, 200, 200, points), QJFP_EXEC_NO_ENGINE);
}

} // namespace
