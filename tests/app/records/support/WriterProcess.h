// The record writer (record_writer.cpp) run as a program of its own, so that it can be killed
// as the station is by a kill or a power cut.
#pragma once

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace recordtest {

class WriterProcess {
public:
    // Starts the writer on the store in `folder`; `mode` as the writer takes it ("insert",
    // "full" ...). It inherits this program's environment (home, log folder).
    WriterProcess(const QString &folder, const QStringList &mode);
    ~WriterProcess();
    WriterProcess(const WriterProcess &) = delete;
    WriterProcess &operator=(const WriterProcess &) = delete;

    // Waits until the writer printed `line`; false when it ended first or said nothing for a
    // minute.
    bool waitFor(const QByteArray &line);
    // Waits until it reported `count` stored records.
    bool waitForRecords(int count);
    qint64 pid() const { return m_process.processId(); }
    bool running() const { return m_process.state() == QProcess::Running; }
    // SIGKILL, and what it printed before.
    void kill();
    // The largest Id it reported committed; 0 when none.
    int lastStored() const { return m_lastId; }
    // What it wrote on its error output.
    QByteArray errors() { return m_process.readAllStandardError(); }

private:
    bool readLines();
    void take(const QByteArray &line);

    QProcess m_process;
    QList<QByteArray> m_lines;
    int m_lastId = 0;
    int m_stored = 0;
};

} // namespace recordtest
