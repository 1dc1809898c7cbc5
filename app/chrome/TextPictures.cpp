/*
 * Draws the window pictures that carry words onto QImages, then converts each to a QPixmap. Each
 * public function sizes its canvas, turns on antialiasing through prepare, and draws an emblem or
 * gear with a helper that saves and restores the painter state. It then writes its text in white
 * in the shared sans face; title and settingsIcon size the canvas to the measured text.
 */
#include "TextPictures.h"

#include "PictureStyle.h"

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QStringList>
#include <algorithm>

namespace {

using PictureStyle::blue;
using PictureStyle::canvas;
using PictureStyle::navy;
using PictureStyle::sans;

void prepare(QPainter &p)
{
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
}

// A small identity card: the station's emblem.
void drawCardEmblem(QPainter &p, const QRectF &box, QColor ink)
{
    p.save();
    p.setPen(QPen(ink, box.height() * 0.07));
    p.setBrush(Qt::NoBrush);
    // Proportions follow the box height: for the title's 60 x 40 box the outline is 2.8 pixels
    // wide, with a 4.8-pixel corner radius.
    p.drawRoundedRect(box, box.height() * 0.12, box.height() * 0.12);
    const double u = box.height();
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    p.drawEllipse(QRectF(box.left() + u * 0.18, box.top() + u * 0.2, u * 0.3, u * 0.3));
    // QPainter angles are in sixteenths of a degree, so 180 * 16 draws a half-disc below the
    // circle.
    p.drawPie(QRectF(box.left() + u * 0.1, box.top() + u * 0.55, u * 0.46, u * 0.5), 0, 180 * 16);
    for (int i = 0; i < 3; ++i)
        p.drawRoundedRect(QRectF(box.left() + u * 0.7, box.top() + u * (0.28 + i * 0.18), box.width() - u * 0.85,
                                 u * 0.08),
                          u * 0.04, u * 0.04);
    p.restore();
}

// A gear of 30 x 30 pixels at the left: a ring with eight teeth.
void drawGear(QPainter &p)
{
    p.save();
    const QPointF c(15, 15);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    for (int i = 0; i < 8; ++i) {
        p.save();
        p.translate(c);
        p.rotate(i * 45);
        p.drawRect(QRectF(-2, -11, 4, 5));
        p.restore();
    }
    QPainterPath ring;
    // Under the path's default odd-even fill, the inner circle cuts a hole of radius 3.5 out of
    // the radius-8 disc, leaving a ring.
    ring.addEllipse(c, 8, 8);
    ring.addEllipse(c, 3.5, 3.5);
    p.drawPath(ring);
    p.restore();
}

} // namespace

namespace TextPictures {

QPixmap title(const QString &name)
{
    // Only as wide as the emblem and the name: it must fit the narrowest main window (about 780
    // pixels, less the title bar's buttons) without being cut.
    const QFont font = sans(28);
    const int textLeft = 84;
    // Worked: a name 300 pixels wide gives 84 + 300 + 8 = 392 pixels, and the emblem spans 6 to
    // 66, before the text at 84.
    QImage image = canvas(textLeft + QFontMetrics(font).horizontalAdvance(name) + 8, 100);
    QPainter p(&image);
    prepare(p);
    drawCardEmblem(p, QRectF(6, 30, 60, 40), Qt::white);
    p.setPen(Qt::white);
    p.setFont(font);
    p.drawText(QRect(textLeft, 0, image.width() - textLeft, 100), Qt::AlignVCenter | Qt::AlignLeft, name);
    p.end();
    return QPixmap::fromImage(image);
}

QPixmap settingsIcon(const QString &word)
{
    const QFont font = sans(14);
    const int textLeft = 30;
    // The floor keeps short words from shrinking the icon: a 40-pixel word gives 30 + 40 + 4 = 74,
    // raised to 90.
    QImage image = canvas(std::max(90, textLeft + QFontMetrics(font).horizontalAdvance(word) + 4), 30);
    QPainter p(&image);
    prepare(p);
    drawGear(p);
    p.setPen(Qt::white);
    p.setFont(font);
    p.drawText(QRect(textLeft, 0, image.width() - textLeft, 30), Qt::AlignVCenter | Qt::AlignLeft, word);
    p.end();
    return QPixmap::fromImage(image);
}

QPixmap splash(const QString &title)
{
    // No transparent fill is needed here, because the gradient below covers every pixel.
    QImage image(640, 320, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    prepare(p);
    QLinearGradient g(0, 0, 0, image.height());
    g.setColorAt(0, blue);
    g.setColorAt(1, navy);
    p.fillRect(image.rect(), g);
    drawCardEmblem(p, QRectF(260, 50, 120, 80), Qt::white);
    p.setPen(Qt::white);
    p.setFont(sans(30));
    p.drawText(QRect(0, 150, 640, 50), Qt::AlignCenter, QStringLiteral("Orvida"));
    p.setFont(sans(18, QFont::Normal));
    p.drawText(QRect(0, 200, 640, 30), Qt::AlignCenter, title);
    p.end();
    return QPixmap::fromImage(image);
}

} // namespace TextPictures
