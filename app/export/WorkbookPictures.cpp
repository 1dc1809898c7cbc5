/*
 * Places the workbook's pictures in record order, with the decoding and preparing done on a thread
 * pool. add notes the picture's cell, starts a job that decodes the BMP and prepares it through
 * the workbook, and queues the job. Pictures are placed oldest first, waiting on m_jobDone for
 * jobs that are unfinished, so shapes are added only on the caller's thread. With no threads, each
 * picture is decoded and placed at once. The callback runs after each record's last picture, and a
 * false answer stops all further placing.
 */
#include "WorkbookPictures.h"

#include <QImage>
#include <QThread>

#include <algorithm>

// The pool task and the queued entry share the job through a shared_ptr, so it lives until both
// are done with it.
struct WorkbookPictures::Job {
    QByteArray bmp;                    // until the job runs
    excel::PreparedPicture picture;    // null for no usable image
    bool done = false;                 // under m_mutex
};

namespace {

QImage decode(const QByteArray &bmp)
{
    return bmp.isEmpty() ? QImage() : QImage::fromData(bmp, "BMP");
}

} // namespace

int WorkbookPictures::defaultThreads()
{
    // One less than the ideal thread count, kept between 1 and 4: 8 cores give 4 and 2 cores give
    // 1.
    return std::clamp(QThread::idealThreadCount() - 1, 1, 4);
}

WorkbookPictures::WorkbookPictures(excel::Workbook &book, excel::Worksheet &sheet, int threads,
                                   RecordPlaced recordPlaced)
    : m_book(book)
    , m_sheet(sheet)
    , m_threads(std::max(threads, 0))
    , m_recordPlaced(std::move(recordPlaced))
{
    if (m_threads > 0)
        m_pool.setMaxThreadCount(m_threads);
}

WorkbookPictures::~WorkbookPictures()
{
    // Jobs not begun are dropped; those in hand finish into a workbook that is still open.
    m_pool.clear();
    m_pool.waitForDone();
}

bool WorkbookPictures::add(const QByteArray &bmp, const excel::Range &cell, double shift, bool endsRecord)
{
    if (m_stopped)
        return false;
    Pending picture;
    picture.left = cell.left();
    picture.top = cell.top();
    picture.width = cell.width();
    picture.height = cell.height();
    picture.shift = shift;
    picture.endsRecord = endsRecord;

    if (m_threads == 0) {
        const QImage image = decode(bmp);
        if (!image.isNull()) {
            m_sheet.shapes()->addPicture(image, picture.pictureLeft(image.width()), picture.pictureTop(image.height()),
                                         image.width(), image.height());
        }
        return placed(picture);
    }

    // Keeps the queue at m_threads times kInFlightPerThread pictures by placing the oldest,
    // waiting for it if needed.
    while (int(m_pending.size()) >= m_threads * kInFlightPerThread) {
        if (!placeOldest())
            return false;
    }
    picture.job = std::make_shared<Job>();
    picture.job->bmp = bmp;
    m_pool.start([this, job = picture.job] {
        const QImage image = decode(job->bmp);
        // The BMP is freed once decoded, while the job waits to be placed.
        job->bmp = QByteArray();
        excel::PreparedPicture prepared = image.isNull() ? excel::PreparedPicture() : m_book.preparePicture(image);
        QMutexLocker lock(&m_mutex);
        job->picture = std::move(prepared);
        job->done = true;
        m_jobDone.wakeAll();
    });
    m_pending.push_back(std::move(picture));
    m_peakInFlight = std::max(m_peakInFlight, int(m_pending.size()));
    // Places whatever has finished at the front without waiting, so placing keeps pace with the
    // records.
    return place(false);
}

bool WorkbookPictures::place(bool all)
{
    // With all set, it waits for every pending job. Otherwise it stops at the first unfinished
    // job, so the order is kept.
    while (!m_stopped && !m_pending.empty() && (all || oldestDone())) {
        if (!placeOldest())
            return false;
    }
    return !m_stopped;
}

bool WorkbookPictures::oldestDone()
{
    QMutexLocker lock(&m_mutex);
    return m_pending.front().job->done;
}

bool WorkbookPictures::placeOldest()
{
    const Pending picture = std::move(m_pending.front());
    m_pending.pop_front();
    excel::PreparedPicture prepared;
    {
        QMutexLocker lock(&m_mutex);
        while (!picture.job->done)
            m_jobDone.wait(&m_mutex);
        // Taken under the lock, because the pool thread writes it under the same lock.
        prepared = std::move(picture.job->picture);
    }
    if (!prepared.isNull()) {
        const int width = prepared.pixelWidth();
        const int height = prepared.pixelHeight();
        m_sheet.shapes()->addPicture(std::move(prepared), picture.pictureLeft(width), picture.pictureTop(height),
                                     width, height);
    }
    return placed(picture);
}

bool WorkbookPictures::placed(const Pending &picture)
{
    // Only a record's last picture asks the callback, and a false answer makes every later add and
    // place fail.
    if (picture.endsRecord && m_recordPlaced && !m_recordPlaced())
        m_stopped = true;
    return !m_stopped;
}
