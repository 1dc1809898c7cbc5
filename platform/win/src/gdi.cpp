// GDI fonts and bitmaps as plain values behind checked handles.
#include "winshim.h"
#include "winshim/handle_table.hpp"

#include <cstring>
#include <new>
#include <string>
#include <variant>
#include <vector>

namespace {

// Pixels are stored packed at 3 bytes, whatever depth they came from, so winGetBitmapBgr copies
// whole rows.
struct Bitmap {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> bgr; // rows of 3 * width bytes, top row first
};

using GdiObject = std::variant<WinFontInfo, Bitmap>;

// Fonts and bitmaps share one table; only the variant's alternative tells them apart, so each
// getter checks it. 0x4744 goes into the top bits of every handle given here.
winshim::HandleTable<GdiObject> &table()
{
    static winshim::HandleTable<GdiObject> objects(0x4744);
    return objects;
}

// Lone surrogates and values above U+10FFFF become U+FFFD. Example: U+00E9 takes the two-byte
// branch, 0xE9 >> 6 = 3 gives 0xC3 and 0xE9 & 0x3F = 0x29 gives 0xA9.
void appendUtf8(std::string &out, char32_t c)
{
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        c = 0xFFFD;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

} // namespace

extern "C" {

// The four unnamed parameters are ignored; the handle is a table token and is released with
// DeleteObject.
HFONT CreateFontW(int height, int width, int escapement, int orientation, int weight, DWORD italic, DWORD underline,
                  DWORD strikeOut, DWORD charSet, DWORD, DWORD, DWORD, DWORD, const wchar_t *faceName)
{
    WinFontInfo info {};
    info.height = height;
    info.width = width;
    info.escapement = escapement;
    info.orientation = orientation;
    // Clamped to 0..1000: 1200 is stored as 1000, -5 as 0.
    info.weight = weight < 0 ? 0 : (weight > 1000 ? 1000 : weight);
    info.italic = italic ? 1 : 0;
    info.underline = underline ? 1 : 0;
    info.strikeOut = strikeOut ? 1 : 0;
    info.charSet = static_cast<uint8_t>(charSet);
    std::string face;
    for (int i = 0; faceName && faceName[i] && i < LF_FACESIZE - 1; ++i)
        appendUtf8(face, static_cast<char32_t>(faceName[i]));
    // info is zero-initialised and at most sizeof - 1 bytes are copied, so the name keeps a final
    // NUL even when the UTF-8 text is longer.
    std::strncpy(info.faceName, face.c_str(), sizeof info.faceName - 1);
    // Allocation failure becomes a null handle, so no exception leaves the C interface.
    try {
        return reinterpret_cast<HFONT>(table().add(std::make_shared<GdiObject>(info)));
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

BOOL winGetFontInfo(HFONT font, WinFontInfo *info)
{
    const auto object = table().get(font);
    // A bitmap handle fails the alternative check and gives FALSE.
    if (!object || !info || !std::holds_alternative<WinFontInfo>(*object))
        return FALSE;
    *info = std::get<WinFontInfo>(*object);
    return TRUE;
}

// Keeps the first three bytes of each pixel, so a 32-bit source loses its fourth. For width 10 at
// 32 bits, stride must be at least 40 and each stored row is 30 bytes.
HBITMAP winCreateBitmap(int width, int height, int bitsPerPixel, const void *bits, int stride)
{
    if (width <= 0 || height <= 0 || width > 32767 || height > 32767 || !bits)
        return nullptr;
    if (bitsPerPixel != 24 && bitsPerPixel != 32)
        return nullptr;
    const int pixelBytes = bitsPerPixel / 8;
    if (stride < width * pixelBytes)
        return nullptr;
    try {
        Bitmap bitmap;
        bitmap.width = width;
        bitmap.height = height;
        bitmap.bgr.resize(static_cast<size_t>(width) * height * 3);
        for (int y = 0; y < height; ++y) {
            const auto *row = static_cast<const unsigned char *>(bits) + static_cast<size_t>(y) * stride;
            unsigned char *out = bitmap.bgr.data() + static_cast<size_t>(y) * width * 3;
            for (int x = 0; x < width; ++x) {
                out[3 * x] = row[pixelBytes * x];
                out[3 * x + 1] = row[pixelBytes * x + 1];
                out[3 * x + 2] = row[pixelBytes * x + 2];
            }
        }
        return reinterpret_cast<HBITMAP>(table().add(std::make_shared<GdiObject>(std::move(bitmap))));
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

BOOL winGetBitmapSize(HBITMAP bitmap, int *width, int *height)
{
    const auto object = table().get(bitmap);
    if (!object || !std::holds_alternative<Bitmap>(*object))
        return FALSE;
    const Bitmap &b = std::get<Bitmap>(*object);
    if (width)
        *width = b.width;
    if (height)
        *height = b.height;
    return TRUE;
}

// Only width * 3 bytes of each destination row are written; the caller's buffer must hold height
// rows of stride bytes.
BOOL winGetBitmapBgr(HBITMAP bitmap, void *bits, int stride)
{
    const auto object = table().get(bitmap);
    if (!object || !bits || !std::holds_alternative<Bitmap>(*object))
        return FALSE;
    const Bitmap &b = std::get<Bitmap>(*object);
    if (stride < b.width * 3)
        return FALSE;
    for (int y = 0; y < b.height; ++y) {
        std::memcpy(static_cast<unsigned char *>(bits) + static_cast<size_t>(y) * stride,
                    b.bgr.data() + static_cast<size_t>(y) * b.width * 3, static_cast<size_t>(b.width) * 3);
    }
    return TRUE;
}

BOOL DeleteObject(HGDIOBJ object)
{
    // FALSE for an unknown or already released handle; a call still holding the object from get
    // keeps it alive.
    return table().remove(reinterpret_cast<std::uintptr_t>(object)) ? TRUE : FALSE;
}

} // extern "C"
