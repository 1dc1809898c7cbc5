#pragma once

// The demo photos of @vladmandic/face-api and the altered copies the face networks are measured
// on: mirrored, half size, JPEG quality 30 and gamma 1.8. The feature network's mean descriptor
// is estimated from them at build time, and the tests compare each face with its copies.

#include <opencv2/core/mat.hpp>

#include <string>
#include <vector>

namespace demo_photos {

struct Photo {
    std::string file;
    cv::Mat bgr; // 8-bit blue, green, red, continuous
};

// sample1.jpg .. sample6.jpg of the package's demo folder; false with an error text when one
// cannot be read.
bool LoadDemoPhotos(const std::string& folder, std::vector<Photo>* photos, std::string* error);

enum class Alteration { Mirror, HalfSize, Jpeg30, Gamma };
inline constexpr Alteration kAlterations[] = {Alteration::Mirror, Alteration::HalfSize, Alteration::Jpeg30,
                                              Alteration::Gamma};

const char* Name(Alteration alteration);

// The altered copy of an 8-bit blue, green, red image (continuous).
cv::Mat Alter(const cv::Mat& bgr, Alteration alteration);

// Where a point of an image `width` pixels wide lies in its altered copy.
cv::Point2f MapPoint(cv::Point2f point, Alteration alteration, int width);

} // namespace demo_photos
