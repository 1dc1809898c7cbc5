// Where a face crop came from, carried by the crop's image (kept through zvResizeImage and
// zvCopyImage): the liveness test looks at the face's surroundings in the whole frame, and the
// comparison takes the face at the camera's full resolution, as it was found.
#pragma once

#include "QJFaceImage.h"

#include <opencv2/core.hpp>

namespace zv::face {

struct FaceSource {
    cv::Mat frame;   // packed blue, green, red rows (continuous); shared, never written
    FaceRecord face; // the face in frame pixels, with its landmarks
};

} // namespace zv::face
