/*
 * Implements the channel-padding layer for OpenCV's dnn. The number of zero channels travels as
 * one float made by EncodePadChannels and is read back by the constructor. getMemoryShapes widens
 * axis 1 by that number, and forward copies each item's channels and fills the rest with zeros.
 */
#include "custom_layers.h"

#include <cstring>
#include <opencv2/dnn.hpp>
#include <opencv2/dnn/shape_utils.hpp>

namespace quillet::net {

namespace {

// Copies the input's channels and appends the configured number of channels of zeros.
class PadChannelLayer : public cv::dnn::Layer {
public:
    explicit PadChannelLayer(const cv::dnn::LayerParams& params) : cv::dnn::Layer(params)
    {
        if (blobs.empty() || blobs[0].type() != CV_32F || blobs[0].total() != 1)
            CV_Error(cv::Error::StsBadArg, "PadChannel layer '" + name + "' has no parameters");
        const float pad = blobs[0].ptr<float>()[0];
        // The negated test also refuses NaN; the cast truncates, so 2.7 pads 2 channels.
        if (!(pad >= 0.f && pad <= 65536.f))
            CV_Error(cv::Error::StsBadArg, "PadChannel layer '" + name + "' pads out of range");
        m_pad = static_cast<int>(pad);
    }

    static cv::Ptr<cv::dnn::Layer> create(cv::dnn::LayerParams& params)
    {
        return cv::Ptr<cv::dnn::Layer>(new PadChannelLayer(params));
    }

    bool getMemoryShapes(const std::vector<cv::dnn::MatShape>& inputs, const int,
                         std::vector<cv::dnn::MatShape>& outputs,
                         std::vector<cv::dnn::MatShape>&) const override
    {
        // Axis 1 is taken as the channels, so the input needs at least a batch axis and a channel
        // axis.
        if (inputs.size() != 1 || inputs[0].size() < 2 || inputs[0].size() > 4)
            CV_Error(cv::Error::StsBadSize, "PadChannel layer '" + name + "' needs one 2-D to 4-D input");
        cv::dnn::MatShape shape = inputs[0];
        shape[1] += m_pad;
        outputs.assign(1, shape);
        return false;
    }

    void forward(cv::InputArrayOfArrays inputsArr, cv::OutputArrayOfArrays outputsArr,
                 cv::OutputArrayOfArrays) override
    {
        FloatInOut io = SingleFloatInOut(inputsArr, outputsArr);
        const cv::Mat& in = io.in;
        cv::Mat& out = io.out;
        const std::size_t num = static_cast<std::size_t>(in.size[0]);
        // inner is the size of one channel. E.g. a 2 x 3 x 4 x 5 input with 1 pad channel gives
        // inner 20, inCount 60 and padCount 20, so each item fills 80 output values. An empty
        // batch skips the division.
        const std::size_t inner = num == 0 ? 0 : in.total() / num / static_cast<std::size_t>(in.size[1]);
        const std::size_t inCount = static_cast<std::size_t>(in.size[1]) * inner;
        const std::size_t padCount = static_cast<std::size_t>(m_pad) * inner;
        const float* src = in.ptr<float>();
        float* dst = out.ptr<float>();
        // Items lie one after another, so the output pointer moves by the padded item size while
        // the input pointer moves by the unpadded one.
        for (std::size_t n = 0; n < num; ++n) {
            std::memcpy(dst, src, inCount * sizeof(float));
            std::memset(dst + inCount, 0, padCount * sizeof(float));
            src += inCount;
            dst += inCount + padCount;
        }
    }

private:
    int m_pad = 0;
};

} // namespace

cv::Mat EncodePadChannels(unsigned channels)
{
    cv::Mat blob(1, 1, CV_32F);
    blob.at<float>(0, 0) = static_cast<float>(channels);
    return blob;
}

cv::Ptr<cv::dnn::Layer> CreatePadChannelLayer(cv::dnn::LayerParams& params)
{
    return PadChannelLayer::create(params);
}

} // namespace quillet::net
