// The program's dialogs as Qt shows them.
#pragma once

#include "UserDialogs.h"

class QtUserDialogs : public UserDialogs {
public:
    QMessageBox::StandardButton showMessage(const MessageBoxRequest &request) override;
    QString chooseFile(const FileDialogRequest &request) override;
};
