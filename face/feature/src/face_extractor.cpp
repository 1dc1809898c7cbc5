/*
 * Turns faces into feature payloads. NPFaceExtractor brings grey images to three channels and, for
 * a single face, builds the landmark table from the result's points. ExtractorProcessor aligns
 * each face into patches, checking multi-face landmark lists first. It then runs every patch of
 * one call through PartNet in a single extract, so the patch order is the face order of the
 * output.
 */
#include "face_extractor.h"

#include "qjcore/landmarks.h"
#include "qjcore/logging.h"

#include <algorithm>
#include <opencv2/imgproc.hpp>

namespace quillet::feature {

namespace {

// The network output blob whose values form the payload.
constexpr const char* kOutputBlob = "L2";

cv::Mat ThreeChannels(const cv::Mat& image)
{
    // A three-channel image is passed on as it is. A one-channel image is expanded to blue, green
    // and red.
    if (image.channels() == 3)
        return image;
    cv::Mat bgr;
    cv::cvtColor(image, bgr, cv::COLOR_GRAY2BGR);
    return bgr;
}

} // namespace

bool HoldsTheLandmarkIds(const std::uint8_t* list, std::size_t listBytes)
{
    std::vector<face::LandmarkEntry> landmarks;
    if (!face::ReadLandmarkList(list, listBytes, &landmarks))
        return false;
    std::vector<std::int32_t> ids;
    ids.reserve(landmarks.size());
    for (const face::LandmarkEntry& entry : landmarks)
        ids.push_back(entry.id);
    // The list's ids, sorted ascending, must equal kLandmarkIds entry by entry. A missing,
    // duplicated or extra id therefore fails.
    std::sort(ids.begin(), ids.end());
    return std::equal(ids.begin(), ids.end(), face::kLandmarkIds.begin(), face::kLandmarkIds.end());
}

std::unique_ptr<ExtractorProcessor> ExtractorProcessor::create(const FeatureModel& model,
                                                               std::string* error)
{
    std::unique_ptr<PartNet> net = PartNet::create(model, error);
    if (!net)
        return nullptr;
    return std::unique_ptr<ExtractorProcessor>(new ExtractorProcessor(std::move(net)));
}

ExtractorProcessor::ExtractorProcessor(std::unique_ptr<PartNet> net) : m_partNet(std::move(net)) {}

int ExtractorProcessor::run(const std::vector<cv::Mat>& patches, std::uint8_t* out)
{
    std::string error;
    // The network fills kPayloadSize bytes per patch. A failure is logged and reported as
    // kNetworkFailed.
    if (!m_partNet->extract(patches, kOutputBlob, kPayloadSize, out, &error)) {
        QJ_LOG(Error) << "feature network: " << error;
        return kNetworkFailed;
    }
    return kExtracted;
}

int ExtractorProcessor::extractFace(const cv::Mat& image, const align::LandmarkTable& landmarks,
                                    std::uint8_t* out)
{
    std::vector<cv::Mat> patches;
    // Any alignment status other than Aligned counts as bad landmarks, and the network does not
    // run.
    if (align::AlignFace(landmarks, image, m_mirror, &patches) != align::AlignStatus::Aligned)
        return kBadLandmarks;
    return run(patches, out);
}

int ExtractorProcessor::extractImages(const std::vector<cv::Mat>& images,
                                      const std::vector<const std::uint8_t*>& lists,
                                      std::size_t listBytes, std::uint8_t* out)
{
    std::vector<cv::Mat> patches;
    patches.reserve(lists.size());
    // The first bad list ends the call before the network runs, so nothing is written to out.
    // Patches are appended face by face, so face k's patch lands at position k. The caller must
    // pass at least as many images as lists.
    for (std::size_t k = 0; k < lists.size(); ++k) {
        std::vector<cv::Mat> face;
        if (!HoldsTheLandmarkIds(lists[k], listBytes) ||
            align::AlignFace(lists[k], listBytes, images[k], m_mirror, &face) != align::AlignStatus::Aligned)
            return kBadLandmarks;
        patches.insert(patches.end(), face.begin(), face.end());
    }
    return run(patches, out);
}

std::unique_ptr<NPFaceExtractor> NPFaceExtractor::create(const FeatureModel& model, std::string* error)
{
    std::unique_ptr<ExtractorProcessor> processor = ExtractorProcessor::create(model, error);
    if (!processor)
        return nullptr;
    return std::unique_ptr<NPFaceExtractor>(new NPFaceExtractor(std::move(processor)));
}

NPFaceExtractor::NPFaceExtractor(std::unique_ptr<ExtractorProcessor> processor)
    : m_processor(std::move(processor)), m_random(SeededBlobRandom())
{
}

int NPFaceExtractor::extract(const cv::Mat& image, const align::LandmarkResult& landmarks,
                             std::uint8_t* payload)
{
    if (landmarks.count != align::kPointCount || landmarks.points == nullptr)
        return kBadLandmarks;
    // Entry k gets the k-th id of kLandmarkIds and the point at points[2k], points[2k + 1].
    align::LandmarkTable table{};
    table.count = align::kPointCount;
    for (int k = 0; k < align::kPointCount; ++k)
        table.entries[k] = {face::kLandmarkIds[static_cast<std::size_t>(k)], landmarks.points[2 * k],
                            landmarks.points[2 * k + 1]};
    return m_processor->extractFace(ThreeChannels(image), table, payload);
}

int NPFaceExtractor::extractMulti(const cv::Mat& image, const std::vector<const std::uint8_t*>& lists,
                                  std::size_t listBytes, std::uint8_t* payloads)
{
    if (lists.empty())
        return kNothingToExtract;
    // The image is converted once, and the vector holds one copy of it per list, as extractImages
    // takes image k for list k.
    return m_processor->extractImages(std::vector<cv::Mat>(lists.size(), ThreeChannels(image)), lists,
                                      listBytes, payloads);
}

int NPFaceExtractor::extractEach(const std::vector<cv::Mat>& images,
                                 const std::vector<const std::uint8_t*>& lists, std::size_t listBytes,
                                 std::uint8_t* payloads)
{
    // Unequal counts are also refused here, which extractImages needs when it takes image k for
    // list k.
    if (images.empty() || lists.empty() || images.size() != lists.size())
        return kNothingToExtract;
    std::vector<cv::Mat> bgr;
    bgr.reserve(images.size());
    for (const cv::Mat& image : images)
        bgr.push_back(ThreeChannels(image));
    return m_processor->extractImages(bgr, lists, listBytes, payloads);
}

} // namespace quillet::feature
