// Text drawn into images with QPainter, placed as GDI places it: the point is the top-left
// corner of the text's cell.
#include "image.hpp"
#include "zv/internal.hpp"

#include "zsim/sim.hpp"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <cmath>
#include <opencv2/imgproc.hpp>

using zsim::arguments;
using zsim::describe;
using zsim::record;

namespace {

bool haveGuiApplication()
{
    // Font metrics and painting need a QGuiApplication; without one, zvDrawText fails.
    return qobject_cast<QGuiApplication *>(QCoreApplication::instance()) != nullptr;
}

int qtWeight(int gdiWeight)
{
    // A GDI weight of 0 means the default weight.
    if (gdiWeight <= 0)
        return QFont::Normal;
    static const int weights[] = {QFont::Thin,   QFont::Thin,     QFont::ExtraLight, QFont::Light,
                                  QFont::Normal, QFont::Medium,   QFont::DemiBold,   QFont::Bold,
                                  QFont::ExtraBold, QFont::Black, QFont::Black};
    // Rounds to the nearest hundred: 400 gives index 4 (Normal), 700 gives index 7 (Bold), and
    // anything from 950 up gives the last entry.
    return weights[(gdiWeight + 50) / 100 > 10 ? 10 : (gdiWeight + 50) / 100];
}

} // namespace

namespace zv {

QFont fontFromGdi(const WinFontInfo &info)
{
    QFont font;
    if (info.faceName[0])
        font.setFamily(QString::fromUtf8(info.faceName));
    font.setWeight(qtWeight(info.weight));
    font.setItalic(info.italic != 0);
    font.setUnderline(info.underline != 0);
    font.setStrikeOut(info.strikeOut != 0);
    int pixels = 16; // GDI's size for height 0
    // A negative height is the character height and is taken directly as the pixel size.
    if (info.height < 0) {
        pixels = -info.height;
    } else if (info.height > 0) {
        // A positive height is the whole cell (ascent and descent), not the character height.
        QFont probe = font;
        // The font is measured at 100 pixels and scaled. If its cell is 117 pixels there, a height
        // of 24 gives round(2400 / 117) = 21.
        probe.setPixelSize(100);
        const double cell = QFontMetricsF(probe).height();
        pixels = cell > 0 ? static_cast<int>(std::lround(info.height * 100.0 / cell)) : info.height;
    }
    // Kept between 1 and 8192 pixels.
    font.setPixelSize(pixels < 1 ? 1 : (pixels > 8192 ? 8192 : pixels));
    return font;
}

} // namespace zv

extern "C" {

int zvDrawText(ZvImage image, HFONT font, const ZvPoint *point, const char *text, COLORREF colour, int background,
               int flags)
{
    const auto i = zv::images().get(image);
    WinFontInfo info {};
    int result = -1;
    // Any flags other than 0 make the call fail.
    if (i && point && text && flags == 0 && winGetFontInfo(font, &info) && haveGuiApplication()) {
        const QFont qfont = zv::fontFromGdi(info);
        const QString string = QString::fromUtf8(text);
        const QFontMetrics metrics(qfont);
        // The box starts at the given top-left point and spans the text's advance plus 2 pixels by
        // the font's line height.
        const QRect textBox(point->x, point->y, metrics.horizontalAdvance(string) + 2, metrics.height());
        const QRect area = textBox.intersected(QRect(0, 0, i->width, i->height));
        result = 0;
        // Empty text, or a box wholly outside the image, draws nothing but still returns success.
        if (!string.isEmpty() && !area.isEmpty()) {
            try {
                // Only the text's box goes through a painter image, not the whole (page-sized) image.
                const cv::Rect roi(area.x(), area.y(), area.width(), area.height());
                QImage canvas(area.width(), area.height(), QImage::Format_ARGB32);
                // The Mat shares the QImage's pixels. ARGB32 is stored as B, G, R, A bytes on
                // little-endian machines, matching OpenCV's 4-channel BGRA order.
                cv::Mat canvasMat(canvas.height(), canvas.width(), CV_8UC4, canvas.bits(),
                                  static_cast<std::size_t>(canvas.bytesPerLine()));
                zv::convertChannels(i->mat()(roi), 4).copyTo(canvasMat);
                {
                    QPainter painter(&canvas);
                    painter.setRenderHint(QPainter::TextAntialiasing);
                    if (background)
                        painter.fillRect(textBox.translated(-area.topLeft()), Qt::white);
                    painter.setFont(qfont);
                    painter.setPen(QColor(GetRValue(colour), GetGValue(colour), GetBValue(colour)));
                    // The layout rectangle is widened by the widest glyph so the string is not cut
                    // by it; the canvas still clips at the image edge.
                    painter.drawText(QRect(textBox.topLeft() - area.topLeft(), textBox.size() + QSize(metrics.maxWidth(), 0)),
                                     Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, string);
                }
                zv::convertChannels(canvasMat, i->channels).copyTo(i->mat()(roi));
            } catch (const cv::Exception &) {
                result = -1;
            }
        }
    }
    // Every call is recorded with its result, failures included.
    record("zvDrawText",
           arguments(zsim::handle("img", image), zsim::handle("font", font),
                     zsim::Raw{point ? "{" + std::to_string(point->x) + ", " + std::to_string(point->y) + "}" : "NULL"},
                     text, colour, background, flags),
           describe(result));
    return result;
}

} // extern "C"
