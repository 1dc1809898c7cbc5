/*
 * Registers the three engine-run layer types with OpenCV's layer factory, and gives their forward
 * passes a checked view of their single input and output.
 */
#include "custom_layers.h"

#include <mutex>
#include <vector>
#include <opencv2/dnn.hpp>
#include <opencv2/dnn/layer.details.hpp>

namespace quillet::net {

cv::Ptr<cv::dnn::Layer> CreateInterpLayer(cv::dnn::LayerParams& params);
cv::Ptr<cv::dnn::Layer> CreatePadChannelLayer(cv::dnn::LayerParams& params);
cv::Ptr<cv::dnn::Layer> CreateHeadPoseLayer(cv::dnn::LayerParams& params);

// Fails an OpenCV assertion unless there is exactly one input and one output, both continuous
// CV_32F; the returned Mats are headers over the engine's buffers.
FloatInOut SingleFloatInOut(cv::InputArrayOfArrays inputs, cv::OutputArrayOfArrays outputs)
{
    std::vector<cv::Mat> in;
    std::vector<cv::Mat> out;
    inputs.getMatVector(in);
    outputs.getMatVector(out);
    CV_Assert(in.size() == 1 && out.size() == 1);
    CV_Assert(in[0].type() == CV_32F && out[0].type() == CV_32F && in[0].isContinuous() && out[0].isContinuous());
    return {in[0], out[0]};
}

void RegisterCustomLayersOnce()
{
    static std::once_flag once;
    // call_once keeps concurrent first calls from registering the types twice.
    std::call_once(once, [] {
        cv::dnn::LayerFactory::registerLayer(kPadChannelType, CreatePadChannelLayer);
        cv::dnn::LayerFactory::registerLayer(kInterpType, CreateInterpLayer);
        cv::dnn::LayerFactory::registerLayer(kHeadPoseType, CreateHeadPoseLayer);
    });
}

} // namespace quillet::net
