// The start's splash and its record store: the splash names each step in the station's language,
// with the record database's long steps in percent; a store the station used and cannot find is
// said, not replaced in silence.
#include "station_fixture.hpp"

#include "CleanCloseStamp.h"
#include "RecordSeed.h"
#include "StartupSplash.h"
#include "VerifyRecord.h"

#include <QApplication>
#include <QSplashScreen>
#include <QTimer>
#include <QTranslator>

namespace {

using station::Scenario;
using station::StationTest;

// Ids in the record database `file`, read through a connection of this test's own.
QList<int> idsIn(const QString &file)
{
    QList<int> ids;
    const QString name = QStringLiteral("ids-look");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(file);
        QSqlQuery query(db);
        if (db.open() && query.exec(QStringLiteral("SELECT Id FROM Record ORDER BY Id"))) {
            while (query.next())
                ids << query.value(0).toInt();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return ids;
}

int timesLogged(const QString &text)
{
    int count = 0;
    for (const QString &line : StationTest::logLines())
        count += line.endsWith(text) ? 1 : 0;
    return count;
}

class StationStartTest : public StationTest {
public:
    void TearDown() override
    {
        StationTest::TearDown();
        if (m_translator) {
            QApplication::removeTranslator(m_translator.get());
            m_translator.reset();
        }
    }

    void speakChinese()
    {
        m_translator = std::make_unique<QTranslator>();
        ASSERT_TRUE(m_translator->load(QStringLiteral(ORVIDA_ZH_QM)));
        QApplication::installTranslator(m_translator.get());
    }

    // Starts the station and returns every line its splash showed, in order.
    QStringList startWatchingTheSplash(const Scenario &scenario)
    {
        QStringList shown;
        QTimer look;
        // The splash serves timers while the start runs: the first look finds it.
        QObject::connect(&look, &QTimer::timeout, [&] {
            for (QWidget *widget : QApplication::topLevelWidgets()) {
                auto *splash = qobject_cast<QSplashScreen *>(widget);
                if (!splash || splash->property("watched").toBool())
                    continue;
                splash->setProperty("watched", true);
                QObject::connect(splash, &QSplashScreen::messageChanged,
                                 [&shown](const QString &text) { shown << text; });
            }
        });
        look.start(0);
        start(scenario);
        return shown;
    }

    // The records folder's store as an earlier run left it: 40 records, closed cleanly.
    void storeOfEarlierRun()
    {
        VerifyRecord store(databaseFolder());
        ASSERT_TRUE(store.openDatabase(databaseFolder()));
        ASSERT_TRUE(recordtest::seed(store, 1, 40));
    }

    std::unique_ptr<QTranslator> m_translator;
};

TEST_F(StationStartTest, TheSplashNamesEachStepInTheStationsLanguage)
{
    speakChinese();
    const QStringList shown = startWatchingTheSplash(Scenario());
    EXPECT_EQ(shown, QStringList({"正在启动摄像头……", "正在启动人脸功能……", "正在打开记录数据库……", "正在启动读卡器……",
                                  "正在打开摄像头画面……"}));
    EXPECT_EQ(StartupSplash::text(StartupSplash::Phase::CheckingRecords, 42), "正在检查记录数据库：42%");
    EXPECT_EQ(StartupSplash::text(StartupSplash::Phase::PreparingSearch, 7), "正在准备记录检索：7%");
}

// The record database's long steps, each only when it is needed, with its percentages.
TEST_F(StationStartTest, TheSplashShowsTheLongStepsOfTheRecordDatabase)
{
    const struct {
        const char *name;
        std::function<void(StationStartTest &)> arrange;
        QStringList steps; // what the splash showed between opening the database and the reader
    } cases[] = {
        {"closed cleanly", [](StationStartTest &t) { t.storeOfEarlierRun(); }, {}},
        {"of unknown history",
         [](StationStartTest &t) {
             t.storeOfEarlierRun();
             QFile::remove(CleanCloseStamp::pathFor(t.databaseFile()));
         },
         {"Checking the record database: 0%", "Checking the record database: 100%"}},
        {"without the search indexes",
         [](StationStartTest &t) {
             t.storeOfEarlierRun();
             VerifyRecord store(t.databaseFolder());
             ASSERT_TRUE(store.openDatabase(t.databaseFolder()));
             QSqlQuery drop(store.database());
             ASSERT_TRUE(drop.exec("DROP INDEX RecordSearchById"));
             ASSERT_TRUE(drop.exec("DROP INDEX RecordSearchByTime"));
         },
         {"Preparing the record search: 0%", "Preparing the record search: 100%"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        m_window.reset();
        VerifyRecord::instance()->close();
        ASSERT_TRUE(QDir(databaseFolder()).removeRecursively());
        ASSERT_TRUE(QDir().mkpath(databaseFolder()));
        c.arrange(*this);

        const QStringList shown = startWatchingTheSplash(Scenario());
        const int from = shown.indexOf("Opening the record database...");
        const int to = shown.indexOf("Starting the card reader...");
        ASSERT_GE(from, 0);
        ASSERT_GT(to, from);
        EXPECT_EQ(shown.mid(from + 1, to - from - 1), c.steps);
        EXPECT_TRUE(m_window->isVisible());
    }
}

// A store that was there when the station last ran and is not now (a disk not mounted, a folder
// moved): the start asks before it makes a new, empty one.
TEST_F(StationStartTest, AStoreGoneMissingIsSaidNotReplaced)
{
    // The earlier run: a station that stored a record and closed.
    start(Scenario());
    ASSERT_TRUE(waitFor([&] { return idsIn(databaseFile()).size() == 1; }));
    closeStation();
    m_window.reset();
    VerifyRecord::instance()->close();   // as the program's end does
    EXPECT_EQ(getLastDatabaseFile(), databaseFile());

    const QString moved = path("records-moved");
    ASSERT_TRUE(QDir().rename(databaseFolder(), moved));

    for (const QMessageBox::StandardButton answer : {QMessageBox::No, QMessageBox::Yes}) {
        SCOPED_TRACE(answer == QMessageBox::Yes ? "new store" : "quit");
        m_dialogs.clear();
        m_dialogs.queueMessageAnswer(answer);
        const int closes = timesLogged("Orvida Closed");
        const int opens = timesLogged("Init Database End.");
        Scenario scenario;
        scenario.cards.clear();
        start(scenario);

        ASSERT_EQ(m_dialogs.messages().size(), 1);
        const MessageBoxRequest box = m_dialogs.messages().at(0);
        EXPECT_EQ(box.icon, QMessageBox::Warning);
        EXPECT_EQ(box.title, "Hint");
        EXPECT_TRUE(box.text.contains(databaseFile())) << box.text.toStdString();
        EXPECT_EQ(box.buttons, QMessageBox::Yes | QMessageBox::No);
        EXPECT_EQ(box.defaultButton, QMessageBox::No);
        EXPECT_EQ(box.buttonTexts.value(QMessageBox::Yes), "Continue with a new database");
        EXPECT_EQ(box.buttonTexts.value(QMessageBox::No), "Quit");
        EXPECT_EQ(logLines().filter(QStringLiteral("The record database %1, in use until the station last stopped, "
                                                   "is missing")
                                        .arg(databaseFile()))
                      .size(),
                  answer == QMessageBox::Yes ? 2 : 1);

        if (answer == QMessageBox::No) {
            EXPECT_TRUE(waitFor([&] { return timesLogged("Orvida Closed") > closes; }, 5000));
            EXPECT_FALSE(m_window->isVisible());
            EXPECT_EQ(timesLogged("Init Database End."), opens);
            EXPECT_FALSE(QFile::exists(databaseFile())) << "nothing made in its place";
            m_window.reset();
        } else {
            ASSERT_TRUE(waitFor([&] { return timesLogged("Init Database End.") > opens; }));
            EXPECT_TRUE(m_window->isVisible());
            EXPECT_EQ(idsIn(databaseFile()), QList<int>());
            EXPECT_TRUE(logged(QStringLiteral("A new record database is made at %1.").arg(databaseFile())));
        }
    }
    // The moved store is untouched.
    EXPECT_EQ(idsIn(moved + "/VerifyRecord.db"), QList<int>({1}));
}

// A first start, or settings that name another folder than the store of the last run: the
// store is made without a question.
TEST_F(StationStartTest, ANewFolderGetsItsStoreWithoutAQuestion)
{
    setLastDatabaseFile(path("elsewhere/VerifyRecord.db"));
    start(Scenario());
    ASSERT_TRUE(waitFor([&] { return logged("Verify Thread Has Start!"); }));
    EXPECT_TRUE(m_dialogs.messages().isEmpty());
    EXPECT_TRUE(QFile::exists(databaseFile()));
    EXPECT_EQ(getLastDatabaseFile(), databaseFile());
}

} // namespace
