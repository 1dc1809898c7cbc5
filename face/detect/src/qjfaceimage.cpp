// The exports of the detection library: a table of channels, each with its own detector
// network, and the records filled with the landmark library's points and pose.

#include "QJFaceImage.h"
#include "QJFacialPos.h"
#include "face_detector.h"
#include "face_record.h"
#include "sharpness.h"

#include "qjcore/channel_table.h"
#include "qjcore/export_guard.h"
#include "qjcore/image_geometry.h"
#include "qjcore/logging.h"
#include "qjcore/model_temp_files.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace quillet::detect {

namespace {

using face::ValidImageSize;

constexpr const char* kResourceType = "MODEL";

// The detector's weights and definition, in the order they are written.
constexpr std::array<model::ModelResourceFile, 2> kModelFiles = {{
    {"IDR_SWFS_MDL", "~qqtmp_swfs.bin"},
    {"IDR_DPT_MDL", "~qqtmp_dpt.bin"},
}};
enum ModelFile { kWeights, kDefinition };

face::ChannelTable<FaceDetector, QJFI_MAX_CHANNELS> g_channels;

// The two detector files exist only while the channels are built.
bool BuildChannels(int count)
{
    model::ModelTempFiles files;
    std::string error;
    const bool built =
        files.write(model::kEmbeddedModels, kResourceType, kModelFiles, &error) &&
        g_channels.build(count, ModelPaths{"", files.path(kDefinition), files.path(kWeights), ""}, &error);
    if (!built)
        QJ_LOG(Error) << "cannot build the face detectors: " << error;
    return built;
}

int Create(short channelCount)
{
    const int count = g_channels.clampCount(channelCount);
    if (g_channels.count() > 0) {
        g_channels.release();
        QJFacialPosRelease();
    }
    if (!BuildChannels(count))
        return QJFI_ERR_MODEL;
    if (QJFacialPosInit(count) != QJFP_OK) {
        QJ_LOG(Error) << "the landmark library could not be started";
        g_channels.release();
        return QJFI_ERR_MODEL;
    }
    return count;
}

// The fields of one record from a rectangle: landmarks and pose from the landmark library's
// channel of the same number, then sharpness. A rectangle the landmark engine cannot serve
// leaves the points, angles and quality 0. May throw (memory), so callers fill a copy.
FaceRecord MakeRecord(short channel, const unsigned char* image, int width, int height, const FaceRect& rect)
{
    float points[2 * QJFP_POINT_COUNT] = {};
    float pose[QJFP_POSE_VALUES] = {};
    QJFacialPosExecute1(channel, image, width, height, rect.left, rect.top, rect.right, rect.bottom, points,
                        pose);
    FaceRecord record{};
    WriteFaceRecord(rect, points, pose, &record);
    record.sharpness = SharpnessScore(MeasureFaceSharpness(image, 24, width, height, &record));
    return record;
}

// Copies what the library writes, leaving the caller's bytes after the landmark table alone.
void StoreRecord(const FaceRecord& record, FaceRecord* target)
{
    constexpr std::size_t kWritten = offsetof(FaceRecord, facialData) + sizeof(LandmarkTable);
    std::memcpy(static_cast<void*>(target), &record, kWritten);
}

int DetectFace(short channel, const unsigned char* image, int bitsPerPixel, int width, int height,
               FaceRecord* faces, int maxFaces, int sampleSize)
{
    FaceDetector* detector = g_channels.find(channel);
    if (detector == nullptr)
        return QJFI_ERR_CHANNEL;
    if (image == nullptr || bitsPerPixel != 24 || !ValidImageSize(width, height))
        return QJFI_ERR_IMAGE;
    if (faces == nullptr || maxFaces < 1)
        return QJFI_ERR_OUTPUT;
    std::vector<FaceRect> rects;
    const int n = DetectFaceBoxes(*detector, image, width, height, kScoreThreshold, std::max(sampleSize, 0),
                                  maxFaces, &rects);
    if (n < 0)
        return QJFI_ERR_ENGINE;
    std::vector<FaceRecord> records;
    records.reserve(rects.size());
    for (const FaceRect& rect : rects)
        records.push_back(MakeRecord(channel, image, width, height, rect));
    for (int i = 0; i < n; ++i)
        StoreRecord(records[static_cast<std::size_t>(i)], &faces[i]);
    return n;
}

int DetectFaceByEye(short channel, const unsigned char* image, int width, int height, int leftEyeX,
                    int leftEyeY, int rightEyeX, int rightEyeY, FaceRecord* face)
{
    if (g_channels.find(channel) == nullptr)
        return QJFI_ERR_CHANNEL;
    // The landmark engine samples 2 x 2 pixels at least.
    if (image == nullptr || !ValidImageSize(width, height, 2))
        return QJFI_ERR_IMAGE;
    if (face == nullptr)
        return QJFI_ERR_OUTPUT;
    FaceRect rect{};
    if (!FaceBoxFromEyes(width, height, leftEyeX, leftEyeY, rightEyeX, rightEyeY, &rect))
        return QJFI_ERR_GEOMETRY;
    StoreRecord(MakeRecord(channel, image, width, height, rect), face);
    return 1;
}

} // namespace

} // namespace quillet::detect

using namespace quillet::detect;
using quillet::face::GuardExport;

extern "C" {

QJFI_API int QJFI_Create(short channelCount, int /*reserved*/)
{
    return GuardExport("QJFI_Create", QJFI_ERR_MODEL, [&] { return Create(channelCount); });
}

QJFI_API int QJFI_Create_Ex(short channelCount, int /*unused*/)
{
    return QJFI_Create(channelCount, 0);
}

QJFI_API int QJFI_DetectFace(short channel, const unsigned char* image, int bitsPerPixel, int width, int height,
                             FaceRecord* faces, int maxFaces, int sampleSize)
{
    return GuardExport("QJFI_DetectFace", QJFI_ERR_ENGINE, [&] {
        return DetectFace(channel, image, bitsPerPixel, width, height, faces, maxFaces, sampleSize);
    });
}

QJFI_API int QJFI_DetectFaceByEye(short channel, const unsigned char* image, int width, int height, int leftEyeX,
                                  int leftEyeY, int rightEyeX, int rightEyeY, FaceRecord* face)
{
    return GuardExport("QJFI_DetectFaceByEye", QJFI_ERR_ENGINE, [&] {
        return DetectFaceByEye(channel, image, width, height, leftEyeX, leftEyeY, rightEyeX, rightEyeY, face);
    });
}

QJFI_API int QJFI_Release(void)
{
    g_channels.release();
    return QJFacialPosRelease();
}

} // extern "C"
