/*
 * Copies the landmark entries out of a raw table, a 32-bit count followed by packed entries, into
 * a vector, leaving out those that IsExtraLandmarkId flags.
 */
#include "qjcore/landmarks.h"

#include <cstring>

namespace quillet::face {

bool ReadLandmarkList(const std::uint8_t* list, std::size_t listBytes, std::vector<LandmarkEntry>* landmarks)
{
    constexpr std::size_t kHeaderBytes = offsetof(LandmarkTable, entries);
    if (list == nullptr || listBytes < kHeaderBytes)
        return false;
    std::int32_t count = 0;
    std::memcpy(&count, list, sizeof count);
    // Dividing the bytes after the header keeps this bound free of overflow; e.g. room for 3.5
    // entries allows a count of at most 3.
    if (count < 0 || static_cast<std::uint64_t>(count) > (listBytes - kHeaderBytes) / sizeof(LandmarkEntry))
        return false;
    landmarks->clear();
    for (std::int32_t k = 0; k < count; ++k) {
        LandmarkEntry entry;
        std::memcpy(&entry, list + kHeaderBytes + static_cast<std::size_t>(k) * sizeof entry, sizeof entry);
        if (!IsExtraLandmarkId(entry.id))
            landmarks->push_back(entry);
    }
    return true;
}

} // namespace quillet::face
