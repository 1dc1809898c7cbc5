// What the verification pass benchmarks share: the face engine started over the libraries as
// delivered, a live camera frame, an infrared frame and a chip photo made from a demo photo,
// and the networks of the pass loaded a second time, each with an input of its size, to run
// alone as the anchors of the measurements.
#pragma once

#include "QJFaceImage.h"
#include "qjcore/net.h"
#include "zv.h"

#include <memory>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

namespace verification_pass {

constexpr int kSampleSize = 128; // the engine's
constexpr int kLivenessThreshold = 50;

// One network with an input prepared beforehand, ready to run.
struct NetworkPass {
    quillet::net::Net* net;
    const char* blob;
    std::vector<float> input;
    int n, c, h, w;

    bool run();
};

// Runs each in turn; false when one fails.
bool RunAll(std::vector<NetworkPass>& networks);

struct Pass {
    bool ready = false;
    std::string error; // why not ready

    // A camera's 640 x 480 colour frame of the card's holder, a grey infrared frame and the
    // holder's chip photo (102 x 126).
    cv::Mat frame, infrared, card;
    // The face crops the cameras hand out (zd's images of zv::face::crop) and the chip photo.
    ZvImage faceImage = nullptr, infraredImage = nullptr, cardImage = nullptr;
    // The face of each, as the detection library finds it.
    FaceRecord frameFace{}, infraredFace{}, cardFace{};

    std::unique_ptr<quillet::net::Net> detector, landmark, pose, ptscore, feature, liveColour, liveBw;
    int cardLooks = 0; // the detector sizes the chip photo is looked at until one holds its face
    std::vector<NetworkPass> frameNetworks;    // the detector on the frame
    std::vector<NetworkPass> cardNetworks;     // the detector on the chip photo, each look
    std::vector<NetworkPass> faceNetworks;     // one face's record: landmarks, head pose, point score
    std::vector<NetworkPass> featureNetworks;  // one face's feature
    std::vector<NetworkPass> livenessNetworks; // the colour and the infrared view

    Pass();

private:
    bool makeImages();
    bool loadNetworks();
};

// Made once, on first use.
Pass& SharedPass();

// The holder's chip photo as a new card: `serial` (below 2^24) written into its first pixel, so
// that no two serials give the same pixels and the engine cannot answer from what it remembers.
ZvImage NewCard(const Pass& pass, unsigned serial);

} // namespace verification_pass
