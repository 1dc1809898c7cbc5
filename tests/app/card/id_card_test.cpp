/*
 * Drives IdCard against a simulated reader library: each test scripts a scenario through
 * ScenarioDir, then checks what IdCard did through the simulator's call journal, the stored
 * reader-library key and the IdCardMsgChanged signal. The probing test covers the order in which
 * SetIdCardTraversal tries plug-ins after the constructor's single attempt. The others read
 * scripted cards in the order given and check the decoded fields, the photo, the validity text and
 * delivery of the signal to another thread.
 */
#include "IdCard.h"
#include "Settings.h"
#include "sim_fixture.hpp"
#include "zr.h"

#include <QApplication>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

class CardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each test gets its own temporary directory as XDG_CONFIG_HOME; the assert comes first so
        // a directory that could not be made never ends up in the variable.
        ASSERT_TRUE(m_config.isValid());
        ::setenv("XDG_CONFIG_HOME", m_config.path().toUtf8().constData(), 1);
    }

    // The plug-in names of every start attempt, in order.
    static std::vector<std::string> startsTried()
    {
        std::vector<std::string> names;
        // Each zrInitIdCard entry is expected to end in {plugin "name"}; the pattern is static so
        // it is compiled once, and an entry without it adds an empty string instead of being
        // skipped, which keeps the count of attempts intact.
        static const QRegularExpression plugin(QStringLiteral("\\{plugin \"(.*)\"\\}$"));
        for (const std::string &entry : simtest::journalOf("zrInitIdCard"))
            names.push_back(plugin.match(QString::fromStdString(entry)).captured(1).toStdString());
        return names;
    }

    static IdCardMsg msgOf(const QList<QVariant> &arguments)
    {
        // With no arguments, value(0) yields an invalid QVariant and so a default IdCardMsg
        // instead of failing.
        return arguments.value(0).value<IdCardMsg>();
    }

    QTemporaryDir m_config;
    simtest::ScenarioDir m_dir;
};

struct ProbeCase {
    const char *label;
    const char *configured; // nullptr: no key at all
    const char *plugins;    // start results of the scenario, the others fail
    std::vector<std::string> tried; // after the constructor's own attempt
    // The reader-library key expected after the traversal: the plug-in that started or, when none
    // did, the last one tried.
    const char *finalKey;
    bool started;
};

TEST_F(CardTest, ProbingOrderAsScriptedPluginStarts)
{
    const std::vector<std::string> allButDalmet = {"idcard_alven.dll", "reader_bosk.dll", "reader_carem.dll",
                                                   "reader_dutin.dll", "idcard_vantrel.dll"};
    // Candidates are tried in the fixed order alven, bosk, carem, dutin, Dalmet, vantrel, skipping
    // the configured one; the skip compares names exactly, so the upper-case Dalmet is tried
    // again, and an unknown configured name skips nothing. Example: configured reader_carem.dll
    // with only reader_dutin.dll scripted to start gives alven, bosk, dutin and the key
    // reader_dutin.dll.
    const std::vector<ProbeCase> cases = {
        {"configured one fails, none starts", "idcard_Dalmet.dll", "{}", allButDalmet, "idcard_vantrel.dll", false},
        {"a name differing in case is still tried", "IDCARD_DALMET.DLL", "{}",
         {"idcard_alven.dll", "reader_bosk.dll", "reader_carem.dll", "reader_dutin.dll", "idcard_Dalmet.dll",
          "idcard_vantrel.dll"},
         "idcard_vantrel.dll", false},
        {"first candidate starts", "idcard_Dalmet.dll", R"({"idcard_alven.dll": 0})", {"idcard_alven.dll"},
         "idcard_alven.dll", true},
        {"configured candidate is skipped", "reader_carem.dll", R"({"reader_dutin.dll": 0})",
         {"idcard_alven.dll", "reader_bosk.dll", "reader_dutin.dll"}, "reader_dutin.dll", true},
        {"configured first candidate is skipped", "idcard_alven.dll", R"({"reader_bosk.dll": 0})",
         {"reader_bosk.dll"}, "reader_bosk.dll", true},
        {"no key at all", nullptr, R"({"idcard_Dalmet.dll": 0})",
         {"idcard_alven.dll", "reader_bosk.dll", "reader_carem.dll", "reader_dutin.dll", "idcard_Dalmet.dll"},
         "idcard_Dalmet.dll", true},
        {"an unknown name", "/tmp/evil.so", R"({"idcard_vantrel.dll": 0})",
         {"idcard_alven.dll", "reader_bosk.dll", "reader_carem.dll", "reader_dutin.dll", "idcard_Dalmet.dll",
          "idcard_vantrel.dll"},
         "idcard_vantrel.dll", true},
    };
    for (const ProbeCase &c : cases) {
        SCOPED_TRACE(c.label);
        // Removing the file gives each case a fresh configuration, which the no-key case relies
        // on.
        QFile::remove(configFilePath());
        if (c.configured) {
            ASSERT_TRUE(setReaderLibrary(QString::fromUtf8(c.configured)));
        }
        const std::string plugins = c.plugins;
        // Every plug-in but the configured one's failure is scripted; the configured one fails.
        ASSERT_EQ(m_dir.use(R"({"reader": {"default": -2, "plugins": )" + plugins + "}}"), 0);

        auto card = std::make_unique<IdCard>();
        EXPECT_FALSE(card->IsInitSuccess());
        // The constructor's failed attempt leaves the key as it was, empty when none was set.
        EXPECT_EQ(getReaderLibrary(), QString::fromUtf8(c.configured ? c.configured : "")); // not written
        card->SetIdCardTraversal();
        EXPECT_EQ(card->IsInitSuccess(), c.started);
        EXPECT_EQ(getReaderLibrary(), QString::fromUtf8(c.finalKey));

        std::vector<std::string> tried = startsTried();
        ASSERT_FALSE(tried.empty());
        // Only the traversal's attempts are compared with c.tried.
        tried.erase(tried.begin()); // the constructor's attempt with the configured name
        EXPECT_EQ(tried, c.tried);
        EXPECT_EQ(simtest::journalOf("zrDeinitIdCard").size(), 0u); // none between attempts

        // Clearing the journal before destruction means the count below holds only the
        // destructor's zrDeinitIdCard, which comes only when a plug-in started.
        zsimJournalClear();
        card.reset();
        EXPECT_EQ(simtest::journalOf("zrDeinitIdCard").size(), c.started ? 1u : 0u);
    }
}

TEST_F(CardTest, AConfiguredReaderThatStartsNeedsNoProbing)
{
    ASSERT_TRUE(writeDefaultConfig());
    // A single attempt is expected, with idcard_Dalmet.dll, the only plug-in this scenario lets
    // start.
    ASSERT_EQ(m_dir.use(R"({"reader": {"default": -2, "plugins": {"idcard_Dalmet.dll": 0}}})"), 0);
    IdCard card;
    EXPECT_TRUE(card.IsInitSuccess());
    EXPECT_EQ(startsTried(), std::vector<std::string>{"idcard_Dalmet.dll"});
}

TEST_F(CardTest, AReaderThatDidNotStartReadsNothing)
{
    ASSERT_TRUE(writeDefaultConfig());
    // Only the default result is scripted, so no plug-in starts; a card is scripted anyway to show
    // that readIdcard then returns false without calling zrReadIdCard, and getCardImage yields
    // nothing and emits nothing.
    ASSERT_EQ(m_dir.use(R"({"reader": {"default": -2}, "cards": [{"name": "A"}]})"), 0);
    IdCard card;
    QSignalSpy changed(&card, SIGNAL(IdCardMsgChanged(QVariant)));
    EXPECT_FALSE(card.readIdcard());
    EXPECT_EQ(card.getCardImage(), nullptr);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(zsimJournalCountOf("zrReadIdCard"), 0);
}

TEST_F(CardTest, ReadsEveryFieldAndThePhoto)
{
    ASSERT_TRUE(writeDefaultConfig());
    m_dir.picture("photo.png", 102, 126, QColor(200, 150, 100));
    // afterPolls 1 makes the first poll find no card, so the first getCardImage returns nullptr
    // and the second reads the card.
    ASSERT_EQ(m_dir.use(R"({"cards": [{"afterPolls": 1, "name": "梅 林", "gender": "F", "nation": "Han",
        "birthDate": "1990-3-7", "address": "12 Demo Road", "number": "110101199003070028",
        "office": "Demo City Office", "validStart": "2015-03-01", "validEnd": "2035-03-01",
        "chipSerial": "5A3C91E0", "photo": "photo.png"}]})"),
              0);
    IdCard card;
    ASSERT_TRUE(card.IsInitSuccess());
    QSignalSpy changed(&card, SIGNAL(IdCardMsgChanged(QVariant)));

    // No card yet: nothing changes, nothing is emitted.
    EXPECT_EQ(card.getCardImage(), nullptr);
    EXPECT_EQ(changed.count(), 0);

    // The test releases the returned image itself with zvReleaseImage once its size and channels
    // are checked.
    ZvImage photo = card.getCardImage();
    ASSERT_NE(photo, nullptr);
    EXPECT_EQ(zvGetImageProperty(photo, ZV_IMAGE_WIDTH), 102);
    EXPECT_EQ(zvGetImageProperty(photo, ZV_IMAGE_HEIGHT), 126);
    EXPECT_EQ(zvGetImageProperty(photo, ZV_IMAGE_CHANNELS), 3);
    zvReleaseImage(photo);

    ASSERT_EQ(changed.count(), 1);
    const QVariant data = changed.at(0).at(0);
    EXPECT_STREQ(data.typeName(), "IdCardMsg");
    const IdCardMsg msg = data.value<IdCardMsg>();
    EXPECT_EQ(msg.name, "梅 林");
    EXPECT_EQ(msg.gender, "F");
    EXPECT_EQ(msg.nation, "Han");
    EXPECT_EQ(msg.birthDate, QDate(1990, 3, 7));
    EXPECT_EQ(msg.address, "12 Demo Road");
    EXPECT_EQ(msg.number, "110101199003070028");
    EXPECT_EQ(msg.signOffice, "Demo City Office");
    EXPECT_EQ(msg.validStart, QDate(2015, 3, 1));
    EXPECT_EQ(msg.validEnd, QDate(2035, 3, 1));
    // validDate joins validStart and validEnd as yyyy.MM.dd around a hyphen.
    EXPECT_EQ(msg.validDate, "2015.03.01-2035.03.01");
    EXPECT_EQ(msg.chipSerialNumber, "5A3C91E0");
    ASSERT_EQ(msg.photo.size(), QSize(102, 126));
    EXPECT_EQ(msg.photo.toImage().pixel(50, 60), qRgb(200, 150, 100));
}

struct ValidityCase {
    const char *label;
    const char *fields; // raw fields 10..15
    const char *validDate;
    bool endValid;
};

TEST_F(CardTest, ValidityTextCases)
{
    ASSERT_TRUE(writeDefaultConfig());
    // Fields 10 to 12 are the start year, month and day, 13 to 15 the end; each part is padded to
    // two digits. The end side is left empty for 0.0.0, for text and for month 13; the start side
    // for a five-digit year and for values beyond int. Leading blanks, a plus sign and trailing
    // letters are read as the number they surround, so "  +2015x" is 2015.
    const std::vector<ValidityCase> cases = {
        {"normal end", R"("10": "2015", "11": "03", "12": "01", "13": "2035", "14": "03", "15": "01")",
         "2015.03.01-2035.03.01", true},
        {"single digits padded", R"("10": "2015", "11": "3", "12": "1", "13": "2035", "14": "12", "15": "9")",
         "2015.03.01-2035.12.09", true},
        {"end of three zeros", R"("10": "2015", "11": "3", "12": "1", "13": "0", "14": "0", "15": "0")",
         "2015.03.01-", false},
        {"end given as text", R"("10": "2015", "11": "3", "12": "1", "13": "长期", "14": "", "15": "")",
         "2015.03.01-", false},
        {"end that is no date", R"("10": "2015", "11": "3", "12": "1", "13": "2035", "14": "13", "15": "1")",
         "2015.03.01-", false},
        {"five-digit start year", R"("10": "20155", "11": "3", "12": "1", "13": "2035", "14": "3", "15": "1")",
         "-2035.03.01", true},
        {"numbers beyond int", R"("10": "99999999999999999999", "11": "-99999999999999999999", "12": "1",
                                  "13": "2035", "14": "3", "15": "1")",
         "-2035.03.01", true},
        {"leading blanks and signs", R"("10": "  +2015x", "11": " 3", "12": "01", "13": "2001", "14": "1", "15": "1")",
         "2015.03.01-2001.01.01", true}, // an ended card is read like any other
    };
    std::string cards;
    for (const ValidityCase &c : cases)
        cards += std::string(cards.empty() ? "" : ",") + R"({"fields": {)" + c.fields + "}}";
    ASSERT_EQ(m_dir.use(R"({"cards": [)" + cards + "]}"), 0);

    IdCard card;
    ASSERT_TRUE(card.IsInitSuccess());
    for (const ValidityCase &c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_TRUE(card.readIdcard());
        EXPECT_EQ(card.idCardMsg().validDate, QString::fromUtf8(c.validDate));
        EXPECT_EQ(card.idCardMsg().validEnd.isValid(), c.endValid);
    }
}

TEST_F(CardTest, ACardWithoutAPhotoNeverShowsThePreviousHoldersPhoto)
{
    ASSERT_TRUE(writeDefaultConfig());
    m_dir.picture("photo.png", 40, 50, Qt::blue);
    ASSERT_EQ(m_dir.use(R"({"cards": [{"name": "First", "photo": "photo.png"}, {"name": "Second"}]})"), 0);
    IdCard card;
    QSignalSpy changed(&card, SIGNAL(IdCardMsgChanged(QVariant)));

    ZvImage first = card.getCardImage();
    ASSERT_NE(first, nullptr);
    zvReleaseImage(first);
    // After the first read, idCardMsg holds the first holder's photo.
    EXPECT_FALSE(card.idCardMsg().photo.isNull());

    // The second card is read (its fields are shown) but brings no photo to verify against.
    EXPECT_EQ(card.getCardImage(), nullptr);
    // The second read still emits, with a null photo, and idCardMsg drops the first photo as well.
    ASSERT_EQ(changed.count(), 2);
    const IdCardMsg second = msgOf(changed.at(1));
    EXPECT_EQ(second.name, "Second");
    EXPECT_TRUE(second.photo.isNull());
    EXPECT_TRUE(card.idCardMsg().photo.isNull());
}

TEST_F(CardTest, TheSignalCarriesItsOwnCopyAcrossThreads)
{
    ASSERT_TRUE(writeDefaultConfig());
    ASSERT_EQ(m_dir.use(R"({"cards": [{"name": "Across", "validStart": "2015-03-01", "validEnd": ""}]})"), 0);
    IdCard card;
    IdCardMsg received;
    QThread *receivedOn = nullptr;
    QObject receiver;
    // The receiver lives on this thread, so with the default connection the lambda runs here from
    // a queued call, not on the reader thread.
    QObject::connect(&card, &IdCard::IdCardMsgChanged, &receiver, [&](const QVariant &data) {
        received = data.value<IdCardMsg>();
        receivedOn = QThread::currentThread();
    });

    bool read = false;
    // readIdcard runs on a new thread; wait returns false if that thread has not finished within
    // 10 s.
    std::unique_ptr<QThread> reader(QThread::create([&] { read = card.readIdcard(); }));
    reader->start();
    ASSERT_TRUE(reader->wait(10000));
    ASSERT_TRUE(read);
    // qWaitFor processes events while it waits, which is what delivers the queued call.
    ASSERT_TRUE(QTest::qWaitFor([&] { return receivedOn != nullptr; }, 5000));
    EXPECT_EQ(receivedOn, QThread::currentThread()); // queued to the receiver's thread
    EXPECT_EQ(received.name, "Across");
    // An empty validEnd leaves only the start date and the hyphen.
    EXPECT_EQ(received.validDate, "2015.03.01-");
}

} // namespace
