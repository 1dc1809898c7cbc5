/*
 * Loads the feature network from a model package and runs batches of face patches through it.
 * LoadFeatureModel opens the package, reads the part's definition and weights into a FeatureModel
 * and closes the package again; PartNet::create builds the network from that model. extract packs
 * all patches into one planar float buffer, patch after patch and channel after channel, runs a
 * single forward pass and copies the named output blob's bytes to the caller.
 */
#include "part_net.h"

#include "qjcore/logging.h"
#include "qjcore/net.h"
#include "qjcore/resunpack.h"

#include <cstring>
#include <opencv2/core.hpp>

namespace quillet::feature {

bool LoadFeatureModel(const std::string& packagePath, FeatureModel* model, std::string* error)
{
    using mypack::resunpack::PackageManager;
    mypack::resunpack::Package* package = PackageManager::instance().tryOpen(packagePath);
    if (package == nullptr) {
        *error = "the model file is not a readable package";
        return false;
    }
    // For kFeaturePartId 34 the entries read are "part34_prototxt" and "part34_reduce_model".
    const std::string part = "part" + std::to_string(kFeaturePartId);
    const bool ok = net::ReadPackageNetwork(*package, part + "_prototxt", part + "_reduce_model", model, error);
    // The package is closed whether or not the read succeeded, so a failed read leaves nothing
    // open.
    PackageManager::instance().close(package);
    return ok;
}

std::unique_ptr<PartNet> PartNet::create(const FeatureModel& model, std::string* error)
{
    std::unique_ptr<net::Net> built = net::Net::create(model, error);
    return built ? std::unique_ptr<PartNet>(new PartNet(std::move(built))) : nullptr;
}

PartNet::PartNet(std::unique_ptr<net::Net> net) : m_extractorNet(std::move(net)) {}

PartNet::~PartNet() = default;

bool PartNet::extract(const std::vector<cv::Mat>& patches, const std::string& blob,
                      std::size_t bytesPerPatch, std::uint8_t* out, std::string* error)
{
    QJ_CHECK(m_extractorNet != nullptr);
    // An empty list succeeds without touching out or error.
    if (patches.empty())
        return true;
    // Size and channel count come from the first patch only; every other patch is written into a
    // slot of that same size.
    const int rows = patches.front().rows;
    const int cols = patches.front().cols;
    const int channels = patches.front().channels();
    const std::size_t plane = static_cast<std::size_t>(rows) * cols;
    const int n = static_cast<int>(patches.size());
    std::vector<float> input(static_cast<std::size_t>(n) * channels * plane);
    for (std::size_t p = 0; p < patches.size(); ++p) {
        std::vector<cv::Mat> split;
        cv::split(patches[p], split);
        for (int c = 0; c < channels; ++c) {
            // target wraps a slice of input, so convertTo writes straight into the buffer: patch
            // p, channel c starts at (p * channels + c) * plane floats.
            cv::Mat target(rows, cols, CV_32FC1, input.data() + (p * channels + c) * plane);
            // Scale 1/128 and mean 127.5 make this exactly (byte - 127.5) * scale.
            split[static_cast<std::size_t>(c)].convertTo(target, CV_32F, m_scale,
                                                         -m_meanValue * m_scale);
        }
    }
    cv::Mat output;
    // The count of floats asked of the blob: for 2 patches of 1024 bytes that is 512.
    const std::size_t values = patches.size() * bytesPerPatch / sizeof(float);
    if (!m_extractorNet->forward(net::PlanarBlob(input.data(), n, channels, rows, cols), blob, values,
                                 &output, error))
        return false;
    // out must hold patches.size() * bytesPerPatch bytes.
    std::memcpy(out, output.data, patches.size() * bytesPerPatch);
    return true;
}

} // namespace quillet::feature
