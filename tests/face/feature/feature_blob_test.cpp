/*
 * Checks the feature blob format and its similarity. PackFeature writes a marker at byte 0 and an
 * index at byte 1. The byte at that index holds the offset of the payload, and the payload is
 * copied to that offset. The remaining bytes come from a BlobRandom generator, so two packs of one
 * payload differ. CompareFeatures finds each blob's payload through its own index and offset and
 * returns the in-order single-precision dot product plus 0.05, held to 0.9999 at most and 0.0001
 * at least. Null gives 0, and an invalid blob gives kNoMatch.
 */
#include "feature_blob.h"

#include <array>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

using namespace quillet::feature;

namespace {

using Payload = std::array<float, kFeatureValues>;
using Blob = std::vector<std::uint8_t>;

Blob Pack(const Payload& payload, BlobRandom& random)
{
    Blob blob(kBlobSize);
    // Each pack draws from the caller's generator, so successive packs with one generator differ.
    PackFeature(reinterpret_cast<const std::uint8_t*>(payload.data()), blob.data(), random);
    return blob;
}

Payload Filled(float value)
{
    Payload p;
    p.fill(value);
    return p;
}

// A blob written by hand: index, offset and payload placed where asked, the rest zero.
Blob HandBlob(std::uint8_t index, std::uint8_t offset, const Payload& payload)
{
    Blob blob(kBlobSize, 0);
    // An index of 1 would make byte 1 both the index and the offset; the compare tests expect
    // kNoMatch for it.
    blob[1] = index;
    blob[index] = offset;
    std::memcpy(blob.data() + offset, payload.data(), kPayloadSize);
    return blob;
}

} // namespace

TEST(FeatureBlob, LayoutKeepsMarkerIndexOffsetAndPayloadApartWithinTheirRanges)
{
    BlobRandom random(12345);
    Payload payload;
    for (std::size_t k = 0; k < payload.size(); ++k)
        payload[k] = static_cast<float>(k) - 100.5f;
    int lowestIndex = 255, highestIndex = 0, lowestOffset = 255, highestOffset = 0;
    // 2000 packs from one seeded generator, enough for every index and offset in the ranges to be
    // drawn.
    for (int n = 0; n < 2000; ++n) {
        const Blob blob = Pack(payload, random);
        const int index = blob[1];
        const int offset = blob[static_cast<std::size_t>(index)];
        ASSERT_EQ(blob[0], kMarker);
        ASSERT_GE(index, kIndexFirst);
        ASSERT_LE(index, kIndexLast);
        ASSERT_GE(offset, kOffsetFirst);
        // An offset is one byte, so at most 255, and a 1024-byte payload at offset 255 ends at
        // byte 1278. Everything from 1280 on is then left as filler.
        ASSERT_LE(offset + kPayloadSize, 1279u);
        ASSERT_EQ(std::memcmp(blob.data() + offset, payload.data(), kPayloadSize), 0);
        lowestIndex = std::min(lowestIndex, index);
        highestIndex = std::max(highestIndex, index);
        lowestOffset = std::min(lowestOffset, offset);
        highestOffset = std::max(highestOffset, offset);
    }
    // Every position of both ranges is drawn.
    EXPECT_EQ(lowestIndex, kIndexFirst);
    EXPECT_EQ(highestIndex, kIndexLast);
    EXPECT_EQ(lowestOffset, kOffsetFirst);
    EXPECT_EQ(highestOffset, kOffsetLast);
}

TEST(FeatureBlob, TwoBlobsOfOnePayloadDifferInFillerYetCompareAsOne)
{
    BlobRandom random(7);
    // 256 values of 0.0625 give 256 × 1/256 = 1.
    const Payload payload = Filled(0.0625f); // |p|^2 = 1
    const Blob a = Pack(payload, random);
    const Blob b = Pack(payload, random);
    EXPECT_NE(a, b);
    std::size_t differing = 0;
    for (std::size_t k = 1280; k < kBlobSize; ++k) // filler only
        differing += a[k] != b[k];
    // More than 1200 differing filler bytes shows that the filler is freshly random for each pack.
    EXPECT_GT(differing, 1200u);
    // Dot product 1 plus 0.05 is 1.05, cut to 0.9999.
    EXPECT_EQ(CompareFeatures(a.data(), b.data()), 0.9999f);
}

TEST(FeatureBlob, SeededGeneratorsDoNotRepeatEachOther)
{
    BlobRandom first = SeededBlobRandom();
    BlobRandom second = SeededBlobRandom();
    const Payload payload = Filled(0.0f);
    // Two generators from SeededBlobRandom must not give the same filler even for an all-zero
    // payload.
    EXPECT_NE(Pack(payload, first), Pack(payload, second));
}

TEST(FeatureCompare, SimilarityIsTheClampedDotProductPlusFiveHundredths)
{
    Payload half = Filled(0.0f);
    half[0] = 0.5f; // |half|^2 = 0.25
    Payload opposite = Filled(0.0f);
    opposite[0] = -1.0f;
    Payload unit = Filled(0.0f);
    unit[0] = 1.0f;
    Payload mostly = Filled(0.0f);
    mostly[0] = 0.96f;
    const struct {
        const char* what;
        Payload a, b;
        float similarity;
    } cases[] = {
        {"self, small norm", half, half, 0.25f + 0.05f},
        {"dot product 0.5", half, unit, 0.55f},
        {"dot product -1", opposite, unit, 0.0001f},
        {"dot product 0.96", mostly, unit, 0.9999f},
        {"orthogonal", Filled(0.0f), unit, 0.05f},
    };
    for (const auto& c : cases) {
        // The two blobs use different indexes and offsets, so each payload is found through its
        // own blob's bytes.
        const Blob a = HandBlob(2, 128, c.a);
        const Blob b = HandBlob(127, 255, c.b);
        EXPECT_FLOAT_EQ(CompareFeatures(a.data(), b.data()), c.similarity) << c.what;
        EXPECT_EQ(CompareFeatures(a.data(), b.data()), CompareFeatures(b.data(), a.data())) << c.what;
    }
}

TEST(FeatureCompare, SumsInOrderInSinglePrecision)
{
    // 1e8 + 1 is 1e8 in single precision, so the in-order sum is 0; any other order gives 1.
    Payload a = Filled(0.0f);
    a[0] = 1e8f;
    a[1] = 1.0f;
    a[2] = -1e8f;
    const Payload ones = Filled(1.0f);
    const Blob x = HandBlob(5, 200, a);
    const Blob y = HandBlob(9, 130, ones);
    // The in-order sum is 0, and 0 + 0.05 lies inside the limits, so 0.05 exactly.
    EXPECT_EQ(CompareFeatures(x.data(), y.data()), 0.05f);
}

TEST(FeatureCompare, IsReadOnlyAndTheSameBufferTwiceEqualsTwoCopies)
{
    BlobRandom random(99);
    Payload p;
    for (std::size_t k = 0; k < p.size(); ++k)
        p[k] = std::sin(static_cast<float>(k)) * 0.05f;
    const Blob blob = Pack(p, random);
    const Blob copy = blob;
    Blob same = blob;
    // One buffer passed as both arguments must give the same result as two copies and must not be
    // changed.
    const float twice = CompareFeatures(same.data(), same.data());
    EXPECT_EQ(twice, CompareFeatures(blob.data(), copy.data()));
    EXPECT_EQ(same, blob);
    float squares = 0.0f;
    for (float v : p)
        squares += v * v;
    // The expected value sums the squares in order in single precision: about 256 × 0.0025 × 0.5 ≈
    // 0.32, plus 0.05, below the cap.
    EXPECT_EQ(twice, std::min(squares + 0.05f, 0.9999f));
}

TEST(FeatureCompare, NullGivesZeroAndABufferThatIsNoFeatureGivesNoMatch)
{
    const Payload unit = Filled(0.0625f);
    const Blob good = HandBlob(2, 128, unit);
    Payload withNan = unit;
    withNan[17] = std::numeric_limits<float>::quiet_NaN();
    Payload withInfinity = unit;
    withInfinity[3] = std::numeric_limits<float>::infinity();
    Blob indexZero = good;
    indexZero[1] = 0;
    Blob indexOne = good;
    indexOne[1] = 1;
    Blob indexPastRange = HandBlob(2, 128, unit);
    // 128 counts as past the index range, while 127 is used as a valid index above.
    indexPastRange[1] = 128;
    Blob offsetTooLow = good;
    // 127 counts as below the offset range, while 128 is used as a valid offset.
    offsetTooLow[2] = 127;
    const struct {
        const char* what;
        Blob blob;
    } cases[] = {
        {"all zero", Blob(kBlobSize, 0)},
        {"index 0", indexZero},
        {"index 1 (points at itself)", indexOne},
        {"index past its range", indexPastRange},
        {"offset below its range", offsetTooLow},
        {"NaN in the payload", HandBlob(2, 128, withNan)},
        {"infinity in the payload", HandBlob(2, 128, withInfinity)},
    };
    for (const auto& c : cases) {
        // An invalid blob on either side gives kNoMatch, whichever side holds the good one.
        EXPECT_EQ(CompareFeatures(c.blob.data(), good.data()), kNoMatch) << c.what;
        EXPECT_EQ(CompareFeatures(good.data(), c.blob.data()), kNoMatch) << c.what;
    }
    // Null differs from an invalid blob: it gives 0, not kNoMatch.
    EXPECT_EQ(CompareFeatures(nullptr, good.data()), 0.0f);
    EXPECT_EQ(CompareFeatures(good.data(), nullptr), 0.0f);
    EXPECT_EQ(CompareFeatures(nullptr, nullptr), 0.0f);
}
