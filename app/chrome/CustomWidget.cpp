/*
 * Builds a frameless dialog whose margin-free grid layout stacks a fixed-height TitleBar over an
 * expanding content widget, so both reach the window edge. The window flags depend on `floating`,
 * and paintEvent covers the whole area in white with a grey outline.
 */
#include "CustomWidget.h"

#include "TitleBar.h"

#include <QGridLayout>
#include <QPainter>
#include <QPainterPath>

CustomWidget::CustomWidget(QWidget *parent, bool floating, bool showMin, bool showMax, bool showClose)
    : QDialog(parent)
{
    if (floating)
        setWindowFlags(Qt::FramelessWindowHint | Qt::SubWindow | Qt::ToolTip);
    else
        setWindowFlags(Qt::FramelessWindowHint);

    // The bar is given `this` as the window its close button closes; its parent widget comes from
    // the layout set below.
    m_pTitleBar = new TitleBar(this, showMin, showMax, showClose);
    m_pContentWidget = new QWidget(this);

    auto *layout = new QGridLayout;
    layout->addWidget(m_pTitleBar, 0, 0);
    layout->addWidget(m_pContentWidget, 1, 0, 1, 1);
    m_pTitleBar->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_pContentWidget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    layout->setContentsMargins(0, 0, 0, 0);
    setLayout(layout);
}

CustomWidget::~CustomWidget() = default;

void CustomWidget::paintEvent(QPaintEvent *event)
{
    QDialog::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    path.addRect(0, 0, width(), height());
    painter.fillPath(path, QBrush(Qt::white));
    painter.setPen(Qt::gray);
    painter.drawRect(0, 0, width(), height());
}
