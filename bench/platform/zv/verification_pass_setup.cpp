#include "verification_pass_setup.h"

#include "demo_faces.hpp"
#include "face_crop_image.hpp"
#include "face_detector.h"
#include "image_resize.h"

#include "Log.h"
#include "zv/internal.hpp"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>

namespace verification_pass {

namespace {

namespace detect = quillet::detect;
using facetest::cameraFrame;
using facetest::chipPhoto;
using quillet::net::Net;

ZvImage Plain(const cv::Mat& bgr)
{
    return zv::imageFromBgr(bgr.data, bgr.cols, bgr.rows, bgr.step, nullptr);
}

std::unique_ptr<Net> Load(const std::string& folder, const char* network)
{
    const std::string base = folder + "/" + network;
    std::string error;
    std::unique_ptr<Net> net = Net::fromFiles(base + ".protobin", base + ".caffemodel", &error);
    if (!net)
        std::fprintf(stderr, "%s: %s\n", network, error.c_str());
    return net;
}

// An input of the size a network takes; its values do not change how long a pass takes.
std::vector<float> Texture(std::size_t count, float scale)
{
    std::vector<float> v(count);
    for (std::size_t i = 0; i < count; ++i)
        v[i] = scale * float(int(i * 2654435761u >> 24) % 64 - 32) / 32.f;
    return v;
}

} // namespace

bool NetworkPass::run()
{
    cv::Mat out;
    std::string error;
    return net->forward(quillet::net::PlanarBlob(input.data(), n, c, h, w), blob, 1, &out, &error);
}

bool RunAll(std::vector<NetworkPass>& networks)
{
    for (NetworkPass& network : networks)
        if (!network.run())
            return false;
    return true;
}

Pass::Pass()
{
    _log_SetLogPath(std::filesystem::temp_directory_path().c_str());
    // The liveness networks are the synthetic ones, which the engine runs only when asked to.
    setenv("ORVIDA_FACE_ALLOW_SYNTHETIC", "1", 1);
    if (zv::face::init() != 0) {
        error = "the face engine did not start";
        return;
    }
    ready = makeImages() && loadNetworks();
}

bool Pass::makeImages()
{
    const cv::Mat photo = cv::imread(std::string(FACEAPI_DEMO_DIR) + "/sample1.jpg");
    if (photo.empty()) {
        error = "cannot read the demo photo";
        return false;
    }
    const cv::Rect holder{838, 421, 187, 227}, neighbour{414, 355, 178, 238};
    frame = cameraFrame(photo, holder);
    // The infrared camera's frame is grey. The holder's face in grey falls just below the
    // trained detector's confidence at sample size 512, so the grey frame is the neighbour's:
    // the same work, one face of about the same size.
    cv::Mat grey;
    cv::cvtColor(cameraFrame(photo, neighbour), grey, cv::COLOR_BGR2GRAY);
    cv::cvtColor(grey, infrared, cv::COLOR_GRAY2BGR);
    card = chipPhoto(photo, holder);
    faceImage = facetest::cropImage(frame);
    infraredImage = facetest::cropImage(infrared);
    if (!faceImage || !infraredImage) {
        error = faceImage ? "no face in the infrared frame" : "no face in the colour frame";
        return false;
    }
    cardImage = Plain(card);
    const struct {
        const cv::Mat& image;
        FaceRecord* face;
    } faces[] = {{frame, &frameFace}, {infrared, &infraredFace}, {card, &cardFace}};
    for (const auto& f : faces) {
        if (QJFI_DetectFace(0, f.image.data, 24, f.image.cols, f.image.rows, f.face, 1, kSampleSize) != 1) {
            error = "the detection library finds no face";
            return false;
        }
    }
    return true;
}

bool Pass::loadNetworks()
{
    const std::string trained = QJ_TRAINED_DIR, synthetic = QJ_SYNTHETIC_DIR;
    detector = Load(trained, "detector");
    landmark = Load(trained, "landmark");
    pose = Load(trained, "pose");
    ptscore = Load(synthetic, "ptscore"); // the libraries carry the synthetic point score
    feature = Load(trained, "feature");
    liveColour = Load(synthetic, "live-color");
    liveBw = Load(synthetic, "live-bw");
    if (!detector || !landmark || !pose || !ptscore || !feature || !liveColour || !liveBw) {
        error = "cannot load the networks";
        return false;
    }
    // The frame and the chip photo as the library looks at them: letterboxed into the detector's
    // square, the chip photo once more in a canvas twice its size when the first look finds no
    // face.
    std::string e;
    std::unique_ptr<detect::FaceDetector> looker =
        detect::FaceDetector::create({"", trained + "/detector.protobin", trained + "/detector.caffemodel", ""}, &e);
    if (!looker) {
        error = e;
        return false;
    }
    const int side = looker->inputSide();
    const auto planesOf = [&](const cv::Mat& image, double canvas) {
        looker->place(image.data, image.cols, image.rows, detect::PlaceImage(image.cols, image.rows, canvas, side));
        return looker->placedPlanes();
    };
    frameNetworks = {{detector.get(), "detection_out", planesOf(frame, std::max(frame.cols, frame.rows)), 1, 3, side, side}};
    for (const double canvas : {1.0, 2.0}) {
        const std::vector<float> planes = planesOf(card, canvas * std::max(card.cols, card.rows));
        cardNetworks.push_back({detector.get(), "detection_out", planes, 1, 3, side, side});
        ++cardLooks;
        std::vector<detect::DetectionBox> boxes;
        if (!looker->detectWindow(0, 0, card.cols, card.rows, &boxes, &e)) {
            error = e;
            return false;
        }
        if (!detect::SelectFaceRects(boxes, card.cols, card.rows, 0.75f, 1).empty())
            break;
    }
    faceNetworks = {{landmark.get(), "fc_para", Texture(3 * 120 * 120, 60.f), 1, 3, 120, 120},
                    {pose.get(), "fc_para", Texture(50, 0.5f), 1, 50, 1, 1},
                    {ptscore.get(), "fc_para", Texture(3 * 55 * 55, 120.f), 1, 3, 55, 55}};
    featureNetworks = {{feature.get(), "L2", Texture(3 * 120 * 120, 0.5f), 1, 3, 120, 120}};
    livenessNetworks = {{liveColour.get(), "prob", Texture(3 * 224 * 224, 0.5f), 1, 3, 224, 224},
                        {liveBw.get(), "prob", Texture(224 * 224, 0.5f), 1, 1, 224, 224}};
    return true;
}

Pass& SharedPass()
{
    static Pass pass;
    return pass;
}

ZvImage NewCard(const Pass& pass, unsigned serial)
{
    cv::Mat card = pass.card.clone();
    cv::Vec3b& first = card.at<cv::Vec3b>(0, 0);
    for (int c = 0; c < 3; ++c)
        first[c] = static_cast<std::uint8_t>(serial >> (8 * c));
    return Plain(card);
}

} // namespace verification_pass
