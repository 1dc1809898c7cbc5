/*
 * Runs the writer as a child process and follows its standard output line by line. readLines waits
 * for output and hands each complete line to take. take counts numeric lines as committed record
 * Ids and keeps any other non-empty line for waitFor. Both waits loop over readLines until their
 * condition holds or a read gives up.
 */
#include "WriterProcess.h"

#include <csignal>
#include <sys/types.h>

namespace recordtest {

WriterProcess::WriterProcess(const QString &folder, const QStringList &mode)
{
    m_process.start(QStringLiteral(ORVIDA_RECORD_WRITER), QStringList{folder} + mode);
}

WriterProcess::~WriterProcess()
{
    kill();
}

bool WriterProcess::waitFor(const QByteArray &line)
{
    while (!m_lines.contains(line)) {
        if (!readLines())
            return false;
    }
    return true;
}

bool WriterProcess::waitForRecords(int count)
{
    while (m_stored < count) {
        if (!readLines())
            return false;
    }
    return true;
}

void WriterProcess::kill()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    ::kill(pid_t(m_process.processId()), SIGKILL);
    // After SIGKILL the process has no chance to clean up; waiting here makes sure it is gone
    // before the buffered output is read.
    m_process.waitForFinished(-1);
    // Lines already buffered are still taken, so lastStored reflects every Id the writer printed
    // before it died.
    while (m_process.canReadLine())
        take(m_process.readLine().trimmed());
}

bool WriterProcess::readLines()
{
    // Gives up after 60 seconds without new output, or when no more output can arrive.
    if (!m_process.canReadLine() && !m_process.waitForReadyRead(60000))
        return false;
    while (m_process.canReadLine())
        take(m_process.readLine().trimmed());
    return true;
}

void WriterProcess::take(const QByteArray &line)
{
    bool number = false;
    // A line that parses entirely as an integer is an Id. Words such as "open" fail toInt and are
    // kept as text.
    const int id = line.toInt(&number);
    if (number) {
        m_lastId = id;
        ++m_stored;
    } else if (!line.isEmpty()) {
        m_lines << line;
    }
}

} // namespace recordtest
