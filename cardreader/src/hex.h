// Hexadecimal text for the IC-card exports.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pernix::hex {

// 0 .. 15 to '0' .. '9', 'A' .. 'F'.
char HexNibbleToChar(int nibble);

// '0' .. '9', 'A' .. 'F', 'a' .. 'f' to 0 .. 15; -1 for any other character.
int HexCharToNibble(char c);

// Converts pairs of digits, high nibble first, into `out`. Fails (0) for a null or empty text,
// an odd number of characters, a character that is not a digit, or more than 2 x *capacity
// characters; otherwise sets *capacity to the byte count and returns it.
size_t HexStringToBytes(const char* text, uint8_t* out, size_t* capacity);

// Writes 2n upper-case characters without a terminator. Fails (0) when n is 0 or less, or
// *capacity is not greater than 2n; otherwise sets *capacity to 2n and returns it.
int BytesToHexString(const uint8_t* bytes, int n, char* out, int* capacity);

// True only for exactly 12 hexadecimal digits, converted into the 6 key bytes.
bool HexKeyToBytes(const char* text, uint8_t key[6]);

// True for a non-empty text of an even number of hexadecimal digits; its length in *length.
bool IsHexText(const char* text, size_t* length);

} // namespace pernix::hex
