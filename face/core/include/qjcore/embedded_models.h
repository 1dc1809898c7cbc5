#pragma once

// Model resources compiled into a library. The table is generated at build time by the CMake
// function qj_embed_models (see face/core/README.md); each library gets its own table, hidden
// inside it.

#include "qjcore/export.h"

#include <cstddef>
#include <cstdint>

namespace quillet::model {

struct EmbeddedResource {
    const char* name;
    const char* type;
    const std::uint8_t* data;
    std::size_t size;
};

struct ResourceTable {
    const EmbeddedResource* entries;
    std::size_t count;
};

// The table that qj_embed_models defines when no other variable name is given.
extern const ResourceTable kEmbeddedModels;

// The resource with this name and type (both compared exactly), with its size; null when the
// table holds none.
QJCORE_API const std::uint8_t* LoadModelResource(const ResourceTable& table, const char* name,
                                                 const char* type, std::uint32_t* size);

} // namespace quillet::model
