// Draws the pictures of the station's windows: title bar and title text, the title strips of
// titled frames, the title-bar buttons and their backgrounds, check boxes, the drop-down arrow,
// the configure and record buttons, the "VS" mark and the splash page. Run it to renew them:
//     make-chrome-pictures <folder>
// Everything is drawn from shapes and one sans-serif font, so a run gives the same pictures.
#include <QColor>
#include <QDir>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <cmath>
#include <cstdio>

namespace {

const QColor navy(0, 22, 68);
const QColor blue(0, 61, 136);
const QColor lightBlue(30, 110, 200);
const QColor paper(233, 238, 245);

QString g_folder;
bool g_ok = true;

QImage canvas(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

void save(const QImage &image, const QString &name)
{
    const QString path = g_folder + "/" + name + ".png";
    if (!image.save(path, "PNG")) {
        std::fprintf(stderr, "make-chrome-pictures: cannot write %s\n", qPrintable(path));
        g_ok = false;
    }
}

QFont sans(int pixelSize, int weight = QFont::Bold)
{
    QFont font("DejaVu Sans");
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

void fillGradient(QImage &image, QColor from, QColor to, bool vertical)
{
    QPainter p(&image);
    QLinearGradient g(0, 0, vertical ? 0 : image.width(), vertical ? image.height() : 0);
    g.setColorAt(0, from);
    g.setColorAt(1, to);
    p.fillRect(image.rect(), g);
}

// A small identity card: the station's emblem.
void drawCardEmblem(QPainter &p, const QRectF &box, QColor ink)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(ink, box.height() * 0.07));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(box, box.height() * 0.12, box.height() * 0.12);
    const double u = box.height();
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    p.drawEllipse(QRectF(box.left() + u * 0.18, box.top() + u * 0.2, u * 0.3, u * 0.3));
    p.drawPie(QRectF(box.left() + u * 0.1, box.top() + u * 0.55, u * 0.46, u * 0.5), 0, 180 * 16);
    for (int i = 0; i < 3; ++i)
        p.drawRoundedRect(QRectF(box.left() + u * 0.7, box.top() + u * (0.28 + i * 0.18), box.width() - u * 0.85,
                                 u * 0.08),
                          u * 0.04, u * 0.04);
    p.restore();
}

void titlePictures()
{
    QImage bar(228, 67, QImage::Format_ARGB32_Premultiplied);
    fillGradient(bar, blue, navy, true);
    {
        QPainter p(&bar);
        p.setPen(QColor(255, 255, 255, 40));
        p.drawLine(0, 0, bar.width(), 0);
    }
    save(bar, "titleBar");

    // Only as wide as the emblem and the text: the title bar centres it, and it must fit the
    // narrowest main window (about 780 pixels, less the title bar's buttons) without being cut.
    const QString titleText = "Identity Verification Station";
    const QFont titleFont = sans(28);
    const int textLeft = 84;
    QImage title = canvas(textLeft + QFontMetrics(titleFont).horizontalAdvance(titleText) + 8, 100);
    {
        QPainter p(&title);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        drawCardEmblem(p, QRectF(6, 30, 60, 40), Qt::white);
        p.setPen(Qt::white);
        p.setFont(titleFont);
        p.drawText(QRect(textLeft, 0, title.width() - textLeft, 100), Qt::AlignVCenter | Qt::AlignLeft, titleText);
    }
    save(title, "titleText");

    QImage icon = canvas(90, 30);
    {
        QPainter p(&icon);
        p.setRenderHint(QPainter::Antialiasing);
        // A gear: a ring with eight teeth.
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
        ring.addEllipse(c, 8, 8);
        ring.addEllipse(c, 3.5, 3.5);
        p.drawPath(ring);
        p.setPen(Qt::white);
        p.setFont(sans(14));
        p.drawText(QRect(30, 0, 60, 30), Qt::AlignVCenter | Qt::AlignLeft, "Setup");
    }
    save(icon, "configureIcon");
}

void framePictures()
{
    QImage vertical(30, 113, QImage::Format_ARGB32_Premultiplied);
    fillGradient(vertical, lightBlue, blue, false);
    save(vertical, "vertical_background");

    QImage horizontal(150, 30, QImage::Format_ARGB32_Premultiplied);
    // Stretched to any width, so a plain gradient.
    fillGradient(horizontal, blue, lightBlue, false);
    save(horizontal, "horizontal_background");
}

void titleButtons()
{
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
    for (bool checked : {false, true}) {
        QImage box = canvas(20, 20);
        QPainter p(&box);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(checked ? blue : QColor(99, 99, 99), 1.5));
        p.setBrush(checked ? lightBlue : QColor(Qt::white));
        p.drawRoundedRect(QRectF(2.5, 2.5, 15, 15), 3, 3);
        if (checked) {
            p.setPen(QPen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            const QPointF tick[] = {{6, 10.5}, {9, 13.5}, {14.5, 7}};
            p.drawPolyline(tick, 3);
        }
        p.end();
        save(box, checked ? "checkbox_checked" : "checkbox_unchecked");
    }

    QImage arrow = canvas(10, 6);
    {
        QPainter p(&arrow);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(99, 99, 99));
        const QPointF points[] = {{0, 0}, {10, 0}, {5, 6}};
        p.drawPolygon(points, 3);
    }
    save(arrow, "array_down");
}

// A 130 x 40 button picture with its text; `shade` darkens (pressed) or lightens (hover).
QImage buttonPicture(const QString &text, int shade)
{
    QImage image = canvas(130, 40);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    QColor top = lightBlue;
    QColor bottom = blue;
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
    p.drawRoundedRect(QRectF(0.5, 0.5, 129, 39), 6, 6);
    p.setPen(Qt::white);
    p.setFont(sans(16));
    p.drawText(QRect(0, 0, 130, 40), Qt::AlignCenter, text);
    return image;
}

void windowButtons()
{
    const struct {
        const char *name;
        const char *text;
    } buttons[] = {{"configure", "Configure"}, {"record", "Records"}};
    for (const auto &b : buttons) {
        save(buttonPicture(b.text, 0), b.name);
        save(buttonPicture(b.text, 25), QString("hover_") + b.name);
        save(buttonPicture(b.text, -30), QString("pressed_") + b.name);
    }

    QImage vs = canvas(64, 64);
    {
        QPainter p(&vs);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        p.setPen(QPen(Qt::white, 3));
        p.setBrush(blue);
        p.drawEllipse(QRectF(3, 3, 58, 58));
        p.setPen(Qt::white);
        p.setFont(sans(22));
        p.drawText(QRect(0, 0, 64, 64), Qt::AlignCenter, "VS");
    }
    save(vs, "vs");

    QImage splash(640, 320, QImage::Format_ARGB32_Premultiplied);
    fillGradient(splash, blue, navy, true);
    {
        QPainter p(&splash);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        drawCardEmblem(p, QRectF(260, 50, 120, 80), Qt::white);
        p.setPen(Qt::white);
        p.setFont(sans(30));
        p.drawText(QRect(0, 150, 640, 50), Qt::AlignCenter, "Orvida");
        p.setFont(sans(18, QFont::Normal));
        p.drawText(QRect(0, 200, 640, 30), Qt::AlignCenter, "Identity Verification Station");
        p.setFont(sans(14, QFont::Normal));
        p.setPen(QColor(255, 255, 255, 180));
        p.drawText(QRect(0, 260, 640, 30), Qt::AlignCenter, "Starting the cameras and the card reader...");
    }
    save(splash, "welcomPage");
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: make-chrome-pictures <folder>\n");
        return 2;
    }
    g_folder = QString::fromLocal8Bit(argv[1]);
    if (!QDir().mkpath(g_folder)) {
        std::fprintf(stderr, "make-chrome-pictures: cannot make %s\n", argv[1]);
        return 1;
    }
    titlePictures();
    framePictures();
    titleButtons();
    toolBarPictures();
    windowButtons();
    return g_ok ? 0 : 1;
}
