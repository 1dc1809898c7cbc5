/*
 * Draws the front and back of a card as 856 x 540 bitmaps from a parsed base message and an
 * optional decoded photo. Each side starts as blankSide's gradient. Captions and values are then
 * painted, mostly through line(). toBitmap passes the RGB32 pixels and their row length to
 * winCreateBitmap. Both drawing functions return NULL before touching any font when the process's
 * application object is not a QGuiApplication. Dates go through longDate or dottedDate, which give
 * an empty text when the year holds no digit other than zero.
 */
#include "card_images.hpp"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>

namespace zr {
namespace {

const QColor kCaptionColour(47, 74, 122);
const QColor kValueColour(27, 35, 51);

bool haveGuiApplication()
{
    // qobject_cast gives null both when there is no application and when it is only a
    // QCoreApplication, so either case counts as having no GUI.
    return qobject_cast<QGuiApplication *>(QCoreApplication::instance()) != nullptr;
}

QString text(const std::string &utf8)
{
    return QString::fromUtf8(utf8.data(), static_cast<int>(utf8.size()));
}

QFont font(int pixels, bool bold = false)
{
    QFont f;
    f.setPixelSize(pixels);
    f.setBold(bold);
    return f;
}

QImage blankSide()
{
    // Format_RGB32 is the layout toBitmap depends on; another format would change the bytes handed
    // to winCreateBitmap.
    QImage image(kCardImageWidth, kCardImageHeight, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient background(0, 0, kCardImageWidth, kCardImageHeight);
    background.setColorAt(0, QColor(238, 243, 250));
    background.setColorAt(1, QColor(216, 226, 238));
    painter.fillRect(image.rect(), background);
    return image;
}

// A caption and its value on one line; a value too long for `width` ends with an ellipsis.
void line(QPainter &painter, int x, int y, const QString &caption, int valueX, int width, const QString &value,
          int valuePixels = 30)
{
    // The caption is drawn at 22 px in the box from x to valueX. The value is bold from valueX on.
    // Both boxes are 44 px high and centred vertically, so y is the top of the line.
    painter.setPen(kCaptionColour);
    painter.setFont(font(22));
    painter.drawText(QRect(x, y, valueX - x, 44), Qt::AlignLeft | Qt::AlignVCenter, caption);
    const QFont valueFont = font(valuePixels, true);
    painter.setFont(valueFont);
    painter.setPen(kValueColour);
    // The text is elided with the same font it is drawn in, so the cut text fits the box. For
    // example, a name wider than 420 px on the front ends in an ellipsis.
    painter.drawText(QRect(valueX, y, width, 44), Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetrics(valueFont).elidedText(value, Qt::ElideRight, width));
}

// "1990 年 3 月 7 日", as the card prints it; "" for no date.
QString longDate(const DateParts &date)
{
    // present() only looks at the year, so the month and day reaching std::stoi below come from an
    // eight-digit date and are two digits each.
    if (!date.present())
        return {};
    // std::stoi drops leading zeros in month and day while the year stays as on the card: 19900307
    // becomes "1990 年 3 月 7 日".
    return QStringLiteral("%1 年 %2 月 %3 日").arg(text(date.year)).arg(std::stoi(date.month)).arg(std::stoi(date.day));
}

QString dottedDate(const DateParts &date)
{
    // Unlike longDate this keeps the card's zeros: 20150101 gives "2015.01.01".
    return date.present() ? text(date.year + "." + date.month + "." + date.day) : QString();
}

HBITMAP toBitmap(const QImage &image)
{
    // Format_RGB32 holds blue, green, red, unused in memory: the 32-bit bitmap layout.
    return winCreateBitmap(image.width(), image.height(), 32, image.constBits(), image.bytesPerLine());
}

} // namespace

HBITMAP drawCardFront(const BaseMessage &m, const Photo *photo)
{
    if (!haveGuiApplication())
        return nullptr;
    QImage image = blankSide();
    {
        // The painter lives in an inner block so it has finished with the image before toBitmap
        // reads its pixels.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        line(painter, 50, 50, QStringLiteral("姓名"), 160, 420, text(m.name));
        line(painter, 50, 120, QStringLiteral("性别"), 160, 130, text(m.sex));
        line(painter, 300, 120, QStringLiteral("民族"), 390, 190, text(m.nation));
        line(painter, 50, 190, QStringLiteral("出生"), 160, 420, longDate(m.birth));

        painter.setPen(kCaptionColour);
        painter.setFont(font(22));
        painter.drawText(QRect(50, 260, 110, 44), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("住址"));
        painter.setPen(kValueColour);
        painter.setFont(font(26, true));
        // The address is not drawn through line(): it wraps over up to 130 px of height in a 420
        // px wide box, six pixels below its caption's box, and it is not elided.
        painter.drawText(QRect(160, 266, 420, 130), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text(m.address));

        line(painter, 50, 440, QStringLiteral("公民身份号码"), 230, 580, text(m.number), 34);

        // The frame is twice the largest photo, 204 x 252 at (600, 90). A photo is scaled into it
        // with its aspect ratio kept and then centred; a 102 x 126 photo fills it exactly.
        const QRect frame(600, 90, 2 * kPhotoWidth, 2 * kPhotoHeight);
        if (photo && photo->width > 0 && photo->height > 0) {
            // This QImage wraps the photo's own buffer and stride without copying, and
            // Format_BGR888 matches its blue, green, red byte order.
            const QImage picture(photo->bgr.data(), photo->width, photo->height, photo->stride, QImage::Format_BGR888);
            const QImage scaled = picture.scaled(frame.size(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
            painter.drawImage(frame.x() + (frame.width() - scaled.width()) / 2,
                              frame.y() + (frame.height() - scaled.height()) / 2, scaled);
        } else {
            // With no usable photo, a 2 px outline marks where it would go.
            painter.setPen(QPen(kCaptionColour, 2));
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(frame);
        }
    }
    return toBitmap(image);
}

HBITMAP drawCardBack(const BaseMessage &m)
{
    if (!haveGuiApplication())
        return nullptr;
    // The end is the date, or what the card says instead (the word for "long term").
    const QString end = m.validEnd.present() ? dottedDate(m.validEnd) : text(m.validEndText);
    QImage image = blankSide();
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::TextAntialiasing);
        line(painter, 50, 380, QStringLiteral("签发机关"), 210, 600, text(m.authority));
        // Start 20150101 and end 20350101 give "2015.01.01-2035.01.01". An end that is no date
        // shows the card's own end text. A start that is no date leaves the text beginning with
        // "-".
        line(painter, 50, 440, QStringLiteral("有效期限"), 210, 600, dottedDate(m.validStart) + "-" + end);
    }
    return toBitmap(image);
}

} // namespace zr
