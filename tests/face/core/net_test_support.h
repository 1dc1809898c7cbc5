#pragma once

// Building small networks from text in tests, and running them on planar values.

#include "qjcaffe.pb.h"
#include "qjcore/net.h"
#include "qjcore/proto_io.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace qjtest {

inline qjcaffe::NetParameter NetFromText(const std::string& text)
{
    qjcaffe::NetParameter net;
    std::string error;
    EXPECT_TRUE(quillet::net::ParseTextProto(text, &net, &error)) << error;
    return net;
}

inline std::unique_ptr<quillet::net::Net> BuildNet(const std::string& definition,
                                                  const std::string& weights = "")
{
    std::string error;
    auto net = quillet::net::Net::create(NetFromText(definition), NetFromText(weights), &error);
    EXPECT_NE(net, nullptr) << error;
    return net;
}

// Runs the network on values laid out N x C x H x W and returns the blob's values.
inline std::vector<float> RunNet(quillet::net::Net& net, std::vector<float> values,
                              std::vector<int> shape, const std::string& blob,
                              std::vector<int>* outShape = nullptr)
{
    std::vector<cv::Mat> outputs;
    std::string error;
    const cv::Mat input = quillet::net::PlanarBlob(values.data(), shape[0], shape[1], shape[2], shape[3]);
    if (!net.forward(input, {blob}, &outputs, &error)) {
        ADD_FAILURE() << error;
        return {};
    }
    const cv::Mat& out = outputs[0];
    if (outShape != nullptr)
        outShape->assign(out.size.p, out.size.p + out.dims);
    return std::vector<float>(out.ptr<float>(), out.ptr<float>() + out.total());
}

} // namespace qjtest
