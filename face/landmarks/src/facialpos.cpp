// The exports of the landmark library: the channel table, argument checks and result codes.

#include "QJFacialPos.h"

#include <array>
#include <cstdint>
#include <memory>

namespace {

constexpr int kPointCount = QJFP_POINT_COUNT;

// Placeholder until the engine lands: Init builds no engines, so every channel is empty.
struct Engine {};

struct ChannelTable {
    std::array<std::unique_ptr<Engine>, QJFP_MAX_CHANNELS> slots;
    int count = 1;
};

ChannelTable& channels()
{
    static ChannelTable table;
    return table;
}

Engine* engineOn(short channel)
{
    ChannelTable& table = channels();
    if (channel < 0 || channel >= table.count)
        return nullptr;
    return table.slots[static_cast<std::size_t>(channel)].get();
}

// The image's byte count must be addressable; width and height are positive here.
bool addressable(int width, int height)
{
    const std::uint64_t bytes = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) * 3u;
    return bytes <= static_cast<std::uint64_t>(PTRDIFF_MAX);
}

void releaseEngines()
{
    ChannelTable& table = channels();
    for (auto& slot : table.slots)
        slot.reset();
}

} // namespace

extern "C" {

QJFACIALPOS_API int QJFacialPosInit(int channelCount)
{
    releaseEngines();
    ChannelTable& table = channels();
    table.count = channelCount <= 0 ? 1 : (channelCount > QJFP_MAX_CHANNELS ? QJFP_MAX_CHANNELS : channelCount);
    return QJFP_OK;
}

QJFACIALPOS_API int QJFacialPosExecute(short channel, const unsigned char* image, int width, int height,
                                       int /*left*/, int /*top*/, int /*right*/, int /*bottom*/, float* points)
{
    if (engineOn(channel) == nullptr)
        return QJFP_EXEC_NO_ENGINE;
    if (image == nullptr || width <= 0 || height <= 0 || points == nullptr || !addressable(width, height))
        return QJFP_EXEC_BAD_ARGUMENT;
    return QJFP_ENGINE_FAILED;
}

QJFACIALPOS_API int QJFacialPosExecute1(short channel, const unsigned char* image, int width, int height,
                                        int /*left*/, int /*top*/, int /*right*/, int /*bottom*/, float* points,
                                        float* pose)
{
    if (engineOn(channel) == nullptr)
        return QJFP_EXEC1_NO_ENGINE;
    if (image == nullptr)
        return QJFP_EXEC1_NULL_IMAGE;
    if (points == nullptr)
        return QJFP_EXEC1_NULL_POINTS;
    if (width < 2 || height < 2 || pose == nullptr || !addressable(width, height))
        return QJFP_EXEC1_BAD_ARGUMENT;
    return QJFP_ENGINE_FAILED;
}

QJFACIALPOS_API int QJFacialPosGetNums(void)
{
    return kPointCount;
}

QJFACIALPOS_API int QJFacialPosRelease(void)
{
    releaseEngines();
    return 0;
}

QJFACIALPOS_API extern const QJFacialPosOrdinal QJFacialPosOrdinals[QJFP_ORDINAL_COUNT] = {
    {1, "QJFacialPosInit", reinterpret_cast<void (*)(void)>(&QJFacialPosInit)},
    {2, "QJFacialPosExecute", reinterpret_cast<void (*)(void)>(&QJFacialPosExecute)},
    {3, "QJFacialPosExecute1", reinterpret_cast<void (*)(void)>(&QJFacialPosExecute1)},
    {4, "QJFacialPosGetNums", reinterpret_cast<void (*)(void)>(&QJFacialPosGetNums)},
    {5, "QJFacialPosRelease", reinterpret_cast<void (*)(void)>(&QJFacialPosRelease)},
};

} // extern "C"
