// A frameless dialog with a title bar on top and a content area below; the station's main
// window and its settings dialog derive from it and fill the content area.
#pragma once

#include <QDialog>

class TitleBar;

class CustomWidget : public QDialog {
    Q_OBJECT

public:
    // `floating` makes a frameless floating tool window (the settings dialog); otherwise a plain
    // frameless window. The flags choose which title-bar buttons show.
    CustomWidget(QWidget *parent, bool floating, bool showMin, bool showMax, bool showClose);
    ~CustomWidget() override;

    TitleBar *titleBar() const { return m_pTitleBar; }
    QWidget *contentWidget() const { return m_pContentWidget; }

protected:
    // White background with a grey border; derived windows call it first from their own.
    void paintEvent(QPaintEvent *event) override;

private:
    TitleBar *m_pTitleBar = nullptr;
    QWidget *m_pContentWidget = nullptr;
};
