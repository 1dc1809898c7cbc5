// The exports of the landmark library: the channel table, the temporary model files, argument
// checks and result codes.

#include "QJFacialPos.h"

#include "caffe_landmarker.h"
#include "face_crop.h"
#include "qjcore/embedded_models.h"
#include "qjcore/logging.h"
#include "qjcore/model_container.h"
#include "qjcore/temp_files.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>

namespace {

using quillet::align::FaceBox;
using quillet::align::LandmarkResult;
using quillet::landmarks::CaffeLandmarker;
using quillet::landmarks::LandmarkModels;
using quillet::landmarks::LandmarkStatus;

constexpr int kPointCount = QJFP_POINT_COUNT;
constexpr const char* kResourceType = "IDR_MODEL";

// The model resources and the temporary files they are written to, in writing and deleting
// order: the landmark package, then the point-score weights and definition, then the head-pose
// definition and weights.
struct TempModel {
    const char* resource;
    const char* stem;
};
// Entry order must match TempIndex; because deleteTempFiles reports only its last deletion, the
// head-pose weights file decides Release's result.
constexpr std::array<TempModel, 5> kTempModels = {{
    {"LMP_BIN_MDL", "~qqtmp_mlp.bin"},
    {"MIC_BIN_MDL", "~qqtmp_mic0088.bin"},
    {"PND_BIN_MDL", "~qqtmp_pnd0089.bin"},
    {"POSE_NDP_BIN", "~qqtmp_posem0090.bin"},
    {"POSE_MIC_BIN", "~qqtmp_posew0091.bin"},
}};
// Indices into kTempModels and Library::tempNames, both in the same order.
enum TempIndex { kPackage, kPtscoreWeights, kPtscoreDefinition, kPoseDefinition, kPoseWeights };

// State shared by every export; Init and Release change it, the Execute calls only read it.
struct Library {
    std::array<std::unique_ptr<CaffeLandmarker>, QJFP_MAX_CHANNELS> slots;
    // Starts at 1, so before Init channel 0 passes the range check but finds an empty slot and
    // yields the no-engine code.
    int count = 1;
    // Names stay set after Init has deleted the files, so Release tries to delete them again.
    std::array<std::string, kTempModels.size()> tempNames;
};

Library& library()
{
    // Constructed on first use; the language makes that first construction thread-safe.
    static Library instance;
    return instance;
}

CaffeLandmarker* engineOn(short channel)
{
    Library& lib = library();
    if (channel < 0 || channel >= lib.count)
        return nullptr;
    return lib.slots[static_cast<std::size_t>(channel)].get();
}

// The image's byte count must be addressable; width and height are positive here.
bool addressable(int width, int height)
{
    // Computed in 64 bits, where even the largest ints give under 3 x 2^62; on a 32-bit build
    // 30000 x 30000 x 3 = 2.7e9 bytes exceeds PTRDIFF_MAX and is refused.
    const std::uint64_t bytes = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) * 3u;
    return bytes <= static_cast<std::uint64_t>(PTRDIFF_MAX);
}

void releaseEngines()
{
    // Resets all QJFP_MAX_CHANNELS slots, not only the first count, so no engine from an earlier,
    // larger Init survives.
    for (auto& slot : library().slots)
        slot.reset();
}

bool writeTempFiles()
{
    Library& lib = library();
    for (std::size_t k = 0; k < kTempModels.size(); ++k) {
        // The name is stored before writing, so when a later step fails, the files already written
        // are still found and deleted by deleteTempFiles.
        lib.tempNames[k] = quillet::model::TempModelPath(kTempModels[k].stem);
        if (lib.tempNames[k].empty()) {
            QJ_LOG(Error) << "no private temporary folder for the landmark models";
            return false;
        }
        std::uint32_t size = 0;
        const std::uint8_t* data =
            quillet::model::LoadModelResource(quillet::model::kEmbeddedModels, kTempModels[k].resource, kResourceType, &size);
        if (data == nullptr) {
            QJ_LOG(Error) << "the landmark library carries no model " << kTempModels[k].resource;
            return false;
        }
        const int written = quillet::model::WriteModelFile(data, size, lib.tempNames[k]);
        if (written != quillet::model::kModelOk) {
            QJ_LOG(Error) << "cannot write the model " << kTempModels[k].resource << " (" << written << ")";
            return false;
        }
    }
    return true;
}

// Deletes every temporary file whose name is set; the result of the last deletion.
int deleteTempFiles()
{
    // Overwritten for each set name, so only the last deletion counts; 0 when no name has been
    // set.
    int result = 0;
    for (const std::string& name : library().tempNames)
        if (!name.empty())
            result = quillet::model::DeleteModelFile(name) ? 1 : 0;
    return result;
}

bool buildEngines(int count)
{
    Library& lib = library();
    // Fields are filled by TempIndex: package, point-score definition, point-score weights, pose
    // definition, pose weights, which differs from the file order for the point-score pair.
    const quillet::landmarks::ModelPaths paths{lib.tempNames[kPackage], lib.tempNames[kPtscoreDefinition],
                                               lib.tempNames[kPtscoreWeights], lib.tempNames[kPoseDefinition],
                                               lib.tempNames[kPoseWeights]};
    std::string error;
    // The models are read once, and every channel's engine is created from the same parsed data.
    LandmarkModels models;
    if (!LandmarkModels::read(paths, &models, &error)) {
        QJ_LOG(Error) << "cannot read the landmark models: " << error;
        return false;
    }
    // A failure leaves the slots built so far in place; Init releases them afterwards.
    for (int c = 0; c < count; ++c) {
        lib.slots[static_cast<std::size_t>(c)] = CaffeLandmarker::create(models, &error);
        if (!lib.slots[static_cast<std::size_t>(c)]) {
            QJ_LOG(Error) << "cannot build the landmark networks: " << error;
            return false;
        }
    }
    return true;
}

int failureCode(LandmarkStatus status)
{
    // Callers pass only statuses other than Done; everything except NoCrop maps to the engine
    // failure code.
    return status == LandmarkStatus::NoCrop ? QJFP_NO_FACE_CROP : QJFP_ENGINE_FAILED;
}

// Runs one engine call; memory that runs out inside it is an engine failure, not an exception
// thrown across the C interface.
template <typename Call>
LandmarkStatus guarded(Call call)
{
    // Only std::exception and its subclasses are caught, which include the bad_alloc of a vector
    // that cannot grow.
    try {
        return call();
    } catch (const std::exception& e) {
        QJ_LOG(Error) << "landmark call failed: " << e.what();
        return LandmarkStatus::EngineFailed;
    }
}

FaceBox boxOf(int left, int top, int right, int bottom)
{
    // The box score is fixed at 1, since the C interface carries none; int edges convert to float
    // exactly up to 2^24 in magnitude.
    return FaceBox{static_cast<float>(left), static_cast<float>(top), static_cast<float>(right),
                   static_cast<float>(bottom), 1.0f};
}

} // namespace

extern "C" {

QJFACIALPOS_API int QJFacialPosInit(int channelCount)
{
    // Channels of an earlier Init are released, not leaked.
    releaseEngines();
    Library& lib = library();
    // A channelCount of -5 gives 1, and 1000 gives 256.
    lib.count = std::clamp(channelCount, 1, QJFP_MAX_CHANNELS);

    bool built = false;
    try {
        // Short-circuit: engines are built only when all five files were written.
        built = writeTempFiles() && buildEngines(lib.count);
    } catch (const std::exception& e) {
        // A package that cannot be read, or memory that ran out: no exception leaves the library.
        QJ_LOG(Error) << "cannot read the landmark models: " << e.what();
    }
    // Deleted whether or not building succeeded; on success the engines already hold the parsed
    // models.
    deleteTempFiles();
    if (!built) {
        releaseEngines();
        return QJFP_ENGINE_FAILED;
    }
    return QJFP_OK;
}

QJFACIALPOS_API int QJFacialPosExecute(short channel, const unsigned char* image, int width, int height, int left,
                                       int top, int right, int bottom, float* points)
{
    CaffeLandmarker* engine = engineOn(channel);
    if (engine == nullptr)
        return QJFP_EXEC_NO_ENGINE;
    // The engine check comes first, so an empty channel with a null image reports the no-engine
    // code.
    if (image == nullptr || width <= 0 || height <= 0 || points == nullptr || !addressable(width, height))
        return QJFP_EXEC_BAD_ARGUMENT;

    // Results go to a local buffer, so the caller's points stay untouched on any failure.
    float found[2 * kPointCount];
    LandmarkResult result;
    result.points = found;
    const LandmarkStatus status =
        guarded([&] { return engine->process(image, width, height, boxOf(left, top, right, bottom), result); });
    if (status != LandmarkStatus::Done)
        return failureCode(status);
    std::copy_n(found, 2 * kPointCount, points);
    return QJFP_OK;
}

QJFACIALPOS_API int QJFacialPosExecute1(short channel, const unsigned char* image, int width, int height, int left,
                                        int top, int right, int bottom, float* points, float* pose)
{
    CaffeLandmarker* engine = engineOn(channel);
    if (engine == nullptr)
        return QJFP_EXEC1_NO_ENGINE;
    // The null checks run in this order so that each fault gets its own code.
    if (image == nullptr)
        return QJFP_EXEC1_NULL_IMAGE;
    if (points == nullptr)
        return QJFP_EXEC1_NULL_POINTS;
    // The quality patch samples 2 x 2 pixels.
    if (width < 2 || height < 2 || pose == nullptr || !addressable(width, height))
        return QJFP_EXEC1_BAD_ARGUMENT;

    float found[2 * kPointCount];
    LandmarkResult result;
    result.points = found;
    float quality = 0.0f;
    const LandmarkStatus status = guarded([&] {
        return engine->processWithPose(image, width, height, boxOf(left, top, right, bottom), result, quality);
    });
    if (status != LandmarkStatus::Done)
        return failureCode(status);
    std::copy_n(found, 2 * kPointCount, points);
    // ANGLE0 is the network's second output and ANGLE1 its first; angles[0], the third output, is
    // not returned.
    pose[QJFP_POSE_ANGLE0] = result.angles[1];
    pose[QJFP_POSE_ANGLE1] = result.angles[2];
    // Image y grows downward, so the negation makes an eye line rising to the right positive:
    // (100, 200) to (150, 150) gives atan(-1) = -45, returned as 45.
    pose[QJFP_POSE_ROLL] = quillet::landmarks::RollDegrees(found[0], found[1], found[2], found[3]);
    pose[QJFP_POSE_QUALITY] = quality;
    return QJFP_OK;
}

QJFACIALPOS_API int QJFacialPosGetNums(void)
{
    // Needs no channel, so it works before Init.
    return kPointCount;
}

QJFACIALPOS_API int QJFacialPosRelease(void)
{
    releaseEngines();
    return deleteTempFiles();
}

// Each export is stored as a generic function pointer, and a caller must cast it back to the
// matching Fn type before calling.
QJFACIALPOS_API extern const QJFacialPosOrdinal QJFacialPosOrdinals[QJFP_ORDINAL_COUNT] = {
    {1, "QJFacialPosInit", reinterpret_cast<void (*)(void)>(&QJFacialPosInit)},
    {2, "QJFacialPosExecute", reinterpret_cast<void (*)(void)>(&QJFacialPosExecute)},
    {3, "QJFacialPosExecute1", reinterpret_cast<void (*)(void)>(&QJFacialPosExecute1)},
    {4, "QJFacialPosGetNums", reinterpret_cast<void (*)(void)>(&QJFacialPosGetNums)},
    {5, "QJFacialPosRelease", reinterpret_cast<void (*)(void)>(&QJFacialPosRelease)},
};

} // extern "C"
