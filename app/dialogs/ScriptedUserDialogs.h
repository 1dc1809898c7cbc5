// Dialogs that answer from a script, for tests: install one for the length of a test, queue the
// answers the "person" gives, and read back every box and chooser the code showed.
//
//     ScriptedUserDialogs dialogs;            // installed until it goes out of scope
//     dialogs.queueMessageAnswer(QMessageBox::Yes);
//     dialogs.queueFileAnswer("/tmp/out.xlsx");
//     ... run the code ...
//     EXPECT_EQ(dialogs.messages().at(0).title, "Hint");
//
// Without a queued answer a box is closed (MessageBoxRequest::closeAnswer) and a chooser
// cancelled. A handler, when set, answers instead of the queue and may act while the "box is
// open" (for example check what the window shows meanwhile).
#pragma once

#include "UserDialogs.h"

#include <QList>
#include <QQueue>
#include <functional>

class ScriptedUserDialogs : public UserDialogs {
public:
    // Installs itself; the destructor puts back what was installed before.
    ScriptedUserDialogs();
    ~ScriptedUserDialogs() override;
    ScriptedUserDialogs(const ScriptedUserDialogs &) = delete;
    ScriptedUserDialogs &operator=(const ScriptedUserDialogs &) = delete;

    void queueMessageAnswer(QMessageBox::StandardButton answer) { m_messageAnswers.enqueue(answer); }
    void queueFileAnswer(const QString &path) { m_fileAnswers.enqueue(path); }
    void setMessageHandler(std::function<QMessageBox::StandardButton(const MessageBoxRequest &)> handler)
    {
        m_messageHandler = std::move(handler);
    }
    void setFileHandler(std::function<QString(const FileDialogRequest &)> handler)
    {
        m_fileHandler = std::move(handler);
    }

    const QList<MessageBoxRequest> &messages() const { return m_messages; }
    const QList<FileDialogRequest> &fileDialogs() const { return m_fileDialogs; }
    void clear();

    QMessageBox::StandardButton showMessage(const MessageBoxRequest &request) override;
    QString chooseFile(const FileDialogRequest &request) override;

private:
    UserDialogs *m_pPrevious = nullptr;
    QQueue<QMessageBox::StandardButton> m_messageAnswers;
    QQueue<QString> m_fileAnswers;
    std::function<QMessageBox::StandardButton(const MessageBoxRequest &)> m_messageHandler;
    std::function<QString(const FileDialogRequest &)> m_fileHandler;
    QList<MessageBoxRequest> m_messages;
    QList<FileDialogRequest> m_fileDialogs;
};
