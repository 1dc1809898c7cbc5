// Every export runs its body under ApiLock and turns any exception into its failure result:
// nothing may unwind into a C caller.
#pragma once

#include "library_state.h"

#include <mutex>

namespace pernix {

template <class Body>
int lockedExport(int failure, Body&& body) noexcept
{
    try {
        std::lock_guard lock(ApiLock());
        return body();
    } catch (...) {
        return failure;
    }
}

} // namespace pernix
