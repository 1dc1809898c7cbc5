#pragma once

// The feature network: part 34 of the model package, which turns aligned 120 x 120 face patches
// into 256 values each (output blob "L2"). Every patch of a call goes through one forward pass.

#include "qjcore/network_model.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <opencv2/core/mat.hpp>
#include <string>
#include <vector>

namespace quillet::net {
class Net;
}

namespace quillet::feature {

inline constexpr int kFeaturePartId = 34;
inline constexpr int kPatchSide = 120;

// The network's definition and trained weights as read from the package, so that every channel
// can be built from one reading.
using FeatureModel = net::NetworkModel;

// "part<id>_prototxt" (a binary definition, whatever its name says) and "part<id>_reduce_model"
// of the package at packagePath. False with an error text when the package, an entry or a
// message cannot be read.
bool LoadFeatureModel(const std::string& packagePath, FeatureModel* model, std::string* error);

class PartNet {
public:
    // Null with an error text when the network cannot be built.
    static std::unique_ptr<PartNet> create(const FeatureModel& model, std::string* error);
    ~PartNet();

    // Runs the patches (8-bit, three channels, all of one size) through the network in one pass
    // and copies bytesPerPatch bytes of the named output blob per patch to out, patch after patch.
    // Each value is (byte - 127.5) / 128, planar per patch.
    bool extract(const std::vector<cv::Mat>& patches, const std::string& blob,
                 std::size_t bytesPerPatch, std::uint8_t* out, std::string* error);

private:
    explicit PartNet(std::unique_ptr<net::Net> net);

    std::unique_ptr<net::Net> m_extractorNet;
    float m_scale = 0.0078125f;
    float m_meanValue = 127.5f;
};

} // namespace quillet::feature
