/*
 * Wraps a content widget with a 30 px title strip. The strip sits above the content in a
 * horizontal frame, or left of it in a vertical one, where each title character stands on its own
 * line. The constructor reparents the content, fills its background, builds the box layout and
 * sets the title. paintEvent then draws the strip picture under the title label on every repaint.
 * The resources are registered first, so the picture lookup finds them.
 */
#include "CustomFrame.h"

#include "ChromeResources.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPalette>
#include <QStringList>

CustomFrame::CustomFrame(QWidget *content, QString title, bool vertical, bool centered, QWidget *parent)
    : QFrame(parent), m_isVertical(vertical), m_isCentered(centered), m_pContent(content)
{
    initChromeResources();
    if (m_pContent)
        m_pContent->setParent(this);
    // The colour goes into the content's palette, not the frame's, so without content nothing is
    // filled.
    setBackgroundColor(QColor(233, 238, 245, 255));

    m_pTitleLabel = new QLabel(this);
    m_pTitleLabel->setStyleSheet("border-width: 0px; font-family: Microsoft YaHei; font-size:16px; color:white;");

    QBoxLayout *layout = nullptr;
    if (m_isVertical) {
        // In a vertical frame the title runs down the left side, so title and content sit side by
        // side in a horizontal box.
        layout = new QHBoxLayout;
        m_pTitleLabel->setFixedWidth(30);
        m_pTitleLabel->setWordWrap(true);
        m_pTitleLabel->setAlignment(m_isCentered ? Qt::AlignCenter : (Qt::AlignTop | Qt::AlignHCenter));
    } else {
        layout = new QVBoxLayout;
        m_pTitleLabel->setFixedHeight(30);
        m_pTitleLabel->setAlignment(m_isCentered ? Qt::AlignCenter : (Qt::AlignVCenter | Qt::AlignLeft));
    }
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_pTitleLabel);
    if (m_pContent)
        layout->addWidget(m_pContent);
    setLayout(layout);

    setTitle(title);
}

CustomFrame::~CustomFrame() = default;

void CustomFrame::setTitle(QString title)
{
    if (!m_pTitleLabel)
        return;
    if (m_isVertical)
        m_pTitleLabel->setText(title.split(QString(), Qt::SkipEmptyParts).join("\n"));
    else
        m_pTitleLabel->setText(m_isCentered ? title : "  " + title);
}

void CustomFrame::setBackgroundColor(const QColor &colour)
{
    if (!m_pContent)
        return;
    QPalette palette = m_pContent->palette();
    palette.setColor(QPalette::Window, colour);
    m_pContent->setAutoFillBackground(true);
    m_pContent->setPalette(palette);
}

void CustomFrame::paintEvent(QPaintEvent *event)
{
    QFrame::paintEvent(event);
    QPainter painter(this);
    // The picture is loaded on every paint and stretched to the label's rectangle. Children paint
    // after their parent, so the label's text lands on top.
    const QPixmap strip(m_isVertical ? ":/images/vertical_background" : ":/images/horizontal_background");
    painter.drawPixmap(m_pTitleLabel->geometry(), strip);
}
