// Reading the model data and running the three networks.

#include "lm_processor.h"

#include "qjcore/network_model.h"
#include "qjcore/proto_io.h"
#include "qjcore/resunpack.h"

#include <vector>

namespace quillet::landmarks {

namespace {

// The blob every network here is read from: Run uses it for the landmark and point-score networks,
// and predictPose for the pose network.
constexpr const char* kOutputBlob = "fc_para";
// Entry names inside the landmark package: the network definition and its weights go to
// ReadPackageNetwork, and the mean face is parsed as a binary BlobProto.
constexpr const char* kDefinitionEntry = "net_deploy.protobin";
constexpr const char* kWeightsEntry = "weights.dat";
constexpr const char* kMeanEntry = "meanface.proto";

// Callers may pass a null error, in which case the text is dropped.
void SetError(std::string* error, const std::string& text)
{
    if (error != nullptr)
        *error = text;
}

bool ReadPackage(const std::string& path, LandmarkModels* models, std::string* error)
{
    using namespace mypack::resunpack;
    Package* package = PackageManager::instance().tryOpen(path);
    if (package == nullptr) {
        SetError(error, "cannot read the landmark package " + path);
        return false;
    }
    qjcaffe::BlobProto mean;
    net::NetworkModel landmark;
    // The && stops at the first failure, so the network is not read when the mean face fails to
    // parse.
    const bool ok =
        net::ReadPackageEntry(
            *package, kMeanEntry, [&](std::istream* s) { return ReadProtoFromBinaryStream(s, &mean); }, error) &&
        net::ReadPackageNetwork(*package, kDefinitionEntry, kWeightsEntry, &landmark, error);
    // The package is closed before ok is checked, so it is released on success and on failure
    // alike.
    PackageManager::instance().close(package);
    if (!ok)
        return false;
    cv::Mat meanFace;
    if (!net::BlobToMat(mean, &meanFace, error))
        return false;
    // Three planes of 120 x 120 make 43200 values; predictLandmarks checks again against the size
    // of its actual input.
    if (meanFace.total() < std::size_t(3) * kCropSide * kCropSide) {
        SetError(error, "the mean face holds fewer than 3 x 120 x 120 values");
        return false;
    }
    // models is only written once every step has passed, so a failed read leaves its landmark
    // fields and mean face as they were.
    models->landmarkDefinition = std::move(landmark.definition);
    models->landmarkWeights = std::move(landmark.weights);
    // predictLandmarks reads the mean through one flat ptr<float>(), so a non-continuous matrix is
    // cloned into one buffer.
    models->meanFace = meanFace.isContinuous() ? meanFace : meanFace.clone();
    return true;
}

// The network's output blob, checked to hold at least `values` floats.
bool Run(net::Net& network, float* planes, int height, int width, std::size_t values, cv::Mat* output,
         std::string* error)
{
    // A batch of one with three height x width planes.
    return network.forward(net::PlanarBlob(planes, 1, 3, height, width), kOutputBlob, values, output, error);
}

} // namespace

// The reads run in this order and stop at the first failure, whose text is left in error; fields
// read before it stay filled.
bool LandmarkModels::read(const ModelPaths& paths, LandmarkModels* models, std::string* error)
{
    return ReadPackage(paths.packagePath, models, error) &&
           net::ReadTextProtoFile(paths.ptscoreDefinitionPath, &models->ptscoreDefinition, error) &&
           net::ReadWeightsFile(paths.ptscoreWeightsPath, &models->ptscoreWeights, error) &&
           net::ReadTextProtoFile(paths.poseDefinitionPath, &models->poseDefinition, error) &&
           net::ReadWeightsFile(paths.poseWeightsPath, &models->poseWeights, error);
}

// A null return at any step destroys the partly built processor through its unique_ptr. Assigning
// the cv::Mat shares the mean face's buffer between engines; it is not copied.
std::unique_ptr<LmProcessor> LmProcessor::create(const LandmarkModels& models, std::string* error)
{
    std::unique_ptr<LmProcessor> processor(new LmProcessor);
    processor->m_landmarkNet = net::Net::create(models.landmarkDefinition, models.landmarkWeights, error);
    if (!processor->m_landmarkNet)
        return nullptr;
    processor->m_ptscoreNet = net::Net::create(models.ptscoreDefinition, models.ptscoreWeights, error);
    if (!processor->m_ptscoreNet)
        return nullptr;
    processor->m_poseNet = net::Net::create(models.poseDefinition, models.poseWeights, error);
    if (!processor->m_poseNet)
        return nullptr;
    processor->m_meanFace = models.meanFace;
    return processor;
}

bool LmProcessor::predictLandmarks(const float* planes, int width, int height, float* out, std::string* error)
{
    // For a 120 x 120 crop, count is 3 x 120 x 120 = 43200, exactly the smallest mean face
    // ReadPackage accepts.
    const std::size_t count = std::size_t(3) * height * width;
    if (m_meanFace.total() < count) {
        SetError(error, "the mean face is smaller than the input");
        return false;
    }
    std::vector<float> input(count);
    const float* mean = m_meanFace.ptr<float>();
    // Subtracts element by element in planar order, so the mean face must be stored in the same
    // plane layout as the input.
    for (std::size_t k = 0; k < count; ++k)
        input[k] = planes[k] - mean[k];
    cv::Mat output;
    // Asks for kOutputValues (50) floats and copies exactly those into out.
    if (!Run(*m_landmarkNet, input.data(), height, width, kOutputValues, &output, error))
        return false;
    std::copy_n(output.ptr<float>(), kOutputValues, out);
    return true;
}

bool LmProcessor::predictPointScore(const float* planes, float* score, std::string* error)
{
    // Copies 3 x 55 x 55 = 9075 values as given; unlike predictLandmarks, no mean is subtracted.
    std::vector<float> input(planes, planes + std::size_t(3) * kQualitySide * kQualitySide);
    cv::Mat output;
    if (!Run(*m_ptscoreNet, input.data(), kQualitySide, kQualitySide, 1, &output, error))
        return false;
    *score = output.ptr<float>()[0];
    return true;
}

bool LmProcessor::predictPose(const float* points, float* out, std::string* error)
{
    // Of the three predictions, only this one checks its pointers.
    if (points == nullptr || out == nullptr) {
        SetError(error, "no input or no output for the pose network");
        return false;
    }
    // The 50 values are fed as a 1 x 50 x 1 x 1 blob, one value per channel.
    std::vector<float> input(points, points + kOutputValues);
    cv::Mat output;
    // Requires at least 3 output floats, which are copied to out in output order.
    if (!m_poseNet->forward(net::PlanarBlob(input.data(), 1, kOutputValues, 1, 1), kOutputBlob, 3, &output, error))
        return false;
    std::copy_n(output.ptr<float>(), 3, out);
    return true;
}

} // namespace quillet::landmarks
