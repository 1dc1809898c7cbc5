// The dialog interface: the Qt boxes and choosers as a person sees them, and the scripted
// stand-in that tests of the program install.
#include "QtUserDialogs.h"
#include "ScriptedUserDialogs.h"
#include "UserDialogs.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Creates the one QApplication the test process shares, with static arguments that it keeps
// referring to.
QApplication &app()
{
    static int argc = 1;
    static char name[] = "test_dialogs";
    static char *argv[] = {name, nullptr};
    static QApplication *application = new QApplication(argc, argv);
    return *application;
}

// Runs `act` on the first modal dialog that opens (polling from the event loop the dialog runs).
void whenModalOpens(std::function<void(QWidget *)> act)
{
    // The timer is polled every 5 ms by whatever event loop runs, including the modal dialog's own
    // loop. That lets it act while the call that opened the dialog is still blocked.
    auto *timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        QWidget *modal = QApplication::activeModalWidget();
        // Keeps polling until a modal widget exists and is visible.
        if (!modal || !modal->isVisible())
            return;
        // Stopped and scheduled for deletion before act runs, so act runs once even if it spins
        // the event loop.
        timer->stop();
        timer->deleteLater();
        act(modal);
    });
    timer->start();
}

// Returns the first button whose text matches exactly, or null when none does.
QAbstractButton *buttonLabelled(QMessageBox *box, const QString &text)
{
    for (QAbstractButton *b : box->buttons())
        if (b->text() == text)
            return b;
    return nullptr;
}

class Dialogs : public ::testing::Test {
protected:
    void SetUp() override { app(); }
};

// askYesNo shows an information box with exactly the two given labels. It answers true only for
// the first label. The second label and a rejected box both answer false.
TEST_F(Dialogs, QtQuestionShowsItsLabelsAndAnswersByTheButtonPressed)
{
    const struct {
        const char *press; // label to click, or nullptr to close the box with Escape
        bool answer;
    } cases[] = {{"Ja", true}, {"Nein", false}, {nullptr, false}};
    for (const auto &c : cases) {
        QString seenTitle, seenText;
        QMessageBox::Icon seenIcon = QMessageBox::NoIcon;
        int seenButtons = 0;
        // The handler runs inside askYesNo's modal loop, so the captured locals are filled before
        // the checks below run. An ASSERT inside it only returns from the lambda.
        whenModalOpens([&](QWidget *modal) {
            auto *box = qobject_cast<QMessageBox *>(modal);
            ASSERT_NE(box, nullptr);
            seenTitle = box->windowTitle();
            seenText = box->text();
            seenIcon = box->icon();
            seenButtons = box->buttons().size();
            if (c.press) {
                QAbstractButton *button = buttonLabelled(box, c.press);
                ASSERT_NE(button, nullptr);
                button->click();
            } else {
                box->reject();
            }
        });
        const bool answer = askYesNo(nullptr, "Hint", "Do you want to delete All content?", "Ja", "Nein");
        EXPECT_EQ(answer, c.answer) << (c.press ? c.press : "closed");
        EXPECT_EQ(seenTitle, "Hint");
        EXPECT_EQ(seenText, "Do you want to delete All content?");
        EXPECT_EQ(seenIcon, QMessageBox::Information);
        EXPECT_EQ(seenButtons, 2);
    }
}

TEST_F(Dialogs, QtBoxWithOneButtonAndNoDefault)
{
    // A request without buttons shows one labelled button and no default. Rejecting the box
    // answers Ok.
    QtUserDialogs dialogs;
    MessageBoxRequest request;
    request.icon = QMessageBox::Critical;
    request.title = "Error";
    request.text = "No detect the camera!";
    // A non-null value that is never dereferenced. It stays non-null unless the handler ran and
    // stored the box's real default.
    QPushButton *defaultButton = reinterpret_cast<QPushButton *>(1);
    QString label;
    whenModalOpens([&](QWidget *modal) {
        auto *box = qobject_cast<QMessageBox *>(modal);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->icon(), QMessageBox::Critical);
        defaultButton = box->defaultButton();
        label = box->buttons().value(0)->text();
        box->reject();
    });
    EXPECT_EQ(dialogs.showMessage(request), QMessageBox::Ok);
    EXPECT_EQ(defaultButton, nullptr);
    EXPECT_FALSE(label.isEmpty());
}

TEST_F(Dialogs, QtFolderChooserReturnsTheChosenFolderOrNothing)
{
    QTemporaryDir dir;
    QDir(dir.path()).mkdir("results");
    const QString wanted = QDir(dir.path()).filePath("results");
    // Runs twice: once typing the wanted folder and accepting, once rejecting, which must return
    // an empty string.
    for (bool accept : {true, false}) {
        QString caption;
        bool dirsOnly = false;
        whenModalOpens([&](QWidget *modal) {
            auto *chooser = qobject_cast<QFileDialog *>(modal);
            ASSERT_NE(chooser, nullptr);
            caption = chooser->windowTitle();
            dirsOnly = chooser->testOption(QFileDialog::ShowDirsOnly);
            // Canonical paths are compared because the temporary folder's path may reach it
            // through a symbolic link.
            EXPECT_EQ(QDir(chooser->directory()).canonicalPath(), QDir(dir.path()).canonicalPath());
            if (!accept) {
                chooser->reject();
                return;
            }
            chooser->findChild<QLineEdit *>()->setText(wanted);
            QMetaObject::invokeMethod(chooser, "accept");
        });
        const QString chosen = chooseExistingDirectory(nullptr, "Select Results Save Path", dir.path());
        EXPECT_EQ(caption, "Select Results Save Path");
        EXPECT_TRUE(dirsOnly);
        if (accept)
            EXPECT_EQ(QDir(chosen).canonicalPath(), QDir(wanted).canonicalPath());
        else
            EXPECT_TRUE(chosen.isEmpty());
    }
}

// The save chooser is in save mode, offers only the given filter, and returns the file that was
// selected.
TEST_F(Dialogs, QtSaveChooserOffersTheFilterAndReturnsThePath)
{
    QTemporaryDir dir;
    const QString wanted = QDir(dir.path()).filePath("records.xlsx");
    QStringList filters;
    whenModalOpens([&](QWidget *modal) {
        auto *chooser = qobject_cast<QFileDialog *>(modal);
        ASSERT_NE(chooser, nullptr);
        filters = chooser->nameFilters();
        EXPECT_EQ(chooser->acceptMode(), QFileDialog::AcceptSave);
        chooser->selectFile(wanted);
        QMetaObject::invokeMethod(chooser, "accept");
    });
    const QString chosen = chooseSaveFileName(nullptr, "Export Record", dir.path(), "Excel Workbooks (*.xlsx)");
    EXPECT_EQ(filters, QStringList{"Excel Workbooks (*.xlsx)"});
    EXPECT_EQ(chosen, wanted);
}

TEST_F(Dialogs, ScriptedDialogsAnswerFromTheQueueAndRecordEveryRequest)
{
    // Constructing the scripted dialogs installs them as the ones userDialogs() returns. Queued
    // answers are then used in order, one per request of the matching kind.
    ScriptedUserDialogs dialogs;
    ASSERT_EQ(&userDialogs(), &dialogs);
    dialogs.queueMessageAnswer(QMessageBox::Yes);
    dialogs.queueFileAnswer("/tmp/a.xlsx");

    QWidget parent;
    EXPECT_TRUE(askYesNo(&parent, "Hint", "Do you want to cancel export record?", "Yes", "No"));
    EXPECT_FALSE(askYesNo(nullptr, "Hint", "again?")); // nothing queued: the box is closed
    showMessageBox(QMessageBox::Critical, nullptr, "Error", "Export Failed!", "Ok");
    // The one queued file answer goes to this first file request. The directory request after it
    // finds the queue empty and answers as cancelled.
    EXPECT_EQ(chooseSaveFileName(&parent, "Export Record", "/home", "Excel Workbooks (*.xlsx)"), "/tmp/a.xlsx");
    EXPECT_EQ(chooseExistingDirectory(nullptr, "Select Results Save Path", "/docs"), ""); // cancelled

    // Every request is recorded, answered or not: three boxes and two file choosers.
    ASSERT_EQ(dialogs.messages().size(), 3);
    const MessageBoxRequest &first = dialogs.messages().at(0);
    EXPECT_EQ(first.parent, &parent);
    EXPECT_EQ(first.icon, QMessageBox::Information);
    // askYesNo asks for Yes and No buttons and maps each to its given label.
    EXPECT_EQ(first.buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(first.buttonTexts.value(QMessageBox::Yes), "Yes");
    const MessageBoxRequest &third = dialogs.messages().at(2);
    EXPECT_EQ(third.icon, QMessageBox::Critical);
    EXPECT_EQ(third.text, "Export Failed!");
    EXPECT_EQ(third.buttonTexts.value(QMessageBox::Ok), "Ok");

    ASSERT_EQ(dialogs.fileDialogs().size(), 2);
    EXPECT_EQ(dialogs.fileDialogs().at(0).kind, FileDialogRequest::SaveFileName);
    EXPECT_EQ(dialogs.fileDialogs().at(0).filter, "Excel Workbooks (*.xlsx)");
    EXPECT_EQ(dialogs.fileDialogs().at(1).kind, FileDialogRequest::ExistingDirectory);
    EXPECT_TRUE(dialogs.fileDialogs().at(1).options.testFlag(QFileDialog::ShowDirsOnly));
}

// Each scripted instance installs itself on construction and puts back the previous one on
// destruction. The default is the Qt implementation. Requests reach only the innermost instance,
// so the outer one records nothing.
TEST_F(Dialogs, ScriptedDialogsNestAndPutBackWhatWasInstalled)
{
    QtUserDialogs *qt = dynamic_cast<QtUserDialogs *>(&userDialogs());
    EXPECT_NE(qt, nullptr);
    {
        ScriptedUserDialogs outer;
        {
            ScriptedUserDialogs inner;
            inner.setMessageHandler([](const MessageBoxRequest &) { return QMessageBox::Yes; });
            EXPECT_TRUE(askYesNo(nullptr, "t", "x"));
            EXPECT_TRUE(outer.messages().isEmpty());
        }
        EXPECT_EQ(&userDialogs(), &outer);
    }
    EXPECT_EQ(&userDialogs(), qt);
}

// closeAnswer picks the rejecting button present: Cancel is preferred when it is present, then No,
// then a lone Ok. A box with none of these, or with no buttons, answers NoButton.
TEST_F(Dialogs, ClosingABoxAnswersItsRejectingButton)
{
    const struct {
        QMessageBox::StandardButtons buttons;
        QMessageBox::StandardButton answer;
    } cases[] = {
        {QMessageBox::Ok, QMessageBox::Ok},
        {QMessageBox::Yes | QMessageBox::No, QMessageBox::No},
        {QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel},
        {QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Cancel},
        {QMessageBox::Save | QMessageBox::Discard, QMessageBox::NoButton},
        {QMessageBox::NoButton, QMessageBox::NoButton},
    };
    for (const auto &c : cases) {
        MessageBoxRequest request;
        request.buttons = c.buttons;
        EXPECT_EQ(request.closeAnswer(), c.answer) << static_cast<int>(c.buttons);
    }
}

} // namespace
