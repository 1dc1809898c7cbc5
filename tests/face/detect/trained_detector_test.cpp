// The detection pipeline with the trained detector, on views of the demo photos' faces made as a
// desk camera and a card reader give them (tests/platform/fixture/station_views.hpp): the looks
// that a frame or a chip photo needs, and the boxes they give back in the image's pixels.

#include "face_detector.h"
#include "station_views.hpp"

#include <gtest/gtest.h>

namespace quillet::detect {
namespace {

class TrainedDetector : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        std::string error;
        const std::string dir = QJ_TRAINED_DIR;
        s_detector = FaceDetector::create({"", dir + "/detector.prototxt", dir + "/detector.caffemodel", ""}, &error)
                         .release();
        ASSERT_NE(s_detector, nullptr) << error;
        s_faces = facetest::demoFaces(DEMO_FACES_FIXTURE);
        ASSERT_EQ(s_faces.size(), 22u);
    }
    static void TearDownTestSuite()
    {
        delete s_detector;
        s_detector = nullptr;
    }

    // Demo face `face` alone in its photo.
    static cv::Mat Alone(std::size_t face)
    {
        const cv::Mat photo = cv::imread(std::string(FACEAPI_DEMO_DIR) + "/sample" +
                                         std::to_string(s_faces[face].photo + 1) + ".jpg");
        EXPECT_FALSE(photo.empty());
        std::vector<cv::Rect2f> boxes;
        std::size_t keep = 0;
        for (std::size_t i = 0; i < s_faces.size(); ++i)
            if (s_faces[i].photo == s_faces[face].photo) {
                keep = i == face ? boxes.size() : keep;
                boxes.push_back(s_faces[i].box);
            }
        return facetest::onlyFace(photo, boxes, keep);
    }

    // The faces above the threshold of one look at the image centred in a canvas of `canvas`
    // times its longer side.
    static std::vector<FaceRect> OneLook(const cv::Mat& image, double canvas)
    {
        s_detector->place(image.data, image.cols, image.rows,
                          PlaceImage(image.cols, image.rows, canvas * std::max(image.cols, image.rows), 128));
        std::vector<DetectionBox> boxes;
        std::string error;
        EXPECT_TRUE(s_detector->detectWindow(0, 0, image.cols, image.rows, &boxes, &error)) << error;
        return SelectFaceRects(boxes, image.cols, image.rows, kScoreThreshold, 4);
    }

    static bool Holds(const std::vector<FaceRect>& rects, const cv::Rect2f& face)
    {
        return std::any_of(rects.begin(), rects.end(), [&](const FaceRect& r) {
            return facetest::sameFace(cv::Rect2f(float(r.left), float(r.top), float(r.right - r.left),
                                                 float(r.bottom - r.top)),
                                      face);
        });
    }

    static FaceDetector* s_detector;
    static std::vector<facetest::DemoFace> s_faces;
};

FaceDetector* TrainedDetector::s_detector = nullptr;
std::vector<facetest::DemoFace> TrainedDetector::s_faces;

TEST_F(TrainedDetector, AFaceThatFillsTheFrameIsFoundInTheLargerCanvas)
{
    // Face 10 at 60 % of the width reaches past the frame's top and bottom; the network, made for
    // faces with some margin around them, misses it in the frame as it is.
    cv::Rect2f where;
    const cv::Mat frame = facetest::stationView(Alone(10), s_faces[10].box, 0.6, 0, &where);
    EXPECT_TRUE(OneLook(frame, 1).empty());
    EXPECT_TRUE(Holds(OneLook(frame, 2), where));
    std::vector<FaceRect> rects;
    ASSERT_EQ(DetectFaceBoxes(*s_detector, frame.data, frame.cols, frame.rows, kScoreThreshold, 128, 4, &rects), 1);
    EXPECT_TRUE(Holds(rects, where));
}

TEST_F(TrainedDetector, FramesOfAnySizeGiveTheFaceInTheirOwnPixels)
{
    // The same view at the camera sizes of a desk: one face each, from one look, where the
    // 640 x 480 frame has it, scaled, within a pixel of the network's 128-pixel view of the
    // frame. The 16:9 frame is the view three times as large with its top and bottom cut, so the
    // face keeps its shape.
    cv::Rect2f where;
    const cv::Mat vga = facetest::stationView(Alone(0), s_faces[0].box, 0.3, 0, &where);
    std::vector<FaceRect> rects;
    ASSERT_EQ(DetectFaceBoxes(*s_detector, vga.data, vga.cols, vga.rows, kScoreThreshold, 128, 4, &rects), 1);
    ASSERT_TRUE(Holds(rects, where));
    const FaceRect seen = rects[0];
    const struct {
        double scale;
        int cut; // rows cut from the top (and as many from the bottom) after scaling
    } frames[] = {{2, 0}, {0.5, 0}, {3, 180}};
    for (const auto& f : frames) {
        cv::Mat scaled;
        cv::resize(vga, scaled, cv::Size(), f.scale, f.scale, cv::INTER_LINEAR);
        const cv::Mat frame = scaled.rowRange(f.cut, scaled.rows - f.cut).clone();
        ASSERT_EQ(DetectFaceBoxes(*s_detector, frame.data, frame.cols, frame.rows, kScoreThreshold, 128, 4, &rects), 1)
            << frame.size();
        const double expected[4] = {seen.left * f.scale, seen.top * f.scale - f.cut, seen.right * f.scale,
                                    seen.bottom * f.scale - f.cut};
        const int got[4] = {rects[0].left, rects[0].top, rects[0].right, rects[0].bottom};
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(got[i], expected[i], frame.cols / 128.0) << frame.size() << " edge " << i;
    }
}

TEST_F(TrainedDetector, SmallFacesOfAGroupAreFoundThroughWindowsOnly)
{
    // A demo photo's faces are an eleventh of its width: too small for the one look, found
    // through the windows a sample size of 512 adds.
    const cv::Mat photo = cv::imread(std::string(FACEAPI_DEMO_DIR) + "/sample1.jpg");
    ASSERT_FALSE(photo.empty());
    std::vector<FaceRect> rects;
    DetectFaceBoxes(*s_detector, photo.data, photo.cols, photo.rows, kScoreThreshold, 128, 8, &rects);
    const int once = int(std::count_if(s_faces.begin(), s_faces.end(), [&](const facetest::DemoFace& f) {
        return f.photo == 0 && Holds(rects, f.box);
    }));
    ASSERT_EQ(DetectFaceBoxes(*s_detector, photo.data, photo.cols, photo.rows, kScoreThreshold, 512, 8, &rects), 3);
    for (const facetest::DemoFace& f : s_faces) {
        if (f.photo == 0) {
            EXPECT_TRUE(Holds(rects, f.box));
        }
    }
    EXPECT_LT(once, 3);
}

} // namespace
} // namespace quillet::detect
