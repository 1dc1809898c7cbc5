// The exports of verification records from the record store: an Excel workbook with one row per
// record and its three images in their cells, the record images as PNG files, or one composed
// page per record. They run on the export thread (see ExportRecord), on that thread's own
// connection of the store, and read the store's stop flag after each record.
#pragma once

#include <QString>
#include <QVector>

#include <functional>

class VerifyRecord;

class RecordExporter {
public:
    enum Result {
        Done,      // went through every record (a workbook was saved)
        Stopped,   // the stop flag ended it after a record; no workbook is saved
        Failed,    // nothing or not everything was written; the store's last error says why
    };

    // Called after each exported record with the number done and the number the run has.
    using Progress = std::function<void(int done, int total)>;

    explicit RecordExporter(VerifyRecord &store, Progress progress = Progress());

    // ---- Workbook ---------------------------------------------------------------------------
    // Writes every record of `select` into the first sheet of a new workbook saved at `path`
    // (".xlsx" is added when the name has no extension). The file is written whole or not at
    // all; an existing one is replaced. Emits the store's ExportRecordPercentage after each
    // record. Failures leave one of the texts below, or the database's own, as the store's last
    // error text: "There is not record to export!", "Could not find the Excel Application!",
    // "Check if the file has been opened!". A stop leaves it as it was.
    Result exportToExcel(const QString &path, const QString &select);
    Result exportSelectedToExcel(const QString &path, const QVector<int> &ids, bool newestFirst);
    Result exportAllToExcel(const QString &path, bool newestFirst);
    // Threads that decode and encode the workbook's pictures while the records are read (see
    // WorkbookPictures); 0 makes each picture on the calling thread as its record is written.
    // WorkbookPictures::defaultThreads() at first.
    void setPictureThreads(int threads);
    // The most pictures the last workbook export had in flight at once.
    int peakPicturesInFlight() const { return m_peakPicturesInFlight; }

    // ---- Images -----------------------------------------------------------------------------
    // For record k (0, 1, 2 ... in query order) writes the card image to `path` tagged "_k_1"
    // and the face image to `path` tagged "_k_2" (see taggedFileName), as PNG. Composed: one
    // white page per record instead, with both images side by side, saved in the format of the
    // path's extension (.png, .jpg, .bmp) under the first name. A record image that cannot be
    // decoded is left out and the export goes on. Fails when the records cannot be read (as the
    // workbook export) and at the first file that cannot be written ("Could not write the file
    // %1!"); the files written until then stay.
    Result exportImages(const QString &path, const QString &select, bool composed);
    Result exportSelectedImages(const QString &path, const QVector<int> &ids, bool newestFirst, bool composed);
    Result exportAllImages(const QString &path, bool newestFirst, bool composed);

    // Why the last run failed; empty after one that did not. The store's last error text says
    // the same until another thread's operation replaces it.
    QString error() const { return m_error; }

    // `path` with "_<record>_<image>" inserted four characters before its end, so in front of a
    // three-letter extension ("/out/rec.PNG" -> "/out/rec_0_1.PNG"), but never into the folder
    // part: a file name shorter than four characters takes the tag in front of it.
    static QString taggedFileName(const QString &path, int record, int image);

    // Where the composed sheet puts the card and the face image.
    static const int kSheetImageTop = 400;
    static const int kSheetCardLeft = 732;
    static const int kSheetFaceLeft = 1340;
    static const int kSheetImageWidth = 408;
    static const int kSheetImageHeight = 504;

private:
    // Starts a run: no failure yet.
    void begin() { m_error.clear(); }
    // Ends a run as failed because of `reason`, which also becomes the store's last error text.
    Result fail(const QString &reason);
    void reportProgress(int done, int total);

    VerifyRecord &m_store;
    Progress m_progress;
    QString m_error;
    int m_pictureThreads;
    int m_peakPicturesInFlight = 0;
};
