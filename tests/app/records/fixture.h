// Helpers shared by the record store tests: a scratch folder per test and a look at database
// files from the outside, through a connection of the test's own.
#pragma once

#include "RecordSeed.h"
#include "VerifyRecord.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QObject>
#include <QThread>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QVariant>
#include <QVector>

#include <functional>

namespace recordtest {

// Rows of `sql` run on the file at `path`, read through a read-only connection of its own.
inline QVector<QVariantList> query(const QString &path, const QString &sql, QString *error = nullptr)
{
    QVector<QVariantList> rows;
    const QString name = QStringLiteral("outside-look");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec(sql)) {
                while (q.next()) {
                    QVariantList row;
                    for (int c = 0; c < q.record().count(); ++c)
                        row << q.value(c);
                    rows << row;
                }
            } else if (error) {
                *error = q.lastError().text();
            }
        } else if (error) {
            *error = db.lastError().text();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return rows;
}

inline QList<int> ids(const QString &path)
{
    QList<int> out;
    for (const QVariantList &row : query(path, QStringLiteral("SELECT Id FROM Record ORDER BY Id")))
        out << row.value(0).toInt();
    return out;
}

// A thread that stays up between pieces of work, as the verification and export threads do.
class WorkerThread {
public:
    WorkerThread()
    {
        m_context.moveToThread(&m_thread);
        m_thread.start();
    }
    ~WorkerThread()
    {
        m_thread.quit();
        m_thread.wait();
    }
    // Runs `work` on the thread and waits for it.
    void run(const std::function<void()> &work)
    {
        QMetaObject::invokeMethod(&m_context, work, Qt::BlockingQueuedConnection);
    }

private:
    QThread m_thread;
    QObject m_context;
};

// Every line the log has written so far today.
QString logText();

class StoreTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString folder(const QString &name)
    {
        QDir(dir.path()).mkpath(name);
        return dir.filePath(name);
    }
    static QString file(const QString &folder) { return folder + QStringLiteral("/VerifyRecord.db"); }
};

} // namespace recordtest
