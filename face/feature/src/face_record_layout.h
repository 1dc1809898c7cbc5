#pragma once

// What the feature library reads of a face record (580 bytes, written by the detection library):
// its landmark table, which starts with a count and a reserved word and holds 12-byte entries
// {int32 id, float32 x, float32 y} within the record's 512-byte landmark area.

#include <cstddef>

namespace quillet::feature {

inline constexpr std::size_t kFaceRecordSize = 580;
inline constexpr std::size_t kLandmarkAreaOffset = 68;
inline constexpr std::size_t kLandmarkAreaSize = 512;
inline constexpr std::size_t kFirstEntryOffset = kLandmarkAreaOffset + 8;
inline constexpr std::size_t kEntrySize = 12;

} // namespace quillet::feature
