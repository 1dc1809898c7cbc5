/*
 * Scores a face crop for liveness. AntiModel resizes the crop to 224 x 224 (predictBw also turns
 * it grey), ToPlanes turns it into normalised float planes, and AntiProcessor::predict runs the
 * network and reads element 0 of "prob". Because AntiProcessor is held through shared_ptr, several
 * AntiModels can use one network.
 */
#include "anti_model.h"

#include "qjcore/logging.h"
#include "qjcore/net.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <vector>

namespace quillet::live {

namespace {

// With this scale and mean, byte 0 maps to -0.99609375 and byte 255 to 0.99609375.
constexpr double kInputScale = 0.0078125; // 1 / 128
constexpr double kInputMean = 127.5;

} // namespace

std::shared_ptr<AntiProcessor> AntiProcessor::create(const NetworkModel& model, std::string* error)
{
    std::unique_ptr<net::Net> built = net::Net::create(model, error);
    return built ? std::shared_ptr<AntiProcessor>(new AntiProcessor(std::move(built))) : nullptr;
}

AntiProcessor::AntiProcessor(std::unique_ptr<net::Net> net) : m_antiNet(std::move(net)) {}

AntiProcessor::~AntiProcessor() = default;

bool AntiProcessor::predict(float* data, int width, int height, int channels, bool raw, float* result)
{
    QJ_CHECK(m_antiNet != nullptr);
    cv::Mat output;
    std::string error;
    if (!m_antiNet->forward(net::PlanarBlob(data, 1, channels, height, width), "prob", 1, &output,
                            &error)) {
        QJ_LOG(Error) << "liveness network: " << error;
        return false;
    }
    // Only the first float is read; for example, p = 0.8 gives 0.8 when raw and 0.2 otherwise.
    const float p = reinterpret_cast<const float*>(output.data)[0];
    *result = raw ? p : 1.0f - p;
    return true;
}

void ToPlanes(const cv::Mat& image, float* planes)
{
    std::vector<cv::Mat> outputs;
    const int channels = image.channels();
    // These headers wrap the caller's buffer, plane c starting at c x rows x cols floats. Because
    // size and type match, convertTo writes straight into planes, which must hold channels x total
    // floats.
    for (int c = 0; c < channels; ++c)
        outputs.emplace_back(image.rows, image.cols, CV_32FC1,
                             planes + static_cast<std::size_t>(c) * image.total());
    std::vector<cv::Mat> split;
    cv::split(image, split);
    // Both factors are powers of two or halves, so this is exactly (v - 127.5) * 0.0078125.
    for (int c = 0; c < channels; ++c)
        split[static_cast<std::size_t>(c)].convertTo(outputs[static_cast<std::size_t>(c)], CV_32F,
                                                     kInputScale, -kInputMean * kInputScale);
}

AntiModel::AntiModel(std::shared_ptr<AntiProcessor> processor, bool rawOutput)
    : m_processor(std::move(processor)), m_rawOutput(rawOutput)
{
}

bool AntiModel::predictColor(const cv::Mat& crop, float* result)
{
    cv::Mat resized;
    cv::resize(crop, resized, cv::Size(kNetInputSide, kNetInputSide), 0, 0, cv::INTER_LINEAR);
    std::vector<float> planes(static_cast<std::size_t>(3 * kNetInputSide * kNetInputSide));
    ToPlanes(resized, planes.data());
    // The colour view ignores m_rawOutput and always takes p as it is.
    return m_processor->predict(planes.data(), kNetInputSide, kNetInputSide, 3, true, result);
}

bool AntiModel::predictBw(const cv::Mat& crop, float* result)
{
    cv::Mat resized;
    cv::resize(crop, resized, cv::Size(kNetInputSide, kNetInputSide), 0, 0, cv::INTER_LINEAR);
    cv::Mat grey;
    cv::cvtColor(resized, grey, cv::COLOR_BGR2GRAY);
    std::vector<float> plane(static_cast<std::size_t>(kNetInputSide * kNetInputSide));
    ToPlanes(grey, plane.data());
    // Only the black-and-white view follows m_rawOutput.
    return m_processor->predict(plane.data(), kNetInputSide, kNetInputSide, 1, m_rawOutput, result);
}

} // namespace quillet::live
