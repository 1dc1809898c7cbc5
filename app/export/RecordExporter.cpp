#include "RecordExporter.h"

#include "VerifyRecord.h"

RecordExporter::RecordExporter(VerifyRecord &store, Progress progress)
    : m_store(store)
    , m_progress(std::move(progress))
{
}

void RecordExporter::reportProgress(int done, int total)
{
    if (m_progress)
        m_progress(done, total);
}

RecordExporter::Result RecordExporter::fail(const QString &reason)
{
    m_error = reason;
    m_store.setLastError(reason);
    return Failed;
}
