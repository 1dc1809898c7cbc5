/*
 * Construction installs the object through setUserDialogs and keeps the set it replaced. Each
 * request is recorded, then answered by a handler, else a queued answer, else the closed or
 * cancelled default.
 */
#include "ScriptedUserDialogs.h"

ScriptedUserDialogs::ScriptedUserDialogs() : m_pPrevious(setUserDialogs(this)) {}

ScriptedUserDialogs::~ScriptedUserDialogs()
{
    // Because each instance restores what it saved, nested instances must end in reverse order.
    setUserDialogs(m_pPrevious);
}

void ScriptedUserDialogs::clear()
{
    m_messageAnswers.clear();
    m_fileAnswers.clear();
    m_messages.clear();
    m_fileDialogs.clear();
}

QMessageBox::StandardButton ScriptedUserDialogs::showMessage(const MessageBoxRequest &request)
{
    m_messages.append(request);
    if (m_messageHandler)
        return m_messageHandler(request);
    if (!m_messageAnswers.isEmpty())
        return m_messageAnswers.dequeue();
    return request.closeAnswer();
}

QString ScriptedUserDialogs::chooseFile(const FileDialogRequest &request)
{
    m_fileDialogs.append(request);
    if (m_fileHandler)
        return m_fileHandler(request);
    if (!m_fileAnswers.isEmpty())
        return m_fileAnswers.dequeue();
    return QString();
}
