#pragma once

// Inputs and fixtures shared by the face-api network tests.

#include "caffe_builder.h"

#include "qjcore/net.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace faceapi_test {

// The test pattern of tools/qjmodel/faceapi/reference-fixtures.cjs, to the bit: channel c (0 red,
// 1 green, 2 blue) at (x, y) of pattern `seed`.
inline int Pixel(int seed, int x, int y, int c)
{
    const auto mix = [](std::uint32_t h) {
        h ^= h >> 15;
        h *= 0x2c1b3c6du;
        h ^= h >> 12;
        h *= 0x297a2d39u;
        return h ^ (h >> 15);
    };
    const std::uint32_t h = mix((std::uint32_t(x) * 0x9e3779b1u) ^ (std::uint32_t(y) * 0x85ebca77u) ^
                                (std::uint32_t(c + 4 * seed + 1) * 0xc2b2ae3du));
    return int(h >> 25) + ((x + 2 * y + 40 * c) & 127);
}

// The pattern as three planes blue, green, red of width x height pixels.
inline std::vector<float> PlanarBgr(int seed, int width, int height)
{
    std::vector<float> planes(std::size_t(3) * width * height);
    for (int plane = 0; plane < 3; ++plane)
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                planes[(std::size_t(plane) * height + y) * width + x] = float(Pixel(seed, x, y, 2 - plane));
    return planes;
}

inline QJsonObject ReadFixture(const std::string& name)
{
    QFile file(QString::fromStdString(std::string(FIXTURE_DIR) + "/" + name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return QJsonDocument::fromJson(file.readAll()).object();
}

// The network built by the face libraries' engine and run on `count` inputs of 3 x height x width.
inline std::vector<cv::Mat> RunNetwork(const qjmodel::Network& network, std::vector<float> planes, int count,
                                int height, int width, const std::vector<std::string>& blobs)
{
    std::string error;
    std::unique_ptr<quillet::net::Net> net = quillet::net::Net::create(network.definition, network.weights, &error);
    std::vector<cv::Mat> out;
    if (!net) {
        ADD_FAILURE() << error;
        return std::vector<cv::Mat>(blobs.size(), cv::Mat(1, 1, CV_32F, cv::Scalar(0)));
    }
    if (!net->forward(quillet::net::PlanarBlob(planes.data(), count, 3, height, width), blobs, &out, &error)) {
        ADD_FAILURE() << error;
        return std::vector<cv::Mat>(blobs.size(), cv::Mat(1, 1, CV_32F, cv::Scalar(0)));
    }
    return out;
}

} // namespace faceapi_test
