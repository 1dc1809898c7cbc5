// The exports of the landmark library: the channel table, the temporary model files, argument
// checks and result codes.

#include "QJFacialPos.h"

#include "caffe_landmarker.h"
#include "face_crop.h"
#include "qjcore/channel_table.h"
#include "qjcore/export_guard.h"
#include "qjcore/image_geometry.h"
#include "qjcore/landmarks.h"
#include "qjcore/logging.h"
#include "qjcore/model_temp_files.h"

#include <algorithm>
#include <array>
#include <memory>
#include <string>

namespace quillet::landmarks {

namespace {

using align::FaceBox;
using align::LandmarkResult;
using face::ValidImageSize;

// Returned unchanged by QJFacialPosGetNums, and the number of x/y pairs in every points buffer.
constexpr int kPointCount = QJFP_POINT_COUNT;
constexpr const char* kResourceType = "IDR_MODEL";

// What the header publishes is the one landmark table of the face libraries.
constexpr int kPublishedIds[] = QJFP_LANDMARK_IDS;
// A compile-time check that the header's count and id list match the table in face::, so a
// mismatch fails the build.
static_assert(kPointCount == face::kLandmarkCount && face::SameLandmarkIds(kPublishedIds));

// The model resources and the temporary files they are written to, in writing and deleting
// order: the landmark package, then the point-score weights and definition, then the head-pose
// definition and weights.
constexpr std::array<model::ModelResourceFile, 5> kModelFiles = {{
    {"LMP_BIN_MDL", "~qqtmp_mlp.bin"},
    {"MIC_BIN_MDL", "~qqtmp_mic0088.bin"},
    {"PND_BIN_MDL", "~qqtmp_pnd0089.bin"},
    {"POSE_NDP_BIN", "~qqtmp_posem0090.bin"},
    {"POSE_MIC_BIN", "~qqtmp_posew0091.bin"},
}};
// Indices into kModelFiles, and they must follow its order: package 0, point-score weights 1,
// point-score definition 2, pose definition 3, pose weights 4.
enum ModelFile { kPackage, kPtscoreWeights, kPtscoreDefinition, kPoseDefinition, kPoseWeights };

// Shared by every export: Init rebuilds it and Release empties it.
face::ChannelTable<CaffeLandmarker, QJFP_MAX_CHANNELS> g_channels;
// The temporary files of the last Init; Release deletes them once more.
model::ModelTempFiles g_modelFiles;

// Unpacks the models, reads them and deletes the files again, however the reading ends.
bool ReadModels(LandmarkModels* models, std::string* error)
{
    // The files are written and then read, with the && skipping the read if writing fails; remove
    // runs on both paths.
    model::ModelTempFiles files;
    const bool read =
        files.write(model::kEmbeddedModels, kResourceType, kModelFiles, error) &&
        LandmarkModels::read({files.path(kPackage), files.path(kPtscoreDefinition), files.path(kPtscoreWeights),
                              files.path(kPoseDefinition), files.path(kPoseWeights)},
                             models, error);
    files.remove();
    // Replaces the record of the previous Init, so QJFacialPosRelease can only act on the latest
    // set of files.
    g_modelFiles = std::move(files);
    return read;
}

// Releases the old channels before reading anything, so a failed Init leaves the earlier channels
// gone.
int Init(int channelCount)
{
    // Channels of an earlier Init are released, not leaked.
    g_channels.release();
    const int count = g_channels.clampCount(channelCount);
    std::string error;
    LandmarkModels models;
    if (!ReadModels(&models, &error)) {
        QJ_LOG(Error) << "cannot read the landmark models: " << error;
        return QJFP_ENGINE_FAILED;
    }
    // Every channel is built from this one reading of the models.
    if (!g_channels.build(count, models, &error)) {
        QJ_LOG(Error) << "cannot build the landmark networks: " << error;
        return QJFP_ENGINE_FAILED;
    }
    return QJFP_OK;
}

int FailureCode(LandmarkStatus status)
{
    // Only NoCrop has its own code; every other status except Done maps to QJFP_ENGINE_FAILED.
    return status == LandmarkStatus::NoCrop ? QJFP_NO_FACE_CROP : QJFP_ENGINE_FAILED;
}

FaceBox BoxOf(int left, int top, int right, int bottom)
{
    // The int corners become floats, and the fifth field is always 1.
    return FaceBox{static_cast<float>(left), static_cast<float>(top), static_cast<float>(right),
                   static_cast<float>(bottom), 1.0f};
}

// The channel is looked up before any argument is checked. Points are written into a local buffer
// and copied to the caller only on Done, so a failed call leaves points untouched.
int Execute(short channel, const unsigned char* image, int width, int height, int left, int top, int right,
            int bottom, float* points)
{
    CaffeLandmarker* engine = g_channels.find(channel);
    if (engine == nullptr)
        return QJFP_EXEC_NO_ENGINE;
    if (image == nullptr || points == nullptr || !ValidImageSize(width, height))
        return QJFP_EXEC_BAD_ARGUMENT;

    float found[2 * kPointCount];
    LandmarkResult result;
    result.points = found;
    const LandmarkStatus status = engine->process(image, width, height, BoxOf(left, top, right, bottom), result);
    if (status != LandmarkStatus::Done)
        return FailureCode(status);
    std::copy_n(found, 2 * kPointCount, points);
    return QJFP_OK;
}

// Unlike Execute, each missing argument gets its own code, checked in this order: engine, image,
// points, then pose and size.
int Execute1(short channel, const unsigned char* image, int width, int height, int left, int top, int right,
             int bottom, float* points, float* pose)
{
    CaffeLandmarker* engine = g_channels.find(channel);
    if (engine == nullptr)
        return QJFP_EXEC1_NO_ENGINE;
    if (image == nullptr)
        return QJFP_EXEC1_NULL_IMAGE;
    if (points == nullptr)
        return QJFP_EXEC1_NULL_POINTS;
    // The quality patch samples 2 x 2 pixels.
    if (pose == nullptr || !ValidImageSize(width, height, 2))
        return QJFP_EXEC1_BAD_ARGUMENT;

    float found[2 * kPointCount];
    LandmarkResult result;
    result.points = found;
    float quality = 0.0f;
    const LandmarkStatus status =
        engine->processWithPose(image, width, height, BoxOf(left, top, right, bottom), result, quality);
    if (status != LandmarkStatus::Done)
        return FailureCode(status);
    std::copy_n(found, 2 * kPointCount, points);
    // Only angles[1] and angles[2] are published. The roll is computed by RollDegrees from the
    // first four values of found, not taken from the network.
    pose[QJFP_POSE_ANGLE0] = result.angles[1];
    pose[QJFP_POSE_ANGLE1] = result.angles[2];
    pose[QJFP_POSE_ROLL] = RollDegrees(found[0], found[1], found[2], found[3]);
    pose[QJFP_POSE_QUALITY] = quality;
    return QJFP_OK;
}

} // namespace

} // namespace quillet::landmarks

using namespace quillet::landmarks;
using quillet::face::GuardExport;

extern "C" {

QJFACIALPOS_API int QJFacialPosInit(int channelCount)
{
    return GuardExport("QJFacialPosInit", QJFP_ENGINE_FAILED, [&] { return Init(channelCount); });
}

QJFACIALPOS_API int QJFacialPosExecute(short channel, const unsigned char* image, int width, int height, int left,
                                       int top, int right, int bottom, float* points)
{
    return GuardExport("QJFacialPosExecute", QJFP_ENGINE_FAILED,
                       [&] { return Execute(channel, image, width, height, left, top, right, bottom, points); });
}

QJFACIALPOS_API int QJFacialPosExecute1(short channel, const unsigned char* image, int width, int height, int left,
                                        int top, int right, int bottom, float* points, float* pose)
{
    return GuardExport("QJFacialPosExecute1", QJFP_ENGINE_FAILED, [&] {
        return Execute1(channel, image, width, height, left, top, right, bottom, points, pose);
    });
}

QJFACIALPOS_API int QJFacialPosGetNums(void)
{
    // A compile-time constant, so this works before Init as well.
    return kPointCount;
}

QJFACIALPOS_API int QJFacialPosRelease(void)
{
    g_channels.release();
    // The channels are always released; the result is 1 only when removing the model files reports
    // success, else 0.
    return g_modelFiles.remove() ? 1 : 0;
}

// Ordinals 1 to 5 name the five exports. Each pointer is stored as void(void) and must be cast
// back to its own signature before it is called.
QJFACIALPOS_API extern const QJFacialPosOrdinal QJFacialPosOrdinals[QJFP_ORDINAL_COUNT] = {
    {1, "QJFacialPosInit", reinterpret_cast<void (*)(void)>(&QJFacialPosInit)},
    {2, "QJFacialPosExecute", reinterpret_cast<void (*)(void)>(&QJFacialPosExecute)},
    {3, "QJFacialPosExecute1", reinterpret_cast<void (*)(void)>(&QJFacialPosExecute1)},
    {4, "QJFacialPosGetNums", reinterpret_cast<void (*)(void)>(&QJFacialPosGetNums)},
    {5, "QJFacialPosRelease", reinterpret_cast<void (*)(void)>(&QJFacialPosRelease)},
};

} // extern "C"
