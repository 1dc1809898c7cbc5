// The pictures of a workbook export: each stored BMP decoded, encoded for the workbook and placed
// centred on its cell, in the order the records were read, so that the workbook is the same
// however the work is spread.
//
// With threads, decoding and encoding (most of an export's time besides the writer's own) run on
// a small pool while the export thread reads on and places the finished pictures in order. At
// most kInFlightPerThread pictures per thread are in flight (queued, in hand, or finished and
// waiting to be placed): the export thread waits for the oldest before it adds another, so
// memory stays bounded whatever the number of records. Without threads each picture is made and
// placed on the export thread as it comes.
#pragma once

#include "excelauto.h"

#include <QByteArray>
#include <QMutex>
#include <QThreadPool>
#include <QWaitCondition>

#include <deque>
#include <functional>
#include <memory>

class WorkbookPictures {
public:
    // Called on the export thread as each record's last picture is placed; false stops placing.
    using RecordPlaced = std::function<bool()>;

    static const int kInFlightPerThread = 3;
    // A few threads, one core being left to the export thread: enough for the pool to keep up
    // with the reading of the records.
    static int defaultThreads();

    WorkbookPictures(excel::Workbook &book, excel::Worksheet &sheet, int threads, RecordPlaced recordPlaced);
    // Drops the pictures not placed, once those in hand are done.
    ~WorkbookPictures();
    WorkbookPictures(const WorkbookPictures &) = delete;
    WorkbookPictures &operator=(const WorkbookPictures &) = delete;

    // The picture of the stored `bmp` for `cell`, `shift` points right of the cell's centre;
    // `endsRecord` on a record's last picture. An empty or undecodable image gets no picture.
    // Places the finished pictures first, waiting for the oldest while the pool is full. False
    // once placing stopped.
    bool add(const QByteArray &bmp, const excel::Range &cell, double shift, bool endsRecord);
    // Places the pictures finished so far, in order, or every one when `all` (waiting for
    // them). False once placing stopped.
    bool place(bool all);

    // The most pictures that were in flight at once.
    int peakInFlight() const { return m_peakInFlight; }

private:
    struct Job;
    // A picture on its way: its cell's geometry in points, and its job on the pool.
    struct Pending {
        double left = 0, top = 0, width = 0, height = 0, shift = 0;
        bool endsRecord = false;
        std::shared_ptr<Job> job;

        // Where a picture of `pixelWidth` x `pixelHeight`, taken as points, goes: centred on
        // the cell, then shifted.
        double pictureLeft(int pixelWidth) const { return left + (width - pixelWidth) / 2.0 + shift; }
        double pictureTop(int pixelHeight) const { return top + (height - pixelHeight) / 2.0; }
    };

    bool placeOldest();
    bool oldestDone();
    // Ends a placed picture: reports its record when it was the last one.
    bool placed(const Pending &picture);

    excel::Workbook &m_book;
    excel::Worksheet &m_sheet;
    const int m_threads;
    const RecordPlaced m_recordPlaced;
    bool m_stopped = false;
    std::deque<Pending> m_pending;   // oldest first
    int m_peakInFlight = 0;

    QMutex m_mutex;                  // guards what the jobs hand back
    QWaitCondition m_jobDone;
    QThreadPool m_pool;
};
