/*
 * Builds the white A4 page the record sheets are drawn on and pastes images into rectangles of it
 * through zv.
 */
#include "RecordSheet.h"

#include <cstring>

namespace RecordSheet {

namespace {
constexpr float kPageInchesWide = 8.2677f;
constexpr float kPageInchesHigh = 11.6929f;
constexpr float kPixelsPerInch = 300.0f;
} // namespace

int pageWidth()
{
    return static_cast<int>(kPageInchesWide * kPixelsPerInch);
}

int pageHeight()
{
    return static_cast<int>(kPageInchesHigh * kPixelsPerInch);
}

ZvImage createPage()
{
    const ZvSize size{pageWidth(), pageHeight()};
    ZvImage page = zvCreateImage(&size, 3, 0, -1, 0);
    if (!page)
        return nullptr;
    unsigned char *data = zvGetImageData(page);
    const int stride = zvGetImageProperty(page, ZV_IMAGE_STRIDE);
    // A page without data or row length cannot be whitened, so it is released here instead of
    // being handed out.
    if (!data || stride <= 0) {
        zvReleaseImage(page);
        return nullptr;
    }
    // Fills stride times height bytes, so any padding at the end of each row is set as well as the
    // pixels.
    std::memset(data, 0xFF, static_cast<size_t>(stride) * static_cast<size_t>(size.height));
    return page;
}

bool paste(ZvImage page, ZvImage image, const ZvRect &destination)
{
    if (!page || !image)
        return false;
    // The whole image is the source, so the rectangle alone decides its size on the page.
    const ZvRect source{0, 0, zvGetImageProperty(image, ZV_IMAGE_WIDTH), zvGetImageProperty(image, ZV_IMAGE_HEIGHT)};
    return zvBlendImage(page, &destination, image, &source, 0, 0) == 0;
}

} // namespace RecordSheet
