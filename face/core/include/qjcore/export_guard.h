#pragma once

// The wall around every C export of the face libraries: no exception leaves a library. Whatever
// a call throws (memory that runs out, a package that cannot be read, an engine fault) is logged
// with the export's name and becomes the export's own failure value.
//
//   return GuardExport("QJFL_Detect", QJFL_NETWORK_FAILED, [&] { return Detect(...); });

#include "qjcore/export.h"

#include <exception>
#include <type_traits>

namespace quillet::face {

// Writes "<exportName>: <what>" at level Error; never throws.
QJCORE_API void LogExportFailure(const char* exportName, const char* what) noexcept;

// body(), or `failure` when body throws.
template <typename Body>
std::invoke_result_t<Body&> GuardExport(const char* exportName, std::invoke_result_t<Body&> failure,
                                        Body&& body) noexcept
{
    try {
        return body();
    } catch (const std::exception& e) {
        LogExportFailure(exportName, e.what());
    } catch (...) {
        LogExportFailure(exportName, "an exception that is no std::exception");
    }
    return failure;
}

} // namespace quillet::face
