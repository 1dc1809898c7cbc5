// The operator's settings window: verification threshold and time-out, the record database
// folder and the screenshot folder, defaults, Apply, and the voice switch of the result sounds.
//
// Fields are loaded from the settings store once, when the dialog is made; a later opening shows
// them as the previous one left them. Nothing is stored before Apply, except that the voice
// switch acts at once (and is never stored). Apply writes every field, hidden ones included (so
// their stored values are carried through, normalised to what the field can hold), moves the
// record store to the chosen folder and closes the dialog accepted. GUI thread only.
#pragma once

#include "CustomWidget.h"

class QButtonGroup;
class QCheckBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;

class ConfigureDialog : public CustomWidget {
    Q_OBJECT

public:
    explicit ConfigureDialog(QWidget *parent);
    ~ConfigureDialog() override;

    // Fills the fields from the settings store.
    void loadConfig();

public slots:
    // Puts the default values into the fields; nothing is stored until Apply.
    void onLoadDefaultCfg();
    // Writes the fields, moves the record store and closes the dialog accepted.
    void onApply();
    // Folder choosers; a chosen folder replaces the text of its edit, a cancelled one leaves it.
    void onDatabasePathBrowse();
    void onScreenshotPathBrowse();

private slots:
    void onVoiceToggled(bool on);
    void onScreenshotNameClicked(int id);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void buildWidgets();
    QSpinBox *addSpinRow(QGridLayout *grid, int row, const QString &text, int minimum, int maximum,
                         const char *name);
    QCheckBox *addCheckRow(QGridLayout *grid, int row, const QString &text, const char *name);
    QLineEdit *addFolderRow(QGridLayout *grid, int row, const QString &text, const char *name,
                            QPushButton **browse);
    void addScreenshotNaming(QGridLayout *grid, int row);
    void buildModelChoice();

    QSpinBox *m_pThresholdSpin = nullptr;
    QSpinBox *m_pTimeoutSpin = nullptr;
    QSpinBox *m_pAutoResetSpin = nullptr;
    QCheckBox *m_pConsolePrintCheck = nullptr;
    QCheckBox *m_pLivenessCheck = nullptr;
    QCheckBox *m_pScreenshotCheck = nullptr;
    QLineEdit *m_pDatabasePathEdit = nullptr;
    QPushButton *m_pDatabasePathBtn = nullptr;
    QLineEdit *m_pScreenshotPathEdit = nullptr;
    QPushButton *m_pScreenshotPathBtn = nullptr;
    QButtonGroup *m_pScreenshotNameGroup = nullptr;
    QRadioButton *m_pCustomNameRadio = nullptr;
    QRadioButton *m_pDateNameRadio = nullptr;
    QLineEdit *m_pScreenshotPrefixEdit = nullptr;
    QCheckBox *m_pDatabaseCloneCheck = nullptr;
    QPushButton *m_pDefaultBtn = nullptr;
    QCheckBox *m_pVoiceCheck = nullptr;
    QPushButton *m_pApplyBtn = nullptr;

    QButtonGroup *m_pModelGroup = nullptr;
    QRadioButton *m_pImageModelRadio = nullptr;
    QLabel *m_pImageModelHint = nullptr;
    QRadioButton *m_pModuleModelRadio = nullptr;
    QLabel *m_pModuleModelHint = nullptr;
};
