// The image exports: each record's card and face image as PNG files, or one composed page per
// record with both images side by side.
#include "RecordExporter.h"

#include "RecordCursor.h"
#include "RecordSheet.h"
#include "VerifyRecord.h"

#include "Log.h"
#include "zv.h"

#include <QCoreApplication>
#include <QFile>
#include <QImage>

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("VerifyRecord", text);
}

enum class Written { Yes, NoImage, Failed };

// Writes the stored BMP as a PNG file. A record without a usable image gets no file.
Written writePng(const QByteArray &bmp, const QString &file)
{
    const QImage image = bmp.isEmpty() ? QImage() : QImage::fromData(bmp, "BMP");
    if (image.isNull())
        return Written::NoImage;
    return image.save(file, "PNG") ? Written::Yes : Written::Failed;
}

ZvImage load(const QString &file)
{
    return zvLoadImage(QFile::encodeName(file).constData(), 0);
}

// The record's sheet over `cardFile`: a white page with the images written for this record (an
// image that was not written is left out, so no file of an earlier export gets in). False when
// the sheet could not be made or saved.
bool composeSheet(const QString &cardFile, bool cardWritten, const QString &faceFile, bool faceWritten)
{
    ZvImage card = cardWritten ? load(cardFile) : nullptr;
    ZvImage face = faceWritten ? load(faceFile) : nullptr;
    ZvImage page = RecordSheet::createPage();
    bool saved = false;
    if (page) {
        const int top = RecordExporter::kSheetImageTop;
        const int width = RecordExporter::kSheetImageWidth;
        const int height = RecordExporter::kSheetImageHeight;
        RecordSheet::paste(page, card, ZvRect{RecordExporter::kSheetCardLeft, top, width, height});
        RecordSheet::paste(page, face, ZvRect{RecordExporter::kSheetFaceLeft, top, width, height});
        saved = zvSaveImage(page, QFile::encodeName(cardFile).constData(), 0) == 0;
    }
    // The face file was only a step towards the sheet.
    if (faceWritten)
        QFile::remove(faceFile);
    zvReleaseImage(card);
    zvReleaseImage(face);
    zvReleaseImage(page);
    return saved;
}

} // namespace

QString RecordExporter::taggedFileName(const QString &path, int record, int image)
{
    const int nameStart = path.lastIndexOf(QLatin1Char('/')) + 1;
    const int at = qMax(nameStart, path.size() - 4);
    QString name = path;
    return name.insert(at, QStringLiteral("_%1_%2").arg(record).arg(image));
}

RecordExporter::Result RecordExporter::exportAllImages(const QString &path, bool newestFirst, bool composed)
{
    return exportImages(path, VerifyRecord::selectAllQuery(newestFirst), composed);
}

RecordExporter::Result RecordExporter::exportSelectedImages(const QString &path, const QVector<int> &ids,
                                                            bool newestFirst, bool composed)
{
    return exportImages(path, VerifyRecord::selectIdsQuery(ids.constData(), ids.size(), newestFirst), composed);
}

RecordExporter::Result RecordExporter::exportImages(const QString &path, const QString &select, bool composed)
{
    begin();
    RecordCursor records;
    if (!records.open(m_store, select))
        return fail(records.error());
    m_store.clearStop();

    const int total = records.count();
    int k = 0;
    while (records.next()) {
        const QString cardFile = taggedFileName(path, k, 1);
        const QString faceFile = taggedFileName(path, k, 2);
        const Written card = writePng(records.value(VerifyRecord::ColumnCardImage).toByteArray(), cardFile);
        const Written face = writePng(records.value(VerifyRecord::ColumnFaceImage).toByteArray(), faceFile);
        // A file that cannot be written (no such folder, no room, a format the name does not
        // allow) would fail for every record alike: say so instead of reporting success.
        QString failedFile = card == Written::Failed ? cardFile : face == Written::Failed ? faceFile : QString();
        if (failedFile.isEmpty() && composed
            && !composeSheet(cardFile, card == Written::Yes, faceFile, face == Written::Yes))
            failedFile = cardFile;
        if (!failedFile.isEmpty()) {
            // Of a sheet that could not be made, no step is left behind.
            if (composed) {
                if (card == Written::Yes)
                    QFile::remove(cardFile);
                if (face == Written::Yes)
                    QFile::remove(faceFile);
            }
            const QString error = tr("Could not write the file %1!").arg(failedFile);
            log_OutputEx(LOG_LEVEL_ERROR, "(%s)  %s\r\n", "VerifyRecord::exportImages", error.toUtf8().constData());
            return fail(error);
        }
        ++k;
        reportProgress(k, total);
        if (m_store.isStopRequested())
            return Stopped;
    }
    if (k < total)
        return fail(records.error());
    return Done;
}
