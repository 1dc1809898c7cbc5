#pragma once

// The synthetic networks that the face libraries embed until trained ones replace them. Each has
// the input and output interface its library expects and outputs simple enough to compute by
// hand; README.md beside this file gives the formulas. They do not recognise real faces.

#include "caffe_builder.h"

#include <string>
#include <vector>

namespace qjmodel {

using SyntheticNetwork = Network;

const std::vector<std::string>& SyntheticNetworkNames();

// False for an unknown name.
bool BuildSyntheticNetwork(const std::string& name, SyntheticNetwork* out);

// Detector boxes in input-relative corners and the 25 base landmark points, for the README
// and for tests that compute expected outputs.
struct DetectorBox {
    float xmin, ymin, xmax, ymax;
};
const std::vector<DetectorBox>& DetectorBoxes();
const std::vector<float>& LandmarkBaseShape(); // x0..x24, then y0..y24

} // namespace qjmodel
