#pragma once

// What the feature library reads of a face record written by the detection library: its landmark
// area, which starts with the landmark table (a count, a reserved word, then the entries).

#include "QJFaceImage.h"

#include <cstddef>

namespace quillet::feature {

inline constexpr std::size_t kFaceRecordSize = sizeof(FaceRecord);
inline constexpr std::size_t kLandmarkAreaOffset = offsetof(FaceRecord, facialData);
inline constexpr std::size_t kLandmarkAreaSize = sizeof(FaceRecord::facialData);
inline constexpr std::size_t kFirstEntryOffset = kLandmarkAreaOffset + offsetof(LandmarkTable, entries);
inline constexpr std::size_t kEntrySize = sizeof(LandmarkEntry);
inline constexpr std::size_t kPositionOffset = offsetof(LandmarkEntry, x); // x, then y

static_assert(kFaceRecordSize == 580 && kLandmarkAreaOffset == 68 && kLandmarkAreaSize == 512 &&
                  kFirstEntryOffset == 76 && kEntrySize == 12 && kPositionOffset == 4,
              "the face record layout the feature library reads");

} // namespace quillet::feature
