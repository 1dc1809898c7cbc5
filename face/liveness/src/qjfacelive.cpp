// The library's exports and its channel table.

#include "QJFaceLive.h"

#include "anti_model.h"
#include "face_crops.h"
#include "live_detect.h"
#include "live_models.h"
#include "qjcore/channel_table.h"
#include "qjcore/export_guard.h"
#include "qjcore/image_geometry.h"
#include "qjcore/logging.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <opencv2/core/mat.hpp>

namespace quillet::live {

namespace {

// One channel: the black-and-white network, then the colour one.
struct LiveChannel {
    AntiModel bwModel;
    AntiModel colorModel;

    // Creates the black-and-white processor first and tries the colour one only if that succeeded,
    // so `error` holds the text of the first failing create; either failure gives nullptr and no
    // channel.
    static std::unique_ptr<LiveChannel> create(const LiveNetworkModels& models, std::string* error)
    {
        auto bw = AntiProcessor::create(models.bw, error);
        auto color = bw ? AntiProcessor::create(models.color, error) : nullptr;
        if (!color)
            return nullptr;
        // The flag passed to AntiModel is true only for the colour network.
        return std::unique_ptr<LiveChannel>(
            new LiveChannel{AntiModel(std::move(bw), false), AntiModel(std::move(color), true)});
    }
};

// One table shared by every export; QJFL_Create fills it and QJFL_Release empties it.
face::ChannelTable<LiveChannel, QJFL_MAX_CHANNELS> g_channels;

int Create(short channelCount)
{
    // Any channels from an earlier call are released first, so a second Create replaces the set
    // rather than adding to it.
    g_channels.release();
    const int count = g_channels.clampCount(channelCount);
    LiveNetworkModels models;
    std::string error;
    // The networks are read from the embedded resources once, and that one `models` is handed to
    // build for every channel; a failure at either step is logged and reported as 0 channels.
    if (!LoadLiveNetworkModels(&models, &error) || !g_channels.build(count, models, &error)) {
        QJ_LOG(Error) << "QJFL_Create: " << error;
        return 0;
    }
    return count;
}

// The row stride is width x 3 bytes computed in size_t, so the caller's buffer must hold height
// tightly packed rows of 3-byte pixels with no padding.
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
    LiveChannel* live = g_channels.find(channel);
    if (live == nullptr)
        return QJFL_BAD_CHANNEL;
    if (!face::ValidImageSize(width, height))
        return QJFL_BAD_SIZE;
    // A view counts only when both its image and its face rectangle are given; a half-given view
    // is treated as absent.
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

    // An absent view keeps 1.0, which is 100 percent and so passes any threshold up to 100 in the
    // final test.
    float colorScore = 1.0f;
    float bwScore = 1.0f;
    if (colorGiven) {
        float p = 0.0f;
        // A non-finite network output is treated as a failure, and the return comes before
        // `scores` is touched.
        if (!live->colorModel.predictColor(FrameOf(colorImage, width, height)(colorCrop), &p) ||
            !std::isfinite(p))
            return QJFL_NETWORK_FAILED;
        colorScore = ColorScore(p);
    }
    if (bwGiven) {
        float p = 0.0f;
        if (!live->bwModel.predictBw(FrameOf(bwImage, width, height)(bwCrop), &p) || !std::isfinite(p))
            return QJFL_NETWORK_FAILED;
        bwScore = std::clamp(p, 0.0f, 1.0f);
    }
    // Scores are packed: colour first when given, then black-and-white, so with only the
    // black-and-white view its score lands in scores[0]; room for two floats covers every case.
    if (scores != nullptr) {
        int k = 0;
        if (colorGiven)
            scores[k++] = colorScore;
        if (bwGiven)
            scores[k] = bwScore;
    }
    // Live only when every given view passes; e.g. threshold 13 with a colour score of 0.125 gives
    // 12.5, rounded to 13, which passes.
    return ReachesThreshold(colorScore, threshold) && ReachesThreshold(bwScore, threshold)
               ? QJFL_LIVE
               : QJFL_NOT_LIVE;
}

} // namespace

float ColorScore(float p)
{
    // Worked values: p = 0.3 gives 0.5 x 2 = 1.0, p = 0.55 gives 0.5, and any p of 0.8 or more
    // gives 0.
    return std::clamp((1.0f - p - 0.2f) * 2.0f, 0.0f, 1.0f);
}

bool ReachesThreshold(float score, int threshold)
{
    const float percent = score * 100.0f;
    // Adding 0.5 and truncating rounds half up for non-negative percents: 0.5 gives 50.5,
    // truncated to 50; 0.125 gives 12.5 + 0.5 = 13.
    return std::trunc(static_cast<double>(percent) + 0.5) >= threshold;
}

} // namespace quillet::live

using namespace quillet::live;
using quillet::face::GuardExport;

extern "C" QJFL_API int QJFL_Create(short channelCount)
{
    // 0 is passed as the guard's fallback result, the same value Create returns when it fails.
    return GuardExport("QJFL_Create", 0, [&] { return Create(channelCount); });
}

extern "C" QJFL_API int QJFL_Release(void)
{
    // Returns the table's release result directly, without the export guard used by the other two
    // exports.
    return g_channels.release();
}

extern "C" QJFL_API int QJFL_Detect(short channel, const unsigned char* colorImage,
                                    const unsigned char* bwImage, int width, int height,
                                    const FaceRect* colorFaceRect, const FaceRect* bwFaceRect,
                                    int threshold, float* scores)
{
    // QJFL_NETWORK_FAILED is passed as the guard's fallback result for this call.
    return GuardExport("QJFL_Detect", QJFL_NETWORK_FAILED, [&] {
        return Detect(channel, colorImage, bwImage, width, height, colorFaceRect, bwFaceRect,
                      threshold, scores);
    });
}
