// Apply moves the record store to the chosen result folder; records already stored stay whole,
// later ones go to the new file, and a folder that cannot be used loses nothing.
#include "fixture.h"

#include "RecordSeed.h"
#include "ScriptedUserDialogs.h"

#include <QLineEdit>
#include <QPushButton>
#include <QThread>

using namespace dialogtest;

namespace {

class DatabaseMove : public DialogTest {
protected:
    // Applies the dialog with `folder` chosen through its Browse button.
    void applyWithFolder(const QString &folder)
    {
        ScriptedUserDialogs dialogs;
        ConfigureDialog dialog(nullptr);
        dialogs.queueFileAnswer(folder);
        field<QPushButton>(dialog, "databasePathEditBrowse")->click();
        field<QPushButton>(dialog, "applyButton")->click();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        m_messages = dialogs.messages();
        m_shownAfter = field<QLineEdit>(dialog, "databasePathEdit")->text();
    }

    // Inserts sample record `i` from a thread of its own, as the verification loop does.
    static bool insertFromOtherThread(int i)
    {
        bool ok = false;
        QThread *thread = QThread::create([&] { ok = recordtest::seed(*VerifyRecord::instance(), i, 1); });
        thread->start();
        thread->wait();
        delete thread;
        return ok;
    }

    QList<MessageBoxRequest> m_messages;
    QString m_shownAfter;
};

TEST_F(DatabaseMove, RecordsStayAndLaterOnesGoToTheNewFolder)
{
    VerifyRecord *store = VerifyRecord::instance();
    ASSERT_TRUE(setDatabasePath(m_startFolder));
    ASSERT_TRUE(recordtest::seed(*store, 1, 4));
    ASSERT_TRUE(insertFromOtherThread(5));

    const QString moved = folder("moved");
    applyWithFolder(moved);
    EXPECT_TRUE(m_messages.isEmpty());
    EXPECT_EQ(raw("DatabasePath"), moved);
    EXPECT_EQ(store->databasePath(), databaseFile(moved));
    // A start after a kill finds the file it must miss if its disk is gone.
    EXPECT_EQ(raw("LastDatabaseFile"), databaseFile(moved));
    EXPECT_EQ(recordCount(databaseFile(m_startFolder)), 5);
    EXPECT_EQ(recordCount(databaseFile(moved)), 0);

    ASSERT_TRUE(insertFromOtherThread(6));
    EXPECT_EQ(recordCount(databaseFile(moved)), 1);

    // Back to the first folder: its records are all there and the next one follows them.
    applyWithFolder(m_startFolder);
    EXPECT_EQ(raw("DatabasePath"), m_startFolder);
    EXPECT_EQ(raw("LastDatabaseFile"), databaseFile(m_startFolder));
    ASSERT_TRUE(insertFromOtherThread(7));
    EXPECT_EQ(recordCount(databaseFile(m_startFolder)), 6);
    EXPECT_EQ(store->maxId(), 6);
}

TEST_F(DatabaseMove, SameFolderKeepsTheStoreAsItIs)
{
    VerifyRecord *store = VerifyRecord::instance();
    ASSERT_TRUE(setDatabasePath(m_startFolder));
    ASSERT_TRUE(recordtest::seed(*store, 1, 2));
    applyWithFolder(m_startFolder);
    EXPECT_TRUE(m_messages.isEmpty());
    EXPECT_TRUE(store->isOpen());
    EXPECT_EQ(recordCount(databaseFile(m_startFolder)), 2);
}

// A folder where no database can be made: the station goes on with the former database, the
// setting keeps naming it, and the operator is told.
TEST_F(DatabaseMove, UnusableFolderKeepsTheFormerDatabaseAndSaysSo)
{
    VerifyRecord *store = VerifyRecord::instance();
    ASSERT_TRUE(setDatabasePath(m_startFolder));
    ASSERT_TRUE(recordtest::seed(*store, 1, 3));

    QFile blocker(m_dir.filePath("plain-file"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString unusable = blocker.fileName() + "/records";
    const QString lastFile = raw("LastDatabaseFile");

    applyWithFolder(unusable);
    EXPECT_EQ(raw("DatabasePath"), m_startFolder);
    EXPECT_EQ(raw("LastDatabaseFile"), lastFile);
    EXPECT_TRUE(store->isOpen());
    EXPECT_EQ(store->databasePath(), databaseFile(m_startFolder));
    EXPECT_EQ(m_shownAfter, m_startFolder);

    ASSERT_EQ(m_messages.size(), 1);
    EXPECT_EQ(m_messages[0].icon, QMessageBox::Warning);
    EXPECT_EQ(m_messages[0].title, "Hint");
    EXPECT_TRUE(m_messages[0].text.contains(unusable)) << m_messages[0].text.toStdString();
    EXPECT_TRUE(m_messages[0].text.contains(m_startFolder)) << m_messages[0].text.toStdString();

    ASSERT_TRUE(insertFromOtherThread(4));
    EXPECT_EQ(recordCount(databaseFile(m_startFolder)), 4);
}

// A folder that opens but whose name the settings would give back otherwise (too long for the
// read buffer, or trimmed): taking it would leave this run's records where the next start does not
// look, so it is refused like an unusable one.
TEST_F(DatabaseMove, FolderTheSettingsCannotKeepIsRefused)
{
    VerifyRecord *store = VerifyRecord::instance();
    ASSERT_TRUE(setDatabasePath(m_startFolder));
    const QString cases[] = {
        folder(QString(200, 'a') + "/" + QString(100, 'b')),
        folder("records "),
    };
    for (const QString &unkept : cases) {
        SCOPED_TRACE(unkept.toStdString());
        ASSERT_TRUE(QDir(unkept).exists());
        applyWithFolder(unkept);
        EXPECT_EQ(raw("DatabasePath"), m_startFolder);
        EXPECT_EQ(store->databasePath(), databaseFile(m_startFolder));
        EXPECT_FALSE(QFile::exists(databaseFile(unkept)));
        EXPECT_EQ(m_shownAfter, m_startFolder);
        ASSERT_EQ(m_messages.size(), 1);
        EXPECT_TRUE(m_messages[0].text.contains(unkept)) << m_messages[0].text.toStdString();
        EXPECT_TRUE(m_messages[0].text.contains(m_startFolder)) << m_messages[0].text.toStdString();
    }
}

} // namespace
