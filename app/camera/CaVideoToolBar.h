// The floating toolbar over the bottom strip of a camera view: the resolution list, the mirror
// switch and the camera's property button (the subtype list exists but stays hidden).
#pragma once

#include <QWidget>

class QCheckBox;
class QComboBox;
class QGridLayout;
class QLabel;
class QPushButton;

class CaVideoToolBar : public QWidget {
    Q_OBJECT

public:
    explicit CaVideoToolBar(QWidget *parent);
    ~CaVideoToolBar() override;

    // One row when `width` is at least 600, two rows otherwise; then fixes the size.
    void setSize(int width, int height);

    QComboBox *subtypeBox() const { return m_pSubtypeBox; }
    QComboBox *resolutionBox() const { return m_pResolutionBox; }
    QCheckBox *flipBox() const { return m_pFlipBox; }
    QPushButton *propertyButton() const { return m_pPropertyButton; }
    QGridLayout *grid() const { return m_pGrid; }

private:
    void layOut(bool oneRow);

    QLabel *m_pSubtypeLabel = nullptr;
    QComboBox *m_pSubtypeBox = nullptr;
    QLabel *m_pResolutionLabel = nullptr;
    QComboBox *m_pResolutionBox = nullptr;
    QCheckBox *m_pFlipBox = nullptr;
    QPushButton *m_pPropertyButton = nullptr;
    QGridLayout *m_pGrid = nullptr;
};
