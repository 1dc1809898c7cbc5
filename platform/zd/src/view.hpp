// A view: the state other threads change, and the child widget that paints it.
#pragma once

#include "video.hpp"

#include <QEvent>
#include <QPointer>
#include <QWidget>
#include <atomic>

namespace zd {

class ViewWidget;

class ViewState : public std::enable_shared_from_this<ViewState> {
public:
    std::mutex mutex;
    ViewWidget *widget = nullptr; // the GUI thread's widget; null once it is gone
    COLORREF colour = 0;
    std::string text;
    std::shared_ptr<Video> video;
    std::atomic<bool> repaintQueued{false};

    // Asks the widget to paint again, from any thread, coalescing requests.
    void requestRepaint();
};

class ViewWidget : public QWidget {
public:
    ViewWidget(QWidget *host, std::shared_ptr<ViewState> state);
    ~ViewWidget() override;

    void setFullScreenView(bool on);
    void setSelfFullScreen(bool on) { m_selfFullScreen = on; }

    static QEvent::Type repaintEventType();

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    void embed();

    std::shared_ptr<ViewState> m_state;
    QPointer<QWidget> m_host;
    bool m_fullScreen = false;
    bool m_selfFullScreen = false;
};

winshim::HandleTable<ViewState> &views();

} // namespace zd
