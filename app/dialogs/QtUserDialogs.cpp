/*
 * Shows a request's message box or file chooser with the Qt widgets and turns the outcome into the
 * answer that UserDialogs promises.
 */
#include "QtUserDialogs.h"

#include <QAbstractButton>
#include <QPushButton>

QMessageBox::StandardButton QtUserDialogs::showMessage(const MessageBoxRequest &request)
{
    QMessageBox box(request.icon, request.title, request.text, request.buttons, request.parent);
    if (request.defaultButton != QMessageBox::NoButton)
        box.setDefaultButton(request.defaultButton);
    for (auto it = request.buttonTexts.cbegin(); it != request.buttonTexts.cend(); ++it) {
        // A label for a button that the box does not show is skipped, since button() finds none.
        if (QAbstractButton *button = box.button(it.key()))
            button->setText(it.value());
    }
    box.exec();
    QAbstractButton *clicked = box.clickedButton();
    // With no clicked button the box was closed some other way, so the request's closeAnswer is
    // returned.
    if (!clicked)
        return request.closeAnswer();
    return box.standardButton(clicked);
}

QString QtUserDialogs::chooseFile(const FileDialogRequest &request)
{
    switch (request.kind) {
    case FileDialogRequest::ExistingDirectory:
        return QFileDialog::getExistingDirectory(request.parent, request.caption, request.directory, request.options);
    case FileDialogRequest::SaveFileName:
        return QFileDialog::getSaveFileName(request.parent, request.caption, request.directory, request.filter,
                                            nullptr, request.options);
    }
    return QString();
}
