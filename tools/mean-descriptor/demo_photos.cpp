/*
 * Loads the six demo photos, makes the four altered copies of an image, and maps a point of an
 * image to where it lies in a copy. Every photo and copy is kept continuous, cloned where needed,
 * so its pixels can be read as one buffer.
 */
#include "demo_photos.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>

namespace demo_photos {

bool LoadDemoPhotos(const std::string& folder, std::vector<Photo>* photos, std::string* error)
{
    photos->clear();
    for (int i = 1; i <= 6; ++i) {
        const std::string file = folder + "/sample" + std::to_string(i) + ".jpg";
        cv::Mat bgr = cv::imread(file, cv::IMREAD_COLOR);
        if (bgr.empty()) {
            *error = "cannot read the demo photo " + file;
            return false;
        }
        photos->push_back({file, bgr.isContinuous() ? bgr : bgr.clone()});
    }
    return true;
}

const char* Name(Alteration alteration)
{
    switch (alteration) {
    case Alteration::Mirror: return "mirrored";
    case Alteration::HalfSize: return "half size";
    case Alteration::Jpeg30: return "JPEG quality 30";
    case Alteration::Gamma: return "gamma 1.8";
    }
    return "";
}

cv::Mat Alter(const cv::Mat& bgr, Alteration alteration)
{
    cv::Mat out;
    switch (alteration) {
    case Alteration::Mirror:
        cv::flip(bgr, out, 1);
        break;
    case Alteration::HalfSize:
        // Integer halving drops an odd last row or column, so 641 columns become 320; INTER_AREA
        // averages each 2×2 block.
        cv::resize(bgr, out, cv::Size(bgr.cols / 2, bgr.rows / 2), 0, 0, cv::INTER_AREA);
        break;
    case Alteration::Jpeg30: {
        std::vector<std::uint8_t> jpeg;
        // Encoding and decoding in one step keeps the size but puts the compression's losses into
        // the pixels.
        cv::imencode(".jpg", bgr, jpeg, {cv::IMWRITE_JPEG_QUALITY, 30});
        out = cv::imdecode(jpeg, cv::IMREAD_COLOR);
        break;
    }
    case Alteration::Gamma: {
        // Darker mid-tones, as an underexposed camera gives them.
        cv::Mat table(1, 256, CV_8U);
        for (int v = 0; v < 256; ++v)
            table.at<std::uint8_t>(v) = static_cast<std::uint8_t>(255.0 * std::pow(v / 255.0, 1.8));
        cv::LUT(bgr, table, out);
        break;
    }
    }
    return out.isContinuous() ? out : out.clone();
}

cv::Point2f MapPoint(cv::Point2f point, Alteration alteration, int width)
{
    // Pixel centres at whole coordinates: column i mirrors to width - 1 - i, and pixel j of the
    // half-size copy covers pixels 2j and 2j + 1.
    switch (alteration) {
    case Alteration::Mirror: return {static_cast<float>(width - 1) - point.x, point.y};
    // The centre of pixels 10 and 11, x = 10.5, maps to 5.
    case Alteration::HalfSize: return (point - cv::Point2f(0.5f, 0.5f)) * 0.5f;
    case Alteration::Jpeg30:
    case Alteration::Gamma: break;
    }
    return point;
}

} // namespace demo_photos
