// The view widget: a child of the caller's window that follows its size and paints the
// background, the placeholder text, the latest frame and the overlay text.
#include "view.hpp"

#include "zv/internal.hpp"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QThread>

namespace zd {

winshim::HandleTable<ViewState> &views()
{
    static winshim::HandleTable<ViewState> table(0x5657);
    return table;
}

// The type is registered once and reused for every widget.
QEvent::Type ViewWidget::repaintEventType()
{
    static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

void ViewState::requestRepaint()
{
    std::lock_guard<std::mutex> lock(mutex);
    // Posting is safe from any thread; the widget cannot go away while the lock is held.
    if (widget && !repaintQueued.exchange(true))
        QCoreApplication::postEvent(widget, new QEvent(ViewWidget::repaintEventType()));
}

ViewWidget::ViewWidget(QWidget *host, std::shared_ptr<ViewState> state)
    : QWidget(host), m_state(std::move(state)), m_host(host)
{
    // No background is filled by Qt, because paintEvent fills the whole rectangle itself. Mouse
    // events pass through to the host while embedded.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    host->installEventFilter(this);
    // An embedded view dies with its parent, but a full-screen one has no parent, so it is deleted
    // here.
    connect(host, &QObject::destroyed, this, [this] {
        if (m_fullScreen)
            deleteLater(); // a full-screen view has left its window's children
    });
    setGeometry(host->rect());
    show();
}

ViewWidget::~ViewWidget()
{
    // The pointer is cleared under the state's lock, so requestRepaint stops posting to this
    // widget.
    std::lock_guard<std::mutex> lock(m_state->mutex);
    if (m_state->widget == this)
        m_state->widget = nullptr;
}

void ViewWidget::embed()
{
    setParent(m_host);
    setWindowFlags(Qt::Widget);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    if (m_host)
        setGeometry(m_host->rect());
    show();
}

void ViewWidget::setFullScreenView(bool on)
{
    // Leaving full screen without a host has nowhere to embed, so it is ignored, and so is a
    // request for the current state.
    if (on == m_fullScreen || (!on && !m_host))
        return;
    m_fullScreen = on;
    if (on) {
        setParent(nullptr);
        setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
        setAttribute(Qt::WA_TransparentForMouseEvents, false);
        setFocusPolicy(Qt::StrongFocus);
        showFullScreen();
        activateWindow();
    } else {
        setFocusPolicy(Qt::NoFocus);
        embed();
    }
}

bool ViewWidget::event(QEvent *event)
{
    if (event->type() == repaintEventType()) {
        // The flag is cleared before update(), so a frame arriving during the paint posts a new
        // event.
        m_state->repaintQueued = false;
        update();
        return true;
    }
    return QWidget::event(event);
}

bool ViewWidget::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_host) {
        // The view follows the host's size only while embedded. Double-clicks on the host toggle
        // full screen only when the view manages that itself.
        if (event->type() == QEvent::Resize && !m_fullScreen)
            setGeometry(m_host->rect());
        else if (event->type() == QEvent::MouseButtonDblClick && m_selfFullScreen)
            setFullScreenView(!m_fullScreen);
    }
    return QWidget::eventFilter(watched, event);
}

void ViewWidget::keyPressEvent(QKeyEvent *event)
{
    if (m_fullScreen && event->key() == Qt::Key_Escape) {
        setFullScreenView(false);
        return;
    }
    QWidget::keyPressEvent(event);
}

void ViewWidget::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (!m_fullScreen || !m_host) {
        QWidget::mouseDoubleClickEvent(event);
        return;
    }
    if (m_selfFullScreen) {
        setFullScreenView(false);
        return;
    }
    // Full screen is the window's to switch: pass the double-click on, as if it had landed there.
    const QPoint at = m_host->rect().center();
    QCoreApplication::postEvent(m_host, new QMouseEvent(QEvent::MouseButtonDblClick, at, m_host->mapToGlobal(at),
                                                        event->button(), event->buttons(), event->modifiers()));
}

void ViewWidget::paintEvent(QPaintEvent *)
{
    COLORREF colour = 0;
    std::string text;
    std::shared_ptr<Video> video;
    {
        // Only copies are taken under the view's lock. video->picture() then locks the video's
        // mutex with that lock released.
        std::lock_guard<std::mutex> lock(m_state->mutex);
        colour = m_state->colour;
        text = m_state->text;
        video = m_state->video;
    }
    const QColor background(GetRValue(colour), GetGValue(colour), GetBValue(colour));
    QPainter painter(this);
    painter.fillRect(rect(), background);

    const VideoPicture picture = video ? video->picture() : VideoPicture{};
    if (!picture.frame) {
        if (!text.empty()) {
            // Dark grey text is used on a light background, and light grey on a dark one.
            painter.setPen(background.lightness() > 128 ? QColor(64, 64, 64) : QColor(224, 224, 224));
            painter.drawText(rect().adjusted(8, 8, -8, -8), Qt::AlignCenter | Qt::TextWordWrap, QString::fromStdString(text));
        }
        return;
    }

    const QImage &image = picture.frame->image;
    QRect shown = image.rect();
    if (picture.displayRect) {
        // displayRect is clipped to the image. A cut that is empty shows the whole image.
        const QRect cut = picture.displayRect->intersected(image.rect());
        if (!cut.isEmpty())
            shown = cut;
    }
    // Fit the shown part into the widget, keeping its proportions.
    const QSizeF fitted = QSizeF(shown.size()).scaled(QSizeF(size()), Qt::KeepAspectRatio);
    const double scale = fitted.width() / shown.width();
    const QPointF origin((width() - fitted.width()) / 2.0, (height() - fitted.height()) / 2.0);

    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.translate(origin);
    painter.scale(scale, scale);
    // After these steps, the top-left of the shown part lands at the origin, and drawing uses
    // image pixel coordinates.
    painter.translate(-shown.topLeft());
    painter.setClipRect(shown);
    if (picture.mirrored) {
        painter.save();
        // The whole image is flipped in place about its vertical centre, so the clip still selects
        // the same image coordinates.
        painter.translate(image.width(), 0);
        painter.scale(-1, 1);
        painter.drawImage(0, 0, image);
        painter.restore();
    } else {
        painter.drawImage(0, 0, image);
    }
    if (picture.overlay && !picture.overlay->text.empty()) {
        const Overlay &o = *picture.overlay;
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.setFont(zv::fontFromGdi(o.font));
        painter.setPen(QColor(GetRValue(o.colour), GetGValue(o.colour), GetBValue(o.colour)));
        // The overlay is placed in image pixels, unmirrored. The box is four times the image, so
        // the text does not wrap, and only the clip limits it.
        painter.drawText(QRect(o.x, o.y, image.width() * 4, image.height() * 4), Qt::AlignLeft | Qt::AlignTop,
                         QString::fromUtf8(o.text.c_str()));
    }
}

} // namespace zd
