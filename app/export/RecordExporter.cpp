/*
 * The exporter's shared plumbing, used by the workbook and image exports: the constructor, the
 * picture thread setting, progress reporting and failure recording.
 */
#include "RecordExporter.h"

#include "VerifyRecord.h"
#include "WorkbookPictures.h"

#include <algorithm>

RecordExporter::RecordExporter(VerifyRecord &store, Progress progress)
    : m_store(store)
    , m_progress(std::move(progress))
    , m_pictureThreads(WorkbookPictures::defaultThreads())
{
}

void RecordExporter::setPictureThreads(int threads)
{
    // A negative count becomes 0, so pictures are made on the calling thread.
    m_pictureThreads = std::max(threads, 0);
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
