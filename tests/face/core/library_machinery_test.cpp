// What every face library takes from the core for its exports: the channel table, the export
// guard, the image size check and the landmark list reader.

#include "qjcore/channel_table.h"
#include "qjcore/export_guard.h"
#include "qjcore/image_geometry.h"
#include "qjcore/landmarks.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace {

using namespace quillet::face;

// An engine whose creation fails or throws at a chosen channel, and that counts the living.
struct Engine {
    struct Model {
        int failAt = -1;
        int throwAt = -1;
    };

    static inline int living = 0;
    static inline int made = 0;

    Engine() { ++living; }
    ~Engine() { --living; }

    static std::unique_ptr<Engine> create(const Model& model, std::string* error)
    {
        const int k = made++;
        if (k == model.throwAt)
            throw std::bad_alloc();
        if (k == model.failAt) {
            *error = "engine " + std::to_string(k) + " cannot be built";
            return nullptr;
        }
        return std::make_unique<Engine>();
    }
};

class Channels : public testing::Test {
protected:
    void SetUp() override { Engine::made = 0; }
    void TearDown() override { EXPECT_EQ(Engine::living, 0); }
};

TEST_F(Channels, CountsAreClampedToOneAndTheCapacity)
{
    using Table = ChannelTable<Engine, 32>;
    const int cases[][2] = {{-3, 1}, {0, 1}, {1, 1}, {31, 31}, {32, 32}, {33, 32}, {SHRT_MAX, 32}, {INT_MIN, 1}};
    for (const auto& c : cases)
        EXPECT_EQ(Table::clampCount(c[0]), c[1]) << c[0];
}

TEST_F(Channels, BuiltChannelsAreFoundAndReleaseEmptiesTheTable)
{
    ChannelTable<Engine, 4> table;
    EXPECT_EQ(table.find(0), nullptr) << "nothing before a build";
    std::string error;
    ASSERT_TRUE(table.build(3, Engine::Model{}, &error)) << error;
    EXPECT_EQ(table.count(), 3);
    EXPECT_EQ(Engine::living, 3);
    for (int k = 0; k < 3; ++k)
        EXPECT_NE(table.find(k), nullptr) << k;
    EXPECT_NE(table.find(0), table.find(1)) << "each channel has an engine of its own";
    for (int k : {-1, 3, 4, SHRT_MIN, INT_MAX})
        EXPECT_EQ(table.find(k), nullptr) << k;

    EXPECT_EQ(table.release(), 3);
    EXPECT_EQ(Engine::living, 0);
    EXPECT_EQ(table.count(), 0);
    EXPECT_EQ(table.find(0), nullptr);
    EXPECT_EQ(table.release(), 0);
}

TEST_F(Channels, AFailedBuildLeavesNoChannel)
{
    ChannelTable<Engine, 4> table;
    std::string error;
    EXPECT_FALSE(table.build(4, Engine::Model{.failAt = 2}, &error));
    EXPECT_EQ(error, "engine 2 cannot be built");
    EXPECT_EQ(table.count(), 0);
    EXPECT_EQ(table.find(0), nullptr);
    EXPECT_EQ(Engine::living, 0);

    Engine::made = 0;
    EXPECT_THROW(table.build(4, Engine::Model{.throwAt = 3}, &error), std::bad_alloc);
    EXPECT_EQ(table.count(), 0);
    EXPECT_EQ(table.find(0), nullptr);
    EXPECT_EQ(Engine::living, 0);
}

TEST(ExportGuard, AnExceptionBecomesTheExportsFailureValue)
{
    EXPECT_EQ(GuardExport("ok", -6, [] { return 3; }), 3);
    EXPECT_EQ(GuardExport("memory", -6, []() -> int { throw std::bad_alloc(); }), -6);
    EXPECT_EQ(GuardExport("runtime", -6, []() -> int { throw std::runtime_error("broken"); }), -6);
    EXPECT_EQ(GuardExport("not std", -6, []() -> int { throw 42; }), -6);
    // The result keeps the body's type (EF_Init returns a short).
    const auto result = GuardExport("short", static_cast<short>(-20), []() -> short { throw 1; });
    static_assert(std::is_same_v<decltype(result), const short>);
    EXPECT_EQ(result, -20);
}

// The limit is the caller's image itself: 3 x width x height bytes at most PTRDIFF_MAX.
TEST(ImageGeometry, SidesAndAddressableBytes)
{
    constexpr int kLargestHeightAtFullWidth = static_cast<int>(PTRDIFF_MAX / (3LL * INT_MAX));
    const struct {
        int width, height, minSide;
        bool valid;
    } cases[] = {
        {1, 1, 1, true},
        {0, 1, 1, false},
        {1, 0, 1, false},
        {-1, 5, 1, false},
        {1, 5, 2, false},
        {2, 2, 2, true},
        {640, 480, 2, true},
        {0, 0, 0, false}, // no side below 1, whatever the minimum
        {INT_MAX, kLargestHeightAtFullWidth, 1, true},
        {INT_MAX, kLargestHeightAtFullWidth + 1, 1, false},
        {kLargestHeightAtFullWidth + 1, INT_MAX, 1, false},
        // More than PTRDIFF_MAX / 12 pixels, as the detection library refused before: the image's
        // bytes can be addressed, so it is a valid size now for every library.
        {INT_MAX, 400'000'000, 1, true},
        {INT_MAX, INT_MAX, 1, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ValidImageSize(c.width, c.height, c.minSide), c.valid)
            << c.width << " x " << c.height << ", at least " << c.minSide;
    static_assert(ValidImageSize(640, 480));
}

std::vector<std::uint8_t> List(std::int32_t count, const std::vector<LandmarkEntry>& entries, std::size_t offset = 0)
{
    std::vector<std::uint8_t> bytes(offset + 8 + entries.size() * sizeof(LandmarkEntry), 0xEE);
    std::memcpy(bytes.data() + offset, &count, 4);
    for (std::size_t k = 0; k < entries.size(); ++k)
        std::memcpy(bytes.data() + offset + 8 + k * sizeof(LandmarkEntry), &entries[k], sizeof(LandmarkEntry));
    return bytes;
}

TEST(LandmarkList, EntriesWithinTheListsBytesExtraIdsLeftOut)
{
    const std::vector<LandmarkEntry> entries = {{300, 1, 2}, {240, 0, 0}, {0, 3, 4}, {316, 0, 0}, {45, 5, 6}};
    std::vector<LandmarkEntry> read;

    const std::vector<std::uint8_t> whole = List(5, entries);
    ASSERT_TRUE(ReadLandmarkList(whole.data(), whole.size(), &read));
    ASSERT_EQ(read.size(), 3u);
    EXPECT_EQ(read[0].id, 300);
    EXPECT_EQ(read[1].id, 0);
    EXPECT_EQ(read[2].id, 45);
    EXPECT_EQ(read[2].x, 5.0f);
    EXPECT_EQ(read[2].y, 6.0f);

    // At an odd address, as inside a caller's byte buffer.
    const std::vector<std::uint8_t> odd = List(5, entries, 1);
    ASSERT_TRUE(ReadLandmarkList(odd.data() + 1, odd.size() - 1, &read));
    EXPECT_EQ(read.size(), 3u);

    // Fewer entries than the bytes hold are fine; a count past them, a negative count, a list
    // shorter than its header or no list at all are not.
    const std::vector<std::uint8_t> two = List(2, entries);
    ASSERT_TRUE(ReadLandmarkList(two.data(), two.size(), &read));
    EXPECT_EQ(read.size(), 1u);
    const std::vector<std::uint8_t> pastItsBytes = List(6, entries);
    EXPECT_FALSE(ReadLandmarkList(pastItsBytes.data(), pastItsBytes.size(), &read));
    const std::vector<std::uint8_t> negative = List(-1, entries);
    EXPECT_FALSE(ReadLandmarkList(negative.data(), negative.size(), &read));
    EXPECT_FALSE(ReadLandmarkList(whole.data(), 7, &read));
    EXPECT_FALSE(ReadLandmarkList(nullptr, 308, &read));
}

TEST(LandmarkIds, PublishedListsAreComparedElementByElement)
{
    static_assert(SameLandmarkIds(kLandmarkIds));
    constexpr auto swapped = [] {
        auto ids = kLandmarkIds;
        std::swap(ids[0], ids[1]);
        return ids;
    }();
    static_assert(!SameLandmarkIds(swapped));
    constexpr int shorter[] = {0, 1, 2};
    static_assert(!SameLandmarkIds(shorter));
}

} // namespace
