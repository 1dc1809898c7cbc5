#pragma once

// Face records, images and the hand computation of the synthetic feature network: per face
// v[c 64 + i 8 + j] = x[c][17 i][17 j] for c < 3 (0 for c = 3), then v / |v|, where x is the
// aligned 120 x 120 patch as (byte - 127.5) / 128 in blue, green, red order.

#include "qjalign/alignment.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <opencv2/core.hpp>
#include <vector>

namespace featuretest {

constexpr int kWidth = 200;
constexpr int kHeight = 180;
constexpr std::size_t kRecordSize = 580;

using Record = std::array<std::uint8_t, kRecordSize>;

struct Landmark {
    std::int32_t id;
    float x;
    float y;
};

// The mean face placed in the image, shifted by (dx, dy) and scaled by s about the canvas origin:
// 25 landmarks in id order.
inline std::vector<Landmark> FaceLandmarks(float dx = 20.0f, float dy = 10.0f, float s = 1.0f)
{
    std::vector<Landmark> marks;
    for (const auto& row : quillet::align::kMeanShape)
        marks.push_back({static_cast<std::int32_t>(row.id), row.x * s + dx, row.y * s + dy});
    return marks;
}

// A face record whose landmark table holds these entries (count = their number), every other
// byte 0x5A so that a reader of the wrong bytes shows.
inline Record MakeRecord(const std::vector<Landmark>& marks)
{
    Record record;
    record.fill(0x5A);
    const std::int32_t count = static_cast<std::int32_t>(marks.size());
    const std::int32_t reserved = 0;
    std::memcpy(record.data() + 68, &count, 4);
    std::memcpy(record.data() + 72, &reserved, 4);
    for (std::size_t k = 0; k < marks.size() && 76 + 12 * k + 12 <= 580; ++k) {
        std::memcpy(record.data() + 76 + 12 * k, &marks[k].id, 4);
        std::memcpy(record.data() + 80 + 12 * k, &marks[k].x, 4);
        std::memcpy(record.data() + 84 + 12 * k, &marks[k].y, 4);
    }
    return record;
}

// A packed BGR image of noise, the same for the same seed.
inline cv::Mat NoiseImage(std::uint64_t seed, int width = kWidth, int height = kHeight)
{
    cv::Mat image(height, width, CV_8UC3);
    cv::RNG rng(seed);
    rng.fill(image, cv::RNG::UNIFORM, 0, 256);
    return image;
}

inline cv::Mat Uniform(std::uint8_t b, std::uint8_t g, std::uint8_t r, int width = kWidth,
                       int height = kHeight)
{
    return cv::Mat(height, width, CV_8UC3, cv::Scalar(b, g, r));
}

// The synthetic network's output for a face of the image, from the alignment's patch.
inline std::array<float, 256> ExpectedFeature(const cv::Mat& image, const std::vector<Landmark>& marks)
{
    quillet::align::LandmarkTable table{};
    table.count = static_cast<std::int32_t>(marks.size());
    for (std::size_t k = 0; k < marks.size(); ++k)
        table.entries[k] = {marks[k].id, marks[k].x, marks[k].y};
    std::vector<cv::Mat> patches;
    quillet::align::AlignFace(table, image, 0, &patches);
    std::array<float, 256> v{};
    double norm = 0.0;
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 8; ++i)
            for (int j = 0; j < 8; ++j) {
                const float x = (patches.at(0).at<cv::Vec3b>(17 * i, 17 * j)[c] - 127.5f) / 128.0f;
                v[static_cast<std::size_t>(c * 64 + i * 8 + j)] = x;
                norm += static_cast<double>(x) * x;
            }
    for (float& x : v)
        x = static_cast<float>(x / std::sqrt(norm));
    return v;
}

// The payload a blob carries, by its index and offset bytes.
inline std::array<float, 256> PayloadOf(const std::uint8_t* blob)
{
    std::array<float, 256> v;
    std::memcpy(v.data(), blob + blob[blob[1]], sizeof v);
    return v;
}

} // namespace featuretest
