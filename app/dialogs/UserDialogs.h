// Every message box and file chooser of the program goes through UserDialogs, so that tests can
// answer them without a person (see ScriptedUserDialogs.h). The program uses the Qt dialogs
// unless something else is installed. Call from the GUI thread only.
#pragma once

#include <QFileDialog>
#include <QMap>
#include <QMessageBox>
#include <QString>

class QWidget;

// One message box: what QMessageBox shows, plus labels the program translates itself.
struct MessageBoxRequest {
    QMessageBox::Icon icon = QMessageBox::Information;
    QWidget *parent = nullptr;
    QString title;
    QString text;
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
    // NoButton: the box picks none.
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
    // Labels that replace the standard ones, by button ("Yes", "No", "Ok" as the program words them).
    QMap<QMessageBox::StandardButton, QString> buttonTexts;

    // What closing the box (Escape, the window's close) answers: Cancel, Close or Abort when
    // offered, else No, else the only button; NoButton when none of these applies.
    QMessageBox::StandardButton closeAnswer() const;
};

// One file or folder chooser. The answer is the chosen path, or "" when cancelled.
struct FileDialogRequest {
    enum Kind { ExistingDirectory, SaveFileName };
    Kind kind = SaveFileName;
    QWidget *parent = nullptr;
    QString caption;
    QString directory;
    QString filter; // unused for folders
    QFileDialog::Options options;
};

class UserDialogs {
public:
    virtual ~UserDialogs();
    // Shows the box modally; returns the button pressed, closeAnswer() when it was closed.
    virtual QMessageBox::StandardButton showMessage(const MessageBoxRequest &request) = 0;
    // Shows the chooser modally; returns the chosen path, "" when cancelled.
    virtual QString chooseFile(const FileDialogRequest &request) = 0;
};

// The dialogs in use: the Qt ones unless another set was installed.
UserDialogs &userDialogs();

// Installs `dialogs` (not owned; nullptr puts the Qt dialogs back); returns the previous set,
// nullptr when that was the Qt one.
UserDialogs *setUserDialogs(UserDialogs *dialogs);

// Short forms of the boxes and choosers the program shows.

// A box with one button (Ok, or `okText` as its label when given); `icon` Information, Warning
// or Critical.
void showMessageBox(QMessageBox::Icon icon, QWidget *parent, const QString &title, const QString &text,
                    const QString &okText = QString());

// A Yes/No question with the information icon; `yesText` and `noText` label the buttons when
// given. True only for Yes; closing the box answers No.
bool askYesNo(QWidget *parent, const QString &title, const QString &text, const QString &yesText = QString(),
              const QString &noText = QString());

QString chooseExistingDirectory(QWidget *parent, const QString &caption, const QString &directory,
                                QFileDialog::Options options = QFileDialog::ShowDirsOnly);
QString chooseSaveFileName(QWidget *parent, const QString &caption, const QString &directory,
                           const QString &filter);
