// Draws the pictures of the station's windows that carry no words: the title bar, the title
// strips of titled frames, the title-bar buttons and their backgrounds, check boxes, the
// drop-down arrow, the configure and record buttons (their texts are the buttons' own) and the
// "VS" mark. Pictures with words are drawn by the program from its translated texts. Run it to
// renew them:
//     make-chrome-pictures <folder>
// Everything is drawn from shapes and one sans-serif font, so a run gives the same pictures.
#include "PictureStyle.h"

#include <QColor>
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <cstdio>

namespace {

using PictureStyle::blue;
using PictureStyle::canvas;
using PictureStyle::navy;
using PictureStyle::sans;

// The second gradient colour besides blue, and the fill of a checked box.
const QColor lightBlue(30, 110, 200);

// main sets this before anything is drawn, and every save writes under it.
QString g_folder;
// Any failed save clears this flag, but drawing goes on, so one failure does not stop the other
// pictures. main turns it into exit status 1.
bool g_ok = true;

void save(const QImage &image, const QString &name)
{
    // The folder "out" and the name "min" give "out/min.png".
    const QString path = g_folder + "/" + name + ".png";
    if (!image.save(path, "PNG")) {
        std::fprintf(stderr, "make-chrome-pictures: cannot write %s\n", qPrintable(path));
        g_ok = false;
    }
}

void fillGradient(QImage &image, QColor from, QColor to, bool vertical)
{
    QPainter p(&image);
    // vertical runs the gradient down the height, otherwise across the width, with from at 0 and
    // to at 1.
    QLinearGradient g(0, 0, vertical ? 0 : image.width(), vertical ? image.height() : 0);
    g.setColorAt(0, from);
    g.setColorAt(1, to);
    // The fill covers every pixel, so nothing of the image's earlier contents is left.
    p.fillRect(image.rect(), g);
}

void titlePictures()
{
    QImage bar(228, 67, QImage::Format_ARGB32_Premultiplied);
    fillGradient(bar, blue, navy, true);
    {
        // The painter is scoped so it ends before save reads the image.
        QPainter p(&bar);
        // A one-pixel white line at alpha 40 of 255 along the top edge.
        p.setPen(QColor(255, 255, 255, 40));
        p.drawLine(0, 0, bar.width(), 0);
    }
    save(bar, "titleBar");
}

void framePictures()
{
    QImage vertical(30, 113, QImage::Format_ARGB32_Premultiplied);
    // vertical is false here, so the gradient runs left to right.
    fillGradient(vertical, lightBlue, blue, false);
    save(vertical, "vertical_background");

    QImage horizontal(150, 30, QImage::Format_ARGB32_Premultiplied);
    // Stretched to any width, so a plain gradient.
    fillGradient(horizontal, blue, lightBlue, false);
    save(horizontal, "horizontal_background");
}

void titleButtons()
{
    // Square caps and mitre joins keep the line ends and corners square. Only the close cross,
    // whose lines are diagonal, is antialiased.
    const QPen pen(Qt::white, 2, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin);

    QImage min = canvas(30, 30);
    {
        QPainter p(&min);
        p.setPen(pen);
        p.drawLine(10, 20, 20, 20);
    }
    save(min, "min");

    QImage max = canvas(30, 30);
    {
        QPainter p(&max);
        p.setPen(pen);
        p.drawRect(10, 10, 10, 10);
    }
    save(max, "max");

    QImage close = canvas(30, 30);
    {
        QPainter p(&close);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(pen);
        p.drawLine(QPointF(10, 10), QPointF(20, 20));
        p.drawLine(QPointF(20, 10), QPointF(10, 20));
    }
    save(close, "close");

    const struct {
        const char *name;
        QColor colour;
    } backgrounds[] = {
        {"hover_background", QColor(255, 255, 255, 50)},
        {"pressed_background", QColor(255, 255, 255, 90)},
        {"close_hover_background", QColor(232, 17, 35)},
        {"close_pressed_background", QColor(160, 10, 25)},
    };
    for (const auto &b : backgrounds) {
        QImage image(30, 30, QImage::Format_ARGB32_Premultiplied);
        image.fill(b.colour);
        save(image, b.name);
    }
}

void toolBarPictures()
{
    // One pass per state draws both check-box pictures from the same code.
    for (bool checked : {false, true}) {
        QImage box = canvas(20, 20);
        QPainter p(&box);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(checked ? blue : QColor(99, 99, 99), 1.5));
        p.setBrush(checked ? lightBlue : QColor(Qt::white));
        // The half-pixel origin centres the 1.5-wide outline, leaving 2.5 pixels of canvas on
        // every side.
        p.drawRoundedRect(QRectF(2.5, 2.5, 15, 15), 3, 3);
        if (checked) {
            p.setPen(QPen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            const QPointF tick[] = {{6, 10.5}, {9, 13.5}, {14.5, 7}};
            p.drawPolyline(tick, 3);
        }
        // No scope ends this painter, so it is ended explicitly before save.
        p.end();
        save(box, checked ? "checkbox_checked" : "checkbox_unchecked");
    }

    QImage arrow = canvas(10, 6);
    {
        QPainter p(&arrow);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(99, 99, 99));
        // The tip sits at the middle of the bottom edge, so the arrow points down.
        const QPointF points[] = {{0, 0}, {10, 0}, {5, 6}};
        p.drawPolygon(points, 3);
    }
    save(arrow, "array_down");
}

// A 130 x 40 button picture; `shade` darkens (pressed) or lightens (hover).
QImage buttonPicture(int shade)
{
    QImage image = canvas(130, 40);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QColor top = lightBlue;
    QColor bottom = blue;
    // A shade of 25 gives lighter(125), 25 percent brighter. A shade of -30 gives darker(130),
    // brightness divided by 1.3. A shade of 0 keeps both colours.
    if (shade > 0) {
        top = top.lighter(100 + shade);
        bottom = bottom.lighter(100 + shade);
    } else if (shade < 0) {
        top = top.darker(100 - shade);
        bottom = bottom.darker(100 - shade);
    }
    QLinearGradient g(0, 0, 0, 40);
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    p.setPen(QPen(navy, 1));
    p.setBrush(g);
    // The half-pixel inset keeps the 1-pixel navy outline on whole pixels inside the 130 x 40
    // canvas.
    p.drawRoundedRect(QRectF(0.5, 0.5, 129, 39), 6, 6);
    return image;
}

void windowButtons()
{
    // Three files per button, for example configure, hover_configure and pressed_configure.
    for (const char *name : {"configure", "record"}) {
        save(buttonPicture(0), name);
        save(buttonPicture(25), QString("hover_") + name);
        save(buttonPicture(-30), QString("pressed_") + name);
    }

    QImage vs = canvas(64, 64);
    {
        QPainter p(&vs);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        p.setPen(QPen(Qt::white, 3));
        p.setBrush(blue);
        // A 58-pixel circle with a 3-pixel white outline, centred in the 64 x 64 square.
        p.drawEllipse(QRectF(3, 3, 58, 58));
        p.setPen(Qt::white);
        p.setFont(sans(22));
        p.drawText(QRect(0, 0, 64, 64), Qt::AlignCenter, "VS");
    }
    save(vs, "vs");
}

} // namespace

int main(int argc, char **argv)
{
    // Constructed first, because drawing text with a QFont needs a QGuiApplication.
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: make-chrome-pictures <folder>\n");
        // Exit status 2 means misuse, and 1 means a failure to make the folder or write a picture.
        return 2;
    }
    g_folder = QString::fromLocal8Bit(argv[1]);
    // mkpath also succeeds when the folder exists, so a rerun overwrites the pictures.
    if (!QDir().mkpath(g_folder)) {
        std::fprintf(stderr, "make-chrome-pictures: cannot make %s\n", argv[1]);
        return 1;
    }
    // The groups share only g_folder and g_ok, and each writes its own files.
    titlePictures();
    framePictures();
    titleButtons();
    toolBarPictures();
    windowButtons();
    return g_ok ? 0 : 1;
}
