/*
 * Keeps the installed UserDialogs in an atomic pointer and falls back to a lazily made Qt set. It
 * builds the short-form box and chooser requests that all pass through it, and closeAnswer decides
 * what a box closed without a click counts as.
 */
#include "UserDialogs.h"

#include "QtUserDialogs.h"

#include <atomic>

namespace {

// Null means nothing is installed; setUserDialogs swaps in a new value and returns the old one in
// a single step.
std::atomic<UserDialogs *> g_installed{nullptr};

UserDialogs &qtDialogs()
{
    // As a function-local static, the Qt set is made only when first asked for with nothing
    // installed.
    static QtUserDialogs dialogs;
    return dialogs;
}

} // namespace

UserDialogs::~UserDialogs() = default;

QMessageBox::StandardButton MessageBoxRequest::closeAnswer() const
{
    // The first offered button of this list wins: a box offering both No and Cancel answers
    // Cancel.
    for (QMessageBox::StandardButton reject : {QMessageBox::Cancel, QMessageBox::Close, QMessageBox::Abort,
                                               QMessageBox::No, QMessageBox::NoToAll}) {
        if (buttons.testFlag(reject))
            return reject;
    }
    // A single button is also the one that closing answers.
    const int value = static_cast<int>(buttons);
    // value & (value - 1) clears the lowest set bit, so the test holds only when exactly one
    // button is offered, such as Ok alone.
    if (value != 0 && (value & (value - 1)) == 0)
        return static_cast<QMessageBox::StandardButton>(value);
    return QMessageBox::NoButton;
}

UserDialogs &userDialogs()
{
    UserDialogs *installed = g_installed.load();
    return installed ? *installed : qtDialogs();
}

UserDialogs *setUserDialogs(UserDialogs *dialogs)
{
    return g_installed.exchange(dialogs);
}

void showMessageBox(QMessageBox::Icon icon, QWidget *parent, const QString &title, const QString &text,
                    const QString &okText)
{
    MessageBoxRequest request;
    request.icon = icon;
    request.parent = parent;
    request.title = title;
    request.text = text;
    request.buttons = QMessageBox::Ok;
    // An empty okText leaves the box's own label on the button.
    if (!okText.isEmpty())
        request.buttonTexts.insert(QMessageBox::Ok, okText);
    userDialogs().showMessage(request);
}

bool askYesNo(QWidget *parent, const QString &title, const QString &text, const QString &yesText,
              const QString &noText)
{
    MessageBoxRequest request;
    request.icon = QMessageBox::Information;
    request.parent = parent;
    request.title = title;
    request.text = text;
    request.buttons = QMessageBox::Yes | QMessageBox::No;
    if (!yesText.isEmpty())
        request.buttonTexts.insert(QMessageBox::Yes, yesText);
    if (!noText.isEmpty())
        request.buttonTexts.insert(QMessageBox::No, noText);
    // A closed Yes/No box answers No through closeAnswer, so closing returns false.
    return userDialogs().showMessage(request) == QMessageBox::Yes;
}

namespace {

QString choose(FileDialogRequest::Kind kind, QWidget *parent, const QString &caption, const QString &directory,
               const QString &filter, QFileDialog::Options options)
{
    FileDialogRequest request;
    request.kind = kind;
    request.parent = parent;
    request.caption = caption;
    request.directory = directory;
    request.filter = filter;
    request.options = options;
    return userDialogs().chooseFile(request);
}

} // namespace

QString chooseExistingDirectory(QWidget *parent, const QString &caption, const QString &directory,
                                QFileDialog::Options options)
{
    return choose(FileDialogRequest::ExistingDirectory, parent, caption, directory, QString(), options);
}

QString chooseSaveFileName(QWidget *parent, const QString &caption, const QString &directory, const QString &filter)
{
    // Save choosers pass no options.
    return choose(FileDialogRequest::SaveFileName, parent, caption, directory, filter, {});
}
