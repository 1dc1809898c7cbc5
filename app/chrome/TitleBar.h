// The title bar of a frameless window: title and icon pictures, minimise, maximise and close
// buttons, and dragging of the window by the bar.
#pragma once

#include <QPoint>
#include <QSize>
#include <QWidget>

class QLabel;
class QToolButton;

class TitleBar : public QWidget {
    Q_OBJECT

public:
    // `parentWindow` is the window the close button closes and whose geometry is remembered on
    // show; the bar itself gets its parent from the layout it is put in.
    TitleBar(QWidget *parentWindow, bool showMin, bool showMax, bool showClose);
    ~TitleBar() override;

    void setTitlePixmap(const QPixmap &pixmap);
    void setIconPixmap(QPixmap pixmap);

    // true: the parent widget fills the available area of the default screen at (0, 0);
    // false: it gets back the size and position remembered last.
    void setMaximized(bool max);
    bool isMaximized() const { return m_isMaximized; }

    QToolButton *minButton() const { return m_pMinButton; }
    QToolButton *maxButton() const { return m_pMaxButton; }
    QToolButton *closeButton() const { return m_pCloseButton; }
    QLabel *titleLabel() const { return m_pTitleLabel; }
    QLabel *iconLabel() const { return m_pIconLabel; }

signals:
    void MinBtnClicked();
    void MaxBtnClicked(bool isChangeToFullScreen);

public slots:
    void MinBtn();
    void MaxBtn();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QWidget *m_pParentWindow = nullptr;
    QToolButton *m_pMinButton = nullptr;
    QToolButton *m_pMaxButton = nullptr;
    QToolButton *m_pCloseButton = nullptr;
    QLabel *m_pTitleLabel = nullptr;
    QLabel *m_pIconLabel = nullptr;
    bool m_isMaximized = false;
    QPoint m_pressPos;
    bool m_isDragging = false;
    QSize m_normalSize;
    QPoint m_normalPos;
};
