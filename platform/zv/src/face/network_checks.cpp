#include "network_checks.hpp"

#include "Log.h"
#include "QJFaceImage.h"
#include "QJFaceLive.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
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

// What a check's failure takes away: the face functions as a whole, or the liveness test alone,
// which the station runs only when its settings ask for it and then still scores the face.
enum class Refuses { FaceFunctions, Liveness };

struct NetworkCheck {
    std::string (*run)(short channel); // what it found wrong, or nothing
    Refuses refuses;
};

const NetworkCheck kChecks[] = {
    {blackFrameHoldsNoFace, Refuses::FaceFunctions},
    {blackFrameIsNotLive, Refuses::Liveness},
};

bool switchedOn()
{
    const char *value = std::getenv("ORVIDA_FACE_ALLOW_SYNTHETIC");
    return value && std::strcmp(value, "1") == 0;
}

// Ends the liveness library, so that every liveness call fails and the station shows no live
// face, and says so where a technician looks.
void refuseLiveness(const std::string &finding)
{
    QJFL_Release();
    const std::string message = "liveness networks are synthetic; the liveness test is refused (" + finding +
                                "): with liveness detection on, no face is shown as live, and every face is "
                                "still scored. ORVIDA_FACE_ALLOW_SYNTHETIC=1 runs them anyway.";
    log_OutputEx(LOG_LEVEL_ERROR, "(%s)  %s\r\n", "zv::face::init", message.c_str());
    std::fprintf(stderr, "zv::face::init: %s\n", message.c_str());
}

} // namespace

std::vector<std::string> syntheticNetworkFindings(short channel)
{
    // The checks of the face functions as a whole come first in kChecks: once one has failed,
    // everything is refused or allowed together and the rest are only listed.
    std::vector<std::string> findings;
    for (const NetworkCheck &check : kChecks) {
        std::string finding = check.run(channel);
        if (finding.empty())
            continue;
        if (check.refuses == Refuses::Liveness && findings.empty() && !switchedOn())
            refuseLiveness(finding);
        else
            findings.push_back(std::move(finding));
    }
    return findings;
}

} // namespace zv::face
