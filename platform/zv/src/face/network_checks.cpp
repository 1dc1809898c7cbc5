#include "network_checks.hpp"

#include "QJFaceImage.h"

#include <vector>

namespace zv::face {

namespace {

// A trained detector finds nothing in a frame with nothing in it; the synthetic one places a box
// by the frame's colour alone (a black frame gives one past the bottom-left corner).
std::string blackFrameHoldsNoFace(short channel)
{
    constexpr int kWidth = 320;
    constexpr int kHeight = 240;
    const std::vector<unsigned char> black(std::size_t(kWidth) * kHeight * 3, 0);
    FaceRecord faces[1];
    const int found = QJFI_DetectFace(channel, black.data(), 24, kWidth, kHeight, faces, 1, 0);
    if (found > 0)
        return "the face detector finds a face in a uniform black frame";
    if (found < 0)
        return "the face detector fails on a black frame (QJFI_DetectFace " + std::to_string(found) + ")";
    return {};
}

// Each check gives what it found wrong, or nothing. The synthetic liveness networks judge by
// brightness alone; their check joins this list once the other networks are trained and the
// liveness ones are not yet.
using NetworkCheck = std::string (*)(short channel);
const NetworkCheck kChecks[] = {
    blackFrameHoldsNoFace,
};

} // namespace

std::vector<std::string> syntheticNetworkFindings(short channel)
{
    std::vector<std::string> findings;
    for (const NetworkCheck check : kChecks) {
        if (std::string finding = check(channel); !finding.empty())
            findings.push_back(std::move(finding));
    }
    return findings;
}

} // namespace zv::face
