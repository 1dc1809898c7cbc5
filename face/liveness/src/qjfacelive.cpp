// The library's exports and its channel table.

#include "QJFaceLive.h"

#include "anti_model.h"
#include "face_crops.h"
#include "live_detect.h"
#include "live_models.h"
#include "qjcore/logging.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <exception>
#include <memory>
#include <opencv2/core/mat.hpp>

namespace quillet::live {

namespace {

struct LiveChannel {
    AntiModel bwModel;
    AntiModel colorModel;
};

// Create and Release never overlap other calls of the library, so the table needs no lock.
std::array<std::unique_ptr<LiveChannel>, QJFL_MAX_CHANNELS> g_channels;
int g_channelCount = 0;

int ReleaseChannels()
{
    const int former = g_channelCount;
    for (auto& slot : g_channels)
        slot.reset();
    g_channelCount = 0;
    return former;
}

int CreateChannels(short channelCount)
{
    ReleaseChannels();
    const int count = channelCount > 0 ? std::min<int>(channelCount, QJFL_MAX_CHANNELS) : 1;
    LiveNetworkModels models;
    std::string error;
    if (!LoadLiveNetworkModels(&models, &error)) {
        QJ_LOG(Error) << "QJFL_Create: " << error;
        return 0;
    }
    for (int i = 0; i < count; ++i) {
        auto bw = AntiProcessor::create(models.bw, &error);
        auto color = bw ? AntiProcessor::create(models.color, &error) : nullptr;
        if (!color) {
            QJ_LOG(Error) << "QJFL_Create: " << error;
            ReleaseChannels();
            return 0;
        }
        g_channels[static_cast<std::size_t>(i)].reset(
            new LiveChannel{AntiModel(std::move(bw), false), AntiModel(std::move(color), true)});
    }
    g_channelCount = count;
    return count;
}

cv::Mat FrameOf(const unsigned char* image, int width, int height)
{
    // A read-only view of the caller's buffer; nothing writes through it.
    return cv::Mat(height, width, CV_8UC3, const_cast<unsigned char*>(image),
                   static_cast<std::size_t>(width) * 3);
}

int Detect(short channel, const unsigned char* colorImage, const unsigned char* bwImage, int width,
           int height, const FaceRect* colorFaceRect, const FaceRect* bwFaceRect, int threshold,
           float* scores)
{
    if (channel < 0 || channel >= g_channelCount || !g_channels[static_cast<std::size_t>(channel)])
        return QJFL_BAD_CHANNEL;
    if (width < 1 || height < 1 ||
        static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) * 3u >
            static_cast<std::uint64_t>(PTRDIFF_MAX))
        return QJFL_BAD_SIZE;
    const bool colorGiven = colorImage != nullptr && colorFaceRect != nullptr;
    const bool bwGiven = bwImage != nullptr && bwFaceRect != nullptr;
    if (!colorGiven && !bwGiven)
        return QJFL_NO_VIEW;

    // Both crops are judged before any score is made, so a rejected call writes nothing.
    cv::Rect colorCrop, bwCrop;
    if (colorGiven) {
        colorCrop = ColorFaceCrop(*colorFaceRect, width, height);
        if (colorCrop.empty())
            return QJFL_EMPTY_FACE;
    }
    if (bwGiven) {
        bwCrop = BwFaceCrop(*bwFaceRect, width, height);
        if (bwCrop.empty())
            return QJFL_EMPTY_FACE;
    }

    LiveChannel& live = *g_channels[static_cast<std::size_t>(channel)];
    float colorScore = 1.0f;
    float bwScore = 1.0f;
    if (colorGiven) {
        float p = 0.0f;
        if (!live.colorModel.predictColor(FrameOf(colorImage, width, height)(colorCrop), &p) ||
            !std::isfinite(p))
            return QJFL_NETWORK_FAILED;
        colorScore = ColorScore(p);
    }
    if (bwGiven) {
        float p = 0.0f;
        if (!live.bwModel.predictBw(FrameOf(bwImage, width, height)(bwCrop), &p) || !std::isfinite(p))
            return QJFL_NETWORK_FAILED;
        bwScore = std::clamp(p, 0.0f, 1.0f);
    }
    if (scores != nullptr) {
        int k = 0;
        if (colorGiven)
            scores[k++] = colorScore;
        if (bwGiven)
            scores[k] = bwScore;
    }
    return ReachesThreshold(colorScore, threshold) && ReachesThreshold(bwScore, threshold)
               ? QJFL_LIVE
               : QJFL_NOT_LIVE;
}

} // namespace

float ColorScore(float p)
{
    return std::clamp((1.0f - p - 0.2f) * 2.0f, 0.0f, 1.0f);
}

bool ReachesThreshold(float score, int threshold)
{
    const float percent = score * 100.0f;
    return std::trunc(static_cast<double>(percent) + 0.5) >= threshold;
}

} // namespace quillet::live

using namespace quillet::live;

extern "C" QJFL_API int QJFL_Create(short channelCount)
{
    try {
        return CreateChannels(channelCount);
    } catch (const std::exception& e) {
        QJ_LOG(Error) << "QJFL_Create: " << e.what();
        ReleaseChannels();
        return 0;
    }
}

extern "C" QJFL_API int QJFL_Release(void)
{
    return ReleaseChannels();
}

extern "C" QJFL_API int QJFL_Detect(short channel, const unsigned char* colorImage,
                                    const unsigned char* bwImage, int width, int height,
                                    const FaceRect* colorFaceRect, const FaceRect* bwFaceRect,
                                    int threshold, float* scores)
{
    try {
        return Detect(channel, colorImage, bwImage, width, height, colorFaceRect, bwFaceRect,
                      threshold, scores);
    } catch (const std::exception& e) {
        QJ_LOG(Error) << "QJFL_Detect: " << e.what();
        return QJFL_NETWORK_FAILED;
    }
}
