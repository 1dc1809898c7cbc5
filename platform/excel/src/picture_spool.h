// Encoded pictures wait on disk until their workbook is saved, one file each in a private folder:
// the writer reads them from there, so memory stays flat however many pictures a workbook holds.
#ifndef ORVIDA_EXCEL_PICTURE_SPOOL_H
#define ORVIDA_EXCEL_PICTURE_SPOOL_H

#include <QByteArray>
#include <QMutex>
#include <QString>

#include <atomic>
#include <memory>

class QTemporaryDir;

namespace excel {

class PictureSpool {
public:
    PictureSpool();
    ~PictureSpool();
    PictureSpool(const PictureSpool &) = delete;
    PictureSpool &operator=(const PictureSpool &) = delete;

    // Writes `bytes` to a new file of the spool (its folder is made on first use, readable by
    // this user only) and returns the file's path; empty, with `error` set, when it cannot. Any
    // thread, several at once.
    QByteArray store(const QByteArray &bytes, const char *suffix, QString &error);
    // Gives a stored file its name in the order pictures are placed ("0.jpg", "1.png", ...) and
    // returns its new path; the saved file names each picture after it, so a workbook is the same
    // in whatever order its pictures were stored. Empty, with `error` set, when it cannot. The
    // workbook's own thread only.
    QByteArray place(const QByteArray &stored, QString &error);

private:
    QString folder(QString &error);

    QMutex m_mutex;   // guards making the folder
    std::unique_ptr<QTemporaryDir> m_folder;
    std::atomic<quint64> m_stored{0};
    quint64 m_placed = 0;
};

// Accounting of encoded picture bytes held in memory, for pictureMemory().
class HeldPictureBytes {
public:
    explicit HeldPictureBytes(qint64 bytes);
    ~HeldPictureBytes();
    HeldPictureBytes(const HeldPictureBytes &) = delete;
    HeldPictureBytes &operator=(const HeldPictureBytes &) = delete;

private:
    qint64 m_bytes;
};

} // namespace excel

#endif
