#include "qjcore/export_guard.h"

#include "qjcore/logging.h"

namespace quillet::face {

void LogExportFailure(const char* exportName, const char* what) noexcept
{
    try {
        QJ_LOG(Error) << exportName << ": " << what;
    } catch (...) {
        // A log line that cannot be written (no memory left) is dropped; the export still fails
        // with its own result.
    }
}

} // namespace quillet::face
