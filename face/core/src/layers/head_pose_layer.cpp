#include "custom_layers.h"

#include <algorithm>
#include <cmath>
#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>
#include <opencv2/dnn/shape_utils.hpp>

namespace quillet::net {

namespace {

// The head's angles from its landmarks: the model face (K points in 3-D, x right, y down, z
// towards the camera) fitted to the K image points (x, then y, any unit) by a scaled
// orthographic projection. The fit is linear least squares for a 2 x 3 projection, whose rows
// are then made orthonormal to give the rotation. Output per item: pitch (positive: the face
// turned up), yaw (positive: the face turned towards the image's right) and roll (positive: the
// face tilted anticlockwise as seen, as the landmark library's roll), in radians; 0, 0, 0 where
// the points fix no rotation.
class HeadPoseLayer : public cv::dnn::Layer {
public:
    explicit HeadPoseLayer(const cv::dnn::LayerParams& params) : cv::dnn::Layer(params)
    {
        if (blobs.empty() || blobs[0].type() != CV_32F || blobs[0].total() < 12 || blobs[0].total() % 3 != 0)
            CV_Error(cv::Error::StsBadArg, "HeadPose layer '" + name + "' needs its model face, K x 3 values");
        m_points = static_cast<int>(blobs[0].total() / 3);
        // Centred model in the camera's frame (z away from the camera), and its pseudo-inverse.
        cv::Mat model = blobs[0].reshape(1, m_points).clone();
        model.col(2) *= -1.f;
        cv::Mat mean;
        cv::reduce(model, mean, 0, cv::REDUCE_AVG);
        cv::Mat centred = model - cv::repeat(mean, m_points, 1);
        cv::Mat centredD;
        centred.convertTo(centredD, CV_64F);
        cv::Mat normal;
        if (!cv::invert(centredD.t() * centredD, normal, cv::DECOMP_CHOLESKY))
            CV_Error(cv::Error::StsBadArg, "HeadPose layer '" + name + "' has a flat model face");
        m_pseudoInverse = normal * centredD.t(); // 3 x K
    }

    static cv::Ptr<cv::dnn::Layer> create(cv::dnn::LayerParams& params)
    {
        return cv::Ptr<cv::dnn::Layer>(new HeadPoseLayer(params));
    }

    bool getMemoryShapes(const std::vector<cv::dnn::MatShape>& inputs, const int,
                         std::vector<cv::dnn::MatShape>& outputs, std::vector<cv::dnn::MatShape>&) const override
    {
        if (inputs.size() != 1 || inputs[0].size() < 2 || cv::dnn::total(inputs[0], 1) != 2 * m_points)
            CV_Error(cv::Error::StsBadSize, "HeadPose layer '" + name + "' needs " + std::to_string(2 * m_points) +
                                                " values (x, then y) per item");
        outputs.assign(1, cv::dnn::MatShape{inputs[0][0], 3});
        return false;
    }

    void forward(cv::InputArrayOfArrays inputsArr, cv::OutputArrayOfArrays outputsArr,
                 cv::OutputArrayOfArrays) override
    {
        FloatInOut io = SingleFloatInOut(inputsArr, outputsArr);
        const int items = io.in.size[0];
        const float* in = io.in.ptr<float>();
        float* out = io.out.ptr<float>();
        for (int n = 0; n < items; ++n, in += 2 * m_points, out += 3)
            angles(in, in + m_points, out);
    }

private:
    void angles(const float* xs, const float* ys, float* out) const
    {
        out[0] = out[1] = out[2] = 0.f;
        double meanX = 0;
        double meanY = 0;
        for (int k = 0; k < m_points; ++k) {
            meanX += xs[k];
            meanY += ys[k];
        }
        meanX /= m_points;
        meanY /= m_points;
        // The projection's rows: model -> image x and model -> image y.
        cv::Vec3d rowX;
        cv::Vec3d rowY;
        for (int k = 0; k < m_points; ++k) {
            const cv::Vec3d p(m_pseudoInverse.at<double>(0, k), m_pseudoInverse.at<double>(1, k),
                              m_pseudoInverse.at<double>(2, k));
            rowX += p * (xs[k] - meanX);
            rowY += p * (ys[k] - meanY);
        }
        const double lengthX = cv::norm(rowX);
        if (!(lengthX > 1e-12))
            return;
        const cv::Vec3d r1 = rowX / lengthX;
        cv::Vec3d r2 = rowY - r1 * r1.dot(rowY);
        const double lengthY = cv::norm(r2);
        if (!(lengthY > 1e-12))
            return;
        r2 /= lengthY;
        const cv::Vec3d r3 = r1.cross(r2);
        // R = Rz(roll) Ry(yaw') Rx(pitch'), rows r1, r2, r3.
        const double yaw = std::asin(std::clamp(-r3[0], -1.0, 1.0));
        const double pitch = std::atan2(r3[1], r3[2]);
        const double roll = std::atan2(r2[0], r1[0]);
        out[0] = static_cast<float>(-pitch);
        out[1] = static_cast<float>(-yaw);
        out[2] = static_cast<float>(-roll);
    }

    int m_points = 0;
    cv::Mat m_pseudoInverse;
};

} // namespace

cv::Ptr<cv::dnn::Layer> CreateHeadPoseLayer(cv::dnn::LayerParams& params)
{
    return HeadPoseLayer::create(params);
}

} // namespace quillet::net
