// Frameless windows, their title bar and titled frames, on Qt's offscreen platform.
#include "ChromeResources.h"
#include "CustomFrame.h"
#include "CustomWidget.h"
#include "TextPictures.h"
#include "TitleBar.h"

#include <QApplication>
#include <QScreen>
#include <QFile>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Creates the one QApplication the whole test process shares on the first call and returns it on
// later calls. It is allocated once and never deleted, so no test tears it down under another.
QApplication &app()
{
    // The argument count and vector are static because QApplication keeps referring to them for
    // its whole life. The count of 1 matches the single name before the null terminator.
    static int argc = 1;
    static char name[] = "test_chrome";
    static char *argv[] = {name, nullptr};
    static QApplication *application = new QApplication(argc, argv);
    return *application;
}

// Returns an empty string both when the file cannot be opened and when it is empty, so callers
// cannot tell these cases apart.
QString readUtf8(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

// Delivers the event synchronously with sendEvent, bypassing the window system. The target
// therefore sees exactly the local and global positions given. The global position is passed
// separately, so a test can place the cursor anywhere on screen, wherever the window really is.
void sendMouse(QWidget *target, QEvent::Type type, QPoint local, QPoint global, Qt::MouseButton button,
               Qt::MouseButtons buttons)
{
    QMouseEvent event(type, local, global, button, buttons, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

class Chrome : public ::testing::Test {
protected:
    // Makes sure the application exists before any test builds a widget.
    void SetUp() override { app(); }

    // A shown main-window-like frameless window at (100, 100), 400 x 300.
    void showWindow(CustomWidget &window)
    {
        // This shown geometry, (100, 100) at 400 x 300, is the one the restore tests expect back.
        window.resize(400, 300);
        window.move(100, 100);
        window.show();
        // Waits until the window is exposed, so later position checks see a mapped window.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
};

// Checks both window kinds: a main window with all three buttons, and a floating one with only the
// close button.
TEST_F(Chrome, WindowKindsChooseTheirFlagsAndTitleBarButtons)
{
    struct Case {
        bool floating, showMin, showMax, showClose;
        Qt::WindowFlags flags;
    };
    const Case cases[] = {
        {false, true, true, true, Qt::FramelessWindowHint},                               // main window
        {true, false, false, true, Qt::FramelessWindowHint | Qt::SubWindow | Qt::ToolTip}, // settings dialog
    };
    for (const Case &c : cases) {
        // The arguments after the parent are floating, then the visibility of the minimise,
        // maximise and close buttons, in the order of the Case fields.
        CustomWidget window(nullptr, c.floating, c.showMin, c.showMax, c.showClose);
        window.show();
        // A window without parent is always of the Window type.
        EXPECT_EQ(static_cast<int>(window.windowFlags() & (Qt::FramelessWindowHint | Qt::WindowType_Mask)),
                  static_cast<int>(c.flags | Qt::Window));
        TitleBar *bar = window.titleBar();
        ASSERT_NE(bar, nullptr);
        EXPECT_EQ(bar->parentWidget(), &window);
        EXPECT_EQ(bar->objectName(), "TitleBar");
        EXPECT_EQ(bar->height(), 100);
        EXPECT_EQ(bar->findChild<QToolButton *>("MinButton")->isVisible(), c.showMin);
        EXPECT_EQ(bar->findChild<QToolButton *>("MaxButton")->isVisible(), c.showMax);
        EXPECT_EQ(bar->findChild<QToolButton *>("CloseButton")->isVisible(), c.showClose);
        ASSERT_NE(bar->findChild<QLabel *>("TitleLabel"), nullptr);
        // The content widget is a direct child of the window and lies below the title bar.
        EXPECT_EQ(window.contentWidget()->parentWidget(), &window);
        EXPECT_GT(window.contentWidget()->y(), bar->y());
    }
}

TEST_F(Chrome, TitleBarTakesItsStyleSheetFromTheProgramFolderAsUtf8)
{
    // The title bar reads its sheet from Resources/TitleBar/TitleBar.css next to the running
    // program.
    const QString css = readUtf8(QCoreApplication::applicationDirPath() + "/Resources/TitleBar/TitleBar.css");
    // The marker contains non-ASCII characters, so this only passes if the file was read and
    // decoded as UTF-8.
    ASSERT_TRUE(css.contains(QString::fromUtf8("«Titelleiste»")));
    TitleBar bar(nullptr, true, true, true);
    // A bar made without a parent carries exactly the text of that file as its style sheet.
    EXPECT_EQ(bar.styleSheet(), css);

    // The program's own sheet is copied into the program folder by the build.
    EXPECT_EQ(readUtf8(PROGRAM_TITLE_BAR_CSS), readUtf8(SOURCE_TITLE_BAR_CSS));
    // Two missing files would both read as empty and pass the comparison above, so this check
    // proves the program's copy was actually found.
    EXPECT_FALSE(readUtf8(PROGRAM_TITLE_BAR_CSS).isEmpty());
}

TEST_F(Chrome, CloseButtonClosesTheWindow)
{
    CustomWidget window(nullptr, false, true, true, true);
    showWindow(window);
    QTest::mouseClick(window.titleBar()->closeButton(), Qt::LeftButton);
    EXPECT_FALSE(window.isVisible());
}

// Pressing at window point (50, 20) maps to global (150, 120) for a window at (100, 100), so the
// grab offset is (50, 20). Each move then places the window at the cursor minus that offset, with
// y held at 0 or more. Cursor (300, 10) gives (250, -10), which is clamped to (250, 0). Cursor
// (80, 400) gives (30, 380).
TEST_F(Chrome, DragFollowsTheCursorButNeverAboveTheScreenTop)
{
    CustomWidget window(nullptr, false, true, true, true);
    showWindow(window);
    TitleBar *bar = window.titleBar();
    const QPoint grab(50, 20);
    sendMouse(bar, QEvent::MouseButtonPress, grab, window.mapToGlobal(grab), Qt::LeftButton, Qt::LeftButton);

    const struct {
        QPoint cursor;
        QPoint windowPos;
    } moves[] = {
        {{300, 10}, {250, 0}},   // upwards past the top: stops at y 0
        {{80, 400}, {30, 380}},  // down and to the left: follows freely
        {{20, 200}, {-30, 180}}, // sideways off the left edge: follows
    };
    for (const auto &m : moves) {
        // The drag is driven by the global cursor position; the local one is only derived from it.
        sendMouse(bar, QEvent::MouseMove, bar->mapFromGlobal(m.cursor), m.cursor, Qt::NoButton, Qt::LeftButton);
        EXPECT_EQ(window.pos(), m.windowPos) << m.cursor.x() << "," << m.cursor.y();
    }
    sendMouse(bar, QEvent::MouseButtonRelease, bar->mapFromGlobal(QPoint(20, 200)), QPoint(20, 200), Qt::LeftButton,
              Qt::NoButton);

    // After the release the bar no longer drags.
    sendMouse(bar, QEvent::MouseMove, QPoint(5, 5), QPoint(500, 500), Qt::NoButton, Qt::NoButton);
    // A move with no button held after the release leaves the window where the last drag put it.
    EXPECT_EQ(window.pos(), QPoint(-30, 180));
}

// Only a left-button press starts a drag, so the window stays at its shown position (100, 100).
TEST_F(Chrome, RightButtonPressStartsNoDrag)
{
    CustomWidget window(nullptr, false, true, true, true);
    showWindow(window);
    TitleBar *bar = window.titleBar();
    sendMouse(bar, QEvent::MouseButtonPress, QPoint(50, 20), window.mapToGlobal(QPoint(50, 20)), Qt::RightButton,
              Qt::RightButton);
    sendMouse(bar, QEvent::MouseMove, QPoint(60, 60), QPoint(400, 400), Qt::NoButton, Qt::RightButton);
    EXPECT_EQ(window.pos(), QPoint(100, 100));
}

TEST_F(Chrome, MaximiseFillsTheAvailableAreaAndRestoreBringsBackTheRememberedGeometry)
{
    CustomWidget window(nullptr, false, true, true, true);
    showWindow(window);
    TitleBar *bar = window.titleBar();
    // MaxBtnClicked carries the new state: true when maximising and false when restoring.
    QSignalSpy maxClicks(bar, SIGNAL(MaxBtnClicked(bool)));

    // Other code changes the size after the show; the remembered geometry is the shown one.
    window.resize(500, 420);

    // The first click maximises. The window takes the primary screen's available size at the
    // origin.
    QTest::mouseClick(bar->maxButton(), Qt::LeftButton);
    EXPECT_TRUE(bar->isMaximized());
    EXPECT_EQ(window.size(), QGuiApplication::primaryScreen()->availableGeometry().size());
    EXPECT_EQ(window.pos(), QPoint(0, 0));

    // The second click restores the 400 x 300 geometry at (100, 100) that was recorded when the
    // window was shown.
    QTest::mouseClick(bar->maxButton(), Qt::LeftButton);
    EXPECT_FALSE(bar->isMaximized());
    EXPECT_EQ(window.size(), QSize(400, 300));
    EXPECT_EQ(window.pos(), QPoint(100, 100));

    ASSERT_EQ(maxClicks.count(), 2);
    EXPECT_EQ(maxClicks.at(0).at(0).toBool(), true);
    EXPECT_EQ(maxClicks.at(1).at(0).toBool(), false);

    // A drag's end is remembered too.
    sendMouse(bar, QEvent::MouseButtonPress, QPoint(10, 10), window.mapToGlobal(QPoint(10, 10)), Qt::LeftButton,
              Qt::LeftButton);
    sendMouse(bar, QEvent::MouseMove, QPoint(10, 10), QPoint(60, 70), Qt::NoButton, Qt::LeftButton);
    sendMouse(bar, QEvent::MouseButtonRelease, QPoint(10, 10), QPoint(60, 70), Qt::LeftButton, Qt::NoButton);
    QTest::mouseClick(bar->maxButton(), Qt::LeftButton);
    QTest::mouseClick(bar->maxButton(), Qt::LeftButton);
    EXPECT_EQ(window.pos(), QPoint(50, 60));
}

// While maximised, the bar ignores drags, so the window stays at (0, 0), where setMaximized put
// it.
TEST_F(Chrome, MaximisedWindowIsNotDragged)
{
    CustomWidget window(nullptr, false, true, true, true);
    showWindow(window);
    TitleBar *bar = window.titleBar();
    bar->setMaximized(true);
    sendMouse(bar, QEvent::MouseButtonPress, QPoint(10, 10), QPoint(10, 10), Qt::LeftButton, Qt::LeftButton);
    sendMouse(bar, QEvent::MouseMove, QPoint(10, 10), QPoint(200, 200), Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(window.pos(), QPoint(0, 0));
}

TEST_F(Chrome, MaximiseButtonAfterAStartUpMaximiseRestores)
{
    CustomWidget window(nullptr, false, true, true, true);
    showWindow(window);
    TitleBar *bar = window.titleBar();
    QSignalSpy maxClicks(bar, SIGNAL(MaxBtnClicked(bool)));
    // Maximising from code emits no MaxBtnClicked. Only button clicks announce a change.
    bar->setMaximized(true);
    EXPECT_EQ(maxClicks.count(), 0);
    // The first click after a programmatic maximise restores rather than maximises again, and it
    // brings back the geometry recorded at show.
    QTest::mouseClick(bar->maxButton(), Qt::LeftButton);
    ASSERT_EQ(maxClicks.count(), 1);
    EXPECT_FALSE(maxClicks.at(0).at(0).toBool());
    EXPECT_EQ(window.size(), QSize(400, 300));
    EXPECT_EQ(window.pos(), QPoint(100, 100));
}

// While maximised the window is at (0, 0) with the screen's size: neither its return from the
// task bar nor a click on the bar may replace the geometry that restoring brings back.
TEST_F(Chrome, RestoreAfterMinimiseOrClickWhileMaximisedBringsBackTheNormalGeometry)
{
    CustomWidget window(nullptr, false, true, true, true);
    showWindow(window);
    TitleBar *bar = window.titleBar();
    QTest::mouseClick(bar->maxButton(), Qt::LeftButton);
    ASSERT_EQ(window.pos(), QPoint(0, 0));

    // Minimises while maximised. showNormal then returns the window, and the bar still counts it
    // as maximised.
    QTest::mouseClick(bar->minButton(), Qt::LeftButton);
    window.showNormal(); // back from the task bar, still maximised by the title bar
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // A plain press and release on the bar, with no movement, must not record the maximised
    // geometry as the normal one.
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, QPoint(50, 20));

    QTest::mouseClick(bar->maxButton(), Qt::LeftButton);
    EXPECT_FALSE(bar->isMaximized());
    EXPECT_EQ(window.size(), QSize(400, 300));
    EXPECT_EQ(window.pos(), QPoint(100, 100));
}

// The minimise button both sets the window's minimised state and emits MinBtnClicked exactly once.
TEST_F(Chrome, MinimiseButtonMinimisesAndAnnouncesIt)
{
    CustomWidget window(nullptr, false, true, true, true);
    showWindow(window);
    QSignalSpy minClicks(window.titleBar(), SIGNAL(MinBtnClicked()));
    QTest::mouseClick(window.titleBar()->minButton(), Qt::LeftButton);
    EXPECT_TRUE(window.windowState() & Qt::WindowMinimized);
    EXPECT_EQ(minClicks.count(), 1);
}

// A bar with no parent window has nothing to command. Minimise emits nothing, maximise leaves the
// state false, and a drag does not move the bar itself.
TEST_F(Chrome, TitleBarWithoutParentIgnoresWindowCommands)
{
    TitleBar bar(nullptr, true, true, true);
    QSignalSpy minClicks(&bar, SIGNAL(MinBtnClicked()));
    bar.MinBtn();
    EXPECT_EQ(minClicks.count(), 0);
    bar.setMaximized(true);
    EXPECT_FALSE(bar.isMaximized());
    sendMouse(&bar, QEvent::MouseButtonPress, QPoint(1, 1), QPoint(1, 1), Qt::LeftButton, Qt::LeftButton);
    sendMouse(&bar, QEvent::MouseMove, QPoint(1, 1), QPoint(90, 90), Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(bar.pos(), QPoint(0, 0));
}

TEST_F(Chrome, TitleAndIconPicturesShowAtTheirOwnSize)
{
    CustomWidget window(nullptr, true, false, false, true);
    TitleBar *bar = window.titleBar();
    const QPixmap icon = TextPictures::settingsIcon("Setup");
    const QPixmap title = TextPictures::title("Identity Verification Station");
    bar->setIconPixmap(icon);
    bar->setTitlePixmap(title);
    // The labels keep each pixmap's own size rather than scaling it to the label.
    EXPECT_EQ(bar->iconLabel()->pixmap(Qt::ReturnByValue).size(), icon.size());
    EXPECT_EQ(bar->titleLabel()->pixmap(Qt::ReturnByValue).size(), title.size());
}

TEST_F(Chrome, ResourcePicturesHaveTheirSizes)
{
    // Called before any ":/images/" lookup, so the pictures resolve. A picture that cannot be
    // found loads as a null pixmap of size 0 x 0, which fails the size check with its name.
    initChromeResources();
    const struct {
        const char *name;
        QSize size;
    } pictures[] = {
        {"titleBar", {228, 67}},
        {"vertical_background", {30, 113}},
        {"horizontal_background", {150, 30}},
        {"min", {30, 30}},
        {"max", {30, 30}},
        {"close", {30, 30}},
        {"hover_background", {30, 30}},
        {"pressed_background", {30, 30}},
        {"close_hover_background", {30, 30}},
        {"close_pressed_background", {30, 30}},
        {"configure", {130, 40}},
        {"hover_configure", {130, 40}},
        {"pressed_configure", {130, 40}},
        {"record", {130, 40}},
        {"hover_record", {130, 40}},
        {"pressed_record", {130, 40}},
    };
    for (const auto &p : pictures)
        EXPECT_EQ(QPixmap(QString(":/images/") + p.name).size(), p.size) << p.name;
    // These pictures are only required to load; their sizes are not fixed.
    for (const char *name : {"checkbox_unchecked", "checkbox_checked", "array_down", "vs"})
        EXPECT_FALSE(QPixmap(QString(":/images/") + name).isNull()) << name;
}

// Each picture with words, drawn from an English text, from a Chinese one, and from as many
// characters that no font has: the Chinese picture differs from the other two, so it holds the
// Chinese characters' own glyphs, not the boxes of characters that cannot be drawn.
TEST_F(Chrome, PicturesWithWordsAreDrawnInTheLanguageOfTheirTexts)
{
    // Four copies of a character that, by the comment above, no font can draw. left() takes at
    // most the Chinese text's length: 2 for the settings icon, and all four for the
    // seven-character title and splash texts.
    const QString unassigned = QString(QChar(0x0378)).repeated(4);
    const struct {
        const char *name;
        // A std::function lets the three drawing functions, which take only the text, share one
        // table.
        std::function<QPixmap(const QString &)> draw;
        QString english;
        QString chinese;
        QSize size; // a zero side: as the text needs
    } pictures[] = {
        {"title", [](const QString &t) { return TextPictures::title(t); }, "Identity Verification Station",
         QString::fromUtf8("人证核验工作站"), {0, 100}},
        {"settings icon", [](const QString &t) { return TextPictures::settingsIcon(t); }, "Setup",
         QString::fromUtf8("设置"), {0, 30}},
        {"splash", [](const QString &t) { return TextPictures::splash(t); }, "Identity Verification Station",
         QString::fromUtf8("人证核验工作站"), {640, 320}},
    };
    for (const auto &p : pictures) {
        const QImage english = p.draw(p.english).toImage();
        const QImage chinese = p.draw(p.chinese).toImage();
        // Drawn from undrawable characters, this image shows only what a font prints for missing
        // glyphs. The Chinese image must differ from it.
        const QImage boxes = p.draw(unassigned.left(p.chinese.size())).toImage();
        EXPECT_NE(chinese, english) << p.name;
        EXPECT_NE(chinese, boxes) << p.name;
        for (const QImage &image : {english, chinese}) {
            EXPECT_EQ(image.height(), p.size.height()) << p.name;
            // Only the splash fixes a width (640). The title and icon grow with their text, so for
            // them only the height is checked.
            if (p.size.width() > 0) {
                EXPECT_EQ(image.width(), p.size.width()) << p.name;
            }
        }
    }
    // The title is as wide as its text: a longer name makes a wider picture, never a cut one.
    EXPECT_GT(TextPictures::title("Identity Verification Station, second desk").width(),
              TextPictures::title("Identity Verification Station").width());
}

TEST_F(Chrome, WindowPaintsWhiteWithAGreyBorderAndTheTitleBarPicture)
{
    CustomWidget window(nullptr, false, true, true, true);
    // The window is never shown; grab() renders it offscreen at this 300 x 250 size.
    window.resize(300, 250);
    const QImage shot = window.grab().toImage();
    EXPECT_EQ(QColor(shot.pixel(150, 200)), QColor(Qt::white)); // content area
    // The left edge pixel must be grey: darker than 230 in red, with green and blue within 6 of
    // red.
    const QColor edge = shot.pixelColor(0, 200); // the antialiased grey border
    EXPECT_LT(edge.red(), 230);
    EXPECT_NEAR(edge.green(), edge.red(), 6);
    EXPECT_NEAR(edge.blue(), edge.red(), 6);

    const QImage bar = QPixmap(":/images/titleBar").toImage();
    // The middle of the title bar picture is compared with a point inside the window's
    // 100-pixel-high bar. The tolerance of 20 allows for the picture being scaled to the bar.
    const QColor barTop = bar.pixelColor(bar.width() / 2, bar.height() / 2);
    const QColor shown = shot.pixelColor(150, 50);
    EXPECT_NEAR(shown.blue(), barTop.blue(), 20);
    EXPECT_NEAR(shown.red(), barTop.red(), 20);
}

// A vertical title puts one letter per line in a 30-wide label, and the content takes the rest:
// (30, 0, 270, 200). A horizontal title uses a 30-high strip above the content. An uncentred
// horizontal title gets two leading spaces. An empty title stays empty.
TEST_F(Chrome, FrameTitlesAsColumnOrRow)
{
    const struct {
        QString title;
        bool vertical, centered;
        QString shown;
        Qt::Alignment alignment;
    } cases[] = {
        {"Result", true, false, "R\ne\ns\nu\nl\nt", Qt::AlignTop | Qt::AlignHCenter},
        {"Result", true, true, "R\ne\ns\nu\nl\nt", Qt::AlignCenter},
        {"Main Device", false, false, "  Main Device", Qt::AlignVCenter | Qt::AlignLeft},
        {"Card Image", false, true, "Card Image", Qt::AlignCenter},
        {"", true, false, "", Qt::AlignTop | Qt::AlignHCenter},
    };
    for (const auto &c : cases) {
        // The frame takes the content as a child, so it is deleted with the frame.
        auto *content = new QWidget;
        CustomFrame frame(content, c.title, c.vertical, c.centered, nullptr);
        frame.resize(300, 200);
        frame.show();
        QLabel *label = frame.titleLabel();
        EXPECT_EQ(label->text(), c.shown) << c.title.toStdString();
        EXPECT_EQ(label->alignment(), c.alignment) << c.title.toStdString();
        if (c.vertical) {
            EXPECT_EQ(label->width(), 30);
            EXPECT_EQ(label->height(), 200);
            EXPECT_TRUE(label->wordWrap());
            EXPECT_EQ(content->geometry(), QRect(30, 0, 270, 200));
        } else {
            EXPECT_EQ(label->height(), 30);
            EXPECT_EQ(label->width(), 300);
            EXPECT_EQ(content->geometry(), QRect(0, 30, 300, 170));
        }
        EXPECT_EQ(content->parentWidget(), &frame);
    }
}

TEST_F(Chrome, FrameFillsItsContentAndDrawsTheTitleStrip)
{
    auto *content = new QWidget;
    CustomFrame frame(content, "Main Device", false, false, nullptr);
    frame.resize(300, 200);
    // The content fills its own background, by default with (233, 238, 245).
    EXPECT_TRUE(content->autoFillBackground());
    EXPECT_EQ(content->palette().color(QPalette::Window), QColor(233, 238, 245));

    frame.setTitle("Card Image");
    // setTitle applies the same two-space prefix as the constructor does for an uncentred
    // horizontal title.
    EXPECT_EQ(frame.titleLabel()->text(), "  Card Image");
    frame.setBackgroundColor(QColor(10, 20, 30));
    const QImage shot = frame.grab().toImage();
    // The point (150, 150) lies below the 30-pixel strip, so it shows the content's new colour.
    EXPECT_EQ(shot.pixelColor(150, 150), QColor(10, 20, 30));

    // The strip picture lies under the title; compare where no letter is drawn.
    const QImage strip = QPixmap(":/images/horizontal_background")
                             .scaled(300, 30, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                             .toImage();
    // Near the right end, (280, 15) lies past the letters of the short title. The tolerance of 12
    // allows for scaling the strip picture to 300 x 30.
    const QColor expected = strip.pixelColor(280, 15);
    const QColor shown = shot.pixelColor(280, 15);
    EXPECT_NEAR(shown.red(), expected.red(), 12);
    EXPECT_NEAR(shown.green(), expected.green(), 12);
    EXPECT_NEAR(shown.blue(), expected.blue(), 12);

    // A frame without content has nothing to colour.
    CustomFrame empty(nullptr, "Result", true, false, nullptr);
    // Setting a colour on a frame with no content leaves content() null.
    empty.setBackgroundColor(Qt::red);
    EXPECT_EQ(empty.content(), nullptr);
}

} // namespace
