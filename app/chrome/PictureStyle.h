#pragma once

// What the station's window pictures share, whether the program draws them from its translated
// texts or the picture tool draws them once: the two blues, the sans-serif face, a clear canvas.

#include <QColor>
#include <QFont>
#include <QImage>
#include <QStringList>

namespace PictureStyle {

inline const QColor navy(0, 22, 68);
inline const QColor blue(0, 61, 136);

// The sans-serif face of the station's pictures, and for Chinese words the face the build
// installs (fonts-arphic-uming): each character comes from the first face that has it.
inline QFont sans(int pixelSize, int weight = QFont::Bold)
{
    QFont font;
    font.setFamilies({QStringLiteral("DejaVu Sans"), QStringLiteral("AR PL UMing CN")});
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

inline QImage canvas(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

} // namespace PictureStyle
