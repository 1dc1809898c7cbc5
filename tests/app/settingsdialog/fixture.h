// Shared by the settings dialog tests: each test starts without a settings file, with the record
// store open in a scratch folder and the voice switch on.
#pragma once

#include "ConfigureDialog.h"
#include "ResultSound.h"
#include "Settings.h"
#include "VerifyRecord.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QVariant>
#include <gtest/gtest.h>

#include <ostream>

// Readable QString values in failure messages.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace dialogtest {

// The raw text of a key of the station's section; "" when missing.
inline QString raw(const char *key)
{
    char buffer[260] = {};
    if (!readConfigString(key, buffer, sizeof buffer))
        return QString();
    return QString::fromUtf8(buffer);
}

inline QString documents()
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

// Number of records in the database file at `path`, read through a connection of the test's own;
// -1 when it cannot be read.
inline int recordCount(const QString &path)
{
    int count = -1;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "outside-look");
        db.setDatabaseName(path);
        db.setConnectOptions("QSQLITE_OPEN_READONLY");
        if (db.open()) {
            QSqlQuery query(db);
            if (query.exec("SELECT COUNT(*) FROM Record") && query.next())
                count = query.value(0).toInt();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase("outside-look");
    return count;
}

class DialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        QFile::remove(configFilePath());
        resultSoundEnabled = true;
        m_startFolder = folder("start");
        ASSERT_TRUE(VerifyRecord::instance()->openDatabase(m_startFolder));
    }

    void TearDown() override { resultSoundEnabled = true; }

    QString folder(const QString &name)
    {
        QDir(m_dir.path()).mkpath(name);
        return m_dir.filePath(name);
    }

    static QString databaseFile(const QString &folder) { return folder + "/VerifyRecord.db"; }

    template <class T> static T *field(const ConfigureDialog &dialog, const char *name)
    {
        T *widget = dialog.findChild<T *>(name);
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }

    QTemporaryDir m_dir;
    QString m_startFolder;
};

} // namespace dialogtest
