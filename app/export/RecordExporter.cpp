#include "RecordExporter.h"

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
