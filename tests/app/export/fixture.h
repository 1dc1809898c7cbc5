// A seeded record store in a scratch folder and an export worker on a thread of its own, as the
// record browser sets them up.
#pragma once

#include "ExportRecord.h"
#include "RecordSeed.h"
#include "ScriptedUserDialogs.h"
#include "VerifyRecord.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QObject>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPair>
#include <QTemporaryDir>
#include <QThread>

#include <functional>
#include <memory>

namespace exporttest {

struct RunResult {
    int status = -1;
    bool canceled = false;
    QString reason;
    bool ended = false;
};

// What the worker and the store announced, received queued in the test's thread as the browser
// receives it.
struct Events {
    QList<int> percentages;
    QList<QPair<int, int>> progress;
    QList<QPair<int, bool>> ended;
    QList<QString> reasons;
    QList<int> finished;
};

class ExportTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    ScriptedUserDialogs dialogs;
    VerifyRecord store{dir.filePath(QStringLiteral("db"))};
    QThread thread;
    ExportRecord *worker = nullptr;
    QObject receiver;
    Events events;

    void SetUp() override
    {
        ASSERT_TRUE(store.openDatabase(dir.filePath(QStringLiteral("db")))) << store.lastError().toStdString();
        worker = new ExportRecord(&store);
        QObject::connect(&store, &VerifyRecord::ExportRecordPercentage, &receiver,
                         [this](int p) { events.percentages << p; }, Qt::QueuedConnection);
        QObject::connect(worker, &ExportRecord::exportRecordProgress, &receiver,
                         [this](int done, int total) { events.progress << qMakePair(done, total); },
                         Qt::QueuedConnection);
        QObject::connect(worker, &ExportRecord::exportRecordEnded, &receiver,
                         [this](int status, bool canceled, const QString &reason) {
                             events.ended << qMakePair(status, canceled);
                             events.reasons << reason;
                         },
                         Qt::QueuedConnection);
        QObject::connect(worker, &ExportRecord::exportRecordFinished, &receiver,
                         [this](int status) { events.finished << status; }, Qt::QueuedConnection);
        worker->moveToThread(&thread);
        QObject::connect(&thread, &QThread::finished, worker, &QObject::deleteLater);
        thread.start();
    }

    void TearDown() override
    {
        thread.quit();
        thread.wait();
    }

    // Lets queued events in until `count` runs have finished, for at most a minute.
    bool waitForFinished(int count)
    {
        QElapsedTimer timer;
        timer.start();
        while (events.finished.size() < count && timer.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        return events.finished.size() >= count;
    }

    // Sends one request to the worker's thread, as the browser's queued start signal does, and
    // waits for its end. The events of this run replace those of earlier ones.
    RunResult run(const ExportRequest &request)
    {
        events = Events();
        QMetaObject::invokeMethod(worker, "onStartExport", Qt::QueuedConnection, Q_ARG(ExportRequest, request));
        RunResult result;
        if (!waitForFinished(1) || events.ended.isEmpty())
            return result;
        result.ended = true;
        result.status = events.ended.at(0).first;
        result.canceled = events.ended.at(0).second;
        result.reason = events.reasons.value(0);
        return result;
    }

    void seed(int count, int first = 1) { ASSERT_TRUE(recordtest::seed(store, first, count)); }

    QString path(const QString &name) const { return dir.filePath(name); }

    QStringList files(const QString &folder) const
    {
        return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }

    static ExportRequest request(ExportRequest::Kind kind, const QString &path, bool newestFirst = true,
                                 const QVector<int> &ids = {})
    {
        ExportRequest r;
        r.kind = kind;
        r.path = path;
        r.timeReversedOrder = newestFirst;
        r.exportAll = ids.isEmpty();
        r.ids = ids;
        return r;
    }
};

} // namespace exporttest
