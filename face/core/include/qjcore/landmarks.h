#pragma once

// The 25 face landmarks every face library speaks of, in one fixed order: point k of every
// landmark list (the landmark library's points, the detection library's landmark table, the
// alignment's mean shape) has id kLandmarkIds[k]. The public headers publish the same ids for
// their callers (QJFP_LANDMARK_IDS, the landmark table of a FaceRecord); each library checks at
// compile time that what it publishes is this table.

#include "qjcore/export.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <vector>

namespace quillet::face {

inline constexpr int kLandmarkCount = 25;

// They ascend, so a list of these landmarks sorted by id is in point order.
inline constexpr std::array<std::int32_t, kLandmarkCount> kLandmarkIds = {
    0, 1, 2, 3, 4, 5, 6, 9, 10, 11, 12, 13, 43, 44, 45, 200, 221, 222, 223, 225, 226, 227, 300, 302, 314};

// The points a face record names.
inline constexpr int kLeftEyePoint = 0; // centre of the image-left eye
inline constexpr int kRightEyePoint = 1; // centre of the image-right eye
inline constexpr int kNosePoint = 7;
inline constexpr int kMouthPoint = 14;

// One landmark of a landmark table, in image pixels.
struct LandmarkEntry {
    std::int32_t id;
    float x;
    float y;
};

// The landmark table of a face record: a count, a reserved word, then the entries.
struct LandmarkTable {
    std::int32_t count;
    std::int32_t reserved;
    LandmarkEntry entries[kLandmarkCount];
};
static_assert(sizeof(LandmarkEntry) == 12 && sizeof(LandmarkTable) == 308);

// Ids some landmark tables carry besides the 25 landmarks; readers of a table leave them out.
constexpr bool IsExtraLandmarkId(std::int32_t id)
{
    return id == 240 || id == 241 || id == 315 || id == 316;
}

// The entries of a landmark list in the landmark table layout (int32 count, int32 reserved,
// then count entries) that lies within listBytes bytes, in list order, extra ids left out.
// False when the list is null or shorter than its header, or its count is negative or runs past
// its bytes. The list may lie anywhere in memory (no alignment is assumed).
QJCORE_API bool ReadLandmarkList(const std::uint8_t* list, std::size_t listBytes,
                                 std::vector<LandmarkEntry>* landmarks);

// Whether a published id list is this table, element by element.
template <typename Ids>
constexpr bool SameLandmarkIds(const Ids& ids)
{
    if (std::size(ids) != kLandmarkIds.size())
        return false;
    for (std::size_t k = 0; k < kLandmarkIds.size(); ++k)
        if (ids[k] != kLandmarkIds[k])
            return false;
    return true;
}

} // namespace quillet::face
