// The station's record store: one SQLite file "VerifyRecord.db" holding the table Record, one row
// per verification that reached a score.
//
// Threads: each thread that uses the store works through a connection of its own to the one
// file. The thread the store lives in (the GUI thread) uses the store's own connection; any other
// thread (verification, export) gets one on its first use, which follows the store to a new
// file on its next use after a move and is removed when that thread ends. openDatabase and
// createTable belong to the store's own thread. Every connection waits for a busy file (see
// setBusyTimeout), and the file is kept in write-ahead-log mode so that readers holding a query
// open (the browser's model, an export) never make a writer fail.
//
// Errors are never thrown: operations answer false (or -1) and leave the reason in lastError(),
// which is shared by all threads and empty after a success.
#pragma once

#include "IdCardMsg.h"
#include "LongStatements.h"

#include <QByteArray>
#include <QMutex>
#include <QObject>
#include <QReadWriteLock>
#include <QSqlDatabase>
#include <QString>

#include <atomic>
#include <functional>

class VerifyRecord : public QObject
{
    Q_OBJECT

public:
    // Columns of Record, by position; the browser, the detail panel and the exports address
    // columns by these numbers.
    enum Column {
        ColumnId = 0,
        ColumnVerifyTime,
        ColumnVerifyMode,
        ColumnCardImage,
        ColumnFaceImage,
        ColumnScreenshotImage,
        ColumnName,
        ColumnGender,
        ColumnNation,
        ColumnBirthDate,
        ColumnAddress,
        ColumnNumber,
        ColumnSignOffice,
        ColumnValidDate,
        ColumnChipSerialNumber,
        ColumnVerifyThreshold,
        ColumnVerifyScore,
        ColumnVerifyResult,
        ColumnCount
    };

    static const QString kFileName;        // "VerifyRecord.db"
    static const QString kConnectionName;  // "recordConnection", the process-wide store's own
    static const QString kTableName;       // "Record"
    static const QString kCreateTableSql;
    static const int kDefaultBusyTimeoutMs = 10000;

    // The Documents folder + "/Orvida".
    static QString defaultFolder();

    // The process-wide store, made on the first call (in the default folder, not open yet) in
    // the calling thread, which should be the GUI thread. Deleted when the application object is.
    static VerifyRecord *instance();

    // A store of its own over `folder` + "/VerifyRecord.db" (an empty folder means the default
    // folder), for tests and tools; the folder is created when missing (one level, failure
    // ignored). Nothing is opened yet.
    explicit VerifyRecord(const QString &folder = QString());
    ~VerifyRecord() override;

    // Moves the store to `folder` + "/VerifyRecord.db" (an empty folder means the default
    // folder), creating the table when missing. The same folder as the open file (compared as
    // exact text) changes nothing. When the new file cannot be opened, written or given its
    // table, or is damaged (SQLite's quick check of every page, made unless the station closed
    // the file cleanly or was stopped while it had it open, and no one else wrote it since; see
    // CleanCloseStamp; a damaged file is left exactly as it is), the store stays open on its
    // current file (its path unchanged) and answers false with the reason, which names the
    // file; a store that was not open stays closed and takes the new path. A file that no one
    // may write is refused whoever runs the station, root included. Nothing is copied between
    // the files. The store's own thread only.
    bool openDatabase(const QString &folder);
    // Closes the store's own connection as the end of the program does, stamping the file as
    // closed cleanly once no connection of this process still has it. The store's own thread
    // only. Called from inside an open (from the events its progress report serves), it closes
    // nothing and stops the open's long step instead: the open holds the store.
    void close();
    // True while openDatabase or createTable runs.
    bool isOpening() const { return m_opening.load(); }
    // Stops the long step of the open in progress, from any thread, and waits up to `waitMs` for
    // it to let go of the file; true when it has (or none ran). The open then fails, or goes on
    // without the search indexes.
    bool stopOpening(unsigned long waitMs);

    // The long steps an open may take, for a progress display.
    enum class OpenStep {
        CheckingPages,       // the check of every page
        AddingSearchIndexes, // the search indexes of an older file
    };
    // Told on the opening thread how far a long step of an open has come: 0 before it starts,
    // then about ten times a second, and 100 once it is done. Answering false stops it: a stopped
    // check fails the open; stopped indexes leave the searches slow, and the next open makes
    // them. It must not use the store. Empty: nobody is told.
    using OpenProgress = std::function<bool(OpenStep step, int percent)>;
    void setOpenProgress(OpenProgress progress);
    // Opens the store's own connection on `path` (empty: the current path) and creates Record
    // when missing. On failure the connection is closed and removed. The store's own thread only.
    bool createTable(const QString &path = QString());

    bool isOpen() const;
    QString lastError() const;
    // The full path of the database file.
    QString databasePath() const;

    // MAX(Id) of Record: 0 for an empty table, -1 on failure.
    int maxId();
    // Inserts one row whose Id is one more than the largest stored Id, in one statement so that
    // two threads inserting at once never take the same Id. A failure is logged with its reason,
    // which also goes to `error` when given (lastError is shared with the other threads).
    bool insertRecord(QByteArray &cardImage, QByteArray &faceImage, QByteArray &screenshotImage,
                      const QString &verifyMode, const QString &verifyTime, int threshold,
                      int score, const QString &verifyResult, IdCardMsg card, QString *error = nullptr);
    // Deletes the rows with these Ids; a count of 0 deletes nothing and succeeds.
    bool deleteRecords(const int *ids, int count);
    bool deleteAllRecords();

    // The calling thread's connection, opened when it was not open. In the store's own thread it
    // is the store's connection (invalid before the first successful open). Use it, do not
    // close it, and do not keep the handle past the work at hand: a move removes it.
    QSqlDatabase database();

    // How long a connection waits for another connection's write before giving up; applies to
    // connections opened afterwards.
    void setBusyTimeout(int milliseconds);

    // --- For the exports: query texts, the stop flag, progress and the reason of a failure.
    // "SELECT * FROM Record", with " ORDER BY id DESC" appended when newest first.
    static QString selectAllQuery(bool newestFirst);
    // "SELECT * FROM Record WHERE Id in (1,2,3)", ordered the same way.
    static QString selectIdsQuery(const int *ids, int count, bool newestFirst);
    // True once StopExportRecord was called since the last clearStop (any thread).
    bool isStopRequested() const { return m_stop.load(); }
    void clearStop() { m_stop.store(false); }
    void setLastError(const QString &text);
    // Emits ExportRecordPercentage from the calling (export) thread.
    void reportExportPercentage(int percentage) { emit ExportRecordPercentage(percentage); }

public slots:
    // Asks the running export to stop after the record in hand. Any thread.
    void StopExportRecord();

signals:
    void ExportRecordPercentage(int percentage);

private:
    VerifyRecord(const QString &folder, bool processWide);
    bool ownThread() const;
    QSqlDatabase threadConnection(QString &error);
    QSqlDatabase addConnection(const QString &name, const QString &path) const;
    // Opens the store's own connection on `file`; its pages are checked when `mayCheck` and
    // the file's history (whyCheckPages) say so.
    bool openOwnConnection(const QString &file, bool mayCheck);
    // Why `file` needs the check of every page; empty when the station closed it cleanly or was
    // stopped while it had it open, and no one wrote it since (CleanCloseStamp). Look before
    // any connection opens the file.
    static QString whyCheckPages(const QString &file);
    // Makes sure `db` (open) holds Record, can be written, and writes through a write-ahead log.
    bool prepareSchema(QSqlDatabase &db, QString &error);
    // SQLite's quick check of every page of `file`, needed for `reason`; the long step's
    // progress goes to the open's reporter.
    bool checkPages(const QString &file, const QString &reason, QString &error);
    // Makes the search indexes `db` (open on `file`) lacks, on a connection of their own.
    void addSearchIndexes(const QString &file, QSqlDatabase &db);
    LongStatements::Opener longStatementOpener(const QString &file) const;
    std::function<bool(int)> reporter(OpenStep step) const;
    // What is wrong with the database file `path`, naming it, with the driver's `detail`.
    enum class FileProblem { CannotOpen, CannotWrite, Damaged };
    static QString fileProblemText(FileProblem problem, const QString &path, const QString &detail);
    void closeOwnConnection();
    bool run(const char *where, const QString &sql);

    const quint64 m_serial;
    const QString m_connectionName;
    QSqlDatabase m_db;                 // the store's own connection; its own thread only

    mutable QMutex m_mutex;            // guards the members below
    QString m_path;
    QString m_lastError;
    quint64 m_generation = 0;          // bumped when the store moves, so other threads follow
    bool m_open = false;

    QReadWriteLock m_moveLock;         // operations read, a move writes
    std::atomic<int> m_busyTimeoutMs{kDefaultBusyTimeoutMs};
    std::atomic<bool> m_stop{false};
    OpenProgress m_openProgress;       // the store's own thread only
    std::atomic<bool> m_opening{false};
    LongStatements::Stopper m_openStopper;
};
