/*
 * A label that keeps the original pixmap and rescales it to the label's current size on each new
 * picture and on each resize.
 */
#include "ImageView.h"

#include <QResizeEvent>

ImageView::ImageView(QWidget *parent) : QLabel(parent)
{
    setAlignment(Qt::AlignCenter);
    setMinimumSize(133, 165);
}

ImageView::~ImageView() = default;

void ImageView::setPixmap(QPixmap pixmap)
{
    m_pixmap = pixmap;
    showScaled();
}

void ImageView::resizeEvent(QResizeEvent *event)
{
    // With no picture kept, a resize has nothing to rescale.
    if (!m_pixmap.isNull())
        showScaled();
    QLabel::resizeEvent(event);
}

// Always scaled from the kept original, never from the copy shown last.
void ImageView::showScaled()
{
    if (m_pixmap.isNull()) {
        QLabel::setPixmap(QPixmap());
        return;
    }
    QLabel::setPixmap(m_pixmap.scaled(width(), height(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
}
