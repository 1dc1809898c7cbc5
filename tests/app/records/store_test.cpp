// The store on one thread: files, table, inserts, Ids, deletions and failures.
#include "fixture.h"

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace recordtest;

namespace {

TEST_F(StoreTest, ConstructionMakesOneFolderLevelAndOpensNothing)
{
    // The parent of "fresh" is the test folder, which exists, so the constructor can make this one
    // level, yet it still creates no database file and leaves no error.
    const QString fresh = dir.filePath(QStringLiteral("fresh"));
    VerifyRecord store(fresh);
    EXPECT_TRUE(QFileInfo(fresh).isDir());
    EXPECT_EQ(store.databasePath(), file(fresh));
    EXPECT_FALSE(store.isOpen());
    EXPECT_FALSE(QFile::exists(file(fresh)));
    EXPECT_TRUE(store.lastError().isEmpty());

    // Neither "a" nor "a/b" exists, so the constructor makes no folder here; the database path is
    // still worked out from the folder as given.
    const QString deep = dir.filePath(QStringLiteral("a/b"));
    VerifyRecord nested(deep);
    EXPECT_FALSE(QFileInfo(deep).exists());
    EXPECT_EQ(nested.databasePath(), file(deep));
}

TEST_F(StoreTest, ProcessWideStoreStartsInTheDocumentsFolder)
{
    // Two calls must give the same pointer, so the process-wide store is made once and then
    // reused.
    VerifyRecord *store = VerifyRecord::instance();
    EXPECT_EQ(store, VerifyRecord::instance());
    const QString expected = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)
                             + QStringLiteral("/Orvida");
    EXPECT_EQ(VerifyRecord::defaultFolder(), expected);
    EXPECT_EQ(store->databasePath(), expected + QStringLiteral("/VerifyRecord.db"));
    EXPECT_TRUE(QFileInfo(expected).isDir());
    EXPECT_FALSE(store->isOpen());
    // The open runs in the documents folder of the test's own home, and the connection it makes
    // goes by the fixed name checked below.
    ASSERT_TRUE(store->openDatabase(expected));
    EXPECT_EQ(store->database().connectionName(), QStringLiteral("recordConnection"));
}

TEST_F(StoreTest, OpeningCreatesTheRecordTable)
{
    const QString f = folder(QStringLiteral("db"));
    VerifyRecord store(f);
    ASSERT_TRUE(store.openDatabase(f)) << store.lastError().toStdString();
    EXPECT_TRUE(store.isOpen());
    EXPECT_TRUE(store.lastError().isEmpty());
    // The stored CREATE statement must match kCreateTableSql to the character; a table made with
    // other text would not pass this check.
    const auto schema = query(file(f), QStringLiteral("SELECT sql FROM sqlite_master WHERE name='Record'"));
    ASSERT_EQ(schema.size(), 1);
    EXPECT_EQ(schema[0][0].toString(), VerifyRecord::kCreateTableSql);
    EXPECT_EQ(store.maxId(), 0);
    // The journal mode is read through a separate connection, so the WAL setting must be kept in
    // the file itself and not only on the store's connection.
    EXPECT_EQ(query(file(f), QStringLiteral("PRAGMA journal_mode"))[0][0].toString(), QStringLiteral("wal"));
}

// A database made before the search indexes gains them when it is opened; its table and rows
// stay as they were.
TEST_F(StoreTest, ExistingDatabaseGainsTheSearchIndexes)
{
    const QString f = folder(QStringLiteral("db"));
    const QString name = QStringLiteral("older-station");
    {
        // A connection of the test's own stands in for an older station that made only the table,
        // so the file starts with no indexes.
        QSqlDatabase older = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        older.setDatabaseName(file(f));
        ASSERT_TRUE(older.open());
        QSqlQuery make(older);
        ASSERT_TRUE(make.exec(VerifyRecord::kCreateTableSql));
        ASSERT_TRUE(make.exec(QStringLiteral("INSERT INTO Record (Id, VerifyTime, Name) VALUES (7, "
                                             "'2024-05-01 09:00:00', 'Kept')")));
        older.close();
    }
    // The connection is removed only after the block closes, once no QSqlDatabase copy of it is
    // left.
    QSqlDatabase::removeDatabase(name);
    const QString indexes = QStringLiteral("SELECT name FROM sqlite_master WHERE type='index' ORDER BY name");
    ASSERT_TRUE(query(file(f), indexes).isEmpty());

    VerifyRecord store(f);
    ASSERT_TRUE(store.openDatabase(f)) << store.lastError().toStdString();
    // Exactly these two indexes, and no others, must exist after the open.
    EXPECT_EQ(query(file(f), indexes),
              (QVector<QVariantList>{{QStringLiteral("RecordSearchById")}, {QStringLiteral("RecordSearchByTime")}}));
    EXPECT_EQ(query(file(f), QStringLiteral("SELECT sql FROM sqlite_master WHERE name='Record'"))[0][0].toString(),
              VerifyRecord::kCreateTableSql);
    EXPECT_EQ(query(file(f), QStringLiteral("SELECT Id, Name FROM Record")),
              (QVector<QVariantList>{{7, QStringLiteral("Kept")}}));
    // Rows stored later are found through them as well.
    ASSERT_TRUE(seed(store, 1, 1));
    // INDEXED BY makes SQLite fail the query when the named index is missing. The seeded row gets
    // Id 8, because Ids follow the stored 7, while it keeps the verify time of record 1.
    EXPECT_EQ(query(file(f), QStringLiteral("SELECT Id FROM Record INDEXED BY RecordSearchByTime "
                                            "WHERE VerifyTime = '%1'").arg(verifyTime(1))),
              (QVector<QVariantList>{{8}}));
}

TEST_F(StoreTest, ExistingTableAndRowsStayUntouched)
{
    const QString f = folder(QStringLiteral("db"));
    {
        VerifyRecord first(f);
        ASSERT_TRUE(first.openDatabase(f));
        ASSERT_TRUE(seed(first, 1, 3));
    }
    VerifyRecord again(f);
    // A second store on the same file must find the three rows already there, so maxId reads 3
    // rather than 0.
    ASSERT_TRUE(again.openDatabase(f));
    EXPECT_EQ(ids(file(f)), (QList<int>{1, 2, 3}));
    EXPECT_EQ(again.maxId(), 3);
}

TEST_F(StoreTest, InsertPutsEveryValueInItsColumn)
{
    const QString f = folder(QStringLiteral("db"));
    VerifyRecord store(f);
    ASSERT_TRUE(store.openDatabase(f));
    QByteArray cardImage = bmp(64, 40, Qt::red);
    QByteArray faceImage = bmp(24, 32, Qt::green);
    QByteArray thirdImage = bmp(64, 40, Qt::blue);
    IdCardMsg msg = card(7);
    // The name holds quotes and a whole statement; finding it intact in the single row shows it
    // was stored as text and never run.
    msg.name = QStringLiteral("O'Brien'); DROP TABLE Record; --");
    ASSERT_TRUE(store.insertRecord(cardImage, faceImage, thirdImage, QStringLiteral("ModuleVerify"),
                                   QStringLiteral("2024-05-01 09:30:00"), 60, 87,
                                   QStringLiteral("Success"), msg))
        << store.lastError().toStdString();
    EXPECT_TRUE(store.lastError().isEmpty());

    const auto rows = query(file(f), QStringLiteral("SELECT * FROM Record"));
    ASSERT_EQ(rows.size(), 1);
    const QVariantList &row = rows[0];
    // The row must hold ColumnCount values, so each Column value can index SELECT * in the table's
    // column order.
    ASSERT_EQ(row.size(), VerifyRecord::ColumnCount);
    const struct {
        VerifyRecord::Column column;
        QVariant value;
    } expected[] = {
        {VerifyRecord::ColumnId, 1},
        {VerifyRecord::ColumnVerifyTime, QStringLiteral("2024-05-01 09:30:00")},
        {VerifyRecord::ColumnVerifyMode, QStringLiteral("ModuleVerify")},
        {VerifyRecord::ColumnCardImage, cardImage},
        {VerifyRecord::ColumnFaceImage, faceImage},
        {VerifyRecord::ColumnScreenshotImage, thirdImage},
        {VerifyRecord::ColumnName, msg.name},
        {VerifyRecord::ColumnGender, QStringLiteral("F")},
        {VerifyRecord::ColumnNation, QStringLiteral("Han")},
        {VerifyRecord::ColumnBirthDate, QStringLiteral("1990.03.14")},
        {VerifyRecord::ColumnAddress, QStringLiteral("7 Demo Road")},
        {VerifyRecord::ColumnNumber, QStringLiteral("110101199003070007")},
        {VerifyRecord::ColumnSignOffice, QStringLiteral("Demo City Office")},
        {VerifyRecord::ColumnValidDate, QStringLiteral("2015.03.01-")},
        {VerifyRecord::ColumnChipSerialNumber, QStringLiteral("5A3C0007")},
        {VerifyRecord::ColumnVerifyThreshold, 60},
        {VerifyRecord::ColumnVerifyScore, 87},
        {VerifyRecord::ColumnVerifyResult, QStringLiteral("Success")},
    };
    for (const auto &e : expected) {
        SCOPED_TRACE(int(e.column));
        // Image blobs are compared byte for byte; every other value is compared as a string, so
        // the threshold 60 and the score 87 match whether they were stored as integers or as text.
        if (e.value.userType() == QMetaType::QByteArray)
            EXPECT_EQ(row[e.column].toByteArray(), e.value.toByteArray());
        else
            EXPECT_EQ(row[e.column].toString(), e.value.toString());
    }
}

TEST_F(StoreTest, IdsGrowFromTheLargestStoredId)
{
    const QString f = folder(QStringLiteral("db"));
    VerifyRecord store(f);
    ASSERT_TRUE(store.openDatabase(f));
    ASSERT_TRUE(seed(store, 1, 5));
    EXPECT_EQ(ids(file(f)), (QList<int>{1, 2, 3, 4, 5}));

    const int middle[] = {2, 3};
    // deleteRecords takes an array and a count: here it removes Ids 2 and 3, leaving 1, 4 and 5.
    ASSERT_TRUE(store.deleteRecords(middle, 2));
    const int newest[] = {5};
    ASSERT_TRUE(store.deleteRecords(newest, 1));
    // With 5 deleted, the largest stored Id is 4, so the new record gets 4 + 1 = 5.
    ASSERT_TRUE(seed(store, 6, 1));
    EXPECT_EQ(ids(file(f)), (QList<int>{1, 4, 5}));   // the newest Id is given out again

    // Ids that match no row still count as a success and delete nothing.
    const int none[] = {99, -1};
    EXPECT_TRUE(store.deleteRecords(none, 2));
    // A count of zero succeeds whether the pointer is null or not.
    EXPECT_TRUE(store.deleteRecords(nullptr, 0));
    EXPECT_TRUE(store.deleteRecords(middle, 0));
    EXPECT_EQ(ids(file(f)), (QList<int>{1, 4, 5}));
    // A null array with a positive count is the one call here that fails.
    EXPECT_FALSE(store.deleteRecords(nullptr, 3));

    // Once the table is empty, maxId returns 0 and numbering starts again at 1.
    ASSERT_TRUE(store.deleteAllRecords());
    EXPECT_EQ(store.maxId(), 0);
    ASSERT_TRUE(seed(store, 1, 1));
    EXPECT_EQ(ids(file(f)), QList<int>{1});
    EXPECT_TRUE(store.lastError().isEmpty());
}

TEST_F(StoreTest, ExportQueriesAndStopFlag)
{
    const int chosen[] = {3, 10, 7};
    // The first count Ids are joined in the order given; passing true adds the descending order.
    EXPECT_EQ(VerifyRecord::selectIdsQuery(chosen, 3, true),
              QStringLiteral("SELECT * FROM Record WHERE Id in (3,10,7) ORDER BY id DESC"));
    // A count of 1 takes only the first element, 3, of the three.
    EXPECT_EQ(VerifyRecord::selectIdsQuery(chosen, 1, false), QStringLiteral("SELECT * FROM Record WHERE Id in (3)"));
    EXPECT_EQ(VerifyRecord::selectAllQuery(false), QStringLiteral("SELECT * FROM Record"));

    VerifyRecord store(folder(QStringLiteral("db")));
    EXPECT_FALSE(store.isStopRequested());
    // The call goes by name through the meta-object, so StopExportRecord must be invokable;
    // DirectConnection runs it here, before the next line checks the flag.
    QMetaObject::invokeMethod(&store, "StopExportRecord", Qt::DirectConnection);
    EXPECT_TRUE(store.isStopRequested());
    store.clearStop();
    EXPECT_FALSE(store.isStopRequested());
}

// A store that never opened fails every operation with a reason, and says so in the log.
TEST_F(StoreTest, ClosedStoreRefusesEveryOperation)
{
    const QString missing = dir.filePath(QStringLiteral("missing/deeper"));
    VerifyRecord store(folder(QStringLiteral("start")));
    // The parent folder "missing" does not exist, so the open fails; the store was never open, and
    // its path moves to the missing file anyway.
    EXPECT_FALSE(store.openDatabase(missing));
    EXPECT_FALSE(store.isOpen());
    EXPECT_EQ(store.databasePath(), file(missing));
    const QString reason = store.lastError();
    EXPECT_FALSE(reason.isEmpty());

    // -1 marks a failure, as opposed to 0, which means an open but empty table.
    EXPECT_EQ(store.maxId(), -1);
    EXPECT_FALSE(seed(store, 1, 1));
    EXPECT_FALSE(store.lastError().isEmpty());
    // The log line names the failed record by its verify time, here verifyTime(1).
    EXPECT_TRUE(logText().contains(QStringLiteral("(VerifyRecord::insertRecord)  The record of %1 was not stored").arg(verifyTime(1))));
    EXPECT_FALSE(store.deleteAllRecords());
    EXPECT_FALSE(store.database().isOpen());
}

// Files that cannot serve as the record database: a clear reason, a closed store, and the file
// left as it was.
TEST_F(StoreTest, UnusableFilesAreRefused)
{
    struct Case {
        const char *name;
        // make is a plain function pointer, so every case's lambda must capture nothing.
        void (*make)(const QString &folder);
        // Only the cases that set this flag require the error text to contain the file's path.
        bool namesTheFile = false;
    } cases[] = {
        {"not a database", [](const QString &f) {
             QFile junk(f + QStringLiteral("/VerifyRecord.db"));
             ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
             junk.write(QByteArray(4096, 'x'));
         }, true},
        {"a folder in its place", [](const QString &f) { QDir(f).mkdir(QStringLiteral("VerifyRecord.db")); }},
        {"folder is a file", [](const QString &f) {
             QDir(f).removeRecursively();
             QFile plain(f);
             ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
         }},
        // SQLite grants the write lock on such a file; every insert would fail afterwards. Refused
        // whoever runs the station, root too.
        {"read-only database in a writable folder", [](const QString &f) {
             {
                 VerifyRecord seeded(f);
                 ASSERT_TRUE(seeded.openDatabase(f));
                 ASSERT_TRUE(seed(seeded, 1, 2));
             }
             QFile::setPermissions(f + QStringLiteral("/VerifyRecord.db"),
                                   QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
         }, true},
        {"read-only folder", [](const QString &f) {
             QFile::setPermissions(f, QFile::ReadOwner | QFile::ExeOwner);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Root ignores folder permissions, so this case could not fail for root and is skipped.
        if (geteuid() == 0 && QByteArray(c.name) == "read-only folder")
            continue;   // root writes in any folder
        const QString f = folder(QString::fromLatin1(c.name));
        c.make(f);
        QByteArray before;
        QFile original(file(f));
        // Bytes are captured only when a regular file is there; for the folder cases before stays
        // empty and the content check below is skipped.
        if (QFileInfo(file(f)).isFile() && original.open(QIODevice::ReadOnly))
            before = original.readAll();
        original.close();
        // The store's own folder is never opened, so each failure must leave it with nothing open
        // at all.
        VerifyRecord store(folder(QStringLiteral("elsewhere")));
        EXPECT_FALSE(store.openDatabase(f));
        EXPECT_FALSE(store.isOpen());
        EXPECT_FALSE(store.lastError().isEmpty());
        if (c.namesTheFile) {
            EXPECT_TRUE(store.lastError().contains(file(f))) << store.lastError().toStdString();
        }
        if (!before.isEmpty()) {
            QFile in(file(f));
            ASSERT_TRUE(in.open(QIODevice::ReadOnly));
            EXPECT_EQ(in.readAll(), before);
        }
        // Owner rights are given back so that the folder can be written and removed afterwards,
        // including by the read-only cases.
        QFile::setPermissions(f, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
}

// The Record table of `path` with one of its pages (not the first, which a plain open reads)
// overwritten with garbage.
void damagePage(const QString &path)
{
    QFile db(path);
    ASSERT_TRUE(db.open(QIODevice::ReadWrite));
    const qint64 pageSize = 4096;
    // For example, a 40960-byte file has 10 pages; at least 5 are needed so that the middle page,
    // index pages / 2, is never the first.
    const qint64 pages = db.size() / pageSize;
    ASSERT_GT(pages, 4);
    // With 10 pages, the seek goes to 4096 * 5 = 20480, and 64 bytes of 0xFF overwrite the start
    // of that page.
    ASSERT_TRUE(db.seek(pageSize * (pages / 2)));
    db.write(QByteArray(64, '\xFF'));
}

QByteArray contentOf(const QString &path)
{
    QFile in(path);
    return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
}

// A file damaged inside its pages used to open and then lose every insert. Opened first or moved
// to, it is refused with a message that names it, and it is left exactly as it was. That it was
// closed cleanly before the damage, with its times set back afterwards, changes nothing.
TEST_F(StoreTest, DamagedDatabaseIsRefusedAndLeftAsItIs)
{
    const QString damaged = folder(QStringLiteral("damaged"));
    {
        VerifyRecord seeded(damaged);
        ASSERT_TRUE(seeded.openDatabase(damaged));
        // Forty records make the file large enough for damagePage's requirement of more than four
        // pages.
        ASSERT_TRUE(seed(seeded, 1, 40));
    }
    const QByteArray name = QFile::encodeName(file(damaged));
    struct stat closed;
    ASSERT_EQ(::stat(name.constData(), &closed), 0);
    damagePage(file(damaged));
    // The access and modification times from just after the clean close are written back, so the
    // damage leaves those times as they were.
    const timespec times[2] = {closed.st_atim, closed.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, name.constData(), times, 0), 0);
    const QByteArray before = contentOf(file(damaged));

    VerifyRecord fresh(folder(QStringLiteral("unopened")));
    // A store with nothing open must refuse the file, and the reason must both name it and call it
    // damaged.
    EXPECT_FALSE(fresh.openDatabase(damaged));
    EXPECT_FALSE(fresh.isOpen());
    EXPECT_TRUE(fresh.lastError().contains(file(damaged))) << fresh.lastError().toStdString();
    EXPECT_TRUE(fresh.lastError().contains(QStringLiteral("damaged"))) << fresh.lastError().toStdString();

    const QString good = folder(QStringLiteral("good"));
    VerifyRecord moving(good);
    ASSERT_TRUE(moving.openDatabase(good));
    // The failed move keeps the store on the good file; the insert after it lands there.
    EXPECT_FALSE(moving.openDatabase(damaged));
    EXPECT_TRUE(moving.isOpen());
    EXPECT_EQ(moving.databasePath(), file(good));
    EXPECT_TRUE(moving.lastError().contains(file(damaged))) << moving.lastError().toStdString();
    EXPECT_TRUE(seed(moving, 1, 1));

    // The bytes must still match after both open attempts, so neither of them wrote to the damaged
    // file.
    EXPECT_EQ(contentOf(file(damaged)), before);
}

// Another connection holding the write lock longer than the busy time-out: the insert fails with
// the driver's reason, is logged, and the next insert after the lock is gone succeeds.
TEST_F(StoreTest, LockedDatabaseFailsTheInsertVisibly)
{
    const QString f = folder(QStringLiteral("db"));
    VerifyRecord store(f);
    // Set before openDatabase, so the test relies on the time-out reaching the connection opened
    // afterwards.
    store.setBusyTimeout(100);
    ASSERT_TRUE(store.openDatabase(f));
    ASSERT_TRUE(seed(store, 1, 1));

    const QString name = QStringLiteral("lock-holder");
    {
        QSqlDatabase holder = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        holder.setDatabaseName(file(f));
        ASSERT_TRUE(holder.open());
        QSqlQuery lock(holder);
        // BEGIN IMMEDIATE takes the write lock at once and holds it until the ROLLBACK, so the
        // insert below cannot write.
        ASSERT_TRUE(lock.exec(QStringLiteral("BEGIN IMMEDIATE")));
        EXPECT_FALSE(seed(store, 2, 1));
        EXPECT_TRUE(store.lastError().contains(QStringLiteral("locked"), Qt::CaseInsensitive))
            << store.lastError().toStdString();
        EXPECT_TRUE(logText().contains(QStringLiteral("The record of %1 was not stored").arg(verifyTime(2))));
        ASSERT_TRUE(lock.exec(QStringLiteral("ROLLBACK")));
        holder.close();
    }
    // The connection is removed only after the holder has gone out of scope.
    QSqlDatabase::removeDatabase(name);
    EXPECT_TRUE(seed(store, 3, 1));
    // The failed insert stored nothing, so the later one gets Id 2, not 3.
    EXPECT_EQ(ids(file(f)), (QList<int>{1, 2}));
}

} // namespace
