// The detail panel: the clicked record's images and ten detail lines.
#include "RecordDialog.h"

#include "ImageView.h"
#include "RecordSearch.h"
#include "Settings.h"
#include "VerfiyRecordModel.h"
#include "VerifyRecord.h"

#include <QFile>
#include <QLabel>
#include <QPixmap>
#include <QSqlQuery>
#include <QSqlRecord>

void RecordDialog::onShowRecordInfo(const QModelIndex &index)
{
    if (!m_pModel || !index.isValid())
        return;
    const int row = index.row();

    // The table holds no pictures; the clicked record's are read now.
    QByteArray images[3];
    QSqlDatabase db = m_pStore->database();
    const RecordQuery imageQuery = buildImageQuery(VerifyRecord::kTableName, db.record(VerifyRecord::kTableName),
                                                   m_pModel->data(m_pModel->index(row, VerifyRecord::ColumnId)).toInt());
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (query.prepare(imageQuery.sql)) {
        query.addBindValue(imageQuery.values.value(0));
        if (query.exec() && query.next()) {
            for (int i = 0; i < 3; ++i)
                images[i] = query.value(i).toByteArray();
        }
    }
    query.finish();
    writeDetailImage(images[0], m_cardPixmapPath, m_pCardImageView);
    writeDetailImage(images[1], m_facePixmapPath, m_pFaceImageView);
    writeDetailImage(images[2], m_screenshotPixmapPath, m_pScreenshotImageView);

    auto value = [this, row](int column) { return m_pModel->data(m_pModel->index(row, column)).toString(); };
    const int columns[] = {VerifyRecord::ColumnName,        VerifyRecord::ColumnGender,
                           VerifyRecord::ColumnBirthDate,   VerifyRecord::ColumnNumber,
                           VerifyRecord::ColumnAddress,     VerifyRecord::ColumnSignOffice,
                           VerifyRecord::ColumnValidDate,   VerifyRecord::ColumnVerifyTime,
                           VerifyRecord::ColumnVerifyScore};
    for (int line = 0; line < 9; ++line)
        m_detailLabels.at(line)->setText(m_detailCaptions.at(line) + value(columns[line]));

    // Judged by the threshold set now, not the one the record was verified with.
    const int score = m_pModel->data(m_pModel->index(row, VerifyRecord::ColumnVerifyScore)).toInt();
    const QString verdict = score < getVerifyThreshold() ? QString::fromUtf8("不通过") : QString::fromUtf8("通过");
    m_detailLabels.at(9)->setText(m_detailCaptions.at(9) + verdict);
    m_recordShown = true;
}

// The picture goes to the view and to its file for the sheets. A picture that does not decode
// (or cannot be written) leaves no file, so no sheet shows the image of a record shown earlier.
void RecordDialog::writeDetailImage(const QByteArray &bytes, const QString &path, ImageView *view)
{
    QPixmap pixmap;
    const bool loaded = pixmap.loadFromData(bytes, "BMP");
    if (!path.isEmpty() && !(loaded && pixmap.save(path)))
        QFile::remove(path);
    view->setPixmap(pixmap);
}

void RecordDialog::ClearRecordInfo()
{
    m_pCardImageView->setPixmap(QPixmap());
    m_pFaceImageView->setPixmap(QPixmap());
    m_pScreenshotImageView->setPixmap(QPixmap());
    for (int line = 0; line < m_detailLabels.size(); ++line)
        m_detailLabels.at(line)->setText(m_detailCaptions.at(line));
    m_recordShown = false;
}

QStringList RecordDialog::detailLines() const
{
    QStringList lines;
    for (const QLabel *label : m_detailLabels)
        lines << label->text();
    return lines;
}
