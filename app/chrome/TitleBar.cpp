#include "TitleBar.h"

#include "ChromeResources.h"

#include <QGuiApplication>
#include <QCoreApplication>
#include <QFile>
#include <QGridLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QToolButton>

namespace {

// The style sheet is a file beside the program, so a site can restyle the bar without a build.
// A missing or unreadable file leaves the bar unstyled.
QString readTitleBarStyleSheet()
{
    QFile file(QCoreApplication::applicationDirPath() + "/Resources/TitleBar/TitleBar.css");
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

QToolButton *makeButton(QWidget *bar, const char *name)
{
    auto *button = new QToolButton(bar);
    button->setObjectName(name);
    return button;
}

} // namespace

TitleBar::TitleBar(QWidget *parentWindow, bool showMin, bool showMax, bool showClose)
    : QWidget(nullptr), m_pParentWindow(parentWindow)
{
    initChromeResources();
    setObjectName("TitleBar");
    setFixedHeight(100);

    m_pIconLabel = new QLabel(this);
    m_pTitleLabel = new QLabel(this);
    m_pTitleLabel->setObjectName("TitleLabel");

    auto *layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setVerticalSpacing(0);
    layout->setColumnStretch(0, 500);
    layout->setRowStretch(1, 500);
    // Icon at the left and title picture in the middle of the same area.
    layout->addWidget(m_pIconLabel, 0, 0, 100, 1, Qt::AlignVCenter);
    layout->addWidget(m_pTitleLabel, 0, 0, 100, 1, Qt::AlignCenter);

    m_pMinButton = makeButton(this, "MinButton");
    layout->addWidget(m_pMinButton, 0, 1);
    connect(m_pMinButton, SIGNAL(clicked()), this, SLOT(MinBtn()));
    m_pMaxButton = makeButton(this, "MaxButton");
    layout->addWidget(m_pMaxButton, 0, 2);
    connect(m_pMaxButton, SIGNAL(clicked()), this, SLOT(MaxBtn()));
    m_pCloseButton = makeButton(this, "CloseButton");
    layout->addWidget(m_pCloseButton, 0, 3);
    if (m_pParentWindow)
        connect(m_pCloseButton, SIGNAL(clicked()), m_pParentWindow, SLOT(close()));

    m_pMinButton->setVisible(showMin);
    m_pMaxButton->setVisible(showMax);
    m_pCloseButton->setVisible(showClose);

    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setStyleSheet(readTitleBarStyleSheet());
}

TitleBar::~TitleBar() = default;

void TitleBar::setTitlePixmap(const QPixmap &pixmap)
{
    if (!m_pTitleLabel)
        return;
    m_pTitleLabel->setPixmap(pixmap);
    m_pTitleLabel->resize(pixmap.size());
}

void TitleBar::setIconPixmap(QPixmap pixmap)
{
    if (!m_pIconLabel)
        return;
    m_pIconLabel->setPixmap(pixmap);
    m_pIconLabel->resize(pixmap.size());
}

void TitleBar::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
    QPainter painter(this);
    painter.drawPixmap(0, 0, width(), height(), QPixmap(":/images/titleBar"));
}

void TitleBar::showEvent(QShowEvent *event)
{
    // While maximised the window's geometry is the screen's, not the one to restore: a show
    // then (the window coming back from the task bar) keeps what was remembered.
    if (m_pParentWindow && !m_isMaximized) {
        m_normalSize = m_pParentWindow->size();
        m_normalPos = m_pParentWindow->pos();
    }
    QWidget::showEvent(event);
}

void TitleBar::mousePressEvent(QMouseEvent *event)
{
    QWidget *window = parentWidget();
    m_pressPos = window ? mapTo(window, event->pos()) : event->pos();
    if (event->button() == Qt::LeftButton)
        m_isDragging = true;
    QWidget::mousePressEvent(event);
}

void TitleBar::mouseMoveEvent(QMouseEvent *event)
{
    QWidget *window = parentWidget();
    if (window && !m_isMaximized && m_isDragging) {
        QPoint target = event->globalPos() - m_pressPos;
        // The window's top edge never leaves the top of the screen, where it could not be
        // grabbed again.
        if (target.y() < 0)
            target.setY(0);
        window->move(target);
    }
    QWidget::mouseMoveEvent(event);
}

void TitleBar::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        m_isDragging = false;
        // Only the end of a real drag moves the remembered position; a maximised window is
        // never dragged.
        QWidget *window = parentWidget();
        if (window && !m_isMaximized)
            m_normalPos = window->pos();
    }
    QWidget::mouseReleaseEvent(event);
}

void TitleBar::MinBtn()
{
    QWidget *window = parentWidget();
    if (!window)
        return;
    window->showMinimized();
    emit MinBtnClicked();
}

void TitleBar::MaxBtn()
{
    m_isMaximized = !m_isMaximized;
    setMaximized(m_isMaximized);
    emit MaxBtnClicked(m_isMaximized);
}

void TitleBar::setMaximized(bool max)
{
    QWidget *window = parentWidget();
    if (!window)
        return;
    if (max) {
        const QScreen *screen = QGuiApplication::primaryScreen();
        window->setFixedSize(screen ? screen->availableGeometry().size() : window->size());
        window->move(0, 0);
    } else {
        window->setFixedSize(m_normalSize);
        window->move(m_normalPos);
        window->showNormal();
    }
    m_isMaximized = max;
}
