/*
 * Converts between hexadecimal text and bytes for the IC-card exports. IsHexText is the common
 * gate, accepting only nonempty, even-length text of hex digits in either case; HexStringToBytes
 * and HexKeyToBytes build on it with a byte-capacity check, and BytesToHexString writes upper-case
 * pairs without a terminator.
 */
#include "hex.h"

#include <cstring>

namespace pernix::hex {

char HexNibbleToChar(int nibble)
{
    // Only the low four bits are used, so a whole byte may be passed: 0xAB gives 'B'.
    return "0123456789ABCDEF"[nibble & 0x0F];
}

int HexCharToNibble(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

bool IsHexText(const char* text, size_t* length)
{
    if (!text)
        return false;
    size_t n = 0;
    // Stops at the first non-digit; *length is written only when every character is a digit, even
    // for an empty text.
    for (; text[n]; ++n) {
        if (HexCharToNibble(text[n]) < 0)
            return false;
    }
    *length = n;
    return n > 0 && n % 2 == 0;
}

size_t HexStringToBytes(const char* text, uint8_t* out, size_t* capacity)
{
    size_t length = 0;
    // The capacity is in bytes: with a capacity of 8, 18 digits are refused and out and *capacity
    // stay untouched.
    if (!IsHexText(text, &length) || length > 2 * *capacity)
        return 0;
    for (size_t i = 0; i < length / 2; ++i)
        out[i] = static_cast<uint8_t>(HexCharToNibble(text[2 * i]) << 4 | HexCharToNibble(text[2 * i + 1]));
    *capacity = length / 2;
    return *capacity;
}

int BytesToHexString(const uint8_t* bytes, int n, char* out, int* capacity)
{
    // One slot beyond the text must be free though no terminator is written: 4 bytes need a
    // capacity of at least 9.
    if (n <= 0 || *capacity <= 2 * n)
        return 0;
    for (int i = 0; i < n; ++i) {
        out[2 * i] = HexNibbleToChar(bytes[i] >> 4);
        out[2 * i + 1] = HexNibbleToChar(bytes[i]);
    }
    *capacity = 2 * n;
    return 2 * n;
}

bool HexKeyToBytes(const char* text, uint8_t key[6])
{
    size_t length = 0;
    if (!IsHexText(text, &length) || length != 12)
        return false;
    size_t capacity = 6;
    return HexStringToBytes(text, key, &capacity) == 6;
}

} // namespace pernix::hex
