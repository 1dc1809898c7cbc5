#pragma once

// The extractor of one channel: aligns each face to a 120 x 120 patch by its landmarks and runs
// the patches of a call through the feature network together, 1024 payload bytes per face.

#include "feature_blob.h"
#include "part_net.h"
#include "qjalign/alignment.h"
#include "qjalign/landmark_result.h"

#include <cstdint>
#include <memory>
#include <opencv2/core/mat.hpp>
#include <string>
#include <vector>

namespace quillet::feature {

// Results of the extraction calls.
enum ExtractResult : int {
    kExtracted = 1,
    kNothingToExtract = 0, // an empty list
    kBadLandmarks = -31,   // a landmark list that does not hold the 25 landmarks
    kNetworkFailed = -32,  // the network could not run
};

// The pipeline: part 34's network on the alignment of part 33, no mirrored patch.
class ExtractorProcessor {
public:
    static std::unique_ptr<ExtractorProcessor> create(const FeatureModel& model, std::string* error);

    // One face of an 8-bit three-channel image into 1024 bytes.
    int extractFace(const cv::Mat& image, const align::LandmarkTable& landmarks, std::uint8_t* out);
    // Face k in image k into out[1024 k ..], all in one pass. Each list is in the landmark table
    // layout within listBytes bytes and must hold the 25 landmark ids.
    int extractImages(const std::vector<cv::Mat>& images, const std::vector<const std::uint8_t*>& lists,
                      std::size_t listBytes, std::uint8_t* out);

private:
    explicit ExtractorProcessor(std::unique_ptr<PartNet> net);
    int run(const std::vector<cv::Mat>& patches, std::uint8_t* out);

    std::unique_ptr<PartNet> m_partNet;
    int m_mirror = 0;
};

// The channel's extractor, with the generator of its blobs' filler. Images are 8-bit grey (one
// channel) or blue-green-red (three channels).
class NPFaceExtractor {
public:
    static std::unique_ptr<NPFaceExtractor> create(const FeatureModel& model, std::string* error);

    // One face by the points of a landmark result, whose count must be 25.
    int extract(const cv::Mat& image, const align::LandmarkResult& landmarks, std::uint8_t* payload);
    // Several faces of one image; kNothingToExtract for an empty list.
    int extractMulti(const cv::Mat& image, const std::vector<const std::uint8_t*>& lists,
                     std::size_t listBytes, std::uint8_t* payloads);
    // Face k in image k; kNothingToExtract when either list is empty.
    int extractEach(const std::vector<cv::Mat>& images, const std::vector<const std::uint8_t*>& lists,
                    std::size_t listBytes, std::uint8_t* payloads);

    BlobRandom& random() { return m_random; }

private:
    explicit NPFaceExtractor(std::unique_ptr<ExtractorProcessor> processor);

    std::unique_ptr<ExtractorProcessor> m_processor;
    BlobRandom m_random;
};

// Whether a landmark list (landmark table layout within listBytes bytes) holds each of the 25
// landmark ids once, besides ids 240, 241, 315 and 316 that the alignment leaves out.
bool HoldsTheLandmarkIds(const std::uint8_t* list, std::size_t listBytes);

} // namespace quillet::feature
