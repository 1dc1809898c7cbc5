/*
 * Runs Caffe's Interp layer inside OpenCV's dnn. The rewrite step stores the layer's settings as a
 * seven-float blob through encode, and the constructor reads them back with decode.
 * getMemoryShapes asks InterpOutputSize for the output size, and forward resamples every channel
 * plane with InterpPlanes. Negative pads crop the input and positive pads are refused, so the read
 * window always lies inside the input.
 */
#include "custom_layers.h"

#include <opencv2/dnn.hpp>
#include <opencv2/dnn/shape_utils.hpp>

namespace quillet::net {

namespace {

// Bits of the seventh encoded value, telling which of the optional settings were given.
constexpr int kFlagHeight = 1;
constexpr int kFlagWidth = 2;
constexpr int kFlagZoom = 4;
constexpr int kFlagShrink = 8;

class InterpLayer : public cv::dnn::Layer {
public:
    explicit InterpLayer(const cv::dnn::LayerParams& params) : cv::dnn::Layer(params)
    {
        if (blobs.empty() || !InterpParams::decode(blobs[0], &m_params))
            CV_Error(cv::Error::StsBadArg, "Interp layer '" + name + "' has no parameters");
        // Only cropping is supported, as in Caffe.
        if (m_params.padBeg > 0 || m_params.padEnd > 0)
            CV_Error(cv::Error::StsBadArg, "Interp layer '" + name + "' pads; only crops are supported");
    }

    static cv::Ptr<cv::dnn::Layer> create(cv::dnn::LayerParams& params)
    {
        return cv::Ptr<cv::dnn::Layer>(new InterpLayer(params));
    }

    bool getMemoryShapes(const std::vector<cv::dnn::MatShape>& inputs, const int,
                         std::vector<cv::dnn::MatShape>& outputs,
                         std::vector<cv::dnn::MatShape>&) const override
    {
        if (inputs.size() != 1 || inputs[0].size() != 4)
            CV_Error(cv::Error::StsBadSize, "Interp layer '" + name + "' needs one 4-D input");
        int outHeight = 0;
        int outWidth = 0;
        std::string error;
        if (!InterpOutputSize(m_params, inputs[0][2], inputs[0][3], &outHeight, &outWidth, &error))
            CV_Error(cv::Error::StsBadArg, "Interp layer '" + name + "': " + error);
        outputs.assign(1, cv::dnn::MatShape{inputs[0][0], inputs[0][1], outHeight, outWidth});
        return false;
    }

    void forward(cv::InputArrayOfArrays inputsArr, cv::OutputArrayOfArrays outputsArr,
                 cv::OutputArrayOfArrays) override
    {
        FloatInOut io = SingleFloatInOut(inputsArr, outputsArr);
        const cv::Mat& in = io.in;
        cv::Mat& out = io.out;
        const int inHeight = in.size[2];
        const int inWidth = in.size[3];
        // Batch and channel planes are resampled alike, so they are flattened into one plane
        // count, and a negative padBeg becomes the window's start. E.g. padBeg = padEnd = -2 on a
        // 10 x 10 input reads the 6 x 6 window at (2, 2).
        InterpPlanes(in.ptr<float>(), in.size[0] * in.size[1], -m_params.padBeg, -m_params.padBeg,
                     inHeight + m_params.padBeg + m_params.padEnd,
                     inWidth + m_params.padBeg + m_params.padEnd, inHeight, inWidth,
                     out.ptr<float>(), out.size[2], out.size[3]);
    }

private:
    InterpParams m_params;
};

} // namespace

// The seven floats are height, width, zoom, shrink, padBeg, padEnd, then the flag bits; decode
// reads them in the same order.
cv::Mat InterpParams::encode() const
{
    const int flags = (hasHeight ? kFlagHeight : 0) | (hasWidth ? kFlagWidth : 0) |
                      (hasZoom ? kFlagZoom : 0) | (hasShrink ? kFlagShrink : 0);
    cv::Mat blob(1, 7, CV_32F);
    const int values[7] = {height, width, zoomFactor, shrinkFactor, padBeg, padEnd, flags};
    for (int i = 0; i < 7; ++i)
        blob.at<float>(0, i) = static_cast<float>(values[i]);
    return blob;
}

bool InterpParams::decode(const cv::Mat& blob, InterpParams* params)
{
    if (blob.type() != CV_32F || blob.total() != 7 || !blob.isContinuous())
        return false;
    const float* v = blob.ptr<float>();
    int values[7];
    for (int i = 0; i < 7; ++i) {
        // Only values within ±2^24, where a float holds every integer exactly, are taken; NaN
        // fails both comparisons and is refused too.
        if (!(v[i] >= -16777216.0f && v[i] <= 16777216.0f))
            return false;
        values[i] = static_cast<int>(v[i]);
    }
    params->height = values[0];
    params->width = values[1];
    params->zoomFactor = values[2];
    params->shrinkFactor = values[3];
    params->padBeg = values[4];
    params->padEnd = values[5];
    params->hasHeight = (values[6] & kFlagHeight) != 0;
    params->hasWidth = (values[6] & kFlagWidth) != 0;
    params->hasZoom = (values[6] & kFlagZoom) != 0;
    params->hasShrink = (values[6] & kFlagShrink) != 0;
    return true;
}

// The first matching case wins: shrink alone, zoom alone, explicit height and width, then shrink
// followed by zoom. So a height and width given together with only a zoom are ignored. Sizes are
// worked out in long before the range check.
bool InterpOutputSize(const InterpParams& p, int inHeight, int inWidth, int* outHeight,
                      int* outWidth, std::string* error)
{
    const long heightEff = static_cast<long>(inHeight) + p.padBeg + p.padEnd;
    const long widthEff = static_cast<long>(inWidth) + p.padBeg + p.padEnd;
    if (heightEff <= 0 || widthEff <= 0) {
        *error = "the cropped input is empty";
        return false;
    }
    long height = 0;
    long width = 0;
    if (p.hasShrink && !p.hasZoom) {
        if (p.shrinkFactor < 1) {
            *error = "shrink factor must be positive";
            return false;
        }
        // E.g. a 9-row input with shrink 2 gives (9 - 1) / 2 + 1 = 5 rows.
        height = (heightEff - 1) / p.shrinkFactor + 1;
        width = (widthEff - 1) / p.shrinkFactor + 1;
    } else if (p.hasZoom && !p.hasShrink) {
        if (p.zoomFactor < 1) {
            *error = "zoom factor must be positive";
            return false;
        }
        // Zoom puts zoomFactor - 1 new rows between each pair: 9 rows with zoom 3 give 9 + 8 * 2 =
        // 25.
        height = heightEff + (heightEff - 1) * (p.zoomFactor - 1);
        width = widthEff + (widthEff - 1) * (p.zoomFactor - 1);
    } else if (p.hasHeight && p.hasWidth) {
        height = p.height;
        width = p.width;
    } else if (p.hasShrink && p.hasZoom) {
        if (p.shrinkFactor < 1 || p.zoomFactor < 1) {
            *error = "shrink and zoom factors must be positive";
            return false;
        }
        // Shrink first, then zoom the shrunk size: 9 rows with shrink 2 and zoom 3 give 5, then 5
        // + 4 * 2 = 13.
        height = (heightEff - 1) / p.shrinkFactor + 1;
        width = (widthEff - 1) / p.shrinkFactor + 1;
        height = height + (height - 1) * (p.zoomFactor - 1);
        width = width + (width - 1) * (p.zoomFactor - 1);
    } else {
        *error = "no output size: give height and width, a zoom factor or a shrink factor";
        return false;
    }
    // Keeps each side within 1 to 65536, so the casts to int below cannot overflow.
    if (height <= 0 || width <= 0 || height > 65536 || width > 65536) {
        *error = "output size out of range";
        return false;
    }
    *outHeight = static_cast<int>(height);
    *outWidth = static_cast<int>(width);
    return true;
}

// Each output point blends the four nearest window points, weighted by distance; src and dst hold
// their planes one after another.
void InterpPlanes(const float* src, int planes, int y0, int x0, int inHeight, int inWidth,
                  int planeHeight, int planeWidth, float* dst, int outHeight, int outWidth)
{
    const std::size_t srcPlane = static_cast<std::size_t>(planeHeight) * planeWidth;
    const std::size_t dstPlane = static_cast<std::size_t>(outHeight) * outWidth;
    // Equal sizes need no weights, so the window is copied as it is.
    if (inHeight == outHeight && inWidth == outWidth) {
        for (int c = 0; c < planes; ++c)
            for (int h = 0; h < outHeight; ++h)
                for (int w = 0; w < outWidth; ++w)
                    dst[c * dstPlane + static_cast<std::size_t>(h) * outWidth + w] =
                        src[c * srcPlane + static_cast<std::size_t>(y0 + h) * planeWidth + x0 + w];
        return;
    }
    // Corners map to corners; the step is computed in single precision as Caffe does.
    const float rheight = outHeight > 1 ? static_cast<float>(inHeight - 1) / (outHeight - 1) : 0.f;
    const float rwidth = outWidth > 1 ? static_cast<float>(inWidth - 1) / (outWidth - 1) : 0.f;
    // E.g. 3 window rows to 5 output rows gives a step of 0.5: output row 3 reads rows 1 and 2
    // with weight 0.5 each, and row 4 lands exactly on row 2.
    for (int h2 = 0; h2 < outHeight; ++h2) {
        const float h1r = rheight * h2;
        const int h1 = static_cast<int>(h1r);
        // On the window's last row the second neighbour is that row itself (offset 0), so no read
        // goes past the window.
        const int h1p = h1 < inHeight - 1 ? 1 : 0;
        const float h1lambda = h1r - h1;
        const float h0lambda = 1.f - h1lambda;
        for (int w2 = 0; w2 < outWidth; ++w2) {
            const float w1r = rwidth * w2;
            const int w1 = static_cast<int>(w1r);
            const int w1p = w1 < inWidth - 1 ? 1 : 0;
            const float w1lambda = w1r - w1;
            const float w0lambda = 1.f - w1lambda;
            const float* pos1 = src + static_cast<std::size_t>(y0 + h1) * planeWidth + (x0 + w1);
            float* pos2 = dst + static_cast<std::size_t>(h2) * outWidth + w2;
            // The weights depend only on position, so they are worked out once and applied to
            // every plane, with both pointers stepping a whole plane at a time.
            for (int c = 0; c < planes; ++c) {
                pos2[0] = h0lambda * (w0lambda * pos1[0] + w1lambda * pos1[w1p]) +
                          h1lambda * (w0lambda * pos1[h1p * planeWidth] +
                                      w1lambda * pos1[h1p * planeWidth + w1p]);
                pos1 += srcPlane;
                pos2 += dstPlane;
            }
        }
    }
}

// The factory that RegisterCustomLayersOnce hands to OpenCV's layer factory under kInterpType.
cv::Ptr<cv::dnn::Layer> CreateInterpLayer(cv::dnn::LayerParams& params)
{
    return InterpLayer::create(params);
}

} // namespace quillet::net
