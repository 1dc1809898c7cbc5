// Images: creation, copies, conversion, scaling, files and pasting.
#include "image.hpp"
#include "zv/internal.hpp"

#include "zsim/sim.hpp"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <unistd.h>

using zsim::arguments;
using zsim::describe;
using zsim::record;

namespace zv {

namespace {

// Upper bound on one image's buffer. For example, 32767 × 32767 with 4 channels gives rows of
// 131068 bytes, about 4.3e9 bytes in all, so makeImage refuses it.
constexpr std::size_t kMaxImageBytes = std::size_t(1) << 30;

zsim::Handle img(ZvImage image)
{
    return zsim::handle("img", image);
}

// Text of a size for the record; a null pointer shows as "NULL".
zsim::Raw sizeText(const ZvSize *size)
{
    if (!size)
        return {"NULL"};
    return {"{" + std::to_string(size->width) + ", " + std::to_string(size->height) + "}"};
}

zsim::Raw rectText(const ZvRect *rect)
{
    if (!rect)
        return {"NULL"};
    return {"{" + std::to_string(rect->x) + ", " + std::to_string(rect->y) + ", " + std::to_string(rect->width) + ", " +
            std::to_string(rect->height) + "}"};
}

// Area averaging is used only when both sides shrink. Any other case uses bilinear: 640×480 to
// 320×240 takes INTER_AREA, while 640×480 to 320×600 takes INTER_LINEAR.
int interpolationFor(const cv::Size &from, const cv::Size &to)
{
    return (to.width < from.width && to.height < from.height) ? cv::INTER_AREA : cv::INTER_LINEAR;
}

// Returns the last extension with its dot, with ASCII capitals lowered: "/a/B.JPG" gives ".jpg".
// It is empty when there is no dot, or when the last dot sits in a directory name, as in "/a.b/c".
std::string lowerExtension(const std::string &path)
{
    const std::size_t slash = path.rfind('/');
    const std::size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return {};
    std::string ext = path.substr(dot);
    for (char &c : ext)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return ext;
}

// Writes to a fresh temporary beside the target, then renames it over the target, so the target
// holds either its old contents or all of the new bytes. The name is `path.part<pid>-<n>`. O_EXCL
// turns a leftover file into EEXIST, which moves on to the next number for up to 16 tries. Any
// other open error gives up at once.
bool writeFileAtomically(const std::string &path, const std::vector<uchar> &bytes)
{
    // A temporary of its own for every save: two saves of one path (from two threads) must not
    // write into the same temporary and rename a mix of both.
    static std::atomic<unsigned> counter{0};
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        temp = path + ".part" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            return false;
    }
    if (fd < 0)
        return false;
    std::size_t done = 0;
    bool ok = true;
    // Repeats short writes until every byte is out and retries on EINTR. A zero-byte write counts
    // as a failure and ends the loop.
    while (ok && done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        if (ok)
            done += static_cast<std::size_t>(n);
    }
    // The descriptor is closed even after a failed write, and a close error also fails the save,
    // before any rename.
    ok = (::close(fd) == 0) && ok;
    ok = ok && ::rename(temp.c_str(), path.c_str()) == 0;
    // On any failure only the temporary is removed; the target path is left as it was.
    if (!ok)
        ::unlink(temp.c_str());
    return ok;
}

// Scales `source` to `size` and pastes it at `at` into `target`, the part outside left out.
void pasteScaled(const cv::Mat &source, cv::Mat target, const cv::Rect &at)
{
    // Only the part of `at` inside the target is written. For `at` = (-10, 0, 100, 50) on a
    // 640×480 target, visible is (0, 0, 90, 50) and the crop of the scaled source starts at x =
    // 10.
    const cv::Rect visible = at & cv::Rect(0, 0, target.cols, target.rows);
    if (visible.empty())
        return;
    cv::Mat scaled;
    // The whole source is scaled to the full `at` size before clipping, so a clipped paste keeps
    // the same scale as an unclipped one.
    cv::resize(source, scaled, at.size(), 0, 0, interpolationFor(source.size(), at.size()));
    scaled = convertChannels(scaled, target.channels());
    scaled(cv::Rect(visible.x - at.x, visible.y - at.y, visible.width, visible.height)).copyTo(target(visible));
}

} // namespace

winshim::HandleTable<Image> &images()
{
    // One table for the process, built on first use and shared by every zv image call.
    static winshim::HandleTable<Image> table(0x494D);
    return table;
}

std::shared_ptr<Image> makeImage(int width, int height, int channels)
{
    // Each side must be 1 to 32767, and only 1, 3 or 4 channels are accepted.
    if (width <= 0 || height <= 0 || width > 32767 || height > 32767)
        return nullptr;
    if (channels != 1 && channels != 3 && channels != 4)
        return nullptr;
    // Rows are padded to a multiple of 4 bytes: 5 pixels of 3 channels is 15 bytes, stored as 16.
    const int stride = (width * channels + 3) & ~3;
    const std::size_t bytes = static_cast<std::size_t>(stride) * height;
    if (bytes > kMaxImageBytes)
        return nullptr;
    try {
        auto image = std::make_shared<Image>();
        image->width = width;
        image->height = height;
        image->channels = channels;
        image->stride = stride;
        // Pixels start at zero; a failed allocation yields null instead of throwing.
        image->data.assign(bytes, 0);
        return image;
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

ZvImage publish(std::shared_ptr<Image> image)
{
    // A null image stays a null handle, so callers may pass makeImage's result unchecked.
    return image ? reinterpret_cast<ZvImage>(images().add(std::move(image))) : nullptr;
}

cv::Mat convertChannels(const cv::Mat &source, int channels)
{
    // Equal counts return the source header itself, sharing its pixels.
    if (source.channels() == channels)
        return source;
    // Indexed by source then target channel count; only rows 1, 3 and 4 are filled, the counts
    // makeImage allows.
    static const int codes[5][5] = {
        {},
        {0, 0, 0, cv::COLOR_GRAY2BGR, cv::COLOR_GRAY2BGRA},
        {},
        {0, cv::COLOR_BGR2GRAY, 0, 0, cv::COLOR_BGR2BGRA},
        {0, cv::COLOR_BGRA2GRAY, 0, cv::COLOR_BGRA2BGR, 0},
    };
    cv::Mat out;
    cv::cvtColor(source, out, codes[source.channels()][channels]);
    return out;
}

ZvImage imageFromBgr(const std::uint8_t *bgr, int width, int height, std::size_t step, const int *faceRect,
                     std::shared_ptr<const face::FaceSource> source)
{
    std::shared_ptr<Image> image = makeImage(width, height, 3);
    if (!image || !bgr)
        return nullptr;
    // Copies `width * 3` bytes per row, reading at the caller's `step` and writing at the image's
    // padded stride.
    for (int y = 0; y < height; ++y)
        std::memcpy(image->data.data() + static_cast<std::size_t>(y) * image->stride, bgr + y * step,
                    static_cast<std::size_t>(width) * 3);
    // The optional face rectangle is four ints, copied as given.
    if (faceRect)
        image->face = std::array<int, 4>{faceRect[0], faceRect[1], faceRect[2], faceRect[3]};
    image->source = std::move(source);
    return publish(std::move(image));
}

} // namespace zv

using namespace zv;

extern "C" {

// The pointer refers into the image's own buffer. zvResizeImage swaps in a new buffer and frees
// the old one, so the pointer is stale after a resize or release.
unsigned char *zvGetImageData(ZvImage image)
{
    const auto i = images().get(image);
    unsigned char *data = i ? i->data.data() : nullptr;
    record("zvGetImageData", arguments(img(image)), data ? "data" : "NULL");
    return data;
}

int zvGetImageProperty(ZvImage image, int kind)
{
    const auto i = images().get(image);
    // Returns -1 for an unknown handle or an unknown kind.
    int result = -1;
    if (i) {
        switch (kind) {
        case ZV_IMAGE_WIDTH: result = i->width; break;
        case ZV_IMAGE_HEIGHT: result = i->height; break;
        case ZV_IMAGE_CHANNELS: result = i->channels; break;
        case ZV_IMAGE_STRIDE: result = i->stride; break;
        default: break;
        }
    }
    record("zvGetImageProperty", arguments(img(image), kind), describe(result));
    return result;
}

ZvImage zvCreateImage(const ZvSize *size, int channels, int depth, int fill, int flags)
{
    ZvImage result = nullptr;
    // Accepts only depth 0 or 8, fill -1 to 255 and flags 0. Fill 0 or -1 keeps the zeroed pixels;
    // only a positive fill is written.
    if (size && (depth == 0 || depth == 8) && fill >= -1 && fill <= 255 && flags == 0) {
        std::shared_ptr<Image> image = makeImage(size->width, size->height, channels);
        if (image && fill > 0)
            std::memset(image->data.data(), fill, image->data.size());
        result = publish(std::move(image));
    }
    record("zvCreateImage", arguments(sizeText(size), channels, depth, fill, flags), describe(img(result)));
    return result;
}

int zvCopyImage(ZvImage dst, ZvImage src)
{
    const auto d = images().get(dst);
    const auto s = images().get(src);
    int result = -1;
    // Sizes must match, while the channel count may differ: the source is converted to the
    // destination's count. The face rectangle and source follow the pixels.
    if (d && s && d->width == s->width && d->height == s->height) {
        try {
            convertChannels(s->mat(), d->channels).copyTo(d->mat());
            d->face = s->face;
            d->source = s->source;
            result = 0;
        } catch (const cv::Exception &) {
        }
    }
    record("zvCopyImage", arguments(img(dst), img(src)), describe(result));
    return result;
}

int zvReleaseImage(ZvImage image)
{
    // A null handle counts as success; a handle not in the table gives -1.
    const int result = !image ? 0 : (images().remove(image) ? 0 : -1);
    record("zvReleaseImage", arguments(img(image)), describe(result));
    return result;
}

ZvImage zvCreateImageFromDDB(HBITMAP bitmap, int flags)
{
    ZvImage result = nullptr;
    int width = 0;
    int height = 0;
    // The bitmap is read only after its size is known; if the pixel copy fails, the new image is
    // dropped unpublished.
    if (flags == 0 && winGetBitmapSize(bitmap, &width, &height)) {
        std::shared_ptr<Image> image = makeImage(width, height, 3);
        if (image && winGetBitmapBgr(bitmap, image->data.data(), image->stride))
            result = publish(std::move(image));
    }
    record("zvCreateImageFromDDB", arguments(zsim::handle("bitmap", bitmap), flags), describe(img(result)));
    return result;
}

int zvResizeImage(ZvImage image, const ZvSize *size, int flags)
{
    const auto i = images().get(image);
    int result = -1;
    if (i && size && flags == 0) {
        // The scaled buffer is built on the side. On success its fields and data are swapped into
        // the existing Image, so the handle stays the same, and the old buffer leaves with
        // `scaled`.
        std::shared_ptr<Image> scaled = makeImage(size->width, size->height, i->channels);
        if (scaled) {
            try {
                const cv::Mat target = scaled->mat();
                cv::resize(i->mat(), target, target.size(), 0, 0, interpolationFor(i->mat().size(), target.size()));
                if (i->face) {
                    // The face rectangle scales per axis and truncates: x = 101 with width 640
                    // going to 320 becomes 50. `source` is left alone, since its face is in frame
                    // pixels.
                    const double fx = static_cast<double>(size->width) / i->width;
                    const double fy = static_cast<double>(size->height) / i->height;
                    const auto &f = *i->face;
                    i->face = std::array<int, 4>{static_cast<int>(f[0] * fx), static_cast<int>(f[1] * fy),
                                                 static_cast<int>(f[2] * fx), static_cast<int>(f[3] * fy)};
                }
                i->width = scaled->width;
                i->height = scaled->height;
                i->stride = scaled->stride;
                i->data.swap(scaled->data);
                result = 0;
            } catch (const cv::Exception &) {
            }
        }
    }
    record("zvResizeImage", arguments(img(image), sizeText(size), flags), describe(result));
    return result;
}

ZvImage zvLoadImage(const char *path, int flags)
{
    ZvImage result = nullptr;
    if (path && *path && flags == 0) {
        try {
            // IMREAD_COLOR always yields 3 channels, so grey or alpha files load as blue, green,
            // red.
            const cv::Mat loaded = cv::imread(path, cv::IMREAD_COLOR);
            if (!loaded.empty()) {
                std::shared_ptr<Image> image = makeImage(loaded.cols, loaded.rows, 3);
                if (image) {
                    loaded.copyTo(image->mat());
                    result = publish(std::move(image));
                }
            }
        } catch (const cv::Exception &) {
        }
    }
    record("zvLoadImage", arguments(path, flags), describe(img(result)));
    return result;
}

int zvSaveImage(ZvImage image, const char *path, int flags)
{
    const auto i = images().get(image);
    int result = -1;
    if (i && path && *path && flags == 0) {
        const std::string ext = lowerExtension(path);
        const bool jpeg = ext == ".jpg" || ext == ".jpeg";
        // The format comes from the extension; any other extension fails without touching the
        // file.
        if (jpeg || ext == ".png" || ext == ".bmp") {
            try {
                cv::Mat pixels = i->mat();
                // Only PNG keeps 4 channels; for JPEG and BMP the alpha channel is dropped first.
                if (pixels.channels() == 4 && ext != ".png")
                    pixels = convertChannels(pixels, 3);
                std::vector<uchar> bytes;
                std::vector<int> params;
                if (jpeg)
                    params = {cv::IMWRITE_JPEG_QUALITY, 95};
                // Encoding happens in memory first, so a failed encode never reaches the file.
                if (cv::imencode(jpeg ? ".jpg" : ext, pixels, bytes, params) && writeFileAtomically(path, bytes))
                    result = 0;
            } catch (const cv::Exception &) {
            }
        }
    }
    record("zvSaveImage", arguments(img(image), path, flags), describe(result));
    return result;
}

int zvBlendImage(ZvImage dst, const ZvRect *dstRect, ZvImage src, const ZvRect *srcRect, int mode, int flags)
{
    const auto d = images().get(dst);
    const auto s = images().get(src);
    int result = -1;
    // The destination area is capped at 2^28 pixels, with the product taken in long long so that
    // large sides cannot overflow int.
    if (d && s && dstRect && srcRect && mode == 0 && flags == 0 && dstRect->width > 0 && dstRect->height > 0 &&
        static_cast<long long>(dstRect->width) * dstRect->height <= (1LL << 28)) {
        // The source rectangle is clipped to the image: {-5, 0, 20, 10} on a 100-wide image
        // becomes {0, 0, 15, 10}, and that whole area is stretched over the full dstRect.
        const cv::Rect from = cv::Rect(srcRect->x, srcRect->y, srcRect->width, srcRect->height) &
                              cv::Rect(0, 0, s->width, s->height);
        if (!from.empty()) {
            try {
                // A copy first: the source may be the destination itself.
                const cv::Mat area = s->mat()(from).clone();
                // Parts of dstRect outside the destination are dropped, while the rest keeps the
                // scale of the full rectangle.
                pasteScaled(area, d->mat(), cv::Rect(dstRect->x, dstRect->y, dstRect->width, dstRect->height));
                result = 0;
            } catch (const cv::Exception &) {
            }
        }
    }
    record("zvBlendImage", arguments(img(dst), rectText(dstRect), img(src), rectText(srcRect), mode, flags),
           describe(result));
    return result;
}

} // extern "C"
