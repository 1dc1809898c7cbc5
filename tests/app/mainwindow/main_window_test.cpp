// The main window on the simulated devices: start-up in order and its four refusals, device
// events, pause and resume, the verify mode, and the shutdown order, also when closed twice or
// destroyed without a close.
#include "station_fixture.hpp"

#include "ConfigureDialog.h"
#include "RecordDialog.h"
#include "VerifyRecord.h"
#include "IdCardMsgView.h"
#include "ImageView.h"
#include "TextPictures.h"
#include "TitleBar.h"

#include <QBuffer>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRandomGenerator>
#include <QLineEdit>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QTranslator>
#include <map>

namespace {

using station::Scenario;
using station::StationTest;

// Journal positions and handles.
int journalIndex(const std::string &prefix, int from = 0)
{
    // Returns the index of the first entry at or after from that starts with prefix (rfind at 0 is
    // a starts-with test), or -1. The tests compare such indices to prove the order of simulated
    // calls.
    const std::vector<std::string> entries = simtest::journal();
    for (int i = from; i < int(entries.size()); ++i) {
        if (entries[i].rfind(prefix, 0) == 0)
            return i;
    }
    return -1;
}

// Camera index -> the handle zvCreateDevice gave, for every handle made.
std::multimap<int, std::string> devicesMade()
{
    // The first capture is the camera index and the second the returned handle. A multimap is
    // needed because a camera that comes back after a removal gets a second handle under the same
    // index.
    static const QRegularExpression made(QStringLiteral("^zvCreateDevice\\(1, (\\d+)\\) = (dev#\\d+)"));
    std::multimap<int, std::string> devices;
    for (const std::string &entry : simtest::journalOf("zvCreateDevice")) {
        const QRegularExpressionMatch m = made.match(QString::fromStdString(entry));
        if (m.hasMatch())
            devices.emplace(m.captured(1).toInt(), m.captured(2).toStdString());
    }
    return devices;
}

int releasesOf(const std::string &device)
{
    int count = 0;
    // The closing parenthesis in the prefix makes the match exact, so counting dev#1 does not also
    // count dev#10.
    for (const std::string &entry : simtest::journalOf("zvReleaseDevice")) {
        if (entry.rfind("zvReleaseDevice(" + device + ")", 0) == 0)
            ++count;
    }
    return count;
}

// Lines of the log, by their message, in order.
QStringList messagesFrom(const QString &source)
{
    QStringList messages;
    // Only the text after "(source)  " is kept, so expectations compare bare messages whatever
    // precedes the marker on the line.
    const QString marker = "(" + source + ")  ";
    for (const QString &line : StationTest::logLines()) {
        const int at = line.indexOf(marker);
        if (at >= 0)
            messages << line.mid(at + marker.size());
    }
    return messages;
}

class MainWindowTest : public StationTest {
protected:
    // True once the verification loop has logged its start, within waitFor's default wait.
    bool loopRunning()
    {
        return waitFor([] { return logged("Verify Thread Has Start!"); });
    }
};

// ---- Start-up ---------------------------------------------------------------------------------

TEST_F(MainWindowTest, StartsInOrderAndShowsTheCardPanel)
{
    start(Scenario());
    ASSERT_TRUE(loopRunning());
    // The exact sequence proves that each start-up step began only after the previous one ended.
    // The seven Start/End pairs follow the opening line.
    EXPECT_EQ(messagesFrom("Orvida::Orvida"),
              QStringList({"Orvida App Start...", "DevInit Start...", "DevInit End.", "Check Video Count Start...",
                           "Check Video Count End.", "Init FaceDetect Start...", "Init FaceDetect End.",
                           "Init  Database Start...", "Init Database End.", "Init IdCardClass Start...",
                           "Init IdCardClass End.", "Check Support Verify Module Start...",
                           "Check Support Verify Module End.", "Open Video Start...", "Open Video End."}));
    EXPECT_TRUE(m_window->isVisible());
    EXPECT_TRUE(m_dialogs.messages().isEmpty());
    EXPECT_EQ(m_window->windowTitle(), "Orvidy");

    // Module verification: card panel page, main camera's video opened and closed again.
    EXPECT_EQ(m_window->findChild<QStackedWidget *>()->currentIndex(), 1);
    EXPECT_EQ(getEnableModuleModel(), 1);
    EXPECT_EQ(getVerifyModel(), 2);
    // In the scenario's order index 2 is the document camera; find assumes a handle was made for
    // it.
    const std::string mainDevice = devicesMade().find(2)->second;
    const int mainVideo = journalIndex("zdCreateVideo(" + mainDevice);
    ASSERT_GE(mainVideo, 0);
    // Three videos were created, one per camera. Only one was released, and the release comes
    // after the main camera's video was created.
    EXPECT_EQ(zsimJournalCountOf("zdCreateVideo"), 3);
    EXPECT_EQ(zsimJournalCountOf("zdReleaseVideo"), 1);
    EXPECT_GT(journalIndex("zdReleaseVideo("), mainVideo);
}

struct RefusalCase {
    const char *label;
    std::function<void(Scenario &, StationTest &)> arrange;
    const char *boxText;
    // In the cases below, the no-camera and no-face-function refusals have no parent, and the
    // later ones have the window.
    bool boxOnWindow;
    QString logged;            // the level-2 line; empty: the store's own error text
    QStringList conditions;    // the module check's lines
    // The record store's refusals: the box's second line, the store's reason, holds this.
    std::function<QString(StationTest &)> reasonHolds = nullptr;
};

// gtest prints the label instead of dumping the bytes of a struct that holds std::function
// members.
void PrintTo(const RefusalCase &c, std::ostream *os)
{
    *os << c.label;
}

class RefusalTest : public MainWindowTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(RefusalTest, ErrorBoxThenACleanClose)
{
    const RefusalCase &c = GetParam();
    Scenario scenario;
    // arrange edits the scenario or prepares files before start, which then runs the whole
    // start-up and meets the refusal.
    c.arrange(scenario, *this);
    start(scenario);

    ASSERT_EQ(m_dialogs.messages().size(), 1);
    const MessageBoxRequest box = m_dialogs.messages().at(0);
    EXPECT_EQ(box.icon, QMessageBox::Critical);
    EXPECT_EQ(box.title, "Error");
    // For the record store's refusals the box has two lines: the fixed text, then the store's
    // reason. That reason must mention the path or file the case broke.
    if (c.reasonHolds) {
        EXPECT_EQ(box.text.section('\n', 0, 0), c.boxText);
        EXPECT_TRUE(box.text.section('\n', 1).contains(c.reasonHolds(*this))) << box.text.toStdString();
    } else {
        EXPECT_EQ(box.text, c.boxText);
    }
    EXPECT_EQ(box.buttons, QMessageBox::Ok);
    EXPECT_EQ(box.defaultButton, QMessageBox::NoButton);
    // get() is compared with the recorded parent pointer; an unparented box records null.
    EXPECT_EQ(box.parent, c.boxOnWindow ? m_window.get() : nullptr);

    // Exactly one level-2 line comes from the constructor. When no text is expected, it only has
    // to carry some message after the marker.
    const QStringList errors = logLines().filter("[2] (Orvida::Orvida)  ");
    ASSERT_EQ(errors.size(), 1);
    if (c.logged.isEmpty())
        EXPECT_FALSE(errors[0].endsWith("(Orvida::Orvida)  ")) << errors[0].toStdString();
    else
        EXPECT_TRUE(errors[0].endsWith("(Orvida::Orvida)  " + c.logged)) << errors[0].toStdString();
    // The module check logs a line for each condition it found false. The camera, face and
    // database refusals come before it and log none.
    EXPECT_EQ(messagesFrom("Orvida::isSupportModuleVerify"), c.conditions);

    // The close was asked for and comes once the event loop runs.
    ASSERT_TRUE(waitFor([&] { return logged("Orvida Closed"); }, 5000));
    EXPECT_FALSE(m_window->isVisible());
    // The loop never started, yet its exit is logged as normal. No video was made, and each device
    // and library is torn down once.
    EXPECT_TRUE(logged("Verify Thread Exited  normally."));
    EXPECT_FALSE(logged("Verify Thread Has Start!"));
    EXPECT_EQ(zsimJournalCountOf("zdCreateVideo"), 0);
    EXPECT_EQ(zsimJournalCountOf("zdDeinitFaceDetect"), 1);
    EXPECT_EQ(zsimJournalCountOf("zdDeinitDevs"), 1);
    for (const auto &device : devicesMade())
        EXPECT_EQ(releasesOf(device.second), 1) << device.second;

    // Destroying the window after its close must not tear anything down a second time, so both
    // counts stay 1.
    m_window.reset();
    EXPECT_EQ(zsimJournalCountOf("zdDeinitDevs"), 1);
    EXPECT_EQ(zsimJournalCountOf("zdDeinitFaceDetect"), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, RefusalTest,
    ::testing::Values(
        RefusalCase{"NoCamera",
                    [](Scenario &s, StationTest &) {
                        // All three camera roles are absent, so no device is made for any of them.
                        s.assistCamera = s.infraredCamera = s.mainCamera = false;
                    },
                    "No detect the camera!", false, "No detect the camera!", {}},
        RefusalCase{"NoFaceFunctions", [](Scenario &s, StationTest &) { s.faceInit = -1; },
                    "This device could not support face verify!", false,
                    "zdInitFaceDetect: This device could not support face verify!", {}},
        RefusalCase{"NoDatabase",
                    [](Scenario &, StationTest &t) {
                        // A folder under a plain file can never be made or opened.
                        QFile file(t.path("plain"));
                        file.open(QIODevice::WriteOnly);
                        setDatabasePath(t.path("plain/records"));
                    },
                    "Could not init database!", true, QString(), {},
                    [](StationTest &t) { return t.path("plain/records"); }},
        // Damaged inside its pages: it used to open, and then every record was lost.
        RefusalCase{"DamagedDatabase",
                    [](Scenario &, StationTest &t) {
                        {
                            // The store is filled and destroyed inside the block, so the file is
                            // complete on disk before it is damaged.
                            VerifyRecord store(t.databaseFolder());
                            ASSERT_TRUE(store.openDatabase(t.databaseFolder()));
                            IdCardMsg card;
                            // 20 records of three 20000-byte pictures make the file span many
                            // 4096-byte pages, so its middle lies inside stored data.
                            QByteArray image(20000, 'i');
                            for (int i = 0; i < 20; ++i)
                                ASSERT_TRUE(store.insertRecord(image, image, image, "ModuleVerify",
                                                               "2024-03-10 10:00:00", 60, 80, "Success", card));
                        }
                        QFile db(t.databaseFile());
                        ASSERT_TRUE(db.open(QIODevice::ReadWrite));
                        // size / 2 / 4096 * 4096 rounds the middle down to a page start. For a
                        // 1,000,000-byte file, 500000 / 4096 = 122, and 122 * 4096 = 499712, where
                        // 64 bytes of 0xFF overwrite the page's start.
                        ASSERT_TRUE(db.seek(db.size() / 2 / 4096 * 4096));
                        db.write(QByteArray(64, '\xFF'));
                    },
                    "Could not init database!", true, QString(), {},
                    [](StationTest &t) { return t.databaseFile(); }},
        RefusalCase{"NoFaceCamera", [](Scenario &s, StationTest &) { s.assistCamera = false; },
                    "This device could not support face verify!", true,
                    "!isSupportModuleVerify: This device could not support face verify!",
                    {"condition1@@@@@@@  NULL != m_pIdCard", "condition2@@@@@@@  m_pIdCard->IsInitSuccess"}},
        RefusalCase{"NoCardReader", [](Scenario &s, StationTest &) { s.readerDefault = -2; },
                    "This device could not support face verify!", true,
                    "!isSupportModuleVerify: This device could not support face verify!",
                    {"condition1@@@@@@@  NULL != m_pIdCard", "condition3@@@@@@@  NULL != m_pAssistDevice"}}),
    [](const ::testing::TestParamInfo<RefusalCase> &info) { return std::string(info.param.label); });

// ---- Shutdown -------------------------------------------------------------------------------

TEST_F(MainWindowTest, ShutdownInOrder)
{
    start(Scenario());
    ASSERT_TRUE(loopRunning());
    // closeStation runs the window's close and its teardown, which the journal and log checks
    // below then inspect.
    closeStation();

    // Whether the loop ends within the close's grace period depends on the machine's load (the
    // loop's own tests check that it does); the order of the steps does not.
    QStringList closing = messagesFrom("Orvida::closeEvent");
    closing.replaceInStrings(QStringLiteral("Verify Thread Exited  abnormally."),
                             QStringLiteral("Verify Thread Exited  normally."));
    EXPECT_EQ(closing,
              QStringList({"Orvida Closing...", "Verify Thread Exit...", "Verify Thread Exited  normally.",
                           "Camera View Main Off.", "Main Device Release.", "Camera View Assist Off.",
                           "Assist Device Release.", "Camera View IR Off.", "Black White Device Release.",
                           "Deinit Face Detect Start...", "Deinit Face Detect End.", "Device Deinit Start...",
                           "Device Deinit End.", "Orvida Closed"}));
    // The loop's own exit line precedes the first camera view going off, so no camera is released
    // under a running loop.
    EXPECT_LT(loggedIndex("Verify Thread has exit!"), loggedIndex("Camera View Main Off."));

    // Scenario order: 0 face camera, 1 infrared camera, 2 document camera.
    const auto devices = devicesMade();
    const std::string assist = devices.find(0)->second, infrared = devices.find(1)->second,
                      main = devices.find(2)->second;
    // The journal must release the document camera's device first, then the face camera's, then
    // the infrared one. Face-detect deinit and device deinit follow.
    const int mainAt = journalIndex("zvReleaseDevice(" + main + ")");
    const int assistAt = journalIndex("zvReleaseDevice(" + assist + ")");
    const int infraredAt = journalIndex("zvReleaseDevice(" + infrared + ")");
    const int faceAt = journalIndex("zdDeinitFaceDetect(");
    const int devsAt = journalIndex("zdDeinitDevs(");
    ASSERT_GE(mainAt, 0);
    EXPECT_LT(mainAt, assistAt);
    EXPECT_LT(assistAt, infraredAt);
    EXPECT_LT(infraredAt, faceAt);
    EXPECT_LT(faceAt, devsAt);
    // Each camera's video is gone before its device.
    EXPECT_EQ(zsimJournalCountOf("zdReleaseVideo"), 3);
    // The search starts at the main device's release and must find a video release before the
    // infrared device's release.
    EXPECT_LT(journalIndex("zdReleaseVideo(", mainAt), infraredAt);
}

TEST_F(MainWindowTest, ClosingTwiceReleasesNothingTwice)
{
    start(Scenario());
    ASSERT_TRUE(loopRunning());
    closeStation();
    // The second close, and then the destruction, find everything already released. Each handle,
    // deinit and video release is counted once.
    closeStation();
    m_window.reset();

    for (const auto &device : devicesMade())
        EXPECT_EQ(releasesOf(device.second), 1) << device.second;
    EXPECT_EQ(zsimJournalCountOf("zdDeinitFaceDetect"), 1);
    EXPECT_EQ(zsimJournalCountOf("zdDeinitDevs"), 1);
    EXPECT_EQ(zsimJournalCountOf("zdReleaseVideo"), 3);
}

TEST_F(MainWindowTest, DestroyedWithoutACloseStopsTheLoopAndTheDevices)
{
    start(Scenario());
    ASSERT_TRUE(loopRunning());
    // reset destroys the window without a closeEvent. The loop still stops and the devices are
    // released, but no closing line is logged.
    m_window.reset();

    EXPECT_TRUE(logged("Verify Thread has exit!"));
    EXPECT_FALSE(logged("Orvida Closing..."));
    for (const auto &device : devicesMade())
        EXPECT_EQ(releasesOf(device.second), 1) << device.second;
    EXPECT_EQ(zsimJournalCountOf("zdDeinitFaceDetect"), 1);
    EXPECT_EQ(zsimJournalCountOf("zdDeinitDevs"), 1);
    // No device event after the enumeration ended.
    const int devsAt = journalIndex("zdDeinitDevs(");
    // Searching from the deinit's position, -1 means no device event was journalled after the
    // enumeration ended.
    EXPECT_EQ(journalIndex("zdDeviceEvent(", devsAt), -1);
}

// ---- Device events ------------------------------------------------------------------------

// A camera unplugged while the station runs and plugged back in: what the operator sees while it
// is away, whether cards are read meanwhile, and its video once it is back.
struct ReturnCase {
    const char *label;
    int camera; // scenario order: 0 face, 1 infrared, 2 document
    // In the cases below, losing the infrared camera with liveness on stops verification until it
    // returns; without liveness, verification goes on.
    bool liveness;
    QString waitText;   // the result while it is away; "" when verification goes on meanwhile
    bool videoAgain;    // its view opens a video of it again
};

void PrintTo(const ReturnCase &c, std::ostream *os)
{
    *os << c.label;
}

class CameraReturnTest : public MainWindowTest, public ::testing::WithParamInterface<ReturnCase> {};

// Entries starting with `prefix` (and holding `holding`) between two journal positions.
int entriesBetween(const std::string &prefix, int from, int to, const std::string &holding = "")
{
    const std::vector<std::string> entries = simtest::journal();
    int count = 0;
    // std::max turns a -1 from a failed journalIndex into 0. An empty holding matches every entry,
    // since find("") is 0, and each match adds the bool as 1.
    for (int i = std::max(from, 0); i < to && i < int(entries.size()); ++i)
        count += entries[i].rfind(prefix, 0) == 0 && entries[i].find(holding) != std::string::npos;
    return count;
}

TEST_P(CameraReturnTest, WhileAwayTheStationSaysSoAndOnceBackItsVideoOpensAgain)
{
    const ReturnCase &c = GetParam();
    // The index is spliced into the hotplug JSON and into journal prefixes such as
    // zdDeviceEvent(1, 0, 2).
    const std::string camera = std::to_string(c.camera);
    setEnableLivenessDetection(c.liveness ? 1 : 0);
    Scenario scenario;
    // Removal at 2500 ms and arrival at 8000 ms keep the camera away for 5.5 s, more than one
    // verification pass.
    scenario.hotplug = R"([{"atMs": 2500, "camera": )" + camera + R"(, "event": "removal"},
                           {"atMs": 8000, "camera": )" + camera + R"(, "event": "arrival"}])";
    start(scenario);
    ASSERT_TRUE(loopRunning());
    // The handle made at start-up; the one made on arrival is found below as the other handle
    // under this index.
    const std::string first = devicesMade().find(c.camera)->second;

    // Back, and a verification stored after its return.
    ASSERT_TRUE(waitFor([&] { return devicesMade().count(c.camera) == 2; }, 15000));
    // The entry ending in 2 is taken as the removal and the one ending in 1 as the arrival. The
    // arrival is searched only after the removal.
    const int removedAt = journalIndex("zdDeviceEvent(1, " + camera + ", 2)");
    const int backAt = journalIndex("zdDeviceEvent(1, " + camera + ", 1)", removedAt);
    ASSERT_GE(removedAt, 0);
    ASSERT_GT(backAt, removedAt);
    std::string second;
    for (const auto &[index, device] : devicesMade()) {
        if (index == c.camera && device != first)
            second = device;
    }
    const int recordsAtReturn = recordCount();
    // A record count that rises after the return proves that a full verification was stored with
    // the camera back. On failure the shown entries are printed.
    ASSERT_TRUE(waitFor([&] { return recordCount() > recordsAtReturn; }, 15000))
        << m_shown.entries.join(" | ").toStdString();
    // Only cameras whose view plays video wait for a video on the new handle, created after the
    // arrival event.
    if (c.videoAgain) {
        ASSERT_TRUE(waitFor([&] { return journalIndex("zdCreateVideo(" + second) > backAt; }));
    }
    closeStation();

    // The close releases both the removed handle and the new one, each exactly once.
    EXPECT_EQ(releasesOf(first), 1);
    EXPECT_EQ(releasesOf(second), 1);
    // Its view said that the camera is not connected while it was away.
    EXPECT_EQ(entriesBetween("zdSetText(", removedAt, backAt, "\"The camera is not connected!\""), 1);
    // Whether the new handle ever got a video must match the case: the document camera's stays
    // off.
    EXPECT_EQ(journalIndex("zdCreateVideo(" + second) >= 0, c.videoAgain);

    // Nobody was blamed for a missing camera.
    EXPECT_FALSE(m_shown.results().contains(QStringLiteral("Verify failure! Not detected face!")));
    EXPECT_FALSE(m_shown.results().contains(QStringLiteral("Verify failure! Not detected Live face!")));
    const QStringList loop = messagesFrom("Orvida::verifyInThread");
    // The loop logs one line when it starts waiting for the camera and one when it goes on.
    // Counting both shows each happened once.
    const int waits = loop.filter(QStringLiteral("is not connected")).size();
    const int goesOn = loop.filter(QStringLiteral("verification goes on")).size();
    if (c.waitText.isEmpty()) {
        // Verification went on meanwhile (a pass takes under 4 s of the 5.5 s away).
        EXPECT_TRUE(m_shown.results().filter(QStringLiteral("not connected")).isEmpty());
        // At least one face detection ran while the camera was away, so the loop did not wait for
        // it.
        EXPECT_GE(entriesBetween("zvDiscernFaceDetect(", removedAt, backAt), 1);
        EXPECT_EQ(waits, 0);
        EXPECT_EQ(goesOn, 0);
    } else {
        EXPECT_TRUE(m_shown.results().contains(c.waitText)) << m_shown.entries.join(" | ").toStdString();
        // At most the read that was under way when the camera went.
        EXPECT_LE(entriesBetween("zrReadIdCard(", removedAt, backAt), 1);
        // Once each way.
        EXPECT_EQ(waits, 1) << loop.join("\n").toStdString();
        // A second wait or resume line would mean the loop toggled more than once for one removal.
        EXPECT_EQ(goesOn, 1) << loop.join("\n").toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cameras, CameraReturnTest,
    ::testing::Values(ReturnCase{"FaceCamera", 0, false, QStringLiteral("The face camera is not connected!"), true},
                      ReturnCase{"InfraredCameraWithLiveness", 1, true,
                                 QStringLiteral("The infrared camera is not connected!"), true},
                      ReturnCase{"InfraredCameraWithoutLiveness", 1, false, QString(), true},
                      // Module verification keeps the document camera's video off.
                      ReturnCase{"DocumentCamera", 2, false, QString(), false}),
    [](const ::testing::TestParamInfo<ReturnCase> &info) { return std::string(info.param.label); });

TEST_F(MainWindowTest, FirstCameraOfARoleKeepsTheSlot)
{
    Scenario scenario;
    // A second face camera is in the scenario, which gives it index 3.
    scenario.secondAssistCamera = true; // camera 3
    start(scenario);
    ASSERT_TRUE(loopRunning());

    const auto devices = devicesMade();
    const std::string kept = devices.find(0)->second, extra = devices.find(3)->second;
    // The first face camera gets the view's video. The second gets none and is released at
    // start-up, once.
    EXPECT_GE(journalIndex("zdCreateVideo(" + kept), 0);
    EXPECT_EQ(journalIndex("zdCreateVideo(" + extra), -1);
    EXPECT_EQ(releasesOf(extra), 1);
    // Closing releases the kept camera and leaves the extra one's single release as it was.
    closeStation();
    EXPECT_EQ(releasesOf(kept), 1);
    EXPECT_EQ(releasesOf(extra), 1);
}

// ---- Pause, resume and the window's own state ---------------------------------------------

TEST_F(MainWindowTest, MinimisingPausesAndAnyOtherStateResumes)
{
    start(Scenario());
    ASSERT_TRUE(loopRunning());

    m_window->setWindowState(Qt::WindowMinimized);
    EXPECT_TRUE(m_window->isVerifyPaused());
    // Any state other than plain minimised resumes, even with the minimised flag still set beside
    // maximised.
    m_window->setWindowState(Qt::WindowMinimized | Qt::WindowMaximized);
    EXPECT_FALSE(m_window->isVerifyPaused());
    m_window->setWindowState(Qt::WindowMinimized);
    m_window->setWindowState(Qt::WindowNoState);
    EXPECT_FALSE(m_window->isVerifyPaused());

    // The four state changes give four lines, alternating pause and restart.
    EXPECT_EQ(messagesFrom("Orvida::changeEvent"),
              QStringList({"Verify Paused.", "Verify Restart.1", "Verify Paused.", "Verify Restart.1"}));
    // setVerifyPause logs each of the four changes at level 2. The pause's line ends in code 1 and
    // the resume's in code 0.
    const QStringList pauses = logLines().filter("(Orvida::setVerifyPause)");
    ASSERT_EQ(pauses.size(), 4);
    EXPECT_TRUE(pauses[0].endsWith(QString::fromUtf8("[2] (Orvida::setVerifyPause)  iScanType=\xEF\xBC\x8CSystem Error Code 1")))
        << pauses[0].toStdString();
    EXPECT_TRUE(pauses[1].endsWith(QString::fromUtf8("iScanType=\xEF\xBC\x8CSystem Error Code 0")));
}

// Answers the settings dialog once it is up, noting whether verification was paused meanwhile.
void answerSettingsDialog(Orvida *window, bool accept, bool *pausedWhileOpen)
{
    // The timer is a child of the window and polls every 10 ms, because onConfigureDialog blocks
    // in the dialog until it is answered.
    auto *timer = new QTimer(window);
    QObject::connect(timer, &QTimer::timeout, [=] {
        auto *dialog = window->findChild<ConfigureDialog *>();
        // Ticks before the dialog exists or is shown do nothing.
        if (!dialog || !dialog->isVisible())
            return;
        *pausedWhileOpen = window->isVerifyPaused();
        // After the answer, deleteLater ends further ticks once control is back in the event loop.
        timer->deleteLater();
        if (accept)
            dialog->accept();
        else
            dialog->reject();
    });
    timer->start(10);
}

TEST_F(MainWindowTest, SettingsDialogRunsWithVerificationPaused)
{
    start(Scenario());
    ASSERT_TRUE(loopRunning());

    bool pausedWhileOpen = false;
    answerSettingsDialog(m_window.get(), false, &pausedWhileOpen);
    // Rejected: the pause holds only while the dialog is open, and the restart is logged after it.
    m_window->onConfigureDialog();
    EXPECT_TRUE(pausedWhileOpen);
    EXPECT_FALSE(m_window->isVerifyPaused());
    EXPECT_EQ(messagesFrom("Orvida::onConfigureDialog"), QStringList({"Verify Paused.", "Verify Restart.2"}));

    // Accepted: the panels are cleared; the dialog is made once and kept.
    m_window->sendVerifyResult("old text");
    // processEvents lets the result text reach the panels before the accepted dialog is expected
    // to clear them.
    QCoreApplication::processEvents();
    answerSettingsDialog(m_window.get(), true, &pausedWhileOpen);
    m_window->onConfigureDialog();
    // A second run reuses the dialog made by the first, so the window has one ConfigureDialog
    // child.
    EXPECT_EQ(m_window->findChildren<ConfigureDialog *>().size(), 1);
    for (QLabel *label : m_window->findChildren<QLabel *>())
        EXPECT_NE(label->text(), "old text");

    // A pause from before stays.
    m_window->setWindowState(Qt::WindowMinimized);
    answerSettingsDialog(m_window.get(), false, &pausedWhileOpen);
    m_window->onConfigureDialog();
    // Across three dialog runs, the restart line appears twice, and the last run leaves the
    // minimise pause in place.
    EXPECT_TRUE(m_window->isVerifyPaused());
    EXPECT_EQ(messagesFrom("Orvida::onConfigureDialog").count("Verify Restart.2"), 2);
}

TEST_F(MainWindowTest, RecordDialogSlotPausesOnlyWhileItRuns)
{
    start(Scenario());
    ASSERT_TRUE(loopRunning());

    // The slot pauses on entry and resumes on its way out, logging both, so verification runs
    // again afterwards.
    m_window->onRecordDialog();
    EXPECT_FALSE(m_window->isVerifyPaused());
    EXPECT_EQ(messagesFrom("Orvida::onRecordDialog"), QStringList({"SetPauseVerify true", "SetPauseVerify false"}));

    m_window->setWindowState(Qt::WindowMinimized);
    m_window->onRecordDialog();
    // While minimised, the slot's end does not lift the minimise pause, and no second resume line
    // is logged.
    EXPECT_TRUE(m_window->isVerifyPaused());
    EXPECT_EQ(messagesFrom("Orvida::onRecordDialog").count("SetPauseVerify false"), 1);
}

// Pauses from the settings dialog, the browser, minimising and an explicit pause, in any order:
// verification stays paused while any of them holds, and once all have ended the loop starts its
// passes again (without a card, each pass shows "Please put the card!" anew).
struct PauseStep {
    // Dialog is handled apart from the others: act opens the settings dialog and runs inDialog
    // inside it.
    enum Kind { Pause, Resume, Minimise, Restore, Browser, Dialog } kind;
    std::vector<PauseStep> inDialog = {}; // Dialog: done while the settings dialog is open
    bool pausedAfter = true;              // isVerifyPaused() once this step is done
};

struct PauseOrderCase {
    const char *label;
    std::vector<PauseStep> steps;
};

void PrintTo(const PauseOrderCase &c, std::ostream *os)
{
    *os << c.label;
}

class PauseOrderTest : public MainWindowTest, public ::testing::WithParamInterface<PauseOrderCase> {
protected:
    // Runs the steps, each given time for the loop to see it; false at the first step after which
    // the pause is not as expected.
    bool run(const std::vector<PauseStep> &steps)
    {
        // Each step gets 100 ms for the loop to react before the pause flag is compared with
        // pausedAfter.
        for (const PauseStep &step : steps) {
            if (!act(step))
                return false;
            QTest::qWait(100);
            if (m_window->isVerifyPaused() != step.pausedAfter) {
                // names follows the enum's order, so kind indexes it directly.
                static const char *const names[] = {"pause", "resume", "minimise", "restore", "browser", "dialog"};
                // The message names the state seen, the opposite of what pausedAfter expected.
                ADD_FAILURE() << "after " << names[step.kind] << " verification is "
                              << (step.pausedAfter ? "running" : "still paused");
                return false;
            }
        }
        return true;
    }

    bool act(const PauseStep &step)
    {
        switch (step.kind) {
        case PauseStep::Pause: m_window->setVerifyPause(true); return true;
        case PauseStep::Resume: m_window->setVerifyPause(false); return true;
        case PauseStep::Minimise: m_window->setWindowState(Qt::WindowMinimized); return true;
        case PauseStep::Restore: m_window->setWindowState(Qt::WindowNoState); return true;
        case PauseStep::Browser: m_window->onRecordDialog(); return true;
        // Dialog falls through to the code below, which runs the nested steps while the dialog is
        // open.
        case PauseStep::Dialog: break;
        }
        bool inner = false;
        auto *timer = new QTimer(m_window.get());
        // Capturing inner and step by reference works because onConfigureDialog returns only after
        // the dialog closes, while act's locals still exist.
        QObject::connect(timer, &QTimer::timeout, [&, timer] {
            auto *dialog = m_window->findChild<ConfigureDialog *>();
            if (!dialog || !dialog->isVisible())
                return;
            // The timer stops first: the nested steps spin the event loop through qWait and would
            // re-enter this handler.
            timer->stop();
            timer->deleteLater();
            // The nested steps run only if the dialog's own pause holds, and their outcome becomes
            // act's result.
            inner = m_window->isVerifyPaused() && run(step.inDialog);
            // Rejecting ends the dialog, so onConfigureDialog returns and act can report inner.
            dialog->reject();
        });
        timer->start(10);
        m_window->onConfigureDialog();
        return inner;
    }
};

TEST_P(PauseOrderTest, VerificationRunsAgainOnceEveryPauseHasEnded)
{
    Scenario scenario;
    // With no cards, each pass shows the prompt anew, so the prompt count measures passes.
    scenario.cards.clear();
    start(scenario);
    // At least one pass has run before any pause, so the count below has a baseline.
    ASSERT_TRUE(waitFor([] { return StationTest::overlayCount("Please put the card!") >= 1; }));

    ASSERT_TRUE(run(GetParam().steps));
    // Held: no pass begins while paused.
    const int passes = overlayCount("Please put the card!");
    EXPECT_TRUE(waitFor([&] { return overlayCount("Please put the card!") > passes; }, 5000))
        << "the loop stayed paused";
    EXPECT_FALSE(m_window->isVerifyPaused());
}

// Pauses stack: after Pause, Pause, Resume one pause still holds, so only the last step of each
// case expects verification running.
INSTANTIATE_TEST_SUITE_P(
    Orders, PauseOrderTest,
    ::testing::Values(
        PauseOrderCase{"PausePauseResumeResume",
                       {{PauseStep::Pause}, {PauseStep::Pause}, {PauseStep::Resume}, {PauseStep::Resume, {}, false}}},
        PauseOrderCase{"PauseResumePauseResume",
                       {{PauseStep::Pause}, {PauseStep::Resume, {}, false}, {PauseStep::Pause},
                        {PauseStep::Resume, {}, false}}},
        // The window manager minimises the window while the settings dialog is open.
        PauseOrderCase{"MinimisedAndRestoredWhileTheDialogIsOpen",
                       {{PauseStep::Dialog, {{PauseStep::Minimise}, {PauseStep::Restore}}, false}}},
        PauseOrderCase{"DialogClosedWhileMinimised",
                       {{PauseStep::Dialog, {{PauseStep::Minimise}}}, {PauseStep::Restore, {}, false}}},
        PauseOrderCase{"DialogOpenedWhileMinimisedThenRestoredInIt",
                       {{PauseStep::Minimise}, {PauseStep::Dialog, {{PauseStep::Restore}}, false}}},
        PauseOrderCase{"BrowserWhileMinimised",
                       {{PauseStep::Minimise}, {PauseStep::Browser}, {PauseStep::Restore, {}, false}}},
        PauseOrderCase{"BrowserFromTheDialogsPause",
                       {{PauseStep::Dialog, {{PauseStep::Browser}, {PauseStep::Pause}}},
                        {PauseStep::Resume, {}, false}}}),
    [](const ::testing::TestParamInfo<PauseOrderCase> &info) { return std::string(info.param.label); });

// Starts a workbook export of 60 records whose noisy pictures take a while to export, and waits
// until it is under way; the browser, and the workbook's file.
std::pair<RecordDialog *, QString> startSlowExport(StationTest &t, Orvida *window)
{
    // 480 x 300 random RGB bytes with seed 7 give 432000 bytes of pixels per picture, and BMP
    // keeps them all.
    QImage noise(480, 300, QImage::Format_RGB888);
    QRandomGenerator random(7);
    for (int y = 0; y < noise.height(); ++y) {
        // The row loop runs to width * 3 because each RGB888 pixel takes three bytes of the scan
        // line.
        for (int x = 0; x < noise.width() * 3; ++x)
            noise.scanLine(y)[x] = uchar(random.bounded(256));
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    noise.save(&buffer, "BMP");
    IdCardMsg card;
    card.name = "MEI LIN";
    for (int i = 0; i < 60; ++i) {
        // Each of the 60 records stores the same picture three times through the shared store
        // instance.
        EXPECT_TRUE(VerifyRecord::instance()->insertRecord(bytes, bytes, bytes, "ModuleVerify", "2024-03-10 10:00:00",
                                                           60, 80, "Success", card));
    }

    window->onRecordDialog();
    auto *browser = window->findChild<RecordDialog *>();
    if (!browser)
        return {nullptr, QString()};
    browser->findChild<QComboBox *>("scopeCombo")->setCurrentIndex(2);
    const QString file = t.path("records.xlsx");
    // The file answer is queued before the click, so the export's save question gets it without
    // anyone answering.
    t.m_dialogs.queueFileAnswer(file);
    browser->findChild<QPushButton *>("exportButton")->click();
    auto *progress = browser->findChild<QProgressBar *>("exportProgress");
    // The export is under way once the progress bar moves, so the caller acts during it.
    EXPECT_TRUE(StationTest::waitFor([&] { return progress->value() > 0; }));
    return {browser, file};
}

// Closing the station while the record browser exports asks the browser's cancel question
// first; a No keeps the station running.
TEST_F(MainWindowTest, ClosingDuringARecordExportAsksFirst)
{
    Scenario scenario;
    scenario.cards.clear();
    start(scenario);
    ASSERT_TRUE(loopRunning());
    const auto [browser, file] = startSlowExport(*this, m_window.get());
    ASSERT_NE(browser, nullptr);

    // No to the browser's cancel question: close returns false, and neither the loop nor the
    // shutdown is touched.
    m_dialogs.queueMessageAnswer(QMessageBox::No);
    EXPECT_FALSE(m_window->close());
    EXPECT_TRUE(m_window->isVisible());
    EXPECT_TRUE(browser->isExporting());
    EXPECT_FALSE(m_window->isVerifyExit());
    EXPECT_FALSE(logged("Orvida Closing..."));

    // Yes: the close goes through and the export stops. The unfinished workbook file is then
    // expected gone.
    m_dialogs.queueMessageAnswer(QMessageBox::Yes);
    EXPECT_TRUE(m_window->close());
    EXPECT_TRUE(m_window->isVerifyExit());
    EXPECT_TRUE(logged("Orvida Closed"));
    EXPECT_TRUE(waitFor([&] { return !browser->isExporting(); }));
    EXPECT_FALSE(QFile::exists(file));
}

// An end asked from outside (a logout, a shutdown) finds no one to answer: it closes the station
// through its close without a question or a box, stopping what is in hand.
struct EndCase {
    const char *label;
    // Puts the station in the state the end finds it in, and asks for the end.
    std::function<void(StationTest &t, Orvida *window)> endDuring;
};

void PrintTo(const EndCase &c, std::ostream *os)
{
    *os << c.label;
}

class EndRequestTest : public MainWindowTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(EndRequestTest, ClosesWithoutAQuestion)
{
    Scenario scenario;
    scenario.cards.clear();
    start(scenario);
    ASSERT_TRUE(loopRunning());
    // Any box or question during the end fails the test. The handler still answers, so the run
    // does not hang.
    m_dialogs.setMessageHandler([](const MessageBoxRequest &request) {
        ADD_FAILURE() << "asked: " << request.text.toStdString();
        return request.closeAnswer();
    });

    GetParam().endDuring(*this, m_window.get());
    // The end arrives through the close, which may wait on the export or a nested loop, so up to
    // 10 s are allowed.
    EXPECT_TRUE(waitFor([&] { return logged("Orvida Closed"); }, 10000));
    EXPECT_FALSE(m_window->isVisible());
    // No top-level widget may be left visible, dialogs and boxes included.
    for (QWidget *widget : QApplication::topLevelWidgets())
        EXPECT_FALSE(widget->isVisible()) << widget->metaObject()->className();
    EXPECT_EQ(zsimJournalCountOf("zdDeinitDevs"), 1);
    EXPECT_TRUE(m_dialogs.messages().isEmpty());
    // An export that was cut short leaves no workbook file behind.
    EXPECT_FALSE(QFile::exists(path("records.xlsx")));
}

INSTANTIATE_TEST_SUITE_P(
    Ends, EndRequestTest,
    ::testing::Values(EndCase{"DuringARecordExport",
                              [](StationTest &t, Orvida *window) {
                                  ASSERT_NE(startSlowExport(t, window).first, nullptr);
                                  window->requestEnd("SIGTERM");
                              }},
                      EndCase{"WhileTheSettingsDialogIsOpen",
                              [](StationTest &, Orvida *window) {
                                  // The end request is scheduled 50 ms ahead and arrives through
                                  // the event loop that the dialog's exec runs, so the dialog is
                                  // open when it comes.
                                  QTimer::singleShot(50, window, [window] { window->requestEnd("SIGTERM"); });
                                  window->onConfigureDialog();
                              }},
                      EndCase{"WhileABoxWaits",
                              [](StationTest &, Orvida *window) {
                                  // Same timing with a plain box the window owns; its exec blocks
                                  // here until the end removes it.
                                  QTimer::singleShot(50, window, [window] { window->requestEnd("SIGHUP"); });
                                  QMessageBox box(QMessageBox::Information, "Hint", "Still there?", QMessageBox::Ok,
                                                  window);
                                  box.exec();
                              }}),
    [](const ::testing::TestParamInfo<EndCase> &info) { return std::string(info.param.label); });

TEST_F(MainWindowTest, CardDataShownKeptAndCleared)
{
    Scenario scenario;
    scenario.cards.clear();
    start(scenario);
    ASSERT_TRUE(loopRunning());

    IdCardMsg msg;
    msg.name = "MEI LIN";
    msg.number = "110101199003070028";
    msg.birthDate = QDate(1990, 3, 7);
    msg.photo = QPixmap(102, 126);
    msg.photo.fill(Qt::gray);
    // The card data is wrapped in a QVariant for the slot, which fills the panel and keeps a copy
    // in the window.
    m_window->onRefreshIdCardInfo(QVariant::fromValue(msg));

    EXPECT_EQ(m_window->idCardMsgCopy().number, "110101199003070028");
    EXPECT_EQ(m_window->findChild<QLineEdit *>("nameEdit")->text(), "MEI LIN");
    const QList<ImageView *> pictures = m_window->findChildren<ImageView *>();
    ASSERT_FALSE(pictures.isEmpty());

    m_window->clearVerifyInfo();
    EXPECT_TRUE(m_window->findChild<QLineEdit *>("nameEdit")->text().isEmpty());
    // The panel is cleared; the window's copy stays until the loop clears it.
    EXPECT_EQ(m_window->idCardMsgCopy().name, "MEI LIN");
    // clearCardMsg resets the copy's fields: an empty name, an invalid date and a null photo.
    m_window->clearCardMsg();
    const IdCardMsg cleared = m_window->idCardMsgCopy();
    EXPECT_TRUE(cleared.name.isEmpty());
    EXPECT_FALSE(cleared.birthDate.isValid());
    EXPECT_TRUE(cleared.photo.isNull());
}

// The window never gets narrower than its minimum; there the title picture must still show
// whole, between the bar's left end and its buttons.
TEST_F(MainWindowTest, TitlePictureFitsTheNarrowestWindow)
{
    start(Scenario());
    // Resizing to the minimum, then processing events, lets the layout settle before any geometry
    // is read.
    m_window->resize(m_window->minimumSize());
    QCoreApplication::processEvents();
    TitleBar *bar = m_window->titleBar();
    QLabel *title = bar->titleLabel();
    const QSize picture = title->pixmap(Qt::ReturnByValue).size();
    ASSERT_FALSE(picture.isEmpty());
    EXPECT_EQ(bar->width(), m_window->minimumWidth());
    EXPECT_GE(title->width(), picture.width());
    EXPECT_GE(title->x(), 0);
    // geometry().right() is the last pixel column (x + width - 1), so not exceeding the button's x
    // means the two do not overlap.
    EXPECT_LE(title->geometry().right(), bar->minButton()->x());
}

// The pictures with words follow the station's language: with the program's Chinese translations
// installed (as main installs them from the program folder) the title, the two buttons and the
// settings dialog's icon are Chinese; without them they stay English.
struct LanguageCase {
    const char *label;
    bool chinese;
    const char *title;
    const char *records;
    const char *configure;
    const char *setup;
};

void PrintTo(const LanguageCase &c, std::ostream *os)
{
    *os << c.label;
}

class LanguageTest : public StationTest, public ::testing::WithParamInterface<LanguageCase> {};

TEST_P(LanguageTest, TitleButtonsAndSettingsIconSpeakTheStationsLanguage)
{
    const LanguageCase &c = GetParam();
    QTranslator translator;
    if (c.chinese) {
        // The translation file's path comes from a build macro, and a failed load stops the test.
        ASSERT_TRUE(translator.load(QStringLiteral(ORVIDA_ZH_QM)));
        QCoreApplication::installTranslator(&translator);
    }
    start(Scenario());

    // Images are compared pixel by pixel with TextPictures' rendering of the expected words, so
    // font and layout must match exactly.
    const QImage title = m_window->titleBar()->titleLabel()->pixmap(Qt::ReturnByValue).toImage();
    EXPECT_EQ(title, TextPictures::title(QString::fromUtf8(c.title)).toImage());
    QStringList buttons;
    for (QPushButton *button : m_window->findChildren<QPushButton *>()) {
        // The two main buttons are picked out by their fixed 130 x 40 size. Sorting both lists
        // makes the check independent of child order.
        if (button->size() == QSize(130, 40))
            buttons << button->text();
    }
    buttons.sort();
    QStringList expected{QString::fromUtf8(c.records), QString::fromUtf8(c.configure)};
    expected.sort();
    EXPECT_EQ(buttons, expected);

    // A dialog made separately, after the translator is in, draws its icon in the same language.
    ConfigureDialog dialog(nullptr);
    EXPECT_EQ(dialog.titleBar()->iconLabel()->pixmap(Qt::ReturnByValue).toImage(),
              TextPictures::settingsIcon(QString::fromUtf8(c.setup)).toImage());

    closeStation();
    // Removing the translator after the close returns the next test to English before the
    // translator object is destroyed.
    QCoreApplication::removeTranslator(&translator);
}

INSTANTIATE_TEST_SUITE_P(Languages, LanguageTest,
                         ::testing::Values(LanguageCase{"English", false, "Identity Verification Station", "Records",
                                                        "Configure", "Setup"},
                                           LanguageCase{"Chinese", true, "人证核验工作站", "核验记录", "系统配置",
                                                        "设置"}),
                         [](const ::testing::TestParamInfo<LanguageCase> &info) { return info.param.label; });

TEST_F(MainWindowTest, FullScreenSettingMaximisesAndTheButtonWritesItBack)
{
    // The setting is written before start, so the window maximises during start-up; the wait
    // allows 5 s.
    setEnableFullScreen(1);
    start(Scenario());
    ASSERT_TRUE(waitFor([&] { return m_window->titleBar()->isMaximized(); }, 5000));

    // Each click on the maximise button toggles the state and writes the setting back: 0 after the
    // first click, 1 after the second.
    m_window->titleBar()->maxButton()->click();
    EXPECT_EQ(getEnableFullScreen(), 0);
    m_window->titleBar()->maxButton()->click();
    EXPECT_EQ(getEnableFullScreen(), 1);
}

} // namespace
