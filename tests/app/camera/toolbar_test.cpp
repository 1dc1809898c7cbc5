// The floating toolbar of a camera view: shown over the bottom strip while the pointer rests
// there, laid out in one row from 600 px of width and in two rows below.
#include "CaVideoToolBar.h"
#include "camera_fixture.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

namespace {

using cameratest::waitFor;

struct Cell {
    int row, column, rowSpan, columnSpan;
    bool operator==(const Cell &) const = default;
};

Cell cellOf(QGridLayout *grid, QWidget *widget)
{
    Cell cell{-1, -1, -1, -1};
    const int index = grid->indexOf(widget);
    if (index >= 0)
        grid->getItemPosition(index, &cell.row, &cell.column, &cell.rowSpan, &cell.columnSpan);
    return cell;
}

// Enter and Leave as the window system sends them when the pointer crosses a widget's edge (the
// offscreen platform sends them to windows only, not always to the widgets inside).
void sendLeave(QWidget *widget)
{
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(widget, &leave);
}

void sendEnter(QWidget *widget)
{
    QEnterEvent enter{QPointF(), QPointF(), QPointF()};
    QApplication::sendEvent(widget, &enter);
}

class ToolBarTest : public ::testing::Test {
protected:
    void SetUp() override { cameratest::app(); }
};

TEST_F(ToolBarTest, ShowsOverTheBottomStripWhileThePointerRestsThere)
{
    const struct {
        int width;
        int strip;
        bool oneRow;
    } cases[] = {{599, 70, false}, {600, 50, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.width);
        QWidget host;
        CameraView view(&host);
        view.setGeometry(0, 0, c.width, 300);
        host.setGeometry(50, 40, c.width, 300);
        host.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
        CaVideoToolBar *bar = view.toolBar();
        EXPECT_TRUE(bar->isHidden());
        EXPECT_EQ(view.toolBarRect(), QRect(0, 300 - c.strip, c.width, c.strip));

        // Above the strip: the pointer is inside the view but the toolbar stays hidden.
        QCursor::setPos(view.mapToGlobal(QPoint(10, 10)));
        QTest::qWait(250);
        EXPECT_TRUE(bar->isHidden());

        QCursor::setPos(view.mapToGlobal(QPoint(c.width - 1, 299))); // the strip's corner counts
        ASSERT_TRUE(waitFor([&] { return bar->isVisible(); }));
        EXPECT_EQ(bar->size(), QSize(c.width, c.strip));
        EXPECT_EQ(bar->pos(), view.mapToGlobal(QPoint(0, 300 - c.strip)));
        EXPECT_TRUE(bar->subtypeBox()->isHidden());
        QGridLayout *grid = bar->grid();
        if (c.oneRow) {
            EXPECT_EQ(cellOf(grid, bar->flipBox()), (Cell{0, 9, 1, 1}));
            EXPECT_EQ(cellOf(grid, bar->propertyButton()), (Cell{0, 12, 1, 1}));
            EXPECT_EQ(cellOf(grid, bar->resolutionBox()), (Cell{0, 6, 1, 1}));
            EXPECT_EQ(grid->columnStretch(3), 1);
            EXPECT_EQ(grid->columnStretch(5), 0);
        } else {
            EXPECT_EQ(cellOf(grid, bar->flipBox()), (Cell{1, 1, 1, 2}));
            EXPECT_EQ(cellOf(grid, bar->propertyButton()), (Cell{1, 11, 1, 2}));
            EXPECT_EQ(cellOf(grid, bar->resolutionBox()), (Cell{0, 11, 1, 2}));
            EXPECT_EQ(grid->columnStretch(3), 0);
            EXPECT_EQ(grid->columnStretch(5), 1);
        }

        // The pointer moves from the strip onto the toolbar: the view's Leave keeps it shown.
        sendLeave(&view);
        EXPECT_TRUE(bar->isVisible());
        // Then away from the view: the toolbar's Leave hides it.
        QCursor::setPos(QPoint(2000, 2000));
        sendLeave(bar);
        EXPECT_TRUE(bar->isHidden());
        // Back into the strip: shown again, until the view is left elsewhere.
        QCursor::setPos(view.mapToGlobal(QPoint(0, 300 - c.strip)));
        sendEnter(&view);
        ASSERT_TRUE(waitFor([&] { return bar->isVisible(); }));
        QCursor::setPos(view.mapToGlobal(QPoint(5, 300 - c.strip - 1)));
        sendLeave(&view);
        EXPECT_TRUE(bar->isHidden());
    }
}

TEST_F(ToolBarTest, CarriesTheTranslatableTexts)
{
    CaVideoToolBar bar(nullptr);
    QStringList labels;
    for (QLabel *label : bar.findChildren<QLabel *>())
        labels << label->text();
    EXPECT_TRUE(labels.contains("Subtype:"));
    EXPECT_TRUE(labels.contains("Resolution:"));
    EXPECT_EQ(bar.flipBox()->text(), "Flip Horizontal");
    EXPECT_EQ(bar.propertyButton()->text(), "More Propery");
    EXPECT_DOUBLE_EQ(bar.windowOpacity(), 0.8);
    EXPECT_TRUE(bar.isWindow());
}

} // namespace
