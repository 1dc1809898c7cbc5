// What converting one camera frame to BGR costs, for the formats and sizes real cameras send:
// every published frame of every streaming camera pays it on its video's thread.
#include "zv/cameras.hpp"

#include <benchmark/benchmark.h>
#include <linux/videodev2.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <vector>

namespace {

// A picture with the detail of a camera's view (gradients and noise), so that JPEG sizes are real.
cv::Mat scene(int width, int height)
{
    cv::Mat bgr(height, width, CV_8UC3);
    cv::RNG rng(7);
    for (int y = 0; y < height; ++y) {
        auto *row = bgr.ptr<cv::Vec3b>(y);
        for (int x = 0; x < width; ++x) {
            const int n = rng.uniform(-12, 12);
            row[x] = cv::Vec3b(cv::saturate_cast<uchar>(60 + 120 * x / width + n),
                               cv::saturate_cast<uchar>(90 + 100 * y / height + n), cv::saturate_cast<uchar>(140 + n));
        }
    }
    cv::circle(bgr, {width / 2, height / 2}, height / 4, cv::Scalar(180, 190, 210), -1);
    return bgr;
}

std::vector<std::uint8_t> encode(std::uint32_t fourcc, const cv::Mat &bgr)
{
    std::vector<std::uint8_t> out;
    if (fourcc == V4L2_PIX_FMT_MJPEG) {
        cv::imencode(".jpg", bgr, out, {cv::IMWRITE_JPEG_QUALITY, 85});
    } else if (fourcc == V4L2_PIX_FMT_GREY) {
        cv::Mat grey;
        cv::cvtColor(bgr, grey, cv::COLOR_BGR2GRAY);
        out.assign(grey.data, grey.data + grey.total());
    } else if (fourcc == V4L2_PIX_FMT_NV12) {
        cv::Mat i420;
        cv::cvtColor(bgr, i420, cv::COLOR_BGR2YUV_I420);
        out.assign(i420.data, i420.data + i420.total()); // planes as NV12 sizes them; values do not matter here
    } else { // YUYV: two bytes a pixel
        out.assign(static_cast<std::size_t>(bgr.total()) * 2, 128);
    }
    return out;
}

void convert(benchmark::State &state, std::uint32_t fourcc, int width, int height)
{
    const std::vector<std::uint8_t> frame = encode(fourcc, scene(width, height));
    const int line = fourcc == V4L2_PIX_FMT_YUYV ? width * 2 : fourcc == V4L2_PIX_FMT_MJPEG ? 0 : width;
    for (auto _ : state) {
        cv::Mat bgr = zv::cameras::frameToBgr(fourcc, frame.data(), frame.size(), width, height, line);
        benchmark::DoNotOptimize(bgr.data);
    }
    state.counters["frame_bytes"] = static_cast<double>(frame.size());
    state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK_CAPTURE(convert, mjpg_1920x1080, V4L2_PIX_FMT_MJPEG, 1920, 1080)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(convert, mjpg_1280x720, V4L2_PIX_FMT_MJPEG, 1280, 720)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(convert, yuyv_1920x1080, V4L2_PIX_FMT_YUYV, 1920, 1080)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(convert, nv12_1280x720, V4L2_PIX_FMT_NV12, 1280, 720)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(convert, grey_640x360, V4L2_PIX_FMT_GREY, 640, 360)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
