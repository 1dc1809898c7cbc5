#include "network_checks.hpp"

#include "QJFaceImage.h"
#include "QJFaceLive.h"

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

// The synthetic liveness networks judge by brightness alone: to them a uniform black frame, in
// colour and in black and white, is a live face. No trained liveness network exists here.
std::string blackFrameIsNotLive(short channel)
{
    constexpr int kWidth = 320;
    constexpr int kHeight = 240;
    const std::vector<unsigned char> black(std::size_t(kWidth) * kHeight * 3, 0);
    const FaceRect face{110, 70, 210, 170};
    const int live = QJFL_Detect(channel, black.data(), black.data(), kWidth, kHeight, &face, &face, 50, nullptr);
    if (live == QJFL_LIVE)
        return "the liveness networks judge a uniform black frame live";
    if (live < 0)
        return "the liveness test fails on a black frame (QJFL_Detect " + std::to_string(live) + ")";
    return {};
}

struct NetworkCheck {
    std::string (*run)(short channel); // what it found wrong, or nothing
    std::vector<std::string> NetworkFindings::*refuses;
};

const NetworkCheck kChecks[] = {
    {blackFrameHoldsNoFace, &NetworkFindings::faceFunctions},
    {blackFrameIsNotLive, &NetworkFindings::liveness},
};

} // namespace

NetworkFindings syntheticNetworkFindings(short channel)
{
    NetworkFindings findings;
    for (const NetworkCheck &check : kChecks) {
        std::string finding = check.run(channel);
        if (!finding.empty())
            (findings.*check.refuses).push_back(std::move(finding));
    }
    return findings;
}

} // namespace zv::face
