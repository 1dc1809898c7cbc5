// Sends the log into a temporary folder for the life of the object and reads back what it holds.
#pragma once

#include "Log.h"

#include <QFile>
#include <QTemporaryDir>
#include <string>

class LogCapture {
public:
    LogCapture() { _log_SetLogPath(m_dir.path().toUtf8().constData()); }

    std::string text() const
    {
        char file[1024];
        if (log_CurrentFile(file, sizeof file) < 0)
            return {};
        QFile in(QString::fromUtf8(file));
        if (!in.open(QIODevice::ReadOnly))
            return {};
        return in.readAll().toStdString();
    }

private:
    QTemporaryDir m_dir;
};
