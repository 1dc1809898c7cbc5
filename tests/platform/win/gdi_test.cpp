/*
 * Tests the Windows compatibility layer's arithmetic, colour macros, GDI objects and special
 * folder lookup. Fonts and bitmaps are created, queried through the win helpers and deleted, and
 * after deletion their handles must be refused.
 */
#include "winshim.h"

#include <QTemporaryDir>
#include <cstdlib>
#include <gtest/gtest.h>

namespace {

TEST(MulDiv, RoundsHalfAwayFromZeroAndRefusesZero)
{
    // 14 × 300 / 72 is 58.33, which gives 58. 3 × 1 / 2 is 1.5, which rounds away from zero to 2,
    // or -2 for the negative case.
    EXPECT_EQ(MulDiv(14, 300, 72), 58);
    EXPECT_EQ(MulDiv(-14, 300, 72), -58);
    EXPECT_EQ(MulDiv(3, 1, 2), 2);
    EXPECT_EQ(MulDiv(-3, 1, 2), -2);
    // A zero divisor gives -1, and so does a result too large for int, here 2^60.
    EXPECT_EQ(MulDiv(1, 1, 0), -1);
    EXPECT_EQ(MulDiv(1 << 30, 1 << 30, 1), -1);
}

TEST(Colour, IsRedInTheLowByte)
{
    // Red 233 is 0xE9 in the lowest byte, green 0xEE is in the next byte, and blue 0xF4 is in the
    // highest.
    EXPECT_EQ(RGB(233, 238, 244), 0xF4EEE9u);
    EXPECT_EQ(GetRValue(0x0000FFu), 255);
    EXPECT_EQ(GetBValue(0xFF0000u), 255);
}

TEST(Gdi, FontKeepsWhatItWasMadeWith)
{
    HFONT font = CreateFontW(-57, 0, 0, 0, 100, 0, 0, 0, 136, 2, 0, 0, 0, L"\u5B8B\u4F53");
    ASSERT_NE(font, nullptr);
    WinFontInfo info {};
    ASSERT_TRUE(winGetFontInfo(font, &info));
    EXPECT_EQ(info.height, -57);
    EXPECT_EQ(info.weight, 100);
    EXPECT_EQ(info.charSet, 136);
    // The wide face name comes back converted to UTF-8.
    EXPECT_STREQ(info.faceName, "\xE5\xAE\x8B\xE4\xBD\x93");
    EXPECT_TRUE(DeleteObject(font));
    // A second delete of the same handle fails, and so does any query on it.
    EXPECT_FALSE(DeleteObject(font));
    EXPECT_FALSE(winGetFontInfo(font, &info));
}

TEST(Gdi, BitmapCopiesPixelsAndChecksItsHandle)
{
    // Two rows of two pixels in BGRA, 8 bytes per row.
    const unsigned char bgra[2 * 4 * 2] = {1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 10, 11, 12, 0};
    HBITMAP bitmap = winCreateBitmap(2, 2, 32, bgra, 8);
    ASSERT_NE(bitmap, nullptr);
    int w = 0, h = 0;
    ASSERT_TRUE(winGetBitmapSize(bitmap, &w, &h));
    EXPECT_EQ(w, 2);
    EXPECT_EQ(h, 2);
    unsigned char bgr[2 * 8] = {};
    ASSERT_TRUE(winGetBitmapBgr(bitmap, bgr, 8));
    // With a destination stride of 8, row 0 holds its pixels at bytes 0 and 3 and row 1 at bytes 8
    // and 11, with the alpha dropped; bgr[12] is the last pixel's green, 11.
    EXPECT_EQ(bgr[0], 1);
    EXPECT_EQ(bgr[3], 4);
    EXPECT_EQ(bgr[8], 7);
    EXPECT_EQ(bgr[12], 11);
    // A stride of 5 is shorter than the 6 bytes that two 3-byte pixels need.
    EXPECT_FALSE(winGetBitmapBgr(bitmap, bgr, 5)); // stride too short
    HFONT font = CreateFontW(10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr);
    EXPECT_FALSE(winGetBitmapSize(reinterpret_cast<HBITMAP>(font), &w, &h)); // a font is no bitmap
    EXPECT_TRUE(DeleteObject(font));
    EXPECT_TRUE(DeleteObject(bitmap));
    EXPECT_FALSE(winGetBitmapSize(bitmap, &w, &h));
    // A zero width and a depth of 16 bits are both refused.
    EXPECT_EQ(winCreateBitmap(0, 2, 24, bgra, 8), nullptr);
    EXPECT_EQ(winCreateBitmap(2, 2, 16, bgra, 8), nullptr);
}

TEST(SpecialFolder, AppDataFollowsXdgConfigHomeAndIsCreatedOnRequest)
{
    QTemporaryDir dir;
    const std::string config = dir.path().toStdString() + "/cfg";
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    char path[MAX_PATH] = "untouched";
    // With the create flag set, the returned path is XDG_CONFIG_HOME itself, and the directory now
    // exists.
    ASSERT_TRUE(SHGetSpecialFolderPathA(nullptr, path, CSIDL_APPDATA, TRUE));
    EXPECT_EQ(std::string(path), config);
    EXPECT_EQ(GetFileAttributesA(path) & FILE_ATTRIBUTE_DIRECTORY, FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(GetFileAttributesA((config + "/none").c_str()), INVALID_FILE_ATTRIBUTES);
    char other[MAX_PATH] = "untouched";
    // An unknown folder id fails and leaves the buffer as it was.
    EXPECT_FALSE(SHGetSpecialFolderPathA(nullptr, other, 0x7777, FALSE));
    EXPECT_STREQ(other, "untouched");
}

} // namespace
