#include "custom_layers.h"

#include <mutex>
#include <opencv2/dnn.hpp>
#include <opencv2/dnn/layer.details.hpp>

namespace quillet::net {

cv::Ptr<cv::dnn::Layer> CreateInterpLayer(cv::dnn::LayerParams& params);
cv::Ptr<cv::dnn::Layer> CreatePadChannelLayer(cv::dnn::LayerParams& params);
cv::Ptr<cv::dnn::Layer> CreateHeadPoseLayer(cv::dnn::LayerParams& params);

void RegisterCustomLayersOnce()
{
    static std::once_flag once;
    std::call_once(once, [] {
        cv::dnn::LayerFactory::registerLayer(kPadChannelType, CreatePadChannelLayer);
        cv::dnn::LayerFactory::registerLayer(kInterpType, CreateInterpLayer);
        cv::dnn::LayerFactory::registerLayer(kHeadPoseType, CreateHeadPoseLayer);
    });
}

} // namespace quillet::net
