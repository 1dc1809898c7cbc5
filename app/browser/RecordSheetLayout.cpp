#include "RecordSheetLayout.h"

#include "RecordSheet.h"

#include <QFont>
#include <QFontMetrics>

namespace RecordSheetLayout {

namespace {

// The sheets' Chinese serif is named as the station has always named it. Where no font answers
// to that name, a Ming serif of the same build (square CJK cells, half-width Latin) stands in,
// so the layout's line height still fits the page; any Chinese font is better than boxes.
const char kFontFamily[] = "宋体";

void addFontSubstitutes()
{
    static const bool added = [] {
        QFont::insertSubstitutions(QString::fromUtf8(kFontFamily),
                                   {QStringLiteral("SimSun"), QStringLiteral("NSimSun"),
                                    QStringLiteral("AR PL UMing CN"), QStringLiteral("AR PL UMing TW"),
                                    QStringLiteral("WenQuanYi Zen Hei"), QStringLiteral("WenQuanYi Micro Hei"),
                                    QStringLiteral("Noto Serif CJK SC")});
        return true;
    }();
    Q_UNUSED(added);
}

// The font that measures the layout: 57 points on the screen.
QFont measuringFont()
{
    addFontSubstitutes();
    return QFont(QString::fromUtf8(kFontFamily), 57, QFont::Normal, false);
}

// The font the texts are drawn with: 14-point text at 300 dpi, thin, in the same family.
class SheetFont {
public:
    SheetFont()
    {
        addFontSubstitutes();
        const int height = static_cast<int>(-MulDiv(14, 300, 72) + 0.5);
        m_font = CreateFontW(height, 0, 0, 0, FW_THIN, 0, 0, 0, 136 /* Chinese Big5 */, OUT_CHARACTER_PRECIS,
                             1 /* character clipping */, DEFAULT_QUALITY, 48 /* modern family */, L"宋体");
    }
    ~SheetFont() { DeleteObject(m_font); }
    SheetFont(const SheetFont &) = delete;
    SheetFont &operator=(const SheetFont &) = delete;
    HFONT handle() const { return m_font; }

private:
    HFONT m_font = nullptr;
};

class LoadedImage {
public:
    explicit LoadedImage(const QString &path)
        : m_image(path.isEmpty() ? nullptr : zvLoadImage(path.toUtf8().constData(), 0))
    {
    }
    ~LoadedImage() { zvReleaseImage(m_image); }
    LoadedImage(const LoadedImage &) = delete;
    LoadedImage &operator=(const LoadedImage &) = delete;
    ZvImage handle() const { return m_image; }

private:
    ZvImage m_image;
};

void drawText(ZvImage page, const SheetFont &font, int x, int y, const QString &text)
{
    const ZvPoint point{x, y};
    zvDrawText(page, font.handle(), &point, text.toUtf8().constData(), 0, 0, 0);
}

void paste(ZvImage page, const LoadedImage &image, int x, int y, int width, int height)
{
    if (image.handle())
        RecordSheet::paste(page, image.handle(), ZvRect{x, y, width, height});
}

QString line(const QStringList &lines, int number)
{
    return lines.value(number - 1);
}

} // namespace

int lineHeight()
{
    return QFontMetrics(measuringFont()).height();
}

int textWidth(const QString &text)
{
    return QFontMetrics(measuringFont()).horizontalAdvance(text);
}

QString printTitle() { return QString::fromUtf8("身份证信息"); }
QString printPhotoCaption() { return QString::fromUtf8("现场采集照片"); }
QString printPersonSignature() { return QString::fromUtf8("当事人签字:"); }
QString printOperatorSignature() { return QString::fromUtf8("采集人签字:"); }
QString saveCardCaption() { return QString::fromUtf8("身份证头像"); }
QString savePhotoCaption() { return QString::fromUtf8("办证现场头像"); }
QString saveComparerSignature() { return QString::fromUtf8("比对人签字:"); }
QString saveReviewerSignature() { return QString::fromUtf8("审核人签字:"); }

ZvImage composePrintSheet(const SheetImages &images, const QStringList &lines)
{
    const LoadedImage card(images.card);
    const LoadedImage third(images.third);
    const LoadedImage face(images.face);
    ZvImage page = RecordSheet::createPage();
    if (!page)
        return nullptr;
    const SheetFont font;
    const int h = lineHeight();

    // The photo column starts where the title does: 510 left of the page's middle, less half
    // the title. The card images are 1000 wide with a gap of 20, centred on the page.
    const int column = 1240 - 510 - textWidth(printTitle()) / 2;
    const int top = 500 + h;
    drawText(page, font, column, 500, printTitle());
    paste(page, card, 230, top, 1000, 650);
    paste(page, third, 1250, top, 1000, 650);
    drawText(page, font, column, top + 670, printPhotoCaption());
    paste(page, face, column, top + 960, 510, 630);
    for (int k = 0; k < 7; ++k)
        drawText(page, font, 230, top + 652 + k * h, line(lines, 1 + k));
    for (int k = 0; k < 3; ++k)
        drawText(page, font, column, top + 1702 + k * h, line(lines, 8 + k));
    drawText(page, font, column, top + 1882 + 11 * h, printPersonSignature());
    drawText(page, font, 1250, top + 1882 + 11 * h, printOperatorSignature());
    return page;
}

ZvImage composeSaveSheet(const SheetImages &images, const QStringList &lines)
{
    const LoadedImage card(images.card);
    const LoadedImage face(images.face);
    ZvImage page = RecordSheet::createPage();
    if (!page)
        return nullptr;
    const SheetFont font;
    const int h = lineHeight();

    // The columns of the composed export sheet: two 408-wide images with a gap of 200.
    const int left = 732;
    const int right = 1340;
    const int top = 500 + h;
    drawText(page, font, 1240 - 304 - textWidth(saveCardCaption()) / 2, 500, saveCardCaption());
    drawText(page, font, 1240 + 304 - textWidth(savePhotoCaption()) / 3, 500, savePhotoCaption());
    paste(page, card, left, top, 408, 504);
    paste(page, face, right, top, 408, 504);
    const int shown[] = {1, 2, 3, 4, 7, 8, 9, 10};
    for (int k = 0; k < 8; ++k)
        drawText(page, font, left, top + 524 + k * h, line(lines, shown[k]));
    drawText(page, font, left, top + 524 + 15 * h, saveComparerSignature());
    drawText(page, font, right, top + 524 + 15 * h, saveReviewerSignature());
    return page;
}

} // namespace RecordSheetLayout
