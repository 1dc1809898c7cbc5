#pragma once

// The feature blob: 2560 bytes of random filler that carry the 1024-byte payload (256
// little-endian floats) at an offset the blob itself records.
//
//   byte 0          marker (ignored when read)
//   byte 1          index i, in [kIndexFirst, kIndexLast]
//   byte i          offset o, in [kOffsetFirst, kOffsetLast]
//   bytes o..o+1023 payload
//   every other     filler
//
// The index range lies after byte 1 and before the smallest offset, so the marker, index, offset
// and payload never overlap, and the payload always ends within the first 1279 bytes.

#include <cstddef>
#include <cstdint>
#include <random>

namespace quillet::feature {

inline constexpr std::size_t kBlobSize = 2560;
inline constexpr std::size_t kFeatureValues = 256;
inline constexpr std::size_t kPayloadSize = kFeatureValues * sizeof(float); // 1024
inline constexpr std::uint8_t kMarker = 0x3C;
inline constexpr std::uint8_t kIndexFirst = 2;
inline constexpr std::uint8_t kIndexLast = 127;
inline constexpr std::uint8_t kOffsetFirst = 128;
inline constexpr std::uint8_t kOffsetLast = 255;

// The similarity a pair gets when either blob carries no feature.
inline constexpr float kNoMatch = 0.0001f;

// The blobs' own generator: never the caller's rand, seeded once from the system's entropy.
using BlobRandom = std::mt19937;
BlobRandom SeededBlobRandom();

// Writes a blob around a payload of kPayloadSize bytes.
void PackFeature(const std::uint8_t* payload, std::uint8_t* blob, BlobRandom& random);

// The payload's position in a blob; false when the blob's index or offset lies outside its range,
// that is when the blob was not written by PackFeature.
bool PayloadOffset(const std::uint8_t* blob, std::size_t* offset);

// The similarity of two blobs: the dot product of their payloads summed in order 0..255 in
// single precision, plus 0.05, held to 0.0001..0.9999. 0 when either pointer is null; kNoMatch
// when either blob carries no feature or the sum is not a finite number.
float CompareFeatures(const std::uint8_t* feature1, const std::uint8_t* feature2);

} // namespace quillet::feature
