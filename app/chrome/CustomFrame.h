// A titled frame around a widget: the title as a strip on top or as a column on the left, over
// a picture, and a filled background behind the wrapped widget.
#pragma once

#include <QColor>
#include <QFrame>
#include <QString>

class QLabel;

class CustomFrame : public QFrame {
    Q_OBJECT

public:
    // `content` is re-parented to the frame. `vertical`: title column on the left (one
    // character per line); otherwise a title row on top. `centered`: title centred, else at
    // the start.
    CustomFrame(QWidget *content, QString title, bool vertical, bool centered, QWidget *parent);
    ~CustomFrame() override;

    void setTitle(QString title);
    void setBackgroundColor(const QColor &colour);

    QLabel *titleLabel() const { return m_pTitleLabel; }
    QWidget *content() const { return m_pContent; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QLabel *m_pTitleLabel = nullptr;
    bool m_isVertical;
    bool m_isCentered;
    QWidget *m_pContent;
};
