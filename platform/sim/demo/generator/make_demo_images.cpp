// Draws the pictures of the demo scenario: live faces, infrared faces, a document camera's desk,
// chip photos and card pictures. Run it to renew the pictures next to scenario.json:
//     make-demo-images <folder>
// The faces are drawings; they look like nobody.
#include <QColor>
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <cstdio>

namespace {

// One drawn person. `skin` and `hair` colour the face, `longHair` picks the hair shape and the
// card's sex field, and `glasses` adds frames and a bridge.
struct Person {
    QString name;
    QString number;
    QColor skin;
    QColor hair;
    bool longHair;
    bool glasses;
};

// The first person appears in every live and infrared frame and on the desk picture. Both people
// get a chip photo and a card front.
const Person people[] = {
    {"MEI LIN", "110101199003070028", QColor(236, 196, 160), QColor(40, 30, 25), true, false},
    {"JUN ZHAO", "320102198512120019", QColor(214, 170, 130), QColor(60, 45, 35), false, true},
};

// A face in `box` (the head's bounding box); `turn` shifts the features sideways (-1 .. 1),
// `blink` closes the eyes.
void drawFace(QPainter &p, const QRectF &box, const Person &who, double turn, bool blink)
{
    // save and restore keep the pen, brush and render hint set here from carrying over into the
    // caller's painter.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // Every measurement below is a fraction of the box, so the same face scales from the 240x300
    // live frame down to the 58x72 chip photo.
    const double w = box.width();
    const double h = box.height();
    // With turn 0.3 and w 240, the features move 0.3 * 240 * 0.04 = 2.88 pixels to the right,
    // while the hair stays centred on the box.
    const QPointF c = box.center() + QPointF(turn * w * 0.04, 0);

    // Neck and shoulders.
    p.setPen(Qt::NoPen);
    // Neck, shoulders and hair are painted before the head, so the head ellipse covers where they
    // overlap. The shoulder ellipse starts below the box, and in the live frame it reaches past
    // the bottom edge, where it is clipped.
    p.setBrush(who.skin.darker(110));
    p.drawRect(QRectF(c.x() - w * 0.16, box.bottom() - h * 0.12, w * 0.32, h * 0.3));
    p.setBrush(QColor(70, 90, 130));
    p.drawEllipse(QRectF(c.x() - w * 0.9, box.bottom() + h * 0.08, w * 1.8, h * 0.9));

    // Hair behind the head.
    p.setBrush(who.hair);
    // Long hair is a rounded rectangle a little wider than the box and about as tall, framing the
    // face. Short hair is an ellipse over the top 70 percent.
    if (who.longHair)
        p.drawRoundedRect(QRectF(box.left() - w * 0.08, box.top() - h * 0.04, w * 1.16, h * 1.02), w * 0.4, w * 0.4);
    else
        p.drawEllipse(QRectF(box.left() - w * 0.04, box.top() - h * 0.06, w * 1.08, h * 0.7));

    // Head.
    QRadialGradient shade(c - QPointF(w * 0.15, h * 0.2), w * 0.8);
    // The light centre sits up and to the left of the face centre, so the head is brightest there
    // and darkens towards its lower right.
    shade.setColorAt(0, who.skin.lighter(108));
    shade.setColorAt(1, who.skin.darker(112));
    p.setBrush(shade);
    // The head is inset 4 percent on each side and 8 percent at the top, which leaves a rim of the
    // hair behind it visible.
    p.drawEllipse(box.adjusted(w * 0.04, h * 0.08, -w * 0.04, 0));
    // Fringe.
    p.setBrush(who.hair);
    QPainterPath fringe;
    // The fringe is a closed shape. The first curve arches over the head from one side at 35
    // percent height to the other, and the second dips back across the forehead.
    fringe.moveTo(box.left() + w * 0.05, box.top() + h * 0.35);
    fringe.cubicTo(box.left() + w * 0.1, box.top() - h * 0.05, box.right() - w * 0.1, box.top() - h * 0.05,
                   box.right() - w * 0.05, box.top() + h * 0.35);
    fringe.cubicTo(box.right() - w * 0.3, box.top() + h * 0.18, box.left() + w * 0.3, box.top() + h * 0.22,
                   box.left() + w * 0.05, box.top() + h * 0.35);
    p.drawPath(fringe);

    // Eyes, brows, nose, mouth.
    const double eyeY = box.top() + h * 0.47;
    // `side` takes only -1 and 1, one value for each eye.
    for (int side = -1; side <= 1; side += 2) {
        const QPointF eye(c.x() + side * w * 0.19, eyeY);
        p.setPen(QPen(who.hair.darker(120), w * 0.025, Qt::SolidLine, Qt::RoundCap));
        // The brow is drawn in either case, so a blinking face keeps its brows.
        p.drawLine(eye + QPointF(-w * 0.09, -h * 0.075), eye + QPointF(w * 0.08, -h * 0.085));
        // A blink replaces the white and the pupil with one line at eye height, drawn with the
        // brow's pen.
        if (blink) {
            p.drawLine(eye + QPointF(-w * 0.07, 0), eye + QPointF(w * 0.07, 0));
        } else {
            p.setPen(Qt::NoPen);
            p.setBrush(Qt::white);
            p.drawEllipse(eye, w * 0.075, h * 0.035);
            p.setBrush(QColor(50, 35, 25));
            // The pupil moves a further turn * 2 percent of the width, so a turned face also looks
            // sideways.
            p.drawEllipse(eye + QPointF(turn * w * 0.02, 0), w * 0.032, w * 0.032);
        }
        // Each lens is a rounded frame centred on its own eye; the bridge between the lenses is
        // drawn once, after the loop.
        if (who.glasses) {
            p.setPen(QPen(QColor(30, 30, 30), w * 0.018));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(QRectF(eye.x() - w * 0.12, eye.y() - h * 0.06, w * 0.24, h * 0.12), w * 0.04, w * 0.04);
        }
    }
    if (who.glasses) {
        p.setPen(QPen(QColor(30, 30, 30), w * 0.018));
        p.drawLine(QPointF(c.x() - w * 0.07, eyeY - h * 0.01), QPointF(c.x() + w * 0.07, eyeY - h * 0.01));
    }
    // The nose is two strokes. The mouth below it is one quadratic curve that dips between its
    // ends.
    p.setPen(QPen(who.skin.darker(135), w * 0.02, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(c.x(), eyeY + h * 0.05), QPointF(c.x() - w * 0.04, eyeY + h * 0.17));
    p.drawLine(QPointF(c.x() - w * 0.04, eyeY + h * 0.17), QPointF(c.x() + w * 0.03, eyeY + h * 0.18));
    QPainterPath mouth;
    mouth.moveTo(c.x() - w * 0.13, eyeY + h * 0.27);
    mouth.quadTo(c.x(), eyeY + h * 0.33, c.x() + w * 0.13, eyeY + h * 0.27);
    p.setPen(QPen(QColor(160, 70, 70), w * 0.025, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawPath(mouth);
    p.restore();
}

QImage liveFrame(const Person &who, double turn, bool blink, bool infrared)
{
    // The scene is a wall gradient with a floor strip from y 430 down. The head box is 240x300,
    // centred across the frame (x 360 to 600) and starting at y 70.
    QImage image(960, 540, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient wall(0, 0, 0, 540);
    wall.setColorAt(0, QColor(205, 214, 224));
    wall.setColorAt(1, QColor(160, 170, 185));
    p.fillRect(image.rect(), wall);
    p.fillRect(QRect(0, 430, 960, 110), QColor(120, 110, 100));
    drawFace(p, QRectF(960 * 0.5 - 120, 70, 240, 300), who, turn, blink);
    p.end();
    // Infrared frames are the same picture turned grey and converted back to RGB32, so every
    // output shares one pixel format.
    return infrared ? image.convertToFormat(QImage::Format_Grayscale8).convertToFormat(QImage::Format_RGB32) : image;
}

QImage chipPhoto(const Person &who)
{
    // The chip photo is 102x126, and cardFront draws it at exactly twice that size.
    QImage image(102, 126, QImage::Format_RGB32);
    image.fill(QColor(250, 250, 250));
    QPainter p(&image);
    drawFace(p, QRectF(22, 18, 58, 72), who, 0, false);
    return image;
}

QImage cardFront(const Person &who, const QImage &photo)
{
    QImage image(856, 540, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient paper(0, 0, 856, 540);
    paper.setColorAt(0, QColor(236, 242, 248));
    paper.setColorAt(1, QColor(214, 226, 238));
    p.fillRect(image.rect(), paper);
    p.setPen(QPen(QColor(150, 170, 200), 2));
    // Twelve rings with growing radii around (640, 260), underneath the spot where the photo is
    // drawn next.
    for (int i = 0; i < 12; ++i)
        p.drawEllipse(QPointF(640, 260), 40 + i * 14, 24 + i * 9);
    // The 204x252 rectangle is the 102x126 chip photo scaled by two.
    p.drawImage(QRect(600, 120, 204, 252), photo);
    p.setPen(QColor(30, 40, 60));
    QFont label("DejaVu Sans", 16);
    QFont value("DejaVu Sans", 22, QFont::Bold);
    // Each row puts its caption at x 50 and its value at x 170 on the same baseline y. The sex
    // field follows `longHair`.
    const struct {
        const char *caption;
        QString text;
        int y;
    } lines[] = {{"Name", who.name, 90}, {"Sex", who.longHair ? "F" : "M", 160}, {"Born", "see chip", 230},
                 {"Address", "12 Demo Road", 300}};
    for (const auto &line : lines) {
        p.setFont(label);
        p.drawText(50, line.y, line.caption);
        p.setFont(value);
        p.drawText(170, line.y, line.text);
    }
    p.setFont(label);
    p.drawText(50, 470, "Number");
    // The number uses a larger monospaced font on its own row below the others.
    p.setFont(QFont("DejaVu Sans Mono", 28, QFont::Bold));
    p.drawText(200, 472, who.number);
    return image;
}

QImage cardBack()
{
    QImage image(856, 540, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(image.rect(), QColor(232, 236, 228));
    p.setPen(QPen(QColor(180, 40, 40), 6));
    p.setBrush(QColor(210, 60, 60));
    p.drawEllipse(QPointF(150, 150), 80, 80);
    p.setPen(QColor(40, 40, 40));
    p.setFont(QFont("DejaVu Sans", 30, QFont::Bold));
    p.drawText(QRect(260, 90, 560, 120), Qt::AlignLeft | Qt::AlignVCenter, "IDENTITY CARD (DEMO)");
    p.setFont(QFont("DejaVu Sans", 20));
    p.drawText(80, 380, "Issued by  Demo City Office");
    p.drawText(80, 440, "Valid  2015.03.01 - 2035.03.01");
    return image;
}

QImage desk(const QImage &front)
{
    QImage image(960, 540, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // A solid base first, then a patterned fill over the whole image, which gives the desk a
    // grain.
    p.fillRect(image.rect(), QColor(96, 78, 62));
    p.fillRect(QRect(0, 0, 960, 540), QBrush(QColor(110, 90, 70), Qt::Dense6Pattern));
    // The origin moves to the card's centre before the rotation, so the card turns 4 degrees about
    // its own centre. It is drawn at half size, 428x270.
    p.translate(480, 280);
    p.rotate(-4);
    p.drawImage(QRectF(-214, -135, 428, 270), front);
    return image;
}

bool save(const QImage &image, const QString &path)
{
    // A failed save prints a message and returns false, and main goes on with the remaining
    // pictures.
    if (!image.save(path)) {
        std::fprintf(stderr, "make-demo-images: cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    // The QGuiApplication is created first because drawing text needs Qt's font system.
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: make-demo-images <folder>\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    // A folder that neither exists nor can be created ends with status 1 and no message. Wrong
    // arguments end with status 2.
    if (!out.exists() && !QDir().mkpath(out.path()))
        return 1;
    bool ok = true;
    // The four frames are straight, turned one way, straight with the eyes closed (i == 2), and
    // turned the other way.
    const double turns[] = {0.0, 0.3, 0.0, -0.3};
    for (int i = 0; i < 4; ++i) {
        // Each pose is saved twice, as a colour live_N.png and a grey infrared_N.png. `ok &=`
        // keeps going after a failed save, so every file is tried and the exit status still
        // reports the failure.
        ok &= save(liveFrame(people[0], turns[i], i == 2, false), out.filePath(QString("live_%1.png").arg(i + 1)));
        ok &= save(liveFrame(people[0], turns[i], i == 2, true), out.filePath(QString("infrared_%1.png").arg(i + 1)));
    }
    for (int k = 0; k < 2; ++k) {
        const QImage photo = chipPhoto(people[k]);
        ok &= save(photo, out.filePath(QString("photo_%1.png").arg(k + 1)));
        const QImage front = cardFront(people[k], photo);
        ok &= save(front, out.filePath(QString("card_front_%1.png").arg(k + 1)));
        // Only the first person's card front is laid on the desk.
        if (k == 0)
            ok &= save(desk(front), out.filePath("desk.png"));
    }
    ok &= save(cardBack(), out.filePath("card_back.png"));
    return ok ? 0 : 1;
}
