#include "ConfigureDialog.h"

#include "ResultSound.h"
#include "Settings.h"
#include "TextPictures.h"
#include "TitleBar.h"
#include "UserDialogs.h"
#include "VerifyRecord.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDateTime>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStandardPaths>

#include <initializer_list>

namespace {

QString documentsFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

// Where the folder choosers start and what "Resume Default Configure" puts in the edits; the
// same folders the settings store gives when nothing is stored.
QString defaultDatabaseFolder()
{
    return documentsFolder() + "/Orvida";
}

QString defaultScreenshotFolder()
{
    return documentsFolder() + "/Orvida/Screenshot";
}

void hideLayoutItem(QLayoutItem *item)
{
    if (QWidget *widget = item->widget()) {
        widget->hide();
    } else if (QLayout *layout = item->layout()) {
        for (int i = 0; i < layout->count(); ++i)
            hideLayoutItem(layout->itemAt(i));
    }
}

void hideGridRow(QGridLayout *grid, int row)
{
    for (int i = 0; i < grid->count(); ++i) {
        int itemRow = 0, column = 0, rowSpan = 0, columnSpan = 0;
        grid->getItemPosition(i, &itemRow, &column, &rowSpan, &columnSpan);
        if (itemRow == row)
            hideLayoutItem(grid->itemAt(i));
    }
}

QString twoDigits(int value)
{
    return QString("%1").arg(value, 2, 10, QChar('0'));
}

} // namespace

ConfigureDialog::ConfigureDialog(QWidget *parent)
    : CustomWidget(parent, true, false, false, true)
{
    // The floating chrome's flags mix the sub-window and tool-tip types. On X11 that makes an
    // ordinary top-level window, which the window manager does not keep over the main window, and
    // the first keyboard focus lands on the title bar's close button instead of Apply. A frameless
    // dialog window looks the same, stays over its parent and takes the keyboard as it should.
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);

    titleBar()->setFixedHeight(35);
    titleBar()->setIconPixmap(TextPictures::settingsIcon(tr("Setup")));
    setFixedSize(500, 350);

    buildWidgets();
    loadConfig();

    connect(m_pVoiceCheck, SIGNAL(toggled(bool)), this, SLOT(onVoiceToggled(bool)));
    connect(m_pDefaultBtn, SIGNAL(clicked()), this, SLOT(onLoadDefaultCfg()));
    connect(m_pApplyBtn, SIGNAL(clicked()), this, SLOT(onApply()));
    connect(m_pDatabasePathBtn, SIGNAL(clicked()), this, SLOT(onDatabasePathBrowse()));
    connect(m_pScreenshotPathBtn, SIGNAL(clicked(bool)), this, SLOT(onScreenshotPathBrowse()));
    connect(m_pScreenshotNameGroup, SIGNAL(buttonClicked(int)), this, SLOT(onScreenshotNameClicked(int)));
}

ConfigureDialog::~ConfigureDialog() = default;

QSpinBox *ConfigureDialog::addSpinRow(QGridLayout *grid, int row, const QString &text, int minimum, int maximum,
                                      const char *name)
{
    auto *label = new QLabel(text, contentWidget());
    auto *spin = new QSpinBox(contentWidget());
    spin->setObjectName(name);
    spin->setRange(minimum, maximum);
    label->setBuddy(spin);
    grid->addWidget(label, row, 0);
    grid->addWidget(spin, row, 2, Qt::AlignRight);
    return spin;
}

QCheckBox *ConfigureDialog::addCheckRow(QGridLayout *grid, int row, const QString &text, const char *name)
{
    auto *check = new QCheckBox(text, contentWidget());
    check->setObjectName(name);
    grid->addWidget(check, row, 0, 1, 2);
    return check;
}

QLineEdit *ConfigureDialog::addFolderRow(QGridLayout *grid, int row, const QString &text, const char *name,
                                         QPushButton **browse)
{
    auto *sub = new QGridLayout;
    auto *label = new QLabel(text, contentWidget());
    auto *edit = new QLineEdit(contentWidget());
    edit->setObjectName(name);
    edit->setReadOnly(true);
    *browse = new QPushButton(tr("Browse"), contentWidget());
    (*browse)->setObjectName(QString(name) + "Browse");
    label->setBuddy(edit);
    // The edit spans columns 1 to 499 so that it takes all the width the label and button leave.
    sub->addWidget(label, 0, 0);
    sub->addWidget(edit, 0, 1, 1, 499);
    sub->addWidget(*browse, 0, 500);
    grid->addLayout(sub, row, 0, 1, 3);
    return edit;
}

void ConfigureDialog::addScreenshotNaming(QGridLayout *grid, int row)
{
    auto *sub = new QGridLayout;
    m_pCustomNameRadio = new QRadioButton(tr("Custom + Serial Number"), contentWidget());
    m_pCustomNameRadio->setObjectName("customNameRadio");
    m_pScreenshotPrefixEdit = new QLineEdit(contentWidget());
    m_pScreenshotPrefixEdit->setObjectName("screenshotPrefixEdit");
    m_pScreenshotPrefixEdit->setFixedWidth(100);
    m_pScreenshotPrefixEdit->setAlignment(Qt::AlignRight);
    m_pScreenshotPrefixEdit->setMaxLength(40);
    auto *serialLabel = new QLabel("_0001.jpg", contentWidget());

    m_pDateNameRadio = new QRadioButton(tr("Date + Time"), contentWidget());
    m_pDateNameRadio->setObjectName("dateNameRadio");
    const QDateTime now = QDateTime::currentDateTime();
    const QString example = QString("%1%2%3_%4%5%6.jpg")
                                .arg(now.date().year())
                                .arg(twoDigits(now.date().month()), twoDigits(now.date().day()),
                                     twoDigits(now.time().hour()), twoDigits(now.time().minute()),
                                     twoDigits(now.time().second()));
    auto *exampleLabel = new QLabel(tr("E.g") + ": " + example, contentWidget());
    exampleLabel->setObjectName("screenshotExampleLabel");

    sub->addWidget(m_pCustomNameRadio, 0, 0);
    sub->addWidget(m_pScreenshotPrefixEdit, 0, 1);
    sub->addWidget(serialLabel, 0, 2);
    sub->addWidget(m_pDateNameRadio, 1, 0);
    sub->addWidget(exampleLabel, 1, 1, 1, 2);
    grid->addLayout(sub, row, 0, 1, 3);

    m_pScreenshotNameGroup = new QButtonGroup(this);
    m_pScreenshotNameGroup->setExclusive(true);
    m_pScreenshotNameGroup->addButton(m_pCustomNameRadio, 0);
    m_pScreenshotNameGroup->addButton(m_pDateNameRadio, 1);
}

void ConfigureDialog::buildModelChoice()
{
    // Kept for the stored verification model; never shown and in no layout.
    m_pImageModelRadio = new QRadioButton(tr("Image Model"), contentWidget());
    m_pImageModelRadio->setObjectName("imageModelRadio");
    m_pImageModelHint = new QLabel(tr("(Verify Face By Scan Certificate Has Photo)"), contentWidget());
    m_pModuleModelRadio = new QRadioButton(tr("Module Model"), contentWidget());
    m_pModuleModelRadio->setObjectName("moduleModelRadio");
    m_pModuleModelHint = new QLabel(tr("(Verify Face By Discern IdCard Chip Information)"), contentWidget());
    m_pModelGroup = new QButtonGroup(this);
    m_pModelGroup->setExclusive(true);
    m_pModelGroup->addButton(m_pImageModelRadio);
    m_pModelGroup->addButton(m_pModuleModelRadio);
    for (QWidget *widget : std::initializer_list<QWidget *>{m_pImageModelRadio, m_pImageModelHint,
                                                             m_pModuleModelRadio, m_pModuleModelHint})
        widget->hide();
}

void ConfigureDialog::buildWidgets()
{
    auto *grid = new QGridLayout;
    grid->setContentsMargins(10, 5, 10, 5);
    grid->setSpacing(0);

    m_pThresholdSpin = addSpinRow(grid, 0, tr("Verify Threshold:"), 50, 99, "thresholdSpin");
    m_pTimeoutSpin = addSpinRow(grid, 1, tr("Verify Failed Time:"), 1, 20, "timeoutSpin");
    m_pAutoResetSpin = addSpinRow(grid, 2, tr("Auto Reset State Time:"), 1, 60, "autoResetSpin");
    m_pConsolePrintCheck = addCheckRow(grid, 3, tr("Enable Console Print"), "consolePrintCheck");
    m_pLivenessCheck = addCheckRow(grid, 4, tr("Enable Liveness Detection"), "livenessCheck");
    m_pScreenshotCheck = addCheckRow(grid, 5, tr("Enable SCreenshot"), "screenshotCheck");
    m_pDatabasePathEdit = addFolderRow(grid, 6, tr("Result Save Path:"), "databasePathEdit", &m_pDatabasePathBtn);
    m_pScreenshotPathEdit =
        addFolderRow(grid, 7, tr("Screenshot Path:"), "screenshotPathEdit", &m_pScreenshotPathBtn);
    addScreenshotNaming(grid, 8);
    m_pDatabaseCloneCheck = addCheckRow(grid, 9, tr("Clone Results To New Database"), "databaseCloneCheck");

    m_pDefaultBtn = new QPushButton(tr("Resume Default Configure"), contentWidget());
    m_pDefaultBtn->setObjectName("defaultButton");
    m_pDefaultBtn->setFocusPolicy(Qt::NoFocus);
    grid->addWidget(m_pDefaultBtn, 10, 0);

    m_pVoiceCheck = new QCheckBox(tr("open Voice"), contentWidget());
    m_pVoiceCheck->setObjectName("voiceCheck");
    // Mirrors the switch, which is on when the program starts.
    m_pVoiceCheck->setChecked(resultSoundEnabled.load());
    grid->addWidget(m_pVoiceCheck, 11, 0, 1, 3);

    m_pApplyBtn = new QPushButton(tr("Apply"), contentWidget());
    m_pApplyBtn->setObjectName("applyButton");
    grid->addWidget(m_pApplyBtn, 12, 2);
    m_pApplyBtn->setFocus();
    // Return in a field applies; otherwise the dialog would make the first Browse button the
    // default and Return would open a folder chooser.
    m_pApplyBtn->setDefault(true);

    buildModelChoice();
    contentWidget()->setLayout(grid);

    // Fields the operator does not see; their stored values still go through every Apply.
    for (int row : {2, 3, 4, 5, 8, 9})
        hideGridRow(grid, row);
}

void ConfigureDialog::loadConfig()
{
    // A spin box shows a stored value outside its range as the nearest bound.
    m_pThresholdSpin->setValue(getVerifyThreshold());
    m_pTimeoutSpin->setValue(getVerifyTimeout());
    m_pAutoResetSpin->setValue(getVerifyAutoResetTime());
    m_pConsolePrintCheck->setChecked(getEnableConsolePrint() != 0);
    m_pLivenessCheck->setChecked(getEnableLivenessDetection() != 0);
    // Loaded like the other hidden fields, so that Apply carries the stored value through.
    m_pScreenshotCheck->setChecked(getEnableScreenshot() != 0);
    m_pDatabasePathEdit->setText(getDatabasePath());
    m_pScreenshotPathEdit->setText(getScreenshotPath());
    m_pDatabaseCloneCheck->setChecked(getIsDatabaseClone());

    const bool imageModel = getEnableImageModel() == 1;
    m_pImageModelRadio->setEnabled(imageModel);
    m_pImageModelHint->setEnabled(imageModel);
    const bool moduleModel = getEnableModuleModel() == 1;
    m_pModuleModelRadio->setEnabled(moduleModel);
    m_pModuleModelHint->setEnabled(moduleModel);

    const int model = getVerifyModel();
    if (model == 1)
        m_pImageModelRadio->setChecked(true);
    else if (model == 2)
        m_pModuleModelRadio->setChecked(true);

    int naming = getScreenshotName();
    if (naming < 0 || naming > 2)
        naming = 0;
    if (naming == 0)
        m_pCustomNameRadio->setChecked(true);
    else if (naming == 1)
        m_pDateNameRadio->setChecked(true);

    m_pScreenshotPrefixEdit->setText(getScreenshotPrefix());
}

void ConfigureDialog::onLoadDefaultCfg()
{
    m_pThresholdSpin->setValue(60);
    m_pTimeoutSpin->setValue(5);
    m_pAutoResetSpin->setValue(5);
    m_pConsolePrintCheck->setChecked(false);
    m_pLivenessCheck->setChecked(false);
    m_pDatabaseCloneCheck->setChecked(false);
    m_pCustomNameRadio->setChecked(true);
    m_pScreenshotPrefixEdit->setText("IMAGE");
    m_pDatabasePathEdit->setText(defaultDatabaseFolder());
    m_pScreenshotPathEdit->setText(defaultScreenshotFolder());
    m_pVoiceCheck->setChecked(true);
}

void ConfigureDialog::onApply()
{
    setVerifyThreshold(m_pThresholdSpin->value());
    setVerifyTimeout(m_pTimeoutSpin->value());
    setVerifyAutoResetTime(m_pAutoResetSpin->value());
    setEnableConsolePrint(m_pConsolePrintCheck->isChecked() ? 1 : 0);
    setEnableLivenessDetection(m_pLivenessCheck->isChecked() ? 1 : 0);
    setIsDatabaseClone(m_pDatabaseCloneCheck->isChecked());
    setScreenshotPath(m_pScreenshotPathEdit->text());
    setScreenshotPrefix(m_pScreenshotPrefixEdit->text());
    if (m_pImageModelRadio->isChecked())
        setVerifyModel(1);
    else if (m_pModuleModelRadio->isChecked())
        setVerifyModel(2);
    setScreenshotName(m_pScreenshotNameGroup->checkedId());
    setEnableScreenshot(m_pScreenshotCheck->isChecked() ? 1 : 0);

    VerifyRecord *store = VerifyRecord::instance();
    const QString folder = m_pDatabasePathEdit->text();
    // A folder name the settings cannot give back would send this run's records to a database
    // that the next start does not open; such a folder is refused like one that cannot be used.
    const bool storable = isStorableString(folder);
    if (storable && store->openDatabase(folder)) {
        setDatabasePath(folder);
        // A start that then misses this file says so, rather than make an empty one in silence.
        setLastDatabaseFile(store->databasePath());
    } else {
        const QString problem = storable ? store->lastError()
                                         : tr("the settings cannot keep this folder name (too long, a line "
                                              "break, or blanks at its ends)");
        // The store keeps the database it had, so no later record is lost; the operator must
        // know that the new folder was not taken, and the edit shows the folder still in use.
        const QString current = getDatabasePath();
        m_pDatabasePathEdit->setText(current);
        showMessageBox(QMessageBox::Warning, this, tr("Hint"),
                       tr("The record database cannot be used in %1: %2\nRecords are still saved in %3.")
                           .arg(folder, problem, current));
    }

    done(QDialog::Accepted);
}

void ConfigureDialog::onDatabasePathBrowse()
{
    const QString folder = chooseExistingDirectory(this, tr("Select Results Save Path"), defaultDatabaseFolder(),
                                                   QFileDialog::ShowDirsOnly);
    if (!folder.isEmpty())
        m_pDatabasePathEdit->setText(folder);
}

void ConfigureDialog::onScreenshotPathBrowse()
{
    const QString folder = chooseExistingDirectory(this, tr("Select Results Save Path"), defaultScreenshotFolder(),
                                                   QFileDialog::ShowDirsOnly);
    if (!folder.isEmpty())
        m_pScreenshotPathEdit->setText(folder);
}

void ConfigureDialog::onVoiceToggled(bool on)
{
    resultSoundEnabled.store(on);
}

void ConfigureDialog::onScreenshotNameClicked(int id)
{
    if (id == 0)
        m_pScreenshotPrefixEdit->setEnabled(true);
    else if (id == 1)
        m_pScreenshotPrefixEdit->setEnabled(false);
}

void ConfigureDialog::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.fillRect(rect(), QColor(233, 238, 245));
    painter.drawRect(rect());
    painter.setPen(QPen(QColor(0, 22, 68), 2));
    painter.drawLine(0, 0, width(), 0);
    painter.drawLine(width(), 0, width(), height());
    painter.drawLine(0, height(), width(), height());
    painter.drawLine(0, 0, 0, height());
}
