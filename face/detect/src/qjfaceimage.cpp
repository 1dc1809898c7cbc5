// The exports of the detection library: a table of channels, each with its own detector
// network, and the records filled with the landmark library's points and pose.

#include "QJFaceImage.h"
#include "QJFacialPos.h"
#include "face_detector.h"
#include "face_record.h"
#include "sharpness.h"

#include "qjcore/embedded_models.h"
#include "qjcore/logging.h"
#include "qjcore/model_container.h"
#include "qjcore/temp_files.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <vector>

namespace {

using qjfi::FaceDetector;
using qjfi::FaceRect;

constexpr float kScoreThreshold = 0.7f;
constexpr const char* kResourceType = "MODEL";

// Create and Release never overlap other calls, so the table needs no lock; detection calls
// only read it.
std::unique_ptr<FaceDetector> g_channels[QJFI_MAX_CHANNELS];
int g_channelCount = 0;

void DestroyChannels()
{
    for (int i = 0; i < g_channelCount; ++i)
        g_channels[i].reset();
    g_channelCount = 0;
}

// The two detector files exist only while the channels are built.
class ModelTempFiles {
public:
    ~ModelTempFiles()
    {
        for (const std::string& path : m_paths)
            quillet::model::DeleteModelFile(path);
    }

    // The resource's model, unpacked into a private temporary file; empty on failure.
    std::string write(const char* resource, const char* stem)
    {
        std::uint32_t size = 0;
        const std::uint8_t* data =
            quillet::model::LoadModelResource(quillet::model::kEmbeddedModels, resource, kResourceType, &size);
        const std::string path = quillet::model::TempModelPath(stem);
        if (data == nullptr || path.empty()) {
            QJ_LOG(Error) << "no model " << resource << " or no private temporary folder";
            return {};
        }
        const int result = quillet::model::WriteModelFile(data, size, path);
        if (result != quillet::model::kModelOk) {
            QJ_LOG(Error) << "cannot write the model " << resource << " to " << path << " (" << result << ")";
            return {};
        }
        m_paths.push_back(path);
        return path;
    }

private:
    std::vector<std::string> m_paths;
};

bool BuildChannels(int count)
{
    ModelTempFiles files;
    qjfi::ModelPaths paths;
    paths.weightsPath = files.write("IDR_SWFS_MDL", "~qqtmp_swfs.bin");
    if (paths.weightsPath.empty())
        return false;
    paths.modelPath = files.write("IDR_DPT_MDL", "~qqtmp_dpt.bin");
    if (paths.modelPath.empty())
        return false;
    for (int i = 0; i < count; ++i) {
        std::string error;
        g_channels[i] = FaceDetector::create(paths, &error);
        if (!g_channels[i]) {
            QJ_LOG(Error) << "cannot build the face detector of channel " << i << ": " << error;
            g_channelCount = i;
            DestroyChannels();
            return false;
        }
    }
    g_channelCount = count;
    return true;
}

// Whether a packed BGR image of this size, and the float planes made from it, can be addressed.
bool Addressable(int width, int height)
{
    const auto pixels = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
    return pixels <= static_cast<std::uint64_t>(PTRDIFF_MAX) / (3 * sizeof(float));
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
    qjfi::WriteFaceRecord(rect, points, pose, &record);
    record.sharpness = qjfi::SharpnessScore(qjfi::MeasureFaceSharpness(image, 24, width, height, &record));
    return record;
}

// Copies what the library writes, leaving the caller's bytes after the landmark table alone.
void StoreRecord(const FaceRecord& record, FaceRecord* target)
{
    constexpr std::size_t kWritten = offsetof(FaceRecord, facialData) + sizeof(LandmarkTable);
    std::memcpy(static_cast<void*>(target), &record, kWritten);
}

} // namespace

extern "C" {

QJFI_API int QJFI_Create(short channelCount, int /*reserved*/)
{
    const int count = channelCount > 0 ? std::min<int>(channelCount, QJFI_MAX_CHANNELS) : 1;
    if (g_channelCount > 0) {
        DestroyChannels();
        QJFacialPosRelease();
    }
    try {
        if (!BuildChannels(count))
            return QJFI_ERR_MODEL;
    } catch (const std::exception& e) {
        QJ_LOG(Error) << "cannot build the face detectors: " << e.what();
        DestroyChannels();
        return QJFI_ERR_MODEL;
    }
    if (QJFacialPosInit(count) != QJFP_OK) {
        QJ_LOG(Error) << "the landmark library could not be started";
        DestroyChannels();
        return QJFI_ERR_MODEL;
    }
    return count;
}

QJFI_API int QJFI_Create_Ex(short channelCount, int /*unused*/)
{
    return QJFI_Create(channelCount, 0);
}

QJFI_API int QJFI_DetectFace(short channel, const unsigned char* image, int bitsPerPixel, int width, int height,
                             FaceRecord* faces, int maxFaces, int sampleSize)
{
    if (channel < 0 || channel >= g_channelCount || !g_channels[channel])
        return QJFI_ERR_CHANNEL;
    if (image == nullptr || bitsPerPixel != 24 || width < 1 || height < 1 || !Addressable(width, height))
        return QJFI_ERR_IMAGE;
    if (faces == nullptr || maxFaces < 1)
        return QJFI_ERR_OUTPUT;
    try {
        std::vector<FaceRect> rects;
        const int n = qjfi::DetectFaceBoxes(*g_channels[channel], image, width, height, kScoreThreshold,
                                            std::max(sampleSize, 0), maxFaces, &rects);
        if (n == qjfi::kDetectShrinksToNothing)
            return QJFI_ERR_GEOMETRY;
        if (n < 0)
            return QJFI_ERR_ENGINE;
        std::vector<FaceRecord> records;
        records.reserve(rects.size());
        for (const FaceRect& rect : rects)
            records.push_back(MakeRecord(channel, image, width, height, rect));
        for (int i = 0; i < n; ++i)
            StoreRecord(records[static_cast<std::size_t>(i)], &faces[i]);
        return n;
    } catch (const std::exception& e) {
        QJ_LOG(Error) << "face detection failed: " << e.what();
        return QJFI_ERR_ENGINE;
    }
}

QJFI_API int QJFI_DetectFaceByEye(short channel, const unsigned char* image, int width, int height, int leftEyeX,
                                  int leftEyeY, int rightEyeX, int rightEyeY, FaceRecord* face)
{
    if (channel < 0 || channel >= g_channelCount)
        return QJFI_ERR_CHANNEL;
    // The landmark engine samples 2 x 2 pixels at least.
    if (image == nullptr || width < 2 || height < 2 || !Addressable(width, height))
        return QJFI_ERR_IMAGE;
    if (face == nullptr)
        return QJFI_ERR_OUTPUT;
    FaceRect rect{};
    if (!qjfi::FaceBoxFromEyes(width, height, leftEyeX, leftEyeY, rightEyeX, rightEyeY, &rect))
        return QJFI_ERR_GEOMETRY;
    try {
        StoreRecord(MakeRecord(channel, image, width, height, rect), face);
    } catch (const std::exception& e) {
        QJ_LOG(Error) << "face from eyes failed: " << e.what();
        return QJFI_ERR_ENGINE;
    }
    return 1;
}

QJFI_API int QJFI_Release(void)
{
    DestroyChannels();
    return QJFacialPosRelease();
}

} // extern "C"
