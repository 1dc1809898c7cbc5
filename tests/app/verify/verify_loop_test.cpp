// The verification loop, run by the main window on the simulated devices: one scripted scenario
// per case, driven to the moment that matters, then closed; what was shown, sounded, stored and
// saved is checked afterwards.
#include "station_fixture.hpp"

#include <QFileInfo>
#include <QLabel>
#include <QRegularExpression>

namespace {

using station::Card;
using station::Scenario;
using station::StationTest;

const QString putCard = QStringLiteral("Please put the card!");
const QString noFace = QStringLiteral("Verify failure! Not detected face!");
const QString noLiveFace = QStringLiteral("Verify failure! Not detected Live face!");
const QString noLivenessOverlay = QStringLiteral("No liveness face was detected");
const QString infraredMissing = QStringLiteral("The infrared camera is not connected!");
const std::string successSound = "./Resources/sounds/VerifySuccess.wav";
const std::string failSound = "./Resources/sounds/VerifyFail.wav";

class LoopTest;

struct LoopCase {
    const char *label = "";
    std::function<void(Scenario &)> scenario;
    bool liveness = false;
    int timeoutSeconds = 1;
    bool voice = true;
    // Brings the station to the moment of the case and closes it; false when that moment
    // never came.
    std::function<bool(LoopTest &)> drive;
    // Expected afterwards.
    QStringList results;        // every non-empty result text, in order
    QStringList overlays;       // shown in this order (others may come between)
    std::vector<std::string> sounds;
    std::vector<const char *> recordResults; // VerifyResult of each stored row
    bool screenshot = false;
    QStringList loggedOnce; // log lines (their ends) written exactly once
    // The close finds the loop between two polls (not inside a long card read).
    bool promptExit = true;
    // How many times the face was scored, at least and at most; unchecked when max is -1.
    int minScores = 0;
    int maxScores = -1;
};

void PrintTo(const LoopCase &c, std::ostream *os)
{
    *os << c.label;
}

class LoopTest : public StationTest, public ::testing::WithParamInterface<LoopCase> {
public:
    bool until(const std::function<bool()> &done, int ms = 15000) { return waitFor(done, ms); }

    bool shown(const QString &text) { return m_shown.results().contains(text); }

    // Closes once `done` holds.
    bool closeWhen(const std::function<bool()> &done, int ms = 15000)
    {
        const bool reached = until(done, ms);
        closeStation();
        return reached;
    }

    bool cardTaken() { return logged("Get card image success!"); }

    Orvida &window() { return *m_window; }
};

// The overlays of the journal include the ones of the previous passes; `expected` must appear as
// a subsequence.
bool inOrder(const QStringList &all, const QStringList &expected)
{
    int at = 0;
    for (const QString &text : all) {
        if (at < expected.size() && text == expected[at])
            ++at;
    }
    return at == expected.size();
}

TEST_P(LoopTest, PassEndsAsScripted)
{
    const LoopCase &c = GetParam();
    Scenario scenario;
    if (c.scenario)
        c.scenario(scenario);
    setEnableLivenessDetection(c.liveness ? 1 : 0);
    setVerifyTimeout(c.timeoutSeconds);
    resultSoundEnabled = c.voice;

    start(scenario);
    ASSERT_TRUE(c.drive(*this)) << "the case's moment never came; shown: "
                                << m_shown.entries.join(" | ").toStdString() << "\nlog:\n"
                                << logLines().join("\n").toStdString();
    ASSERT_FALSE(m_window->isVisible());

    EXPECT_TRUE(logged("Verify Thread has exit!"));
    // Every wait ends at the exit flag, so the close never has to wait long for the loop.
    if (c.promptExit) {
        EXPECT_TRUE(logged("Verify Thread Exited  normally."));
    }
    EXPECT_LT(loggedIndex("Verify Thread has exit!"), loggedIndex("Camera View Main Off."));

    EXPECT_EQ(m_shown.results(), c.results) << m_shown.entries.join(" | ").toStdString();
    EXPECT_TRUE(inOrder(overlays(), c.overlays)) << overlays().join(" | ").toStdString();
    EXPECT_EQ(sounds(), c.sounds);

    const std::vector<QVariantMap> rows = records();
    ASSERT_EQ(rows.size(), c.recordResults.size());
    for (size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(rows[i]["VerifyResult"].toString(), QString::fromLatin1(c.recordResults[i]));

    EXPECT_EQ(QFileInfo::exists(screenshotFolder() + "/110101199003070028.jpg"), c.screenshot);
    for (const QString &line : c.loggedOnce) {
        int count = 0;
        for (const QString &logged : logLines())
            count += logged.endsWith(line);
        EXPECT_EQ(count, 1) << line.toStdString();
    }
    if (c.maxScores >= 0) {
        const int scores = zsimJournalCountOf("zvDiscernFaceDetect");
        EXPECT_GE(scores, c.minScores);
        EXPECT_LE(scores, c.maxScores);
    }
}

std::vector<LoopCase> loopCases()
{
    auto score = [](int value) { return [value](Scenario &s) { s.cards = {Card{"110101199003070028", value}}; }; };
    auto untilRecords = [](int n) {
        return [n](LoopTest &t) { return t.closeWhen([&] { return t.recordCount() >= n; }); };
    };
    auto untilShown = [](QString text) {
        return [text](LoopTest &t) { return t.closeWhen([&] { return t.shown(text); }); };
    };
    // Pauses while `text` is shown, until the record is stored (false if it never is), then closes.
    auto pausedWhileShown = [](QString text) {
        return [text](LoopTest &t) {
            if (!t.until([&] { return t.shown(text); }))
                return false;
            t.window().setVerifyPause(true);
            const bool stored = t.until([&] { return t.recordCount() == 1; }, 5000);
            t.window().setVerifyPause(false);
            t.closeStation();
            return stored;
        };
    };

    std::vector<LoopCase> cases;

    // ---- Passes that reach a score ----
    {
        LoopCase c;
        c.label = "CardThenSuccess";
        c.scenario = score(87);
        c.drive = untilRecords(1);
        c.results = QStringList{"Verify success! Score:87%"};
        c.overlays = QStringList{putCard, QString()};
        c.sounds = {successSound};
        c.recordResults = {"Success"};
        c.screenshot = true;
        cases.push_back(c);
    }
    {
        LoopCase c;
        c.label = "Failure";
        c.scenario = score(41);
        c.drive = untilRecords(1);
        c.results = QStringList{"Verify failure! Score:41%"};
        c.sounds = {failSound};
        c.recordResults = {"Failure"};
        cases.push_back(c);
    }
    {
        LoopCase c;
        c.label = "ScoreEqualToThresholdFailsAloud";
        c.scenario = score(60);
        c.drive = untilRecords(1);
        c.results = QStringList{"Verify failure! Score:60%"};
        c.sounds = {failSound};
        c.recordResults = {"Failure"};
        cases.push_back(c);
    }
    {
        LoopCase c;
        c.label = "SuccessOnlyAtARetry";
        c.scenario = [](Scenario &s) {
            s.cards = {Card{"110101199003070028", -1}};
            s.scores = "[40, 80]";
        };
        c.drive = untilRecords(1);
        c.results = QStringList{"Verify success! Score:80%"};
        c.sounds = {successSound};
        c.recordResults = {"Success"};
        c.screenshot = true;
        cases.push_back(c);
    }
    {
        // The retry scores each new frame of the face camera once. A slow camera's frames come
        // 1.5 s apart: the first one after the card, at most one more in the 2 s of the retry,
        // and the last score stands at the end.
        LoopCase c;
        c.label = "AStillFrameIsScoredOnce";
        c.scenario = [](Scenario &s) {
            s.cards = {Card{"110101199003070028", 41}};
            s.assistFps = 1 / 1.5;
        };
        c.timeoutSeconds = 2;
        c.drive = untilRecords(1);
        c.results = QStringList{"Verify failure! Score:41%"};
        c.sounds = {failSound};
        c.recordResults = {"Failure"};
        c.minScores = 1;
        c.maxScores = 2;
        cases.push_back(c);
    }
    {
        // A camera that sends no frame after the card was read (one frame every 10 s) still
        // shows its last one, which may be of the previous person: it is not scored.
        LoopCase c;
        c.label = "AFrameFromBeforeTheCardIsNotScored";
        c.scenario = [](Scenario &s) {
            s.cards = {Card{"110101199003070028", 41}};
            s.assistFps = 0.1;
        };
        c.timeoutSeconds = 2;
        c.drive = untilShown(noFace);
        c.results = QStringList{noFace};
        c.overlays = QStringList{putCard, QString(), noFace};
        c.maxScores = 0;
        cases.push_back(c);
    }
    {
        // Frames 100 ms apart for the 2 s of the retry: about 20 scores, not one per poll.
        LoopCase c;
        c.label = "EachNewFrameIsScoredOnce";
        c.scenario = [](Scenario &s) {
            s.cards = {Card{"110101199003070028", 41}};
            s.assistFps = 10;
        };
        c.timeoutSeconds = 2;
        c.drive = untilRecords(1);
        c.results = QStringList{"Verify failure! Score:41%"};
        c.sounds = {failSound};
        c.recordResults = {"Failure"};
        c.minScores = 3;
        c.maxScores = 1 + 20 + 3; // the first score, the frames of 2 s, and a late frame or two
        cases.push_back(c);
    }
    {
        LoopCase c;
        c.label = "VoiceOffStillStores";
        c.scenario = score(87);
        c.voice = false;
        c.drive = untilRecords(1);
        c.results = QStringList{"Verify success! Score:87%"};
        c.recordResults = {"Success"};
        c.screenshot = true;
        cases.push_back(c);
    }
    {
        LoopCase c;
        c.label = "PhotoIsShownThenStillScored";
        c.scenario = [](Scenario &s) { s.liveness = "0"; };
        c.liveness = true;
        c.drive = untilRecords(1);
        c.results = QStringList{"Verify success! Score:87%"};
        c.overlays = QStringList{putCard, QString(), QString(), "Detected a photo!"};
        c.sounds = {successSound};
        c.recordResults = {"Success"};
        c.screenshot = true;
        cases.push_back(c);
    }
    {
        LoopCase c;
        c.label = "LiveFaceIsShownGreen";
        c.liveness = true;
        c.drive = untilRecords(1);
        c.results = QStringList{"Verify success! Score:87%"};
        c.overlays = QStringList{putCard, QString(), QString(), "Detected liveness!"};
        c.sounds = {successSound};
        c.recordResults = {"Success"};
        c.screenshot = true;
        cases.push_back(c);
    }

    // ---- Passes that end without a score ----
    {
        LoopCase c;
        c.label = "NoFace";
        c.scenario = [](Scenario &s) { s.assistFace = "false"; };
        c.drive = untilShown(noFace);
        c.results = QStringList{noFace};
        c.overlays = QStringList{putCard, QString(), noFace};
        cases.push_back(c);
    }
    {
        LoopCase c;
        c.label = "FaceLostAtRetry";
        c.scenario = [](Scenario &s) {
            s.cards = {Card{"110101199003070028", 40}};
            s.assistFace = "[true, false]";
        };
        c.drive = untilShown(noFace);
        c.results = QStringList{noFace};
        cases.push_back(c);
    }
    {
        LoopCase c;
        // What a face on a screen shows: the face camera sees it, the infrared camera does not.
        c.label = "NoInfraredFace";
        c.scenario = [](Scenario &s) { s.infraredFace = "false"; };
        c.liveness = true;
        c.drive = untilShown(noLiveFace);
        c.results = QStringList{noLiveFace};
        c.overlays = QStringList{putCard, QString(), noLivenessOverlay};
        c.loggedOnce = QStringList{"Verify failure, no live face: no face in the infrared view within 1 s; the face "
                                   "view has one"};
        cases.push_back(c);
    }
    {
        LoopCase c;
        c.label = "NoFaceInEitherView";
        c.scenario = [](Scenario &s) {
            s.infraredFace = "false";
            s.assistFace = "false";
        };
        c.liveness = true;
        c.drive = untilShown(noLiveFace);
        c.results = QStringList{noLiveFace};
        c.overlays = QStringList{putCard, QString(), noLivenessOverlay};
        c.loggedOnce = QStringList{"Verify failure, no live face: no face in the infrared view within 1 s, nor in "
                                   "the face view"};
        cases.push_back(c);
    }
    {
        LoopCase c;
        c.label = "LivenessOnWithoutInfraredCamera";
        c.scenario = [](Scenario &s) { s.infraredCamera = false; };
        c.liveness = true;
        c.drive = [](LoopTest &t) {
            if (!t.until([&] { return t.shown(infraredMissing); }))
                return false;
            // Longer than a pass takes to fail for want of an infrared face: no card is read.
            QTest::qWait(1500);
            const bool noCardRead = zsimJournalCountOf("zrReadIdCard") == 0;
            t.closeStation();
            return noCardRead;
        };
        c.results = QStringList{infraredMissing};
        cases.push_back(c);
    }
    {
        LoopCase c;
        c.label = "CardReadAfterTheTimeOut";
        c.scenario = [](Scenario &s) { s.readMs = 1200; };
        c.promptExit = false;
        c.drive = [](LoopTest &t) {
            // The late card is shown by the window and cleared again; the pass never goes on.
            return t.closeWhen([&] { return t.m_shown.entries.contains("<clear>"); });
        };
        cases.push_back(c);
    }

    // ---- Pauses ----
    {
        LoopCase c;
        c.label = "PauseWhileWaitingForAFace";
        c.scenario = [](Scenario &s) { s.assistFace = "false"; };
        c.timeoutSeconds = 5;
        c.drive = [](LoopTest &t) {
            if (!t.until([&] { return t.cardTaken(); }))
                return false;
            t.window().setVerifyPause(true);
            const int shownBefore = LoopTest::overlayCount(putCard);
            QTest::qWait(300);
            // Paused: no new pass begins.
            const bool held = LoopTest::overlayCount(putCard) == shownBefore;
            t.window().setVerifyPause(false);
            // After the pause the loop starts again with the card step.
            return t.closeWhen([&] { return LoopTest::overlayCount(putCard) > shownBefore; }) && held;
        };
        c.overlays = QStringList{putCard, QString(), putCard};
        cases.push_back(c);
    }
    {
        // The record browser's pause lasts only while it opens; the pass is abandoned anyway.
        LoopCase c;
        c.label = "BriefPauseStillAbandonsThePass";
        c.scenario = [](Scenario &s) { s.assistFace = "false"; };
        c.timeoutSeconds = 5;
        c.drive = [](LoopTest &t) {
            if (!t.until([&] { return t.cardTaken(); }))
                return false;
            const int shownBefore = LoopTest::overlayCount(putCard);
            t.window().onRecordDialog();
            return t.closeWhen([&] { return LoopTest::overlayCount(putCard) > shownBefore; }, 4000);
        };
        c.overlays = QStringList{putCard, QString(), putCard};
        cases.push_back(c);
    }
    {
        // The operator opens the record browser right after a failure: the failure shown and
        // sounded is stored all the same.
        LoopCase c;
        c.label = "BrowserOpenedDuringFailureKeepsTheRecord";
        c.scenario = score(41);
        c.drive = [](LoopTest &t) {
            if (!t.until([&] { return t.shown("Verify failure! Score:41%"); }))
                return false;
            t.window().onRecordDialog();
            return t.closeWhen([&] { return t.recordCount() == 1; }, 4000);
        };
        c.results = QStringList{"Verify failure! Score:41%"};
        c.sounds = {failSound};
        c.recordResults = {"Failure"};
        cases.push_back(c);
    }
    {
        LoopCase c;
        c.label = "PauseDuringFailureKeepsTheRecord";
        c.scenario = score(41);
        c.drive = pausedWhileShown("Verify failure! Score:41%");
        c.results = QStringList{"Verify failure! Score:41%"};
        c.sounds = {failSound};
        c.recordResults = {"Failure"};
        cases.push_back(c);
    }
    {
        LoopCase c;
        c.label = "PauseDuringSuccessKeepsTheRecord";
        c.scenario = score(87);
        c.drive = pausedWhileShown("Verify success! Score:87%");
        c.results = QStringList{"Verify success! Score:87%"};
        c.sounds = {successSound};
        c.recordResults = {"Success"};
        c.screenshot = true;
        cases.push_back(c);
    }

    // ---- The close in each kind of wait ----
    {
        LoopCase c;
        c.label = "ExitWhileWaitingForACard";
        c.scenario = [](Scenario &s) { s.cards.clear(); };
        c.timeoutSeconds = 5;
        c.drive = [](LoopTest &t) {
            return t.closeWhen([] { return zsimJournalCountOf("zrReadIdCard") >= 3; });
        };
        c.overlays = QStringList{putCard};
        cases.push_back(c);
    }
    {
        LoopCase c;
        c.label = "ExitWhileWaitingForAnInfraredFace";
        c.scenario = [](Scenario &s) { s.infraredFace = "false"; };
        c.liveness = true;
        c.timeoutSeconds = 5;
        c.drive = [](LoopTest &t) {
            return t.closeWhen([&] { return t.cardTaken() && zsimJournalCountOf("zdCreateImageAfter") >= 3; });
        };
        cases.push_back(c);
    }
    {
        LoopCase c;
        c.label = "ExitWhileWaitingForAFace";
        c.scenario = [](Scenario &s) { s.assistFace = "false"; };
        c.timeoutSeconds = 5;
        c.drive = [](LoopTest &t) {
            return t.closeWhen([&] { return t.cardTaken() && zsimJournalCountOf("zdCreateImageAfter") >= 3; });
        };
        cases.push_back(c);
    }
    {
        LoopCase c;
        c.label = "ExitWhileWaitingForARetryFace";
        c.scenario = [](Scenario &s) {
            s.cards = {Card{"110101199003070028", 40}};
            s.assistFace = "[true, false]";
        };
        c.timeoutSeconds = 5;
        c.drive = [](LoopTest &t) {
            return t.closeWhen([] { return zsimJournalCountOf("zvDiscernFaceDetect") >= 1; });
        };
        cases.push_back(c);
    }
    {
        LoopCase c;
        c.label = "ExitWhileAPhotoIsShown";
        c.scenario = [](Scenario &s) { s.liveness = "0"; };
        c.liveness = true;
        c.drive = [](LoopTest &t) {
            return t.closeWhen([] { return LoopTest::overlayCount("Detected a photo!") >= 1; });
        };
        cases.push_back(c);
    }
    {
        LoopCase c;
        c.label = "ExitWhileNoFaceIsShown";
        c.scenario = [](Scenario &s) { s.assistFace = "false"; };
        c.drive = untilShown(noFace);
        c.results = QStringList{noFace};
        cases.push_back(c);
    }
    {
        LoopCase c;
        c.label = "ExitWhileSuccessIsShownStillStores";
        // The record is written after the exit flag, which may outlast the close's grace period
        // on a loaded machine.
        c.promptExit = false;
        c.scenario = score(87);
        c.drive = untilShown("Verify success! Score:87%");
        c.results = QStringList{"Verify success! Score:87%"};
        c.sounds = {successSound};
        c.recordResults = {"Success"};
        c.screenshot = true;
        cases.push_back(c);
    }
    {
        LoopCase c;
        c.label = "ExitWhileFailureIsShownStillStores";
        c.promptExit = false;
        c.scenario = score(41);
        c.drive = untilShown("Verify failure! Score:41%");
        c.results = QStringList{"Verify failure! Score:41%"};
        c.sounds = {failSound};
        c.recordResults = {"Failure"};
        cases.push_back(c);
    }
    {
        LoopCase c;
        c.label = "ExitInTheWaitAfterARecord";
        c.scenario = score(41);
        c.drive = untilRecords(1);
        c.results = QStringList{"Verify failure! Score:41%"};
        c.sounds = {failSound};
        c.recordResults = {"Failure"};
        cases.push_back(c);
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Scenarios, LoopTest, ::testing::ValuesIn(loopCases()),
                         [](const ::testing::TestParamInfo<LoopCase> &info) { return std::string(info.param.label); });

// ---- The stored row ----------------------------------------------------------------------

class RecordTest : public StationTest {};

TEST_F(RecordTest, RowCarriesTheCardTheFaceAndTheScore)
{
    start(Scenario());
    ASSERT_TRUE(waitFor([&] { return recordCount() == 1; }));
    closeStation();

    const QVariantMap row = records().at(0);
    EXPECT_EQ(row["Id"].toInt(), 1);
    EXPECT_TRUE(QRegularExpression("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$")
                    .match(row["VerifyTime"].toString())
                    .hasMatch());
    EXPECT_EQ(row["VerifyMode"].toString(), "ModuleVerify");
    EXPECT_EQ(row["Name"].toString(), "MEI LIN");
    EXPECT_EQ(row["Gender"].toString(), "F");
    EXPECT_EQ(row["Nation"].toString(), "Han");
    EXPECT_EQ(row["BirthDate"].toString(), "1990.03.07");
    EXPECT_EQ(row["Address"].toString(), "12 Demo Road");
    EXPECT_EQ(row["Number"].toString(), "110101199003070028");
    EXPECT_EQ(row["SignOffice"].toString(), "Demo City Office");
    EXPECT_EQ(row["ValidDate"].toString(), "2015.03.01-2035.03.01");
    EXPECT_EQ(row["ChipSerialNumber"].toString(), "5A3C91E0");
    EXPECT_EQ(row["VerifyThreshold"].toInt(), 60);
    EXPECT_EQ(row["VerifyScore"].toInt(), 87);
    EXPECT_EQ(row["VerifyResult"].toString(), "Success");

    // The card's two images and the face crop, as BMP files of their pictures.
    auto bmp = [](const QVariant &blob) {
        QImage image;
        image.loadFromData(blob.toByteArray(), "BMP");
        return image;
    };
    EXPECT_TRUE(row["CardImage"].toByteArray().startsWith("BM"));
    EXPECT_EQ(bmp(row["CardImage"]).size(), QSize(320, 200));
    EXPECT_EQ(bmp(row["ScreenshotImage"]).pixelColor(10, 10), QColor(210, 230, 230));
    EXPECT_EQ(bmp(row["CardImage"]).pixelColor(10, 10), QColor(230, 230, 210));
    EXPECT_EQ(bmp(row["FaceImage"]).size(), QSize(102, 126));

    QImage screenshot(screenshotFolder() + "/110101199003070028.jpg");
    EXPECT_FALSE(screenshot.isNull());
}

TEST_F(RecordTest, CardNumberWithSeparatorsStaysInTheScreenshotFolder)
{
    Scenario scenario;
    scenario.cards = {Card{"../11/01\\\\99", 87}};
    start(scenario);
    ASSERT_TRUE(waitFor([&] { return recordCount() == 1; }));
    ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(screenshotFolder() + "/..110199.jpg"); }, 3000));
    closeStation();
    EXPECT_EQ(records().at(0)["Number"].toString(), "../11/01\\99");
    EXPECT_EQ(QDir(screenshotFolder()).entryList(QDir::Files | QDir::Hidden), QStringList{"..110199.jpg"});
    EXPECT_EQ(QDir(path("")).entryList({"*.jpg"}, QDir::Files | QDir::Hidden), QStringList());
}

TEST_F(RecordTest, DatabaseThatRefusesWritesLosesNothingAndTheLoopGoesOn)
{
    // A table that refuses inserts until the trigger goes: the store's insert fails.
    {
        QDir().mkpath(databaseFolder());
        QSqlQuery query(database());
        ASSERT_TRUE(query.exec(
            "CREATE TABLE Record (Id INTEGER PRIMARY KEY AUTOINCREMENT,VerifyTime VARCHAR,VerifyMode VARCHAR,"
            "CardImage BLOB,FaceImage BLOB,ScreenshotImage BLOB,Name VARCHAR,Gender VARCHAR,Nation VARCHAR,"
            "BirthDate VARCHAR,Address VARCHAR,Number VARCHAR,SignOffice VARCHAR,ValidDate VARCHAR,"
            "ChipSerialNumber VARCHAR,VerifyThreshold INT,VerifyScore INT,VerifyResult VARCHAR)"));
        ASSERT_TRUE(query.exec("INSERT INTO Record (Id, Name) VALUES (1, 'KEPT')"));
        ASSERT_TRUE(query.exec("CREATE TRIGGER refuse BEFORE INSERT ON Record "
                               "BEGIN SELECT RAISE(ABORT, 'read only'); END"));
    }
    Scenario scenario;
    scenario.cards = {Card{"110101199003070028", 87}, Card{"320102198512120019", 41, 300}};
    start(scenario);

    // The first pass ends with its success, its record refused; the next card is read.
    ASSERT_TRUE(waitFor([&] { return m_shown.results().contains("Verify success! Score:87%"); }));
    ASSERT_TRUE(waitFor([&] { return logLines().filter("Get card image success!").size() >= 2; }));
    EXPECT_EQ(recordCount(), 1);
    EXPECT_EQ(sounds(), std::vector<std::string>{successSound});

    // The lost record is not passed off as a stored one: the operator sees whose it was and why,
    // also after the panels have been cleared for the next card, and the log says the same.
    auto *lost = m_window->findChild<QLabel *>("recordLostLabel");
    ASSERT_NE(lost, nullptr);
    ASSERT_TRUE(waitFor([&] { return lost->isVisible(); }, 3000));
    EXPECT_TRUE(lost->text().startsWith("The record of MEI LIN (110101199003070028) could not be saved: read only"))
        << lost->text().toStdString();
    const QStringList losses = logLines().filter("[2] (Orvida::verifyInThread)  ");
    ASSERT_EQ(losses.size(), 1);
    EXPECT_TRUE(losses[0].contains(QRegularExpression(
        "The record of card 110101199003070028 \\(MEI LIN\\), verified \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d, "
        "Success with score 87, was lost: read only")))
        << losses[0].toStdString();

    {
        QSqlQuery query(database());
        ASSERT_TRUE(query.exec("DROP TRIGGER refuse"));
    }
    ASSERT_TRUE(waitFor([&] { return recordCount() == 2; }));
    // A record stored again ends the warning.
    EXPECT_TRUE(waitFor([&] { return !lost->isVisible(); }, 3000));
    closeStation();

    const std::vector<QVariantMap> rows = records();
    EXPECT_EQ(rows[0]["Name"].toString(), "KEPT");
    EXPECT_EQ(rows[1]["Number"].toString(), "320102198512120019");
    EXPECT_EQ(rows[1]["Id"].toInt(), 2);
    QSqlQuery check(database());
    ASSERT_TRUE(check.exec("PRAGMA integrity_check") && check.next());
    EXPECT_EQ(check.value(0).toString(), "ok");
}

} // namespace
