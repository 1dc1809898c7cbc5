/*
 * Builds a translucent frameless toolbar holding a subtype list, a resolution list, a flip
 * checkbox and a property button on one grid, and re-places them as one row or two rows. The
 * constructor creates every child and runs layOut in the two-row arrangement; setSize then picks
 * the arrangement from the width, so the one-row layout appears only once setSize gets a width of
 * 600 or more.
 */
#include "CaVideoToolBar.h"

#include "ChromeResources.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

namespace {

// The checkbox and combo box images are :/images resources; the constructor calls
// initChromeResources before applying this sheet.
const char *const toolBarStyleSheet =
    "QCheckBox::indicator{width:20px;height:20px;}"
    "QCheckBox::indicator:unchecked{image:url(:/images/checkbox_unchecked);}"
    "QCheckBox::indicator:checked{image:url(:/images/checkbox_checked);}"
    "QComboBox{border-radius:3px;padding:1px 10px 1px 5px;border:1px solid #636363;}"
    "QComboBox::drop-down{subcontrol-origin:padding;subcontrol-position:top right;width:15px;"
    "border-left-width:1px;border-left-style:solid;border-top-right-radius:3px;"
    "border-bottom-right-radius:3px;border-left-color:#636363;}"
    "QComboBox::down-arrow{image:url(:/images/array_down);}";

// Highest grid column any layout uses.
constexpr int lastColumn = 13;

} // namespace

CaVideoToolBar::CaVideoToolBar(QWidget *parent) : QWidget(parent)
{
    initChromeResources();
    // A frameless window of its own above the view, so that it floats over zd's video.
    setWindowFlags(Qt::FramelessWindowHint | Qt::SubWindow | Qt::ToolTip);
    setWindowOpacity(0.8);

    m_pGrid = new QGridLayout;
    m_pSubtypeLabel = new QLabel(tr("Subtype:"), this);
    m_pSubtypeBox = new QComboBox(this);
    m_pResolutionLabel = new QLabel(tr("Resolution:"), this);
    m_pResolutionBox = new QComboBox(this);
    m_pFlipBox = new QCheckBox(tr("Flip Horizontal"), this);
    m_pPropertyButton = new QPushButton(tr("More Propery"), this);
    layOut(false);
    setLayout(m_pGrid);
    setStyleSheet(toolBarStyleSheet);
    // Only the box is hidden; its label stays visible in the grid.
    m_pSubtypeBox->hide();
}

CaVideoToolBar::~CaVideoToolBar() = default;

void CaVideoToolBar::setSize(int width, int height)
{
    layOut(width >= 600);
    setFixedSize(width, height);
}

void CaVideoToolBar::layOut(bool oneRow)
{
    struct Place {
        QWidget *widget;
        int row, column, rowSpan, columnSpan;
    };
    // Widgets sit in columns 1, 2, 5, 6, 9 and 12; oneRowStretch lists exactly the other columns,
    // so the empty ones share the spare width between and around the widgets.
    const Place oneRowPlaces[] = {
        {m_pSubtypeLabel, 0, 1, 1, 1},   {m_pSubtypeBox, 0, 2, 1, 1}, {m_pResolutionLabel, 0, 5, 1, 1},
        {m_pResolutionBox, 0, 6, 1, 1},  {m_pFlipBox, 0, 9, 1, 1},    {m_pPropertyButton, 0, 12, 1, 1},
    };
    // Row 0 uses columns 1 to 3 and 9 to 12, row 1 columns 1 to 2 and 11 to 12; twoRowStretch
    // lists exactly the columns neither row uses.
    const Place twoRowPlaces[] = {
        {m_pSubtypeLabel, 0, 1, 1, 1},   {m_pSubtypeBox, 0, 2, 1, 2}, {m_pResolutionLabel, 0, 9, 1, 2},
        {m_pResolutionBox, 0, 11, 1, 2}, {m_pFlipBox, 1, 1, 1, 2},    {m_pPropertyButton, 1, 11, 1, 2},
    };
    static const int oneRowStretch[] = {0, 3, 4, 7, 8, 10, 11, 13};
    static const int twoRowStretch[] = {0, 4, 5, 6, 7, 8, 13};

    // oneRowPlaces names the same six widgets as twoRowPlaces, so every widget leaves the grid
    // before being added again.
    for (const Place &p : oneRowPlaces)
        m_pGrid->removeWidget(p.widget);
    // All stretches are reset first, because the other arrangement's stretches would otherwise
    // stay on columns that now hold widgets.
    for (int column = 0; column <= lastColumn; ++column)
        m_pGrid->setColumnStretch(column, 0);
    for (const Place &p : oneRow ? oneRowPlaces : twoRowPlaces)
        m_pGrid->addWidget(p.widget, p.row, p.column, p.rowSpan, p.columnSpan);
    if (oneRow) {
        for (int column : oneRowStretch)
            m_pGrid->setColumnStretch(column, 1);
    } else {
        for (int column : twoRowStretch)
            m_pGrid->setColumnStretch(column, 1);
    }
}
