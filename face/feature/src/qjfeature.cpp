// The library's exports, its channel table and its model file.

#include "QJFeature.h"

#include "face_extractor.h"
#include "face_record_layout.h"
#include "feature_blob.h"
#include "part_net.h"
#include "qjcore/channel_table.h"
#include "qjcore/export_guard.h"
#include "qjcore/image_geometry.h"
#include "qjcore/logging.h"
#include "qjcore/model_container.h"
#include "qjcore/temp_files.h"

#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <unistd.h>
#include <vector>

namespace quillet::feature {

namespace {

// The model file is looked for in the library's own folder; kTempModelStem names the unpacked copy
// that Init reads and then deletes.
constexpr const char* kModelFileName = "feadb.db60";
constexpr const char* kTempModelStem = "~qqtmp_fea60.bin";

// One NPFaceExtractor per channel, at most EF_MAX_CHANNELS; every extract export looks its channel
// up here.
face::ChannelTable<NPFaceExtractor, EF_MAX_CHANNELS> g_channels;
// The temporary model file's name, kept from the first Init for the life of the library.
std::string g_tempModelPath;

// Steps run in order: drop old channels, clamp the count, locate and test the model file, unpack
// it to a temporary path, read the network, delete the copy, then build every channel from that
// one reading. Returns the channel count on success, otherwise an EF_ERR code or the unpack's own
// code.
short Init(int channelCount)
{
    // Releasing first means a repeated Init, even one that fails, leaves no channels from the
    // earlier call.
    g_channels.release();
    const int count = g_channels.clampCount(channelCount);

    // The address of Init identifies this library, so the folder is the library's own, not the
    // caller's working folder.
    const std::string folder = model::ModuleFolder(reinterpret_cast<const void*>(&Init));
    if (folder.empty()) {
        QJ_LOG(Error) << "EF_Init: the library's folder is unknown";
        return EF_ERR_MODEL_OPEN;
    }
    // A missing model file is reported as such, before anything is prepared for it.
    const std::string modelFile = folder + "/" + kModelFileName;
    // Opened only to test that it can be read, and closed at once.
    const int modelFd = ::open(modelFile.c_str(), O_RDONLY | O_CLOEXEC);
    if (modelFd < 0) {
        QJ_LOG(Error) << "EF_Init: cannot open " << modelFile;
        return EF_ERR_MODEL_OPEN;
    }
    ::close(modelFd);
    g_tempModelPath = model::TempModelPath(kTempModelStem);
    if (g_tempModelPath.empty()) {
        QJ_LOG(Error) << "EF_Init: no private temporary folder for the model file";
        return EF_ERR_MODEL_TEMP;
    }
    const int prepared = model::PrepareModelFile(modelFile, g_tempModelPath);
    if (prepared != model::kModelOk) {
        QJ_LOG(Error) << "EF_Init: cannot unpack " << modelFile << " (" << prepared << ")";
        return static_cast<short>(prepared);
    }
    FeatureModel featureModel;
    std::string error;
    const bool loaded = LoadFeatureModel(g_tempModelPath, &featureModel, &error);
    // The copy is deleted right after reading, whether or not the read succeeded; the model lives
    // on only in featureModel.
    model::DeleteModelFile(g_tempModelPath);
    if (!loaded) {
        QJ_LOG(Error) << "EF_Init: " << error;
        return EF_ERR_MODEL_NETWORK;
    }
    // Every channel is built from the same featureModel, so the package is read once however many
    // channels there are.
    if (!g_channels.build(count, featureModel, &error)) {
        QJ_LOG(Error) << "EF_Init: " << error;
        return EF_ERR_MODEL_NETWORK;
    }
    return static_cast<short>(count);
}

// Width and height at least 2; a grey image is widened to three channels, which the size check
// counts already.
bool ValidImage(const void* data, int width, int height)
{
    return data != nullptr && face::ValidImageSize(width, height, 2);
}

// The stride is width * channels with no padding, so the caller's rows must be packed tightly.
cv::Mat ImageOf(const std::uint8_t* data, int width, int height, int channels)
{
    // A read-only view of the caller's buffer; nothing writes through it.
    return cv::Mat(height, width, channels == 1 ? CV_8UC1 : CV_8UC3, const_cast<std::uint8_t*>(data),
                   static_cast<std::size_t>(width) * channels);
}

const std::uint8_t* RecordBytes(const FaceRecord* records, std::size_t k)
{
    // Records lie kFaceRecordSize (580) bytes apart: record 2 starts at byte 1160.
    return reinterpret_cast<const std::uint8_t*>(records) + k * kFaceRecordSize;
}

// Packs payload k into blob k for every face.
void PackFeatures(const std::vector<std::uint8_t>& payloads, std::uint8_t* features, BlobRandom& random)
{
    // The count comes from the payloads' size: 3072 bytes give blobs 0, 1 and 2, written 2560
    // bytes apart in features.
    for (std::size_t k = 0; k * kPayloadSize < payloads.size(); ++k)
        PackFeature(payloads.data() + k * kPayloadSize, features + k * kBlobSize, random);
}

int Extract(short channel, const std::uint8_t* image, int width, int height, int imageChannels,
            const FaceRecord* face, std::uint8_t* feature)
{
    // Arguments are checked before the channel, so a bad argument reports EF_ERR_ARGUMENT even on
    // an unknown channel.
    if (face == nullptr || feature == nullptr || (imageChannels != 1 && imageChannels != 3) ||
        !ValidImage(image, width, height))
        return EF_ERR_ARGUMENT;
    NPFaceExtractor* extractor = g_channels.find(channel);
    if (extractor == nullptr)
        return EF_ERR_CHANNEL;

    // Only the positions are taken; the count and ids of the record are not read.
    float points[2 * align::kPointCount];
    // Only the first record is read. Entry k's x lies at 76 + 12k + 4 with y after it; point 2,
    // for example, at byte 104.
    const std::uint8_t* record = RecordBytes(face, 0);
    for (std::size_t k = 0; k < align::kPointCount; ++k)
        std::memcpy(&points[2 * k], record + kFirstEntryOffset + k * kEntrySize + kPositionOffset,
                    2 * sizeof(float));
    align::LandmarkResult landmarks;
    landmarks.points = points;
    landmarks.count = align::kPointCount;

    std::vector<std::uint8_t> payload(kPayloadSize);
    const int result =
        extractor->extract(ImageOf(image, width, height, imageChannels), landmarks, payload.data());
    // Any other code goes to the caller unchanged and feature is left unwritten.
    if (result != kExtracted)
        return result;
    // The filler and the offsets come from the channel's own generator.
    PackFeatures(payload, feature, extractor->random());
    return EF_OK;
}

std::vector<const std::uint8_t*> LandmarkLists(const FaceRecord* faces, int count)
{
    // Pointer k goes to record k's landmark area, 68 + 580k bytes into faces; with
    // kLandmarkAreaSize (512) as the span, each list is parsed within its own record.
    std::vector<const std::uint8_t*> lists(static_cast<std::size_t>(count));
    for (std::size_t k = 0; k < lists.size(); ++k)
        lists[k] = RecordBytes(faces, k) + kLandmarkAreaOffset;
    return lists;
}

int ExtractMany(short channel, const std::uint8_t* image, int width, int height, int imageChannels,
                const FaceRecord* faces, std::uint8_t* features, int count)
{
    if (faces == nullptr || features == nullptr || count < 1 ||
        (imageChannels != 1 && imageChannels != 3) || !ValidImage(image, width, height))
        return EF_ERR_ARGUMENT;
    NPFaceExtractor* extractor = g_channels.find(channel);
    if (extractor == nullptr)
        return EF_ERR_CHANNEL;
    // One 1024-byte payload per face, in face order, packed afterwards into blobs of the same
    // order.
    std::vector<std::uint8_t> payloads(static_cast<std::size_t>(count) * kPayloadSize);
    const int result = extractor->extractMulti(ImageOf(image, width, height, imageChannels),
                                               LandmarkLists(faces, count), kLandmarkAreaSize,
                                               payloads.data());
    if (result != kExtracted)
        return result;
    PackFeatures(payloads, features, extractor->random());
    return EF_OK;
}

int ExtractEach(short channel, const ImageDesc* images, const FaceRecord* faces,
                std::uint8_t* features, int count)
{
    // No channel count is taken per image, so only the pointers, count and image sizes are checked
    // here.
    if (images == nullptr || faces == nullptr || features == nullptr || count < 1)
        return EF_ERR_ARGUMENT;
    for (int k = 0; k < count; ++k)
        if (!ValidImage(images[k].data, images[k].width, images[k].height))
            return EF_ERR_ARGUMENT;
    NPFaceExtractor* extractor = g_channels.find(channel);
    if (extractor == nullptr)
        return EF_ERR_CHANNEL;
    std::vector<cv::Mat> views;
    views.reserve(static_cast<std::size_t>(count));
    // Each image is viewed as 8-bit three-channel with a stride of width * 3.
    for (int k = 0; k < count; ++k)
        views.push_back(ImageOf(images[k].data, images[k].width, images[k].height, 3));
    std::vector<std::uint8_t> payloads(static_cast<std::size_t>(count) * kPayloadSize);
    const int result =
        extractor->extractEach(views, LandmarkLists(faces, count), kLandmarkAreaSize, payloads.data());
    if (result != kExtracted)
        return result;
    PackFeatures(payloads, features, extractor->random());
    return EF_OK;
}

int Release()
{
    // Channels go first, so nothing can still be using the model when the file is deleted.
    g_channels.release();
    // Init deletes the file already; this catches one left by an Init that was cut short.
    if (g_tempModelPath.empty())
        return 0;
    // 1 when DeleteModelFile reports success; 0 for a failed delete or when no Init got as far as
    // naming the file.
    return model::DeleteModelFile(g_tempModelPath) ? 1 : 0;
}

} // namespace

} // namespace quillet::feature

using namespace quillet::feature;
using quillet::face::GuardExport;

extern "C" EF_API short EF_Init(int channelCount)
{
    // Init runs inside GuardExport under the export's name, with EF_ERR_MODEL_NETWORK as the
    // fallback result.
    return GuardExport("EF_Init", static_cast<short>(EF_ERR_MODEL_NETWORK), [&] { return Init(channelCount); });
}

extern "C" EF_API short EF_Init_Ex(int channelCount)
{
    // Takes the same arguments and returns the same results as EF_Init.
    return EF_Init(channelCount);
}

extern "C" EF_API int EF_Size(void)
{
    // Callers size each feature buffer by this: 2560 bytes a face.
    return static_cast<int>(kBlobSize);
}

extern "C" EF_API int EF_Extract(short channel, const uint8_t* image, int width, int height,
                                 int imageChannels, const FaceRecord* face, uint8_t* feature)
{
    return GuardExport("EF_Extract", EF_ERR_ENGINE, [&] {
        return Extract(channel, image, width, height, imageChannels, face, feature);
    });
}

extern "C" EF_API int EF_Extract_M(short channel, const uint8_t* image, int width, int height,
                                   int imageChannels, const FaceRecord* faces, uint8_t* features,
                                   int count)
{
    return GuardExport("EF_Extract_M", EF_ERR_ENGINE, [&] {
        return ExtractMany(channel, image, width, height, imageChannels, faces, features, count);
    });
}

extern "C" EF_API int EF_Extracts(short channel, const ImageDesc* images, const FaceRecord* faces,
                                  uint8_t* features, int count)
{
    return GuardExport("EF_Extracts", EF_ERR_ENGINE,
                       [&] { return ExtractEach(channel, images, faces, features, count); });
}

extern "C" EF_API float EF_Compare(const uint8_t* feature1, const uint8_t* feature2)
{
    // Not wrapped in GuardExport; null pointers give 0, blobs not written by PackFeature give
    // kNoMatch.
    return CompareFeatures(feature1, feature2);
}

extern "C" EF_API int EF_Release(void)
{
    // Not wrapped in GuardExport either, and it may be called with no successful Init before it.
    return Release();
}
