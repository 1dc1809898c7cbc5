#include "network_checks.hpp"

#include "sample_size.hpp"

#include "QJFaceImage.h"
#include "QJFaceLive.h"
#include "QJFeature.h"

#include <cstdint>
#include <cstdio>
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
    const int found = QJFI_DetectFace(channel, black.data(), 24, kWidth, kHeight, faces, 1, kSampleSize);
    if (found > 0)
        return "the face detector finds a face in a uniform black frame";
    if (found < 0)
        return "the face detector fails on a black frame (QJFI_DetectFace " + std::to_string(found) + ")";
    return {};
}

// The feature of an empty frame of one grey level, its face placed by two eye points; empty
// with the reason in `failure` when the libraries give none.
std::vector<std::uint8_t> emptyFrameFeature(short channel, unsigned char grey, std::string *failure)
{
    constexpr int kWidth = 320;
    constexpr int kHeight = 240;
    const std::vector<unsigned char> frame(std::size_t(kWidth) * kHeight * 3, grey);
    FaceRecord face{};
    const int found = QJFI_DetectFaceByEye(channel, frame.data(), kWidth, kHeight, 130, 100, 190, 100, &face);
    if (found != 1) {
        *failure = "the face record of an empty frame fails (QJFI_DetectFaceByEye " + std::to_string(found) + ")";
        return {};
    }
    std::vector<std::uint8_t> blob(static_cast<std::size_t>(EF_Size()));
    const int result = EF_Extract(channel, frame.data(), kWidth, kHeight, 3, &face, blob.data());
    if (result != EF_OK) {
        *failure = "the feature network fails on an empty frame (EF_Extract " + std::to_string(result) + ")";
        return {};
    }
    return blob;
}

// A trained feature network describes faces: two frames with nothing in them are alike to it
// whatever their brightness (similarity 0.9 and more). The synthetic one only samples the pixels
// about mid-grey, so a dark and a light frame come out as opposites, the lowest similarity.
std::string emptyFramesAreAlike(short channel)
{
    std::string failure;
    const std::vector<std::uint8_t> dark = emptyFrameFeature(channel, 40, &failure);
    const std::vector<std::uint8_t> light = dark.empty() ? dark : emptyFrameFeature(channel, 215, &failure);
    if (light.empty())
        return failure;
    const float similarity = EF_Compare(dark.data(), light.data());
    if (similarity < 0.5f) {
        char text[128];
        std::snprintf(text, sizeof text,
                      "the feature network scores a dark and a light empty frame as strangers (%.2f)",
                      double(similarity));
        return text;
    }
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
    {emptyFramesAreAlike, &NetworkFindings::faceFunctions},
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
