// A label that shows a picture scaled to its size with the aspect ratio kept, and keeps the
// picture so that every resize scales it again from the original.
#pragma once

#include <QLabel>
#include <QPixmap>

class ImageView : public QLabel {
    Q_OBJECT

public:
    explicit ImageView(QWidget *parent = nullptr);
    ~ImageView() override;

public slots:
    // Keeps and shows the picture; an empty one empties the label.
    void setPixmap(QPixmap pixmap);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void showScaled();

    QPixmap m_pixmap;
};
