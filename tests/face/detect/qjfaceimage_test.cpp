// The detection library through its exported functions, on the built-in synthetic networks:
// the detector's four boxes scored by the channel means, landmarks placed in the calibrated crop
// of each face, pose from its landmarks (face/core/README.md gives every formula).

#include "QJFaceImage.h"
#include "test_images.h"

#include "qjcore/temp_files.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using quillet::detect::test::Bgr;
using quillet::detect::test::UniformBgr;

// Every output record is pre-filled with this byte, so a test can see which bytes a call wrote: a
// byte still equal to it was left alone.
constexpr unsigned char kFill = 0xAB;

// Fills the whole record storage byte by byte, padding included; the cast to void* lets memset
// write over FaceRecord without regard to its members.
std::vector<FaceRecord> FilledRecords(std::size_t n)
{
    std::vector<FaceRecord> records(n);
    std::memset(static_cast<void*>(records.data()), kFill, n * sizeof(FaceRecord));
    return records;
}

// True only when every byte still equals kFill, meaning the call under test wrote nothing into
// this record (a write of that very byte value would go unseen).
bool Untouched(const FaceRecord& record)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(&record);
    for (std::size_t i = 0; i < sizeof record; ++i)
        if (bytes[i] != kFill)
            return false;
    return true;
}

// Each test ends with Release, so the next one starts with no channels; tests call Create
// themselves because several check behaviour before it.
class QJFaceImage : public testing::Test {
protected:
    void TearDown() override { QJFI_Release(); }
};

TEST_F(QJFaceImage, CreateClampsTheChannelCount)
{
    const struct {
        short asked;
        // Counts below 1 (zero, negative, SHRT_MIN) become 1, counts above 256 become 256, and 5
        // stays 5.
        int made;
    } cases[] = {{0, 1}, {-3, 1}, {SHRT_MIN, 1}, {5, 5}, {300, 256}};
    const auto image = UniformBgr(64, 64, {0, 0, 0});
    for (const auto& c : cases) {
        ASSERT_EQ(QJFI_Create(c.asked, 0), c.made) << c.asked;
        FaceRecord face;
        // The last channel index, made - 1, must work: a black 64 x 64 image yields exactly one
        // face at sample size 0. The next index, made, must be rejected.
        EXPECT_EQ(QJFI_DetectFace(static_cast<short>(c.made - 1), image.data(), 24, 64, 64, &face, 1, 0), 1) << c.asked;
        EXPECT_EQ(QJFI_DetectFace(static_cast<short>(c.made), image.data(), 24, 64, 64, &face, 1, 0), QJFI_ERR_CHANNEL)
            << c.asked;
        // Release returns 0 here, and each case then starts from no channels.
        EXPECT_EQ(QJFI_Release(), 0);
    }
    // Create_Ex clamps -1 to one channel just as Create does.
    EXPECT_EQ(QJFI_Create_Ex(-1, 99), 1);
}

TEST_F(QJFaceImage, CreateAgainReplacesTheFormerChannels)
{
    ASSERT_EQ(QJFI_Create(4, 0), 4);
    // A second Create replaces the first: after asking for 4 and then 2, index 1 still detects but
    // index 3 is rejected.
    ASSERT_EQ(QJFI_Create(2, 0), 2);
    const auto image = UniformBgr(64, 64, {0, 0, 0});
    FaceRecord face;
    EXPECT_EQ(QJFI_DetectFace(1, image.data(), 24, 64, 64, &face, 1, 0), 1);
    EXPECT_EQ(QJFI_DetectFace(3, image.data(), 24, 64, 64, &face, 1, 0), QJFI_ERR_CHANNEL);
    EXPECT_EQ(QJFI_DetectFaceByEye(1, image.data(), 64, 64, 20, 30, 40, 30, &face), 1);
}

TEST_F(QJFaceImage, TheModelFilesExistOnlyDuringCreate)
{
    ASSERT_EQ(QJFI_Create(1, 0), 1);
    // After Create returns, no file with either name remains at the path the model library gives
    // for it.
    for (const char* stem : {"~qqtmp_swfs.bin", "~qqtmp_dpt.bin"})
        EXPECT_FALSE(std::filesystem::exists(quillet::model::TempModelPath(stem))) << stem;
}

TEST_F(QJFaceImage, CreateFailsCleanlyWithoutAPrivateTemporaryFolder)
{
    // A file where the private folder belongs: no model file can be written.
    const std::string scratch = (std::filesystem::temp_directory_path() / ("qjfi-test-" + std::to_string(::getpid()))).string();
    // A regular file is placed at the name qjface-<effective uid> inside a scratch folder that
    // TMPDIR will point to, so no folder can be made there.
    std::filesystem::create_directories(scratch);
    std::ofstream(scratch + "/qjface-" + std::to_string(::geteuid())) << "not a folder";
    const char* former = std::getenv("TMPDIR");
    // The old value is copied before setenv because setenv may invalidate the pointer getenv
    // returned.
    const std::string saved = former ? former : "";
    ::setenv("TMPDIR", scratch.c_str(), 1);
    // TMPDIR is restored and the scratch folder removed straight after Create, before any check
    // runs.
    const int made = QJFI_Create(3, 0);
    if (former)
        ::setenv("TMPDIR", saved.c_str(), 1);
    else
        ::unsetenv("TMPDIR");
    std::filesystem::remove_all(scratch);

    // The failed Create reports QJFI_ERR_MODEL and leaves no channel, so channel 0 is rejected; a
    // later Create with the normal TMPDIR succeeds.
    EXPECT_EQ(made, QJFI_ERR_MODEL);
    const auto image = UniformBgr(64, 64, {0, 0, 0});
    FaceRecord face;
    EXPECT_EQ(QJFI_DetectFace(0, image.data(), 24, 64, 64, &face, 1, 0), QJFI_ERR_CHANNEL);
    // And the library still starts once the folder can be made.
    EXPECT_EQ(QJFI_Create(1, 0), 1);
}

TEST_F(QJFaceImage, RejectedCallsReturnTheirCodeAndTouchNoRecord)
{
    const auto image = UniformBgr(64, 64, {0, 0, 0});
    const unsigned char* img = image.data();
    auto records = FilledRecords(2);
    FaceRecord* out = records.data();

    // Before Create and after Release no channel exists.
    EXPECT_EQ(QJFI_DetectFace(0, img, 24, 64, 64, out, 2, 0), QJFI_ERR_CHANNEL);
    EXPECT_EQ(QJFI_DetectFaceByEye(0, img, 64, 64, 20, 30, 40, 30, out), QJFI_ERR_CHANNEL);
    ASSERT_EQ(QJFI_Create(2, 0), 2);

    // Every call runs while this array is initialised, in order, with two channels present. The
    // results also show the order of the checks: channel before image, and image before output.
    const struct {
        const char* name;
        int result;
        int expected;
    } cases[] = {
        {"channel -1", QJFI_DetectFace(-1, img, 24, 64, 64, out, 2, 0), QJFI_ERR_CHANNEL},
        {"channel = count", QJFI_DetectFace(2, img, 24, 64, 64, out, 2, 0), QJFI_ERR_CHANNEL},
        {"channel checked first", QJFI_DetectFace(2, nullptr, 32, 0, 0, nullptr, 0, 0), QJFI_ERR_CHANNEL},
        {"null image", QJFI_DetectFace(0, nullptr, 24, 64, 64, out, 2, 0), QJFI_ERR_IMAGE},
        {"32 bits per pixel", QJFI_DetectFace(0, img, 32, 64, 64, out, 2, 0), QJFI_ERR_IMAGE},
        {"width 0", QJFI_DetectFace(0, img, 24, 0, 64, out, 2, 0), QJFI_ERR_IMAGE},
        {"height -1", QJFI_DetectFace(0, img, 24, 64, -1, out, 2, 0), QJFI_ERR_IMAGE},
        {"image checked before output", QJFI_DetectFace(0, img, 8, 64, 64, nullptr, 0, 0), QJFI_ERR_IMAGE},
        {"null faces", QJFI_DetectFace(0, img, 24, 64, 64, nullptr, 2, 0), QJFI_ERR_OUTPUT},
        {"maxFaces 0", QJFI_DetectFace(0, img, 24, 64, 64, out, 0, 0), QJFI_ERR_OUTPUT},
        {"40 x 40 finds nothing", QJFI_DetectFace(0, img, 24, 40, 40, out, 2, 0), 0},
        {"by eye: channel 2", QJFI_DetectFaceByEye(2, img, 64, 64, 20, 30, 40, 30, out), QJFI_ERR_CHANNEL},
        {"by eye: channel -1", QJFI_DetectFaceByEye(-1, img, 64, 64, 20, 30, 40, 30, out), QJFI_ERR_CHANNEL},
        {"by eye: null image", QJFI_DetectFaceByEye(0, nullptr, 64, 64, 20, 30, 40, 30, out), QJFI_ERR_IMAGE},
        {"by eye: width 0", QJFI_DetectFaceByEye(0, img, 0, 64, 20, 30, 40, 30, out), QJFI_ERR_IMAGE},
        {"by eye: height 1", QJFI_DetectFaceByEye(0, img, 64, 1, 20, 0, 40, 0, out), QJFI_ERR_IMAGE},
        {"by eye: null face", QJFI_DetectFaceByEye(0, img, 64, 64, 20, 30, 40, 30, nullptr), QJFI_ERR_OUTPUT},
        {"by eye: same x", QJFI_DetectFaceByEye(0, img, 64, 64, 20, 30, 20, 50, out), QJFI_ERR_GEOMETRY},
        {"by eye: right of the image", QJFI_DetectFaceByEye(0, img, 64, 64, 200, 30, 220, 30, out), QJFI_ERR_GEOMETRY},
    };
    // After each case, both pre-filled records must still be all kFill, including the 40 x 40 call
    // that finds nothing and returns 0.
    for (const auto& c : cases) {
        EXPECT_EQ(c.result, c.expected) << c.name;
        EXPECT_TRUE(Untouched(records[0]) && Untouched(records[1])) << c.name;
    }
    // After Release, channel 0 is gone again.
    QJFI_Release();
    EXPECT_EQ(QJFI_DetectFace(0, img, 24, 64, 64, out, 2, 0), QJFI_ERR_CHANNEL);
}

TEST_F(QJFaceImage, ImagesTooLargeToAddressAreRejected)
{
    ASSERT_EQ(QJFI_Create(1, 0), 1);
    const unsigned char pixel[3] = {};
    auto records = FilledRecords(1);
    // INT_MAX x INT_MAX pixels cannot be addressed, so both calls return QJFI_ERR_IMAGE without
    // reading past the single 3-byte pixel they are given.
    EXPECT_EQ(QJFI_DetectFace(0, pixel, 24, INT_MAX, INT_MAX, records.data(), 1, 0), QJFI_ERR_IMAGE);
    EXPECT_EQ(QJFI_DetectFaceByEye(0, pixel, INT_MAX, INT_MAX, 20, 30, 40, 30, records.data()), QJFI_ERR_IMAGE);
    EXPECT_TRUE(Untouched(records[0]));
}

TEST_F(QJFaceImage, DetectFaceFillsRecordsLargestFirst)
{
    // Colour (B 28, G 200, R 255) in 320 x 240, letterboxed into three quarters of the detector's
    // square: the channel means minus (104, 117, 123) are (-57, 62.25, 99), so box 0 scores
    // 0.993, box 1 0.957; box 2 (0.055) and box 3 (0.149) fail.
    ASSERT_EQ(QJFI_Create(1, 0), 1);
    const auto image = UniformBgr(320, 240, {28, 200, 255});
    auto records = FilledRecords(3);
    // There is room for three records, but only boxes 0 and 1 pass, so the call returns 2.
    ASSERT_EQ(QJFI_DetectFace(0, image.data(), 24, 320, 240, records.data(), 3, 128), 2);

    // The 25 landmark ids always appear in this fixed order in the table, whatever the face.
    const int ids[25] = {0, 1, 2, 3, 4, 5, 6, 9, 10, 11, 12, 13, 43, 44, 45, 200, 221, 222, 223, 225, 226, 227, 300, 302, 314};
    const std::vector<int> rects[2] = {{32, 8, 176, 200}, {192, 0, 288, 120}};
    for (std::size_t i = 0; i < 2; ++i) {
        const FaceRecord& face = records[i];
        // Box 0 comes first because it is the larger face.
        EXPECT_EQ((std::vector<int>{face.left, face.top, face.right, face.bottom}), rects[i]) << i;
        EXPECT_EQ(face.sharpness, 0) << i; // uniform colour
        const LandmarkTable& table = face.facialData.landmarks;
        EXPECT_EQ(table.count, 25);
        EXPECT_EQ(table.reserved, 0);
        for (int k = 0; k < 25; ++k)
            EXPECT_EQ(table.entries[k].id, ids[k]) << k;
        // Words 94 .. 144 keep the caller's bytes.
        const auto* bytes = reinterpret_cast<const unsigned char*>(&face);
        // None of bytes 376 to 579 changes, so comparisons between records use only the first 376
        // bytes.
        for (std::size_t b = 376; b < 580; ++b)
            ASSERT_EQ(bytes[b], kFill) << b;
    }
    // The third record is left untouched because only two faces were found.
    EXPECT_TRUE(Untouched(records[2]));

    // maxFaces 1 keeps the larger face only.
    auto one = FilledRecords(1);
    ASSERT_EQ(QJFI_DetectFace(0, image.data(), 24, 320, 240, one.data(), 1, 128), 1);
    // With room for one record, the output matches the first record of the three-record call byte
    // for byte in its written part, so the largest face is picked before the list is cut.
    EXPECT_EQ(std::memcmp(&one[0], &records[0], 376), 0);
}

TEST_F(QJFaceImage, ASampleSizeAboveTheDetectorsSideAddsWindows)
{
    // Black 1000 x 800: the whole look finds box 3 past the bottom-left corner, (-100, 701.2)-(200,
    // 1002.4). At sample size 250 the image is also looked at as 250 x 200 in a square of 250
    // through windows of 128 pixels; only the bottom-left window has box 3 on the image's own
    // edges, (-51.2, 797.6)-(102.4, 951.2). A negative size counts as 0: the image's own size.
    ASSERT_EQ(QJFI_Create(1, 0), 1);
    const auto image = UniformBgr(1000, 800, {0, 0, 0});
    // Returns each found face's edges in output order; record contents past the returned count are
    // ignored.
    auto rects = [&](int sampleSize) {
        auto records = FilledRecords(4);
        const int n = QJFI_DetectFace(0, image.data(), 24, 1000, 800, records.data(), 4, sampleSize);
        std::vector<std::vector<int>> out;
        for (int i = 0; i < n; ++i)
            out.push_back({records[std::size_t(i)].left, records[std::size_t(i)].top, records[std::size_t(i)].right,
                           records[std::size_t(i)].bottom});
        return out;
    };
    // The box is rounded to whole pixels and cut to the image: (-100, 701.2)-(200, 1002.4) becomes
    // (0, 701)-(200, 799), with 799 being the last row.
    EXPECT_EQ(rects(128), (std::vector<std::vector<int>>{{0, 701, 200, 799}}));
    // The window's box (-51.2, 797.6)-(102.4, 951.2) becomes (0, 798)-(102, 799) and follows the
    // whole-image box.
    EXPECT_EQ(rects(250), (std::vector<std::vector<int>>{{0, 701, 200, 799}, {0, 798, 102, 799}}));
    EXPECT_EQ(rects(-5), rects(0));
}

TEST_F(QJFaceImage, DetectFaceByEyeBuildsTheFaceAroundTheEyes)
{
    ASSERT_EQ(QJFI_Create(1, 0), 1);
    const auto image = UniformBgr(640, 480, {128, 128, 128});
    auto records = FilledRecords(1);
    const FaceRecord& face = records[0];
    ASSERT_EQ(QJFI_DetectFaceByEye(0, image.data(), 640, 480, 100, 100, 160, 100, records.data()), 1);
    // Eyes at (100, 100) and (160, 100) give the rectangle (49, 34)-(211, 202).
    EXPECT_EQ((std::vector<int>{face.left, face.top, face.right, face.bottom}), (std::vector<int>{49, 34, 211, 202}));
    EXPECT_EQ(face.facialData.landmarks.count, 25);
    EXPECT_EQ(face.sharpness, 0);
    const auto* bytes = reinterpret_cast<const unsigned char*>(&face);
    for (std::size_t i = 376; i < 580; ++i)
        ASSERT_EQ(bytes[i], kFill) << i;

    // Eyes near the corner: the rectangle is cut to the image.
    ASSERT_EQ(QJFI_DetectFaceByEye(0, image.data(), 640, 480, 600, 450, 630, 450, records.data()), 1);
    // Near the corner, right and bottom stop at 639 and 479, the last column and row of a 640 x
    // 480 image.
    EXPECT_EQ((std::vector<int>{face.left, face.top, face.right, face.bottom}), (std::vector<int>{574, 417, 639, 479}));
}

TEST_F(QJFaceImage, SharpnessRatesEdgesBelowTheEyes)
{
    // Grey 128 with a bright right half: the face from the eyes spans the step.
    ASSERT_EQ(QJFI_Create(1, 0), 1);
    auto image = UniformBgr(640, 480, {128, 128, 128});
    // Columns 130 onward turn white, which puts the step inside the rectangle that runs from 49 to
    // 211.
    for (int y = 0; y < 480; ++y)
        for (int x = 130; x < 640; ++x)
            std::memset(&image[static_cast<std::size_t>((y * 640 + x) * 3)], 255, 3);
    FaceRecord face;
    ASSERT_EQ(QJFI_DetectFaceByEye(0, image.data(), 640, 480, 100, 100, 160, 100, &face), 1);
    // The score for an edge is above 0 and at most 100; on uniform grey it was 0.
    EXPECT_GT(face.sharpness, 0);
    EXPECT_LE(face.sharpness, 100);
}

TEST_F(QJFaceImage, ChannelsDetectAtTheSameTime)
{
    // Each thread detects its own colour on its own channel, many times over; every answer must
    // be the one the same call gives alone.
    constexpr int kChannels = 4;
    ASSERT_EQ(QJFI_Create(kChannels, 0), kChannels);
    const Bgr colours[kChannels] = {{0, 0, 255}, {255, 255, 255}, {0, 0, 0}, {28, 200, 255}};
    std::vector<std::vector<std::uint8_t>> images;
    std::vector<std::vector<FaceRecord>> expected;
    for (int c = 0; c < kChannels; ++c) {
        images.push_back(UniformBgr(320, 240, colours[c]));
        std::vector<FaceRecord> faces(4);
        // The expected answers come from serial calls before any thread starts; each colour must
        // yield at least one face.
        const int n = QJFI_DetectFace(static_cast<short>(c), images.back().data(), 24, 320, 240, faces.data(), 4, 0);
        ASSERT_GT(n, 0);
        faces.resize(static_cast<std::size_t>(n));
        expected.push_back(faces);
    }
    std::vector<std::future<int>> runs;
    for (int c = 0; c < kChannels; ++c)
        runs.push_back(std::async(std::launch::async, [&, c] {
            int mismatches = 0;
            for (int round = 0; round < 25; ++round) {
                std::vector<FaceRecord> faces(4);
                const int n = QJFI_DetectFace(static_cast<short>(c), images[static_cast<std::size_t>(c)].data(), 24,
                                              320, 240, faces.data(), 4, 0);
                const auto& want = expected[static_cast<std::size_t>(c)];
                // A wrong face count counts as one mismatch, and the record comparison is skipped.
                if (n != static_cast<int>(want.size())) {
                    ++mismatches;
                    continue;
                }
                for (int i = 0; i < n; ++i)
                    mismatches += std::memcmp(&faces[static_cast<std::size_t>(i)], &want[static_cast<std::size_t>(i)], 376) != 0;
            }
            return mismatches;
        }));
    // get waits for each task and returns its mismatch count, which must be 0 on every channel.
    for (int c = 0; c < kChannels; ++c)
        EXPECT_EQ(runs[static_cast<std::size_t>(c)].get(), 0) << "channel " << c;
}

} // namespace
