// The settings dialog's fields against a scratch settings file: loading, clamping, defaults,
// Apply, the folder choosers, the voice switch, the naming rule, and what the operator can reach.
#include "fixture.h"

#include "ScriptedUserDialogs.h"
#include "TitleBar.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <functional>
#include <map>

using namespace dialogtest;

namespace {

QString checkText(const QAbstractButton *button)
{
    return button->isChecked() ? "checked" : "unchecked";
}

// What the dialog shows for a key, as text.
QString shown(const ConfigureDialog &d, const std::string &key)
{
    // Each key maps to a reader for its widget, so one table covers spin boxes, check boxes, radio
    // pairs and line edits, and every reader gives back text. fields.at throws std::out_of_range
    // for a key that is not in the table.
    auto spin = [&](const char *name) { return QString::number(d.findChild<QSpinBox *>(name)->value()); };
    auto check = [&](const char *name) { return checkText(d.findChild<QCheckBox *>(name)); };
    auto edit = [&](const char *name) { return d.findChild<QLineEdit *>(name)->text(); };
    // Gives the first button's text if that button is checked, otherwise the second's, and "none"
    // when neither is checked. For example, ScreenshotName stored as 2 leaves both naming radios
    // unchecked.
    auto radios = [&](const char *first, const char *second, const char *firstText, const char *secondText) {
        if (d.findChild<QRadioButton *>(first)->isChecked())
            return QString(firstText);
        if (d.findChild<QRadioButton *>(second)->isChecked())
            return QString(secondText);
        return QString("none");
    };
    const std::map<std::string, std::function<QString()>> fields = {
        {"VerifyThreshold", [&] { return spin("thresholdSpin"); }},
        {"VerifyTimeout", [&] { return spin("timeoutSpin"); }},
        {"VerifyAutoResetTime", [&] { return spin("autoResetSpin"); }},
        {"EnableConsolePrint", [&] { return check("consolePrintCheck"); }},
        {"EnableLivenessDetection", [&] { return check("livenessCheck"); }},
        {"EnableScreenshot", [&] { return check("screenshotCheck"); }},
        {"IsDatabaseClone", [&] { return check("databaseCloneCheck"); }},
        {"ScreenshotName", [&] { return radios("customNameRadio", "dateNameRadio", "custom", "date"); }},
        {"VerifyModel", [&] { return radios("imageModelRadio", "moduleModelRadio", "image", "module"); }},
        {"ScreenshotPrefix", [&] { return edit("screenshotPrefixEdit"); }},
        {"ScreenshotPath", [&] { return edit("screenshotPathEdit"); }},
        {"DatabasePath", [&] { return edit("databasePathEdit"); }},
    };
    return fields.at(key)();
}

class Fields : public DialogTest {};

TEST_F(Fields, LoadClampAndApplyEachKey)
{
    // One row per stored value. stored is written raw before the dialog is built, shown is what
    // the widget then displays, and applied is the raw text after Apply.
    struct Case {
        const char *key;
        const char *stored; // nullptr: missing
        QString shown;
        QString applied; // "" : still missing
    };
    // Forty-five characters. The dialog keeps only the first 40, so both the shown and the applied
    // prefix are left(40).
    const QString longPrefix(45, 'P');
    const QString screenshotDefault = documents() + "/Orvida/Screenshot";
    // Case holds a const char pointer into this array, so it is declared before cases and outlives
    // the whole loop.
    const QByteArray longPrefixBytes = longPrefix.toUtf8();
    // Worked bounds from the rows below: the threshold stays within 50..99 (40 becomes 50, 100
    // becomes 99) with a default of 60. The timeout stays within 1..20 and the auto reset within
    // 1..60, both defaulting to 5. Any nonzero flag shows checked and is applied as 1.
    // ScreenshotName 7 falls back to custom, while 2 leaves neither radio checked and Apply writes
    // -1.
    const Case cases[] = {
        {"VerifyThreshold", "75", "75", "75"},
        {"VerifyThreshold", "40", "50", "50"},
        {"VerifyThreshold", "100", "99", "99"},
        {"VerifyThreshold", "word", "50", "50"}, // a word reads as 0
        {"VerifyThreshold", nullptr, "60", "60"},
        {"VerifyTimeout", "0", "1", "1"},
        {"VerifyTimeout", "21", "20", "20"},
        {"VerifyTimeout", nullptr, "5", "5"},
        {"VerifyAutoResetTime", "0", "1", "1"},
        {"VerifyAutoResetTime", "61", "60", "60"},
        {"VerifyAutoResetTime", nullptr, "5", "5"},
        {"EnableConsolePrint", "5", "checked", "1"},
        {"EnableConsolePrint", nullptr, "unchecked", "0"},
        {"EnableLivenessDetection", "2", "checked", "1"},
        {"EnableLivenessDetection", "0", "unchecked", "0"},
        {"EnableScreenshot", "3", "checked", "1"},
        {"EnableScreenshot", nullptr, "unchecked", "0"},
        {"IsDatabaseClone", "5", "checked", "1"},
        {"IsDatabaseClone", nullptr, "unchecked", "0"},
        {"ScreenshotName", "1", "date", "1"},
        {"ScreenshotName", "2", "none", "-1"},
        {"ScreenshotName", "7", "custom", "0"},
        {"ScreenshotName", nullptr, "custom", "0"},
        {"VerifyModel", "2", "module", "2"},
        {"VerifyModel", "7", "none", "7"}, // neither chosen: nothing written
        {"VerifyModel", nullptr, "image", "1"},
        {"ScreenshotPrefix", longPrefixBytes.constData(), longPrefix.left(40), longPrefix.left(40)},
        {"ScreenshotPrefix", nullptr, "IMAGE", "IMAGE"},
        {"ScreenshotPath", "/srv/shots", "/srv/shots", "/srv/shots"},
        {"ScreenshotPath", nullptr, screenshotDefault, screenshotDefault},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.key) + " stored as " + (c.stored ? c.stored : "(missing)"));
        // Each case starts from no settings file, so what an earlier Apply wrote cannot leak into
        // this case's loading.
        QFile::remove(configFilePath());
        if (c.stored) {
            ASSERT_TRUE(writeConfigString(c.key, c.stored));
        }

        // The widgets are read right after construction, so loading happens when the dialog is
        // built and a fresh dialog is needed for every case.
        ConfigureDialog dialog(nullptr);
        EXPECT_EQ(shown(dialog, c.key), c.shown);
        field<QPushButton>(dialog, "applyButton")->click();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        // Apply writes the key even when the operator changed nothing, which is why defaults show
        // up in the file, for example 60 for a missing VerifyThreshold.
        EXPECT_EQ(raw(c.key), c.applied);
    }
}

TEST_F(Fields, ModelChoicesFollowWhatTheStationSupports)
{
    // The image model is switched on and the module model off, so only the image radio may be
    // enabled.
    ASSERT_TRUE(setEnableImageModel(1));
    ASSERT_TRUE(setEnableModuleModel(0));
    ConfigureDialog dialog(nullptr);
    EXPECT_TRUE(field<QRadioButton>(dialog, "imageModelRadio")->isEnabled());
    EXPECT_FALSE(field<QRadioButton>(dialog, "moduleModelRadio")->isEnabled());
}

TEST_F(Fields, DefaultsFillTheFieldsOnlyAndApplyStoresThemHiddenOnesToo)
{
    const QString results = folder("results");
    ASSERT_TRUE(setVerifyThreshold(80));
    ASSERT_TRUE(setVerifyTimeout(9));
    ASSERT_TRUE(setVerifyAutoResetTime(30));
    ASSERT_TRUE(setEnableConsolePrint(1));
    ASSERT_TRUE(setEnableLivenessDetection(1));
    ASSERT_TRUE(setIsDatabaseClone(true));
    ASSERT_TRUE(setScreenshotName(1));
    ASSERT_TRUE(setScreenshotPrefix("CAM"));
    ASSERT_TRUE(setScreenshotPath("/srv/shots"));
    ASSERT_TRUE(setDatabasePath(results));
    ASSERT_TRUE(setEnableModuleModel(1));
    ASSERT_TRUE(setVerifyModel(2));
    ASSERT_TRUE(setEnableScreenshot(1));

    ConfigureDialog dialog(nullptr);
    // The voice is switched off first, so the Default click below can be seen turning it back on.
    field<QCheckBox>(dialog, "voiceCheck")->setChecked(false);
    ASSERT_FALSE(resultSoundEnabled.load());

    // A byte snapshot of the settings file. It is compared after Default to show that Default only
    // refills the widgets.
    QFile file(configFilePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();

    field<QPushButton>(dialog, "defaultButton")->click();
    EXPECT_EQ(shown(dialog, "VerifyThreshold"), "60");
    EXPECT_EQ(shown(dialog, "DatabasePath"), documents() + "/Orvida");
    EXPECT_TRUE(resultSoundEnabled.load()) << "the voice switch acts at once";
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before) << "nothing is stored before Apply";
    file.close();

    field<QPushButton>(dialog, "applyButton")->click();
    // Apply stores the defaults even for fields the operator cannot see. VerifyModel and
    // EnableScreenshot are not touched by Default and keep their stored values.
    const std::pair<const char *, QString> expected[] = {
        {"VerifyThreshold", "60"},
        {"VerifyTimeout", "5"},
        {"VerifyAutoResetTime", "5"},
        {"EnableConsolePrint", "0"},
        {"EnableLivenessDetection", "0"},
        {"IsDatabaseClone", "0"},
        {"ScreenshotName", "0"},
        {"ScreenshotPrefix", "IMAGE"},
        {"ScreenshotPath", documents() + "/Orvida/Screenshot"},
        {"DatabasePath", documents() + "/Orvida"},
        // Left as they were.
        {"VerifyModel", "2"},
        {"EnableScreenshot", "1"},
    };
    for (const auto &[key, value] : expected)
        EXPECT_EQ(raw(key), value) << key;
    // Applying the default folder also moves the record store into it.
    EXPECT_EQ(VerifyRecord::instance()->databasePath(), databaseFile(documents() + "/Orvida"));
}

TEST_F(Fields, ClosingKeepsUnappliedEditsShownButStoresNothing)
{
    ConfigureDialog dialog(nullptr);
    // A zero-delay timer fires only once exec has started the dialog's event loop, so the edit and
    // the close click happen while the dialog runs modally.
    QTimer::singleShot(0, &dialog, [&] {
        field<QSpinBox>(dialog, "thresholdSpin")->setValue(88);
        dialog.titleBar()->closeButton()->click();
    });
    EXPECT_EQ(dialog.exec(), QDialog::Rejected);
    // The setUp removed the settings file and nothing was applied, so the key is still missing.
    EXPECT_EQ(raw("VerifyThreshold"), "");
    // The dialog object outlives exec, so its widgets still hold the unapplied 88.
    EXPECT_EQ(shown(dialog, "VerifyThreshold"), "88");
}

// Each folder chooser starts in its default folder whatever the edit shows; a cancelled choice
// leaves the edit; nothing is stored before Apply.
TEST_F(Fields, BrowseChoosesAFolderForItsEdit)
{
    struct Case {
        const char *button;
        const char *edit;
        const char *key;
        QString start;
    };
    const Case cases[] = {
        {"databasePathEditBrowse", "databasePathEdit", "DatabasePath", documents() + "/Orvida"},
        {"screenshotPathEditBrowse", "screenshotPathEdit", "ScreenshotPath", documents() + "/Orvida/Screenshot"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.button);
        QFile::remove(configFilePath());
        ScriptedUserDialogs dialogs;
        ConfigureDialog dialog(nullptr);
        // folder creates the directory, so the chooser's answer is a folder that really exists.
        const QString chosen = folder(QString(c.key) + "-chosen");
        // Only one answer is queued, so the second click below is the cancelled one.
        dialogs.queueFileAnswer(chosen);
        field<QPushButton>(dialog, c.button)->click();
        EXPECT_EQ(field<QLineEdit>(dialog, c.edit)->text(), chosen);

        field<QPushButton>(dialog, c.button)->click(); // cancelled
        EXPECT_EQ(field<QLineEdit>(dialog, c.edit)->text(), chosen);
        EXPECT_EQ(raw(c.key), "");

        // Both requests are recorded, the answered and the cancelled one. Each starts in c.start
        // even though the edit already shows the chosen folder.
        ASSERT_EQ(dialogs.fileDialogs().size(), 2);
        for (const FileDialogRequest &request : dialogs.fileDialogs()) {
            EXPECT_EQ(request.kind, FileDialogRequest::ExistingDirectory);
            EXPECT_EQ(request.parent, &dialog);
            // Both choosers use this same caption.
            EXPECT_EQ(request.caption, "Select Results Save Path");
            EXPECT_EQ(request.directory, c.start);
            EXPECT_EQ(request.options, QFileDialog::ShowDirsOnly);
        }

        field<QPushButton>(dialog, "applyButton")->click();
        EXPECT_EQ(raw(c.key), chosen);
    }
}

TEST_F(Fields, VoiceSwitchActsAtOnceWithoutApplyAndIsNeverStored)
{
    {
        ConfigureDialog dialog(nullptr);
        QCheckBox *voice = field<QCheckBox>(dialog, "voiceCheck");
        EXPECT_TRUE(voice->isChecked());
        // The click and the reject happen inside the running dialog. After exec returns,
        // resultSoundEnabled is already false even though Apply was never pressed.
        QTimer::singleShot(0, &dialog, [&] {
            voice->click();
            dialog.reject();
        });
        dialog.exec();
        EXPECT_FALSE(resultSoundEnabled.load());
        voice->click();
        EXPECT_TRUE(resultSoundEnabled.load());
        // This click turns the voice off again, so the assertion after the block shows that
        // destroying the dialog does not turn it back on.
        voice->click();
    }
    ASSERT_FALSE(resultSoundEnabled.load());
    QFile file(configFilePath());
    // Nothing was applied, so the file may not exist. When it does, its lowercased text must not
    // contain "voice".
    if (file.open(QIODevice::ReadOnly)) {
        EXPECT_FALSE(file.readAll().toLower().contains("voice"));
    }
}

TEST_F(Fields, NamingChoiceEnablesThePrefixOnlyForCustomNames)
{
    ASSERT_TRUE(setScreenshotName(1));
    ConfigureDialog dialog(nullptr);
    QLineEdit *prefix = field<QLineEdit>(dialog, "screenshotPrefixEdit");
    // ScreenshotName 1 selects date naming, yet the prefix starts enabled. The rule acts only on
    // clicks.
    EXPECT_TRUE(prefix->isEnabled()) << "loading does not apply the rule";
    field<QRadioButton>(dialog, "dateNameRadio")->click();
    EXPECT_FALSE(prefix->isEnabled());
    field<QRadioButton>(dialog, "customNameRadio")->click();
    EXPECT_TRUE(prefix->isEnabled());
}

class Window : public DialogTest {};

TEST_F(Window, OperatorSeesOnlyTheShownFields)
{
    ConfigureDialog dialog(nullptr);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    // The dialog has a fixed 500 by 350 size and a 35-pixel title bar.
    EXPECT_EQ(dialog.size(), QSize(500, 350));
    EXPECT_EQ(dialog.titleBar()->height(), 35);

    // Names the dialog's widgets expose through findChild. field adds a test failure for any name
    // it cannot find.
    const char *visible[] = {"thresholdSpin", "timeoutSpin", "databasePathEdit", "databasePathEditBrowse",
                             "screenshotPathEdit", "screenshotPathEditBrowse", "defaultButton",
                             "voiceCheck", "applyButton"};
    const char *hidden[] = {"autoResetSpin", "consolePrintCheck", "livenessCheck", "screenshotCheck",
                            "customNameRadio", "dateNameRadio", "screenshotPrefixEdit",
                            "screenshotExampleLabel", "databaseCloneCheck", "imageModelRadio",
                            "moduleModelRadio"};
    for (const char *name : visible)
        EXPECT_TRUE(field<QWidget>(dialog, name)->isVisible()) << name;
    for (const char *name : hidden)
        EXPECT_FALSE(field<QWidget>(dialog, name)->isVisible()) << name;
    EXPECT_FALSE(dialog.titleBar()->minButton()->isVisible());
    EXPECT_FALSE(dialog.titleBar()->maxButton()->isVisible());
    EXPECT_TRUE(dialog.titleBar()->closeButton()->isVisible());
}

// A frameless dialog must still take the keyboard: Apply holds the focus when the dialog opens,
// the operator clicks into the threshold, types, and Return applies (it must not press a Browse
// button, which the dialog would otherwise make its default).
TEST_F(Window, TakesKeyboardFocusAndReturnApplies)
{
    // With scripted dialogs in place, a Browse press would be recorded instead of opening a real
    // chooser. The check at the end expects none.
    ScriptedUserDialogs dialogs;
    ConfigureDialog dialog(nullptr);
    EXPECT_EQ(dialog.windowType(), Qt::Dialog);
    EXPECT_TRUE(dialog.windowFlags() & Qt::FramelessWindowHint);

    bool checked = false;
    QTimer::singleShot(0, &dialog, [&] {
        checked = true;
        EXPECT_TRUE(QTest::qWaitForWindowActive(&dialog));
        EXPECT_EQ(QApplication::focusWidget(), field<QPushButton>(dialog, "applyButton"));
        QSpinBox *threshold = field<QSpinBox>(dialog, "thresholdSpin");
        // The focus moves the way a mouse click would move it, without needing widget coordinates.
        threshold->setFocus(Qt::MouseFocusReason);
        QWindow *window = dialog.windowHandle();
        // Ctrl+A selects the spin box text, so the two 7s replace the loaded 60 and give 77
        // instead of being appended.
        QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(window, Qt::Key_7);
        QTest::keyClick(window, Qt::Key_7);
        EXPECT_EQ(threshold->value(), 77);
        QTest::keyClick(window, Qt::Key_Return);
        // If Return did not close the dialog, reject ends exec so the test cannot hang. exec then
        // returns Rejected and the expectation below fails.
        if (dialog.isVisible())
            dialog.reject();
    });
    EXPECT_EQ(dialog.exec(), QDialog::Accepted);
    EXPECT_TRUE(checked);
    EXPECT_TRUE(dialogs.fileDialogs().isEmpty());
    EXPECT_EQ(raw("VerifyThreshold"), "77");
}

TEST_F(Window, PaintsItsBackgroundAndEdges)
{
    ConfigureDialog dialog(nullptr);
    // grab renders the dialog without showing it, at its 500 by 350 size. Both pixels lie inside
    // that area.
    const QImage image = dialog.grab().toImage();
    EXPECT_EQ(QColor(image.pixel(250, 347)), QColor(233, 238, 245)) << "inside the bottom margin";
    EXPECT_EQ(QColor(image.pixel(0, 200)), QColor(0, 22, 68)) << "left edge";
}

} // namespace
