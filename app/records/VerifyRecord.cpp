#include "VerifyRecord.h"

#include "CleanCloseStamp.h"
#include "LongStatements.h"
#include "Log.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QStringList>
#include <QThread>
#include <QVariant>

#include <map>
#include <memory>
#include <vector>

#include <sqlite3.h>

const QString VerifyRecord::kFileName = QStringLiteral("VerifyRecord.db");
const QString VerifyRecord::kConnectionName = QStringLiteral("recordConnection");
const QString VerifyRecord::kTableName = QStringLiteral("Record");
const QString VerifyRecord::kCreateTableSql = QStringLiteral(
    "CREATE TABLE Record (Id INTEGER PRIMARY KEY AUTOINCREMENT,VerifyTime VARCHAR,"
    "VerifyMode VARCHAR,CardImage BLOB,FaceImage BLOB,ScreenshotImage BLOB,Name VARCHAR,"
    "Gender VARCHAR,Nation VARCHAR,BirthDate VARCHAR,Address VARCHAR,Number VARCHAR,"
    "SignOffice VARCHAR,ValidDate VARCHAR,ChipSerialNumber VARCHAR,VerifyThreshold INT,"
    "VerifyScore INT,VerifyResult VARCHAR)");

namespace {

std::atomic<quint64> g_storeSerial{0};
std::atomic<quint64> g_threadSerial{0};
QMutex g_instanceMutex;
VerifyRecord *g_instance = nullptr;

void logError(const char *where, const QString &text)
{
    log_OutputEx(LOG_LEVEL_ERROR, "(%s)  %s\r\n", where, text.toUtf8().constData());
}

void logProgress(const char *where, const QString &text)
{
    log_OutputEx(LOG_LEVEL_INFO, "(%s)  %s\r\n", where, text.toUtf8().constData());
}

void deleteInstance()
{
    QMutexLocker lock(&g_instanceMutex);
    delete g_instance;
    g_instance = nullptr;
}

// Closes one of the store's connections. The last one of this process to its file folds the log
// into the file, which the file's stamp follows like any other checkpoint.
void closeConnection(QSqlDatabase &db)
{
    if (!db.isValid() || !db.isOpen())
        return;
    const QString file = db.databaseName();
    CleanCloseStamp::noteFolding(file);
    db.close();
    CleanCloseStamp::noteClosed(file);
}

// The connections this thread opened for each store. They are removed when the thread's
// QThread finishes (before anyone waiting for it wakes), or at the latest when the thread ends.
struct ThreadConnections {
    struct Entry {
        QString name;
        quint64 generation = 0;
    };
    std::map<quint64, Entry> byStore;
    const quint64 thread = ++g_threadSerial;
    bool hooked = false;

    void removeAll()
    {
        for (const auto &entry : byStore) {
            {
                QSqlDatabase db = QSqlDatabase::database(entry.second.name, false);
                closeConnection(db);
            }
            QSqlDatabase::removeDatabase(entry.second.name);
        }
        byStore.clear();
    }
    ~ThreadConnections() { removeAll(); }
};

thread_local ThreadConnections t_connections;

void removeWhenThreadFinishes()
{
    if (t_connections.hooked)
        return;
    t_connections.hooked = true;
    QThread *thread = QThread::currentThread();
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = QObject::connect(thread, &QThread::finished, thread, [connection] {
        t_connections.removeAll();
        t_connections.hooked = false;
        QObject::disconnect(*connection);
    }, Qt::DirectConnection);
}

// SQLite's own automatic checkpoint waits for this many pages in the log.
constexpr int kCheckpointPages = 1000;

// The database files named to the commit hooks, kept for the life of the process (a handful).
const QString *keptName(const QString &file)
{
    static QMutex mutex;
    static std::map<QString, std::unique_ptr<QString>> names;
    QMutexLocker lock(&mutex);
    std::unique_ptr<QString> &name = names[file];
    if (!name)
        name = std::make_unique<QString>(file);
    return name.get();
}

// After each commit, in place of SQLite's automatic checkpoint: folds the log into the file at
// the same size, and has the file's in-use stamp follow what the station wrote.
int afterCommit(void *file, sqlite3 *handle, const char *schema, int pages)
{
    if (pages >= kCheckpointPages) {
        const QString &name = *static_cast<const QString *>(file);
        if (!CleanCloseStamp::noteFolding(name)) {
            log_OutputEx(LOG_LEVEL_ERROR, "(%s)  %s\r\n", "VerifyRecord::insertRecord",
                         QStringLiteral("%1 was written by another program while the station had it open: its "
                                        "pages will be checked when it is opened next.")
                             .arg(QDir::toNativeSeparators(name))
                             .toUtf8()
                             .constData());
        }
        sqlite3_wal_checkpoint_v2(handle, schema, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        CleanCloseStamp::noteWritten(name);
    }
    return SQLITE_OK;
}

// Every connection of the store, once open: a commit is on the disk before the insert returns
// (so a power cut loses nothing committed), and its checkpoints keep the file's stamp.
void configure(QSqlDatabase &db)
{
    QSqlQuery(db).exec(QStringLiteral("PRAGMA synchronous=FULL"));
    if (sqlite3 *handle = LongStatements::handleOf(db))
        sqlite3_wal_hook(handle, afterCommit, const_cast<QString *>(keptName(db.databaseName())));
}

QString idList(const int *ids, int count)
{
    QStringList parts;
    for (int i = 0; ids && i < count; ++i)
        parts << QString::number(ids[i]);
    return parts.join(QLatin1Char(','));
}

} // namespace

QString VerifyRecord::defaultFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)
           + QStringLiteral("/Orvida");
}

VerifyRecord *VerifyRecord::instance()
{
    QMutexLocker lock(&g_instanceMutex);
    if (!g_instance) {
        g_instance = new VerifyRecord(QString(), true);
        if (QCoreApplication::instance())
            qAddPostRoutine(deleteInstance);
    }
    return g_instance;
}

VerifyRecord::VerifyRecord(const QString &folder) : VerifyRecord(folder, false)
{
}

VerifyRecord::VerifyRecord(const QString &folder, bool processWide)
    : m_serial(++g_storeSerial),
      m_connectionName(processWide ? kConnectionName
                                   : QStringLiteral("%1#%2").arg(kConnectionName).arg(m_serial))
{
    const QString dir = folder.isEmpty() ? defaultFolder() : folder;
    if (!QDir(dir).exists())
        QDir().mkdir(dir);
    m_path = dir + QLatin1Char('/') + kFileName;
}

VerifyRecord::~VerifyRecord()
{
    closeOwnConnection();
}

bool VerifyRecord::ownThread() const
{
    return QThread::currentThread() == thread();
}

bool VerifyRecord::isOpen() const
{
    QMutexLocker lock(&m_mutex);
    return m_open;
}

QString VerifyRecord::lastError() const
{
    QMutexLocker lock(&m_mutex);
    return m_lastError;
}

void VerifyRecord::setLastError(const QString &text)
{
    QMutexLocker lock(&m_mutex);
    m_lastError = text;
}

QString VerifyRecord::databasePath() const
{
    QMutexLocker lock(&m_mutex);
    return m_path;
}

void VerifyRecord::setBusyTimeout(int milliseconds)
{
    m_busyTimeoutMs.store(qMax(0, milliseconds));
}

void VerifyRecord::StopExportRecord()
{
    m_stop.store(true);
}

QSqlDatabase VerifyRecord::addConnection(const QString &name, const QString &path) const
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    db.setDatabaseName(path);
    QString options = QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(m_busyTimeoutMs.load());
    // SQLite opens a file that no one may write read-only, except for root, who may write any
    // file: the store does the same for everyone, so such a file is refused whoever runs the
    // station (see prepareSchema).
    const QFileInfo file(path);
    const QFile::Permissions writable = QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther;
    if (file.isFile() && !(file.permissions() & writable))
        options += QStringLiteral(";QSQLITE_OPEN_READONLY");
    db.setConnectOptions(options);
    return db;
}

void VerifyRecord::close()
{
    if (m_opening) {
        // Re-entered from the open's own progress report, which holds the store: waiting for it
        // would wait for ever. The file is left as the open found it.
        logProgress("VerifyRecord::close",
                    QStringLiteral("The record database is still being opened: it is left as it is."));
        m_openStopper.stop();
        return;
    }
    QWriteLocker move(&m_moveLock);
    closeOwnConnection();
}

bool VerifyRecord::stopOpening(unsigned long waitMs)
{
    return m_openStopper.stop(waitMs);
}

void VerifyRecord::setOpenProgress(OpenProgress progress)
{
    m_openProgress = std::move(progress);
}

void VerifyRecord::closeOwnConnection()
{
    if (!m_db.isValid())
        return;
    const QString file = m_db.databaseName();
    closeConnection(m_db);
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_connectionName);
    bool wasOpen;
    {
        QMutexLocker lock(&m_mutex);
        wasOpen = m_open;
        m_open = false;
    }
    // The file was sound when it was opened and only SQLite has written it since: once the last
    // connection has folded the log in, the next open can trust it as it stands.
    QString why;
    if (wasOpen && !CleanCloseStamp::write(file, why)) {
        logProgress("VerifyRecord::closeOwnConnection",
                    QStringLiteral("%1 was not stamped as closed cleanly (%2): unless the last of the station's "
                                   "connections to it stamps it as it closes, its pages will be checked when it "
                                   "is opened next.")
                        .arg(QDir::toNativeSeparators(file), why));
    }
}

bool VerifyRecord::prepareSchema(QSqlDatabase &db, QString &error)
{
    {
        QSqlQuery query(db);
        if (query.exec(QStringLiteral("select count(*) from sqlite_master where type='table' and name='%1'")
                           .arg(kTableName))
            && query.next() && query.value(0).toInt() != 0) {
            // exists
        } else if (!query.exec(kCreateTableSql)) {
            logError("VerifyRecord::createTable", query.lastError().text());
            error = tr("Could not create table record!");
            return false;
        }
    }
    // A file that can be read but not written would lose every record from now on. SQLite
    // grants the write lock on a read-only file; only a write says whether it may be written,
    // so the header's user version is written back unchanged and rolled back.
    {
        QSqlQuery write(db);
        int version = 0;
        if (write.exec(QStringLiteral("PRAGMA user_version")) && write.next())
            version = write.value(0).toInt();
        write.finish();
        if (!write.exec(QStringLiteral("BEGIN IMMEDIATE"))) {
            error = fileProblemText(FileProblem::CannotWrite, db.databaseName(), write.lastError().text());
            return false;
        }
        const bool written = write.exec(QStringLiteral("PRAGMA user_version = %1").arg(version));
        const QString reason = write.lastError().text();
        write.exec(QStringLiteral("ROLLBACK"));
        if (!written) {
            error = fileProblemText(FileProblem::CannotWrite, db.databaseName(), reason);
            return false;
        }
    }
    // Readers then never block a writer: a browser or an export holding a query open cannot
    // make the verification thread's insert fail. The mode stays with the file.
    QSqlQuery wal(db);
    if (!wal.exec(QStringLiteral("PRAGMA journal_mode=WAL")) || !wal.next()
        || wal.value(0).toString().compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0) {
        logError("VerifyRecord::createTable",
                 QStringLiteral("The record database keeps its rollback journal: %1")
                     .arg(wal.lastError().text()));
    }
    wal.finish();
    return true;
}

LongStatements::Opener VerifyRecord::longStatementOpener(const QString &file) const
{
    return [this, file](const QString &name) {
        QSqlDatabase db = addConnection(name, file);
        if (db.open())
            configure(db);
        return db;
    };
}

std::function<bool(int)> VerifyRecord::reporter(OpenStep step) const
{
    if (!m_openProgress)
        return nullptr;
    return [this, step](int percent) { return m_openProgress(step, percent); };
}

// A file damaged inside its pages opens like any other and then fails every insert. It is checked
// before anything is written to it, and a damaged one is left exactly as it is. The check reads
// every page of the file, images included, so its time grows with the file (see the search
// benchmark's BM_StartCheckingEveryPage): it is made only for a file the station cannot vouch
// for (see CleanCloseStamp).
bool VerifyRecord::checkPages(const QString &file, const QString &reason, QString &error)
{
    const QString name = QDir::toNativeSeparators(file);
    logProgress("VerifyRecord::createTable", QStringLiteral("Checking every page of %1, as %2...").arg(name, reason));
    QElapsedTimer timer;
    timer.start();
    // The check reads the file about once (measured with SQLite 3.40 on a file of the station's
    // records and on the tests' small ones).
    const LongStatements::Result check =
        LongStatements::run(m_connectionName + QStringLiteral("-check"), longStatementOpener(file),
                            {{QStringLiteral("PRAGMA quick_check"), QFileInfo(file).size()}}, m_openStopper,
                            reporter(OpenStep::CheckingPages));
    if (check.stopped) {
        logProgress("VerifyRecord::createTable",
                    QStringLiteral("The check of %1 was stopped after %2 ms.").arg(name).arg(timer.elapsed()));
        error = tr("The check of the record database %1 was stopped.").arg(name);
        return false;
    }
    if (!check.ok) {
        // SQLITE_CORRUPT and SQLITE_NOTADB; anything else (a lock, no access) is not damage.
        const bool damaged = check.errorCode == QLatin1String("11") || check.errorCode == QLatin1String("26");
        error = fileProblemText(damaged ? FileProblem::Damaged : FileProblem::CannotOpen, file, check.error);
        return false;
    }
    if (check.rows != QStringList{QStringLiteral("ok")}) {
        logError("VerifyRecord::createTable", file + QStringLiteral(": ") + check.rows.join(QLatin1Char(' ')));
        error = fileProblemText(FileProblem::Damaged, file, check.rows.value(0));
        return false;
    }
    logProgress("VerifyRecord::createTable",
                QStringLiteral("Every page of %1 checked in %2 ms.").arg(name).arg(timer.elapsed()));
    return true;
}

// The browser shows every column but the images, which stand before most texts in each row: a
// search that read the rows would walk each matching row's image pages to reach its texts, and a
// filter would read every row. Two covering indexes hold those columns instead, one in Id order
// (the newest-first list, and filters on any column) and one in time order (date searches). A
// file without them gains them here once, which reads each row a last time for each; a failure
// only leaves the searches slow, so the file is used all the same. SQLite has one writer at a
// time and each index is made in one write: made later, beside the station at work, it would
// hold every insert back for as long, so it is made while the store opens.
void VerifyRecord::addSearchIndexes(const QString &file, QSqlDatabase &db)
{
    const QString columns = QStringLiteral(
        "VerifyTime,VerifyMode,Name,Gender,Nation,BirthDate,Address,Number,SignOffice,ValidDate,"
        "ChipSerialNumber,VerifyThreshold,VerifyScore,VerifyResult");
    const struct {
        const char *name;
        QString sql;
    } indexes[] = {
        {"RecordSearchById", QStringLiteral("CREATE INDEX IF NOT EXISTS RecordSearchById ON Record (Id,%1)").arg(columns)},
        {"RecordSearchByTime", QStringLiteral("CREATE INDEX IF NOT EXISTS RecordSearchByTime ON Record (%1)").arg(columns)},
    };
    std::vector<LongStatements::Statement> missing;
    {
        QSqlQuery query(db);
        for (const auto &index : indexes) {
            if (!query.exec(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type='index' AND name='%1'")
                                .arg(QLatin1String(index.name)))
                || !query.next() || query.value(0).toInt() == 0)
                // Each reads the table once and writes its index, about 1.1 times the file's bytes
                // read (measured with SQLite 3.40).
                missing.push_back({index.sql, QFileInfo(file).size() * 11 / 10});
        }
    }
    if (missing.empty())
        return;
    // A table without rows: nothing to read, nothing to show.
    {
        QSqlQuery rows(db);
        if (rows.exec(QStringLiteral("SELECT 1 FROM Record LIMIT 1")) && !rows.next()) {
            rows.finish();
            for (const LongStatements::Statement &index : missing) {
                if (!rows.exec(index.sql))
                    logError("VerifyRecord::createTable",
                             QStringLiteral("Searches of %1 stay slow, its search index could not be made: %2")
                                 .arg(QDir::toNativeSeparators(file), rows.lastError().text()));
            }
            return;
        }
    }
    const QString name = QDir::toNativeSeparators(file);
    logProgress("VerifyRecord::createTable",
                QStringLiteral("Adding %1 search index(es) to %2, which lacks them (made by an older station, or their "
                               "making was stopped)...")
                    .arg(int(missing.size()))
                    .arg(name));
    QElapsedTimer timer;
    timer.start();
    const LongStatements::Result made =
        LongStatements::run(m_connectionName + QStringLiteral("-index"), longStatementOpener(file), missing,
                            m_openStopper, reporter(OpenStep::AddingSearchIndexes));
    if (!made.ok) {
        logError("VerifyRecord::createTable",
                 QStringLiteral("Searches of %1 stay slow, its search index could not be made: %2")
                     .arg(name, made.stopped ? QStringLiteral("stopped") : made.error));
        return;
    }
    logProgress("VerifyRecord::createTable", QStringLiteral("Search indexes added in %1 ms.").arg(timer.elapsed()));
}

QString VerifyRecord::fileProblemText(FileProblem problem, const QString &path, const QString &detail)
{
    const QString file = QDir::toNativeSeparators(path);
    switch (problem) {
    case FileProblem::CannotOpen:
        return tr("The record database %1 cannot be opened: %2").arg(file, detail);
    case FileProblem::CannotWrite:
        return tr("The record database %1 cannot be written: %2").arg(file, detail);
    case FileProblem::Damaged:
        break;
    }
    return tr("The record database %1 is damaged (%2). The station leaves it as it is: restore it from a backup "
              "or choose another folder.")
        .arg(file, detail);
}

namespace {

// Marks a store as opening for as long as it lives.
class Opening {
public:
    explicit Opening(std::atomic<bool> &flag) : m_flag(flag), m_was(flag.exchange(true)) {}
    ~Opening() { m_flag = m_was; }
    Opening(const Opening &) = delete;
    Opening &operator=(const Opening &) = delete;

private:
    std::atomic<bool> &m_flag;
    const bool m_was;
};

} // namespace

bool VerifyRecord::createTable(const QString &path)
{
    const Opening opening(m_opening);
    m_openStopper.clear();
    return openOwnConnection(path.isEmpty() ? databasePath() : path, true);
}

QString VerifyRecord::whyCheckPages(const QString &file)
{
    const CleanCloseStamp::Finding found = CleanCloseStamp::examine(file);
    const QString name = QDir::toNativeSeparators(file);
    switch (found.history) {
    case CleanCloseStamp::History::New:
        return QString();
    case CleanCloseStamp::History::ClosedCleanly:
        logProgress("VerifyRecord::createTable",
                    QStringLiteral("%1 is as the station closed it: its pages are not checked again.").arg(name));
        return QString();
    case CleanCloseStamp::History::LeftOpen:
        logProgress("VerifyRecord::createTable",
                    QStringLiteral("%1 was open when the station stopped without closing it, and no one wrote it since: "
                                   "SQLite takes it back to its last stored record, its pages are not checked.")
                        .arg(name));
        return QString();
    case CleanCloseStamp::History::Unknown:
        break;
    }
    return found.reason;
}

bool VerifyRecord::openOwnConnection(const QString &file, bool mayCheck)
{
    // Looked at before any connection opens the file: the first read may replay a journal.
    const QString checkReason = mayCheck ? whyCheckPages(file) : QString();
    // Always on the file asked for: a connection left from an earlier file is reopened here.
    if (m_db.isValid() && (!m_db.isOpen() || m_db.databaseName() != file))
        closeOwnConnection();
    QString error;
    if (!checkReason.isEmpty() && !checkPages(file, checkReason, error)) {
        closeOwnConnection();
        setLastError(error);
        return false;
    }
    if (!m_db.isValid()) {
        m_db = addConnection(m_connectionName, file);
        if (!m_db.open()) {
            error = fileProblemText(FileProblem::CannotOpen, file, m_db.lastError().text());
            closeOwnConnection();
            setLastError(error);
            return false;
        }
        configure(m_db);
    }
    if (!prepareSchema(m_db, error)) {
        closeOwnConnection();
        setLastError(error);
        return false;
    }
    // From here on the station writes the file: a kill leaves it to SQLite's recovery alone.
    QString why;
    if (!CleanCloseStamp::markInUse(file, why)) {
        logProgress("VerifyRecord::createTable",
                    QStringLiteral("%1 could not be stamped as in use (%2): after a kill its pages would be checked.")
                        .arg(QDir::toNativeSeparators(file), why));
    }
    addSearchIndexes(file, m_db);
    QMutexLocker lock(&m_mutex);
    m_open = true;
    m_lastError.clear();
    return true;
}

bool VerifyRecord::openDatabase(const QString &folder)
{
    const Opening opening(m_opening);
    m_openStopper.clear();
    QWriteLocker move(&m_moveLock);
    const QString dir = folder.isEmpty() ? defaultFolder() : folder;
    const QString path = dir + QLatin1Char('/') + kFileName;
    const QString oldPath = databasePath();
    const bool wasOpen = m_db.isValid() && m_db.isOpen();

    if (wasOpen) {
        if (QFileInfo(oldPath).absolutePath() == dir)
            return true;
        // Try the new file before leaving the old one, so that a folder that cannot be used
        // leaves the station recording where it did.
        const QString probeName = m_connectionName + QStringLiteral("-probe");
        QString error;
        bool ok;
        {
            const QString checkReason = whyCheckPages(path);
            ok = checkReason.isEmpty() || checkPages(path, checkReason, error);
            if (ok) {
                QSqlDatabase probe = addConnection(probeName, path);
                ok = probe.open();
                if (!ok) {
                    error = fileProblemText(FileProblem::CannotOpen, path, probe.lastError().text());
                } else {
                    configure(probe);
                    ok = prepareSchema(probe, error);
                    if (ok)
                        addSearchIndexes(path, probe);
                }
                probe.close();
            }
        }
        QSqlDatabase::removeDatabase(probeName);
        if (!ok) {
            logError("VerifyRecord::openDatabase",
                     QStringLiteral("Keeping %1, %2 cannot be used: %3").arg(oldPath, path, error));
            setLastError(error);
            return false;
        }
        closeOwnConnection();
    }

    // The probe has just checked the new file's pages (when they needed it), and the old one was
    // in use a moment ago: the check, which reads the whole file, is not made twice.
    const bool ok = openOwnConnection(path, !wasOpen);
    if (!ok && wasOpen) {
        // The new file failed after all: go back to the old one rather than stay closed.
        const QString error = lastError();
        const bool restored = openOwnConnection(oldPath, false);
        setLastError(error);
        if (restored)
            return false;
    }
    QMutexLocker lock(&m_mutex);
    m_path = path;
    ++m_generation;
    return ok;
}

QSqlDatabase VerifyRecord::threadConnection(QString &error)
{
    if (ownThread()) {
        if (!m_db.isValid()) {
            error = lastError().isEmpty() ? tr("The record database is not open.") : lastError();
            return QSqlDatabase();
        }
        if (!m_db.isOpen() && !m_db.open()) {
            error = m_db.lastError().text();
            return QSqlDatabase();
        }
        return m_db;
    }

    QString path;
    quint64 generation;
    {
        QMutexLocker lock(&m_mutex);
        if (!m_open) {
            error = m_lastError.isEmpty() ? tr("The record database is not open.") : m_lastError;
            return QSqlDatabase();
        }
        path = m_path;
        generation = m_generation;
    }
    ThreadConnections::Entry &entry = t_connections.byStore[m_serial];
    if (entry.name.isEmpty())
        entry.name = QStringLiteral("%1@%2").arg(m_connectionName).arg(t_connections.thread);
    QSqlDatabase db = QSqlDatabase::database(entry.name, false);
    if (db.isValid() && (entry.generation != generation || db.databaseName() != path)) {
        // The store moved: follow it.
        closeConnection(db);
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(entry.name);
    }
    if (!db.isValid()) {
        db = addConnection(entry.name, path);
        entry.generation = generation;
        removeWhenThreadFinishes();
    }
    if (!db.isOpen()) {
        if (!db.open()) {
            error = db.lastError().text();
            return QSqlDatabase();
        }
        configure(db);
    }
    return db;
}

QSqlDatabase VerifyRecord::database()
{
    QReadLocker lock(&m_moveLock);
    QString error;
    QSqlDatabase db = threadConnection(error);
    if (!db.isValid() && ownThread())
        return m_db;
    return db;
}

bool VerifyRecord::run(const char *where, const QString &sql)
{
    QReadLocker lock(&m_moveLock);
    QString error;
    QSqlDatabase db = threadConnection(error);
    if (!db.isValid()) {
        setLastError(error);
        return false;
    }
    QSqlQuery query(db);
    const bool ok = query.exec(sql);
    setLastError(ok ? QString() : query.lastError().text());
    if (!ok)
        logError(where, query.lastError().text());
    return ok;
}

int VerifyRecord::maxId()
{
    QReadLocker lock(&m_moveLock);
    QString error;
    QSqlDatabase db = threadConnection(error);
    if (!db.isValid()) {
        setLastError(error);
        return -1;
    }
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("SELECT MAX(Id) FROM Record")) || !query.next()) {
        setLastError(query.lastError().text());
        return -1;
    }
    setLastError(QString());
    return query.value(0).toInt();
}

bool VerifyRecord::insertRecord(QByteArray &cardImage, QByteArray &faceImage,
                                QByteArray &screenshotImage, const QString &verifyMode,
                                const QString &verifyTime, int threshold, int score,
                                const QString &verifyResult, IdCardMsg card, QString *error)
{
    QReadLocker lock(&m_moveLock);
    QString reason;
    QSqlDatabase db = threadConnection(reason);
    if (!db.isValid()) {
        setLastError(reason);
        logError("VerifyRecord::insertRecord",
                 QStringLiteral("The record of %1 was not stored: %2").arg(verifyTime, reason));
        if (error)
            *error = reason;
        return false;
    }
    QSqlQuery query(db);
    // The next Id is taken inside the insert itself, so concurrent writers cannot share one.
    query.prepare(QStringLiteral(
        "INSERT INTO Record VALUES ((SELECT IFNULL(MAX(Id), 0) + 1 FROM Record), "
        "?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    query.addBindValue(verifyTime);
    query.addBindValue(verifyMode);
    query.addBindValue(cardImage);
    query.addBindValue(faceImage);
    query.addBindValue(screenshotImage);
    query.addBindValue(card.name);
    query.addBindValue(card.gender);
    query.addBindValue(card.nation);
    query.addBindValue(card.birthDate.toString(QStringLiteral("yyyy.MM.dd")));
    query.addBindValue(card.address);
    query.addBindValue(card.number);
    query.addBindValue(card.signOffice);
    query.addBindValue(card.validDate);
    query.addBindValue(card.chipSerialNumber);
    query.addBindValue(threshold);
    query.addBindValue(score);
    query.addBindValue(verifyResult);
    const bool ok = query.exec();
    reason = ok ? QString() : query.lastError().text();
    setLastError(reason);
    if (!ok)
        logError("VerifyRecord::insertRecord",
                 QStringLiteral("The record of %1 was not stored: %2").arg(verifyTime, reason));
    if (error)
        *error = reason;
    return ok;
}

bool VerifyRecord::deleteRecords(const int *ids, int count)
{
    if (count > 0 && !ids) {
        setLastError(QStringLiteral("No record Ids were given."));
        return false;
    }
    return run("VerifyRecord::deleteRecords",
               QStringLiteral("DELETE FROM Record WHERE Id in (%1)").arg(idList(ids, count)));
}

bool VerifyRecord::deleteAllRecords()
{
    return run("VerifyRecord::deleteAllRecords", QStringLiteral("DELETE FROM Record"));
}

QString VerifyRecord::selectAllQuery(bool newestFirst)
{
    QString sql = QStringLiteral("SELECT * FROM Record");
    if (newestFirst)
        sql += QStringLiteral(" ORDER BY id DESC");
    return sql;
}

QString VerifyRecord::selectIdsQuery(const int *ids, int count, bool newestFirst)
{
    QString sql = QStringLiteral("SELECT * FROM Record WHERE Id in (%1)").arg(idList(ids, count));
    if (newestFirst)
        sql += QStringLiteral(" ORDER BY id DESC");
    return sql;
}
