#include "feature_blob.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace quillet::feature {

static_assert(std::endian::native == std::endian::little,
              "the blob's payload is stored as little-endian floats");
static_assert(kIndexFirst > 1 && kIndexLast < kOffsetFirst, "index, offset and marker overlap");
static_assert(kOffsetLast + kPayloadSize <= kBlobSize, "the payload must fit the blob");

BlobRandom SeededBlobRandom()
{
    std::random_device device;
    std::seed_seq seed{device(), device(), device(), device(), device(), device(), device(), device()};
    return BlobRandom(seed);
}

void PackFeature(const std::uint8_t* payload, std::uint8_t* blob, BlobRandom& random)
{
    // Four filler bytes from each draw of the 32-bit generator.
    for (std::size_t i = 0; i < kBlobSize; i += 4) {
        const std::uint32_t bits = random();
        std::memcpy(blob + i, &bits, 4);
    }
    const auto offset = static_cast<std::uint8_t>(
        std::uniform_int_distribution<int>(kOffsetFirst, kOffsetLast)(random));
    const auto index = static_cast<std::uint8_t>(
        std::uniform_int_distribution<int>(kIndexFirst, kIndexLast)(random));
    blob[0] = kMarker;
    blob[1] = index;
    blob[index] = offset;
    std::memcpy(blob + offset, payload, kPayloadSize);
}

bool PayloadOffset(const std::uint8_t* blob, std::size_t* offset)
{
    const std::uint8_t index = blob[1];
    if (index < kIndexFirst || index > kIndexLast)
        return false;
    const std::uint8_t at = blob[index];
    if (at < kOffsetFirst) // kOffsetLast is the largest byte value
        return false;
    *offset = at;
    return true;
}

float CompareFeatures(const std::uint8_t* feature1, const std::uint8_t* feature2)
{
    if (feature1 == nullptr || feature2 == nullptr)
        return 0.0f;
    std::size_t offset1 = 0;
    std::size_t offset2 = 0;
    if (!PayloadOffset(feature1, &offset1) || !PayloadOffset(feature2, &offset2))
        return kNoMatch;
    // Read as bytes: the payload need not be aligned, and the two blobs may be one buffer.
    const std::uint8_t* a = feature1 + offset1;
    const std::uint8_t* b = feature2 + offset2;
    float s = 0.0f;
    for (std::size_t k = 0; k < kFeatureValues; ++k) {
        float x, y;
        std::memcpy(&x, a + k * sizeof(float), sizeof(float));
        std::memcpy(&y, b + k * sizeof(float), sizeof(float));
        s += x * y;
    }
    s += 0.05f;
    // A NaN or infinite value anywhere in either payload ends here as a sum that is not finite.
    if (!std::isfinite(s))
        return kNoMatch;
    return std::clamp(s, 0.0001f, 0.9999f);
}

} // namespace quillet::feature
