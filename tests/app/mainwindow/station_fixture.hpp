// A whole station on the simulated devices, for tests of the main window and the verification
// loop: temporary settings, database and screenshot folders, a scenario built from a few knobs,
// the main window itself, and readers of what the station showed, sounded, logged and stored.
#pragma once

#include "Log.h"
#include "Orvida.h"
#include "ResultSound.h"
#include "ScriptedUserDialogs.h"
#include "Settings.h"
#include "sim_fixture.hpp"
#include "zsim.h"

#include <QColor>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QObject>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QVariantMap>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

// Readable failure messages.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace station {

// One card of a scenario; `score` -1 leaves the score to the scenario's script.
struct Card {
    std::string number = "110101199003070028";
    int score = 87;
    int afterMs = 300;
};

// The simulated devices. Scripts are JSON values as the scenario format takes them.
struct Scenario {
    bool mainCamera = true;
    bool assistCamera = true;
    bool infraredCamera = true;
    bool secondAssistCamera = false;
    std::string assistFace = "true";
    double assistFps = 25; // the face camera's frames a second
    std::string infraredFace = "true";
    std::string liveness = "1";
    std::string scores = "80";
    int faceInit = 0;
    int faceMs = 10;
    int readerDefault = 0;
    int readMs = 10;
    std::vector<Card> cards = {Card()};
    bool repeatCards = true;
    std::string hotplug = "[]";
};

// Sounds asked for, from any thread.
class SoundLog {
public:
    static SoundLog &instance()
    {
        static SoundLog log;
        return log;
    }
    static void record(const char *path)
    {
        std::lock_guard<std::mutex> lock(instance().m_mutex);
        instance().m_paths.emplace_back(path);
    }
    std::vector<std::string> paths()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_paths;
    }
    void clear()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_paths.clear();
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_paths;
};

// What the window's result label and panels were told, in order, as the GUI thread got it.
// A clearing is written as "<clear>". Its receiver lives in the GUI thread, so the window's
// signals from the verification thread arrive queued, as they do at the label.
class ShownLog {
public:
    QObject receiver;
    QStringList entries;

    QStringList results() const
    {
        QStringList texts;
        for (const QString &entry : entries) {
            if (entry != QLatin1String("<clear>") && !entry.isEmpty())
                texts << entry;
        }
        return texts;
    }
};

class StationTest : public ::testing::Test {
public:
    void SetUp() override
    {
        ASSERT_TRUE(m_root.isValid());
        ::setenv("XDG_CONFIG_HOME", path("config").toUtf8().constData(), 1);
        ::setenv("HOME", path("home").toUtf8().constData(), 1);
        QDir().mkpath(path("home"));
        // The store opens a folder that exists; it makes only its own default one.
        QDir().mkpath(databaseFolder());
        setDatabasePath(databaseFolder());
        setScreenshotPath(screenshotFolder());
        setVerifyTimeout(1);
        setReaderLibrary(QStringLiteral("idcard_Dalmet.dll"));
        m_dir.picture("frame.png", 320, 240, QColor(90, 120, 160));
        m_dir.picture("photo.png", 102, 126, QColor(200, 160, 140));
        m_dir.picture("front.png", 320, 200, QColor(230, 230, 210));
        m_dir.picture("back.png", 320, 200, QColor(210, 230, 230));
        SoundLog::instance().clear();
        m_previousPlayer = setResultSoundPlayer(&SoundLog::record);
        resultSoundEnabled = true;
    }

    void TearDown() override
    {
        m_window.reset();
        setResultSoundPlayer(m_previousPlayer);
        resultSoundEnabled = true;
        if (QSqlDatabase::contains(QStringLiteral("stationTest")))
            QSqlDatabase::removeDatabase(QStringLiteral("stationTest"));
    }

    QString path(const QString &name) const { return m_root.path() + "/" + name; }
    QString databaseFolder() const { return path("records"); }
    QString databaseFile() const { return databaseFolder() + "/VerifyRecord.db"; }
    QString screenshotFolder() const { return path("shots"); }

    static std::string scenarioJson(const Scenario &s)
    {
        std::string cameras;
        auto camera = [&](const char *name, const char *role, const std::string &face, double fps = 25) {
            if (!cameras.empty())
                cameras += ",";
            cameras += std::string("{\"name\": \"") + name + "\", \"role\": \"" + role +
                       "\", \"subtypes\": [\"YUY2\", \"MJPG\"], \"resolutions\": [[640, 480]], "
                       "\"frames\": [\"frame.png\"], \"fps\": " +
                       std::to_string(fps) + ", \"face\": " + face + ", \"faceImage\": \"photo.png\"}";
        };
        if (s.assistCamera)
            camera("Face camera", "assist", s.assistFace, s.assistFps);
        if (s.infraredCamera)
            camera("Infrared camera", "infrared", s.infraredFace);
        if (s.mainCamera)
            camera("Document camera", "main", "true");
        if (s.secondAssistCamera)
            camera("Second face camera", "assist", "true");
        std::string cards;
        for (const Card &c : s.cards) {
            if (!cards.empty())
                cards += ",";
            cards += "{\"afterMs\": " + std::to_string(c.afterMs) +
                     ", \"name\": \"MEI LIN\", \"gender\": \"F\", \"nation\": \"Han\", \"birthDate\": "
                     "\"1990-03-07\", \"address\": \"12 Demo Road\", \"number\": \"" +
                     c.number +
                     "\", \"office\": \"Demo City Office\", \"validStart\": \"2015-03-01\", \"validEnd\": "
                     "\"2035-03-01\", \"chipSerial\": \"5A3C91E0\", \"photo\": \"photo.png\", \"cardImage\": "
                     "\"front.png\", \"secondImage\": \"back.png\"" +
                     (c.score >= 0 ? ", \"score\": " + std::to_string(c.score) : std::string()) + "}";
        }
        return "{\"cameras\": [" + cameras + "], \"hotplug\": " + s.hotplug +
               ", \"face\": {\"init\": " + std::to_string(s.faceInit) + ", \"ms\": " + std::to_string(s.faceMs) +
               ", \"liveness\": " + s.liveness + ", \"scores\": " + s.scores +
               "}, \"reader\": {\"default\": " + std::to_string(s.readerDefault) +
               ", \"readMs\": " + std::to_string(s.readMs) + "}, \"cards\": [" + cards +
               "], \"repeatCards\": " + (s.repeatCards ? "true" : "false") + "}";
    }

    // Loads the scenario and builds the main window, as main does (the window is shown).
    void start(const Scenario &scenario)
    {
        ASSERT_EQ(m_dir.use(scenarioJson(scenario)), 0);
        open();
    }

    // Builds the main window on the devices in use, as main does (the window is shown).
    void open()
    {
        m_window = std::make_unique<Orvida>();
        m_window->show();
        QObject::connect(m_window.get(), &Orvida::verifyResultSig, &m_shown.receiver,
                         [this](const QString &text) { m_shown.entries << text; });
        QObject::connect(m_window.get(), &Orvida::clearVerifyInfoSig, &m_shown.receiver,
                         [this] { m_shown.entries << QStringLiteral("<clear>"); });
    }

    // Runs the event loop until `done` holds or `ms` pass; returns whether it held.
    static bool waitFor(const std::function<bool()> &done, int ms = 15000)
    {
        QElapsedTimer timer;
        timer.start();
        while (!done()) {
            if (timer.elapsed() > ms)
                return false;
            QTest::qWait(10);
        }
        return true;
    }

    // Closes the window as the operator would and lets the close finish.
    void closeStation()
    {
        m_window->close();
        QCoreApplication::processEvents();
    }

    // ---- What the station did --------------------------------------------------------------

    static QStringList logLines()
    {
        char file[4096];
        if (log_CurrentFile(file, sizeof file) < 0)
            return {};
        QFile log(QString::fromUtf8(file));
        if (!log.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(log.readAll()).split('\n', Qt::SkipEmptyParts);
    }

    static bool logged(const QString &text)
    {
        for (const QString &line : logLines()) {
            if (line.endsWith(text))
                return true;
        }
        return false;
    }

    static int loggedIndex(const QString &text)
    {
        const QStringList lines = logLines();
        for (int i = 0; i < lines.size(); ++i) {
            if (lines[i].endsWith(text))
                return i;
        }
        return -1;
    }

    // Overlay texts in the order zd got them; a removal is written as "".
    static QStringList overlays()
    {
        static const QRegularExpression added(QStringLiteral("^zdEnableAddText\\(video#\\d+, \"(.*)\", "));
        QStringList texts;
        for (const std::string &entry : simtest::journal()) {
            const QString line = QString::fromStdString(entry);
            const QRegularExpressionMatch match = added.match(line);
            if (match.hasMatch())
                texts << match.captured(1);
            else if (line.startsWith(QLatin1String("zdDisableAddText(")))
                texts << QString();
        }
        return texts;
    }

    static int overlayCount(const QString &text) { return overlays().count(text); }

    static std::vector<std::string> sounds() { return SoundLog::instance().paths(); }

    QSqlDatabase database()
    {
        const QString name = QStringLiteral("stationTest");
        QSqlDatabase db = QSqlDatabase::contains(name) ? QSqlDatabase::database(name, false)
                                                       : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(databaseFile());
        db.open();
        return db;
    }

    // Every row of Record, by column name.
    std::vector<QVariantMap> records()
    {
        std::vector<QVariantMap> rows;
        if (!QFile::exists(databaseFile()))
            return rows;
        QSqlQuery query(database());
        if (!query.exec(QStringLiteral("SELECT * FROM Record ORDER BY Id")))
            return rows;
        while (query.next()) {
            QVariantMap row;
            const QSqlRecord record = query.record();
            for (int i = 0; i < record.count(); ++i)
                row.insert(record.fieldName(i), record.value(i));
            rows.push_back(row);
        }
        return rows;
    }

    int recordCount() { return static_cast<int>(records().size()); }

    QTemporaryDir m_root;
    simtest::ScenarioDir m_dir;
    ScriptedUserDialogs m_dialogs;
    ShownLog m_shown;
    std::unique_ptr<Orvida> m_window;
    ResultSoundPlayer m_previousPlayer = nullptr;
};

} // namespace station
