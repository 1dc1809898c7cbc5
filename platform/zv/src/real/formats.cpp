// Pixel formats: the subtype table, conversion to BGR, standard sizes.
#include "formats.hpp"

#include "zv/cameras.hpp"

#include <algorithm>
#include <linux/videodev2.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace zv::real {

namespace {

// Best first: the format that serves MJPG when the camera has no MJPG of its own.
constexpr std::uint32_t kMjpgStandIns[] = {
    V4L2_PIX_FMT_YUYV, V4L2_PIX_FMT_GREY,   V4L2_PIX_FMT_Y16,    V4L2_PIX_FMT_Y10,   V4L2_PIX_FMT_Y12,
    V4L2_PIX_FMT_NV12, V4L2_PIX_FMT_YUV420, V4L2_PIX_FMT_YVU420, V4L2_PIX_FMT_UYVY, V4L2_PIX_FMT_RGB24,
    V4L2_PIX_FMT_BGR24,
};

// Native formats of each subtype, best first.
const std::map<int, std::vector<std::uint32_t>> kNative = {
    {ZV_SUBTYPE_YUY2, {V4L2_PIX_FMT_YUYV}},
    {ZV_SUBTYPE_MJPG, {V4L2_PIX_FMT_MJPEG, V4L2_PIX_FMT_JPEG}},
    {ZV_SUBTYPE_UYVY, {V4L2_PIX_FMT_UYVY}},
    {ZV_SUBTYPE_RGB24, {V4L2_PIX_FMT_RGB24, V4L2_PIX_FMT_BGR24}},
};

// Linear search; the format lists are only a few entries long.
bool has(const std::vector<std::uint32_t> &formats, std::uint32_t fourcc)
{
    return std::find(formats.begin(), formats.end(), fourcc) != formats.end();
}

// Whether a size fits a driver's stepwise range: it must lie inside [min, max] and be a whole
// number of steps above min. A step of 0 or 1 accepts every value. Example: with min 160 and step
// 16, 640 fits because 480 % 16 == 0, and 650 does not.
bool fits(int value, int min, int max, int step)
{
    return value >= min && value <= max && (step <= 1 || (value - min) % step == 0);
}

} // namespace

bool convertible(std::uint32_t fourcc)
{
    return fourcc == V4L2_PIX_FMT_MJPEG || fourcc == V4L2_PIX_FMT_JPEG ||
           std::find(std::begin(kMjpgStandIns), std::end(kMjpgStandIns), fourcc) != std::end(kMjpgStandIns);
}

bool isGrey(std::uint32_t fourcc)
{
    return fourcc == V4L2_PIX_FMT_GREY || fourcc == V4L2_PIX_FMT_Y10 || fourcc == V4L2_PIX_FMT_Y12 ||
           fourcc == V4L2_PIX_FMT_Y16;
}

std::map<int, std::uint32_t> serveSubtypes(const std::vector<std::uint32_t> &formats)
{
    std::map<int, std::uint32_t> served;
    // kNative is a map, so subtypes are visited in key order. For each, the first native format
    // the camera lists wins, so MJPEG is preferred over JPEG and RGB24 over BGR24.
    for (const auto &[subtype, natives] : kNative) {
        for (std::uint32_t fourcc : natives) {
            if (has(formats, fourcc)) {
                served.emplace(subtype, fourcc);
                break;
            }
        }
    }
    if (!served.count(ZV_SUBTYPE_MJPG)) {
        for (std::uint32_t fourcc : kMjpgStandIns) {
            if (has(formats, fourcc)) {
                served.emplace(ZV_SUBTYPE_MJPG, fourcc);
                break;
            }
        }
    }
    // A camera with only an MJPG entry, such as a grey-only {Y16}, gains YUY2 from the same
    // format, so two entries come back. A camera with none of the known formats gets an empty map.
    if (served.size() == 1 && served.count(ZV_SUBTYPE_MJPG))
        served.emplace(ZV_SUBTYPE_YUY2, served[ZV_SUBTYPE_MJPG]);
    return served;
}

std::vector<ZvSize> standardSizes(int minWidth, int maxWidth, int stepWidth, int minHeight, int maxHeight,
                                  int stepHeight)
{
    // The candidate sizes, tried in this order and returned in it.
    static const ZvSize standard[] = {{640, 480}, {1280, 720}, {1600, 1200}, {1920, 1080}, {2592, 1944}};
    std::vector<ZvSize> sizes;
    for (const ZvSize &s : standard) {
        if (fits(s.width, minWidth, maxWidth, stepWidth) && fits(s.height, minHeight, maxHeight, stepHeight))
            sizes.push_back(s);
    }
    // When no standard size fits, the range's maximum is offered alone. A zero or negative maximum
    // yields an empty list.
    if (sizes.empty() && maxWidth > 0 && maxHeight > 0)
        sizes.push_back({maxWidth, maxHeight});
    return sizes;
}

std::string fourccText(std::uint32_t fourcc)
{
    std::string text;
    // A V4L2 fourcc packs its four characters lowest byte first. Spaces, which pad short codes,
    // are dropped, and bytes outside printable ASCII show as '?'.
    for (int i = 0; i < 4; ++i) {
        const char c = static_cast<char>((fourcc >> (8 * i)) & 0xFF);
        if (c != ' ')
            text += (c >= 0x20 && c < 0x7F) ? c : '?';
    }
    return text;
}

} // namespace zv::real

namespace zv::cameras {

namespace {

// Accepts only data that opens with the JPEG start marker FF D8 and holds an end marker FF D9
// somewhere after it. Searching from the end lets bytes padded after the end marker pass. Fewer
// than 4 bytes cannot hold both pairs.
bool wholeJpeg(const std::uint8_t *data, std::size_t bytes)
{
    if (bytes < 4 || data[0] != 0xFF || data[1] != 0xD8)
        return false;
    for (std::size_t at = bytes - 1; at >= 2; --at) {
        if (data[at] == 0xD9 && data[at - 1] == 0xFF)
            return true;
    }
    return false;
}

} // namespace

cv::Mat frameToBgr(std::uint32_t fourcc, const std::uint8_t *data, std::size_t bytes, int width, int height,
                   int bytesPerLine)
{
    cv::Mat bgr;
    // Null data or a non-positive size gives an empty Mat, the same result as every other failure
    // here.
    if (!data || width <= 0 || height <= 0)
        return bgr;
    try {
        if (fourcc == V4L2_PIX_FMT_MJPEG || fourcc == V4L2_PIX_FMT_JPEG) {
            // A frame cut short (a lost transfer) still decodes, with grey below the cut: only
            // frames from their start marker to an end marker are taken.
            if (!wholeJpeg(data, bytes))
                return bgr;
            // The Mat header only wraps the caller's buffer as imdecode's input; the decoded image
            // is a new allocation.
            const cv::Mat encoded(1, static_cast<int>(bytes), CV_8UC1, const_cast<std::uint8_t *>(data));
            return cv::imdecode(encoded, cv::IMREAD_COLOR); // empty for a corrupt frame
        }
        // Bytes per pixel of the first plane. Packed YUV 4:2:2 and 16-bit grey take 2, RGB and BGR
        // take 3. GREY and the planar 4:2:0 formats take 1, with their chroma following as extra
        // rows.
        const int pixelBytes = fourcc == V4L2_PIX_FMT_YUYV || fourcc == V4L2_PIX_FMT_UYVY ? 2
                               : fourcc == V4L2_PIX_FMT_RGB24 || fourcc == V4L2_PIX_FMT_BGR24 ? 3
                               : fourcc == V4L2_PIX_FMT_Y10 || fourcc == V4L2_PIX_FMT_Y12 ||
                                       fourcc == V4L2_PIX_FMT_Y16
                                   ? 2
                                   : 1;
        const bool planar = fourcc == V4L2_PIX_FMT_NV12 || fourcc == V4L2_PIX_FMT_YUV420 ||
                            fourcc == V4L2_PIX_FMT_YVU420;
        // Uses the driver's stride when given, else tightly packed rows.
        const std::size_t line = bytesPerLine > 0 ? static_cast<std::size_t>(bytesPerLine)
                                                  : static_cast<std::size_t>(width) * pixelBytes;
        // 4:2:0 data is viewed as one single-channel image whose extra height/2 rows hold the
        // chroma, as OpenCV's YUV 4:2:0 conversions expect; 480 rows become 720.
        const int rows = planar ? height + height / 2 : height;
        // Rejects three cases: a stride narrower than a row, a padded stride for planar data, and
        // a buffer that is too small. The last row needs only its pixels, not a full stride.
        // Example: YUYV 640x480 with stride 1280 needs at least 1280*479 + 1280 = 614400 bytes.
        if (line < static_cast<std::size_t>(width) * pixelBytes || (planar && line != static_cast<std::size_t>(width)) ||
            bytes < line * static_cast<std::size_t>(rows - 1) + static_cast<std::size_t>(width) * pixelBytes)
            return bgr; // a short frame
        // cv::Mat takes a non-const pointer; the views below are only used as conversion sources.
        auto *p = const_cast<std::uint8_t *>(data);
        switch (fourcc) {
        case V4L2_PIX_FMT_YUYV:
            cv::cvtColor(cv::Mat(height, width, CV_8UC2, p, line), bgr, cv::COLOR_YUV2BGR_YUYV);
            break;
        case V4L2_PIX_FMT_UYVY:
            cv::cvtColor(cv::Mat(height, width, CV_8UC2, p, line), bgr, cv::COLOR_YUV2BGR_UYVY);
            break;
        case V4L2_PIX_FMT_GREY:
            cv::cvtColor(cv::Mat(height, width, CV_8UC1, p, line), bgr, cv::COLOR_GRAY2BGR);
            break;
        case V4L2_PIX_FMT_Y10:
        case V4L2_PIX_FMT_Y12:
        case V4L2_PIX_FMT_Y16: {
            // Scales the samples down to 8 bits: a 10-bit maximum of 1023 times 1/4 gives 255,
            // 12-bit uses 1/16 and 16-bit 1/256. convertTo rounds and saturates.
            const double scale = fourcc == V4L2_PIX_FMT_Y10 ? 1.0 / 4 : fourcc == V4L2_PIX_FMT_Y12 ? 1.0 / 16 : 1.0 / 256;
            cv::Mat grey;
            cv::Mat(height, width, CV_16UC1, p, line).convertTo(grey, CV_8U, scale);
            cv::cvtColor(grey, bgr, cv::COLOR_GRAY2BGR);
            break;
        }
        case V4L2_PIX_FMT_NV12:
            cv::cvtColor(cv::Mat(rows, width, CV_8UC1, p, line), bgr, cv::COLOR_YUV2BGR_NV12);
            break;
        case V4L2_PIX_FMT_YUV420:
            cv::cvtColor(cv::Mat(rows, width, CV_8UC1, p, line), bgr, cv::COLOR_YUV2BGR_I420);
            break;
        case V4L2_PIX_FMT_YVU420:
            cv::cvtColor(cv::Mat(rows, width, CV_8UC1, p, line), bgr, cv::COLOR_YUV2BGR_YV12);
            break;
        case V4L2_PIX_FMT_RGB24:
            cv::cvtColor(cv::Mat(height, width, CV_8UC3, p, line), bgr, cv::COLOR_RGB2BGR);
            break;
        case V4L2_PIX_FMT_BGR24:
            // The source Mat only wraps the caller's buffer, so clone gives the result its own
            // copy. The other cases get an owned Mat from cvtColor.
            bgr = cv::Mat(height, width, CV_8UC3, p, line).clone();
            break;
        // Any other format leaves bgr empty.
        default:
            break;
        }
    } catch (const cv::Exception &) {
        // An OpenCV error returns an empty Mat rather than a partly written one.
        bgr.release();
    }
    return bgr;
}

} // namespace zv::cameras
