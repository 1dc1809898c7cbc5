#pragma once

// The one size check of the images the face libraries take from their callers: 8-bit images
// with rows packed one after the other. A packed BGR image has 3 bytes a pixel; a grey image
// (one byte a pixel) counts 3 as well, since the libraries that take one widen it to three
// channels.
//
// The limit is the caller's image itself: its 3 x width x height bytes must be addressable
// (at most PTRDIFF_MAX), so that every row and pixel offset into it is a valid pointer offset.
// Working buffers a library derives from the image are allocations of its own; one that cannot
// be made is the library's memory failure, not a size error.

#include <cstddef>
#include <cstdint>

namespace quillet::face {

inline constexpr int kImageBytesPerPixel = 3;

// Whether an image of width x height pixels is one a library can take: each side at least
// minSide, and its bytes addressable.
constexpr bool ValidImageSize(int width, int height, int minSide = 1)
{
    if (width < minSide || height < minSide || width < 1 || height < 1)
        return false;
    const auto bytes = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) *
                       static_cast<std::uint64_t>(kImageBytesPerPixel);
    return bytes <= static_cast<std::uint64_t>(PTRDIFF_MAX);
}

} // namespace quillet::face
