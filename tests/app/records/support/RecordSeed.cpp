/*
 * Builds repeatable sample records. bmp draws a plain-colour picture into BMP bytes in memory.
 * card and verifyTime derive every field of a holder and a timestamp from the index i. seed
 * combines them into one insertRecord call per index, so the same i always gives the same record.
 */
#include "RecordSeed.h"

#include <QBuffer>
#include <QDateTime>
#include <QImage>

namespace recordtest {

QByteArray bmp(int width, int height, QColor colour)
{
    QImage image(width, height, QImage::Format_RGB888);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "BMP");
    return bytes;
}

IdCardMsg card(int i)
{
    IdCardMsg msg;
    msg.name = QStringLiteral("Holder %1").arg(i);
    msg.gender = i % 2 ? QStringLiteral("F") : QStringLiteral("M");
    msg.nation = QStringLiteral("Han");
    msg.birthDate = QDate(1990, 3, 7).addDays(i);
    msg.address = QStringLiteral("%1 Demo Road").arg(i);
    // The index fills the last four digits, zero-padded, so i = 3 gives "110101199003070003"; an
    // index above 9999 makes the number longer rather than being cut.
    msg.number = QStringLiteral("11010119900307%1").arg(i, 4, 10, QLatin1Char('0'));
    msg.signOffice = QStringLiteral("Demo City Office");
    msg.validStart = QDate(2015, 3, 1);
    msg.validDate = QStringLiteral("2015.03.01-");
    msg.chipSerialNumber = QStringLiteral("5A3C%1").arg(i, 4, 16, QLatin1Char('0'));
    return msg;
}

QString verifyTime(int i)
{
    return QDateTime(QDate(2024, 5, 1), QTime(9, 0)).addSecs(60 * i).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

bool seed(VerifyRecord &store, int first, int count)
{
    for (int i = first; i < first + count; ++i) {
        // Hues step by 37 and 53 degrees and wrap at 360, so i = 10 gives hue 10 for the card (370
        // % 360) and 170 for the face (530 % 360).
        QByteArray cardImage = bmp(64, 40, QColor::fromHsv((i * 37) % 360, 200, 200));
        QByteArray faceImage = bmp(24, 32, QColor::fromHsv((i * 53) % 360, 200, 200));
        QByteArray thirdImage = bmp(64, 40, Qt::gray);
        // Scores run from 50 to 99. For i = 10 the score is 60, which is not above the threshold
        // 60, so the record is stored as "Failure"; i = 11 gives 61 and "Success".
        const int score = 50 + i % 50;
        if (!store.insertRecord(cardImage, faceImage, thirdImage, QStringLiteral("ModuleVerify"),
                                verifyTime(i), 60, score,
                                score > 60 ? QStringLiteral("Success") : QStringLiteral("Failure"),
                                card(i)))
            return false;
    }
    return true;
}

} // namespace recordtest
