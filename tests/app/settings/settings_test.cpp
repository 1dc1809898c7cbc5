/*
 * Tests the settings functions against a real INI file. Each SettingsStore test points
 * XDG_CONFIG_HOME at a fresh temporary folder, so the file under test is
 * <config>/Vantrel/Orvida/Orvida.ini and starts out absent. Tests write raw text with writeFile,
 * call the getters and setters, and check the file through readSections, a small parser of their
 * own. The cases cover defaults, number parsing, length and whitespace limits on strings, names
 * matched without regard to case, and writes that fail.
 */
#include "Settings.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>
#include <climits>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <utility>
#include <vector>

namespace {

using Entries = std::vector<std::pair<QString, QString>>;
using Sections = std::vector<std::pair<QString, Entries>>;

// Each test runs against its own config folder, which starts without the station's folder.
class SettingsStore : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_home.isValid());
        // The config folder itself is not created, so each test starts with no config folder at
        // all; the fresh-install test asserts this.
        useConfigHome(m_home.path() + "/config");
    }

    void useConfigHome(const QString &folder)
    {
        // Overwrites the variable for the whole process; each fixture test sets it again in SetUp.
        m_config = folder;
        ::setenv("XDG_CONFIG_HOME", folder.toUtf8().constData(), 1);
    }

    QString folder() const { return m_config + "/Vantrel/Orvida"; }
    QString file() const { return folder() + "/Orvida.ini"; }

    void writeFile(const QByteArray &text) const
    {
        ASSERT_TRUE(QDir().mkpath(folder()));
        QFile out(file());
        // Truncate makes each call replace the whole file, so each loop case sees only its own
        // text.
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(text);
    }

    // The file as sections of keys, in file order, names and values as written.
    Sections readSections() const
    {
        Sections sections;
        QFile in(file());
        if (!in.open(QIODevice::ReadOnly))
            return sections;
        QTextStream stream(&in);
        // Decodes the file as UTF-8, so non-ASCII values such as the path containing 张三 compare as
        // written.
        stream.setCodec("UTF-8");
        while (!stream.atEnd()) {
            const QString line = stream.readLine().trimmed();
            // Lines are trimmed first, so "[ZR]" opens section "ZR". A comment line such as ";
            // kept comment" has no '=' and is skipped.
            if (line.startsWith('[') && line.endsWith(']')) {
                sections.push_back({line.mid(1, line.size() - 2), {}});
            } else if (line.contains('=') && !sections.empty()) {
                // Splits at the first '=' and trims both sides, so "verifythreshold = 77 " gives
                // ("verifythreshold", "77").
                const int eq = line.indexOf('=');
                sections.back().second.push_back({line.left(eq).trimmed(), line.mid(eq + 1).trimmed()});
            }
        }
        return sections;
    }

    QTemporaryDir m_home;
    QString m_config;
};

TEST_F(SettingsStore, FreshInstallWritesTheDefaultFileSectionBySection)
{
    ASSERT_FALSE(QDir(m_config).exists());
    EXPECT_EQ(configFilePath(), file());
    // With no file yet, the config does not count as valid.
    EXPECT_FALSE(isConfigValid());

    ASSERT_TRUE(writeDefaultConfig());
    EXPECT_TRUE(isConfigValid());

    // The loop compares key by key in file order, so a writer that puts the keys in another order
    // fails here.
    const Sections expected = {
        {"Orvida Set",
         {{"VerifyThreshold", "60"},
          {"VerifyTimeout", "5"},
          {"VerifyAutoResetTime", "5"},
          {"EnableFullScreen", "0"},
          {"EnableConsolePrint", "0"},
          {"EnableLivenessDetection", "0"},
          {"EnableImageModel", "0"},
          {"EnableModuleModel", "0"},
          {"VerifyModel", "1"},
          {"ExportRecordDir", ""},
          {"AssistSubtype", "-1"},
          {"AssistResolution", "-1"},
          {"MainSubtype", "-1"},
          {"MainResolution", "-1"}}},
        {"ZR", {{"idcard", "idcard_Dalmet.dll"}}},
    };
    const Sections actual = readSections();
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t s = 0; s < expected.size(); ++s) {
        EXPECT_EQ(actual[s].first, expected[s].first);
        // Checks the sizes before indexing, so the inner loop never reads past the actual entries.
        ASSERT_EQ(actual[s].second.size(), expected[s].second.size()) << expected[s].first.toStdString();
        for (size_t k = 0; k < expected[s].second.size(); ++k) {
            EXPECT_EQ(actual[s].second[k], expected[s].second[k])
                << expected[s].first.toStdString() << " key " << k << ": "
                << actual[s].second[k].first.toStdString() << "=" << actual[s].second[k].second.toStdString();
        }
    }

    // Read back, the defaults are what the getters give.
    EXPECT_EQ(getVerifyThreshold(), 60);
    EXPECT_EQ(getAssistResolution(), -1);
    EXPECT_EQ(getReaderLibrary(), "idcard_Dalmet.dll");
}

TEST_F(SettingsStore, MissingFileGivesEveryDefault)
{
    // The path defaults are derived from the user's Documents location.
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const std::vector<std::pair<const char *, std::function<int()>>> ints = {
        {"VerifyThreshold", getVerifyThreshold},
        {"VerifyTimeout", getVerifyTimeout},
        {"VerifyAutoResetTime", getVerifyAutoResetTime},
        {"EnableFullScreen", getEnableFullScreen},
        {"EnableConsolePrint", getEnableConsolePrint},
        {"EnableLivenessDetection", getEnableLivenessDetection},
        {"EnableImageModel", getEnableImageModel},
        {"EnableModuleModel", getEnableModuleModel},
        {"VerifyModel", getVerifyModel},
        {"AssistSubtype", getAssistSubtype},
        {"AssistResolution", getAssistResolution},
        {"MainSubtype", getMainSubtype},
        {"MainResolution", getMainResolution},
        {"EnableScreenshot", getEnableScreenshot},
        {"ScreenshotName", getScreenshotName},
    };
    // Same order as the list above: AssistSubtype through MainResolution give -1, EnableScreenshot
    // gives 0 and ScreenshotName gives -1.
    const std::vector<int> defaults = {60, 5, 5, 0, 0, 0, 0, 0, 1, -1, -1, -1, -1, 0, -1};
    for (size_t i = 0; i < ints.size(); ++i)
        EXPECT_EQ(ints[i].second(), defaults[i]) << ints[i].first;

    EXPECT_FALSE(getIsDatabaseClone());
    EXPECT_EQ(getExportRecordDir(), QString());
    EXPECT_EQ(getDatabasePath(), documents + "/Orvida");
    EXPECT_EQ(getScreenshotPath(), documents + "/Orvida/Screenshot");
    EXPECT_EQ(getScreenshotPrefix(), "IMAGE");
    EXPECT_EQ(getReaderLibrary(), QString());
    // readConfigInt gives -1 for a missing key; the getters replace that with their own defaults,
    // such as 60 for VerifyThreshold.
    EXPECT_EQ(readConfigInt("VerifyThreshold"), -1);
    // Reading creates nothing.
    EXPECT_FALSE(QFile::exists(file()));
}

TEST_F(SettingsStore, AFileWithOnlyTheReaderSectionIsValidAndReadsDefaults)
{
    writeFile("[ZR]\nidcard=reader_bosk.dll\n");
    // A file counts as valid even without the "Orvida Set" section; every program key then reads
    // its default.
    EXPECT_TRUE(isConfigValid());
    EXPECT_EQ(getVerifyThreshold(), 60);
    EXPECT_EQ(getVerifyTimeout(), 5);
    EXPECT_EQ(getVerifyModel(), 1);
    EXPECT_EQ(getReaderLibrary(), "reader_bosk.dll");
}

TEST_F(SettingsStore, SettersCreateTheMissingFolderAndEveryKeyRoundTrips)
{
    ASSERT_FALSE(QDir(folder()).exists());
    const std::vector<std::tuple<const char *, std::function<bool(int)>, std::function<int()>>> ints = {
        {"VerifyThreshold", setVerifyThreshold, getVerifyThreshold},
        {"VerifyTimeout", setVerifyTimeout, getVerifyTimeout},
        {"VerifyAutoResetTime", setVerifyAutoResetTime, getVerifyAutoResetTime},
        {"EnableFullScreen", setEnableFullScreen, getEnableFullScreen},
        {"EnableConsolePrint", setEnableConsolePrint, getEnableConsolePrint},
        {"EnableLivenessDetection", setEnableLivenessDetection, getEnableLivenessDetection},
        {"EnableImageModel", setEnableImageModel, getEnableImageModel},
        {"EnableModuleModel", setEnableModuleModel, getEnableModuleModel},
        {"VerifyModel", setVerifyModel, getVerifyModel},
        {"AssistSubtype", setAssistSubtype, getAssistSubtype},
        {"AssistResolution", setAssistResolution, getAssistResolution},
        {"MainSubtype", setMainSubtype, getMainSubtype},
        {"MainResolution", setMainResolution, getMainResolution},
        {"EnableScreenshot", setEnableScreenshot, getEnableScreenshot},
        {"ScreenshotName", setScreenshotName, getScreenshotName},
    };
    // The values 70 to 84 go to the fifteen keys, one each, so a setter that wrote under another
    // key's name would show up as a mismatch.
    int value = 70;
    for (const auto &[key, set, get] : ints) {
        ASSERT_TRUE(set(value)) << key;
        EXPECT_EQ(get(), value) << key;
        // readConfigInt reads the raw key name, which checks that each setter writes under the
        // name listed.
        EXPECT_EQ(readConfigInt(key), value) << key;
        ++value;
    }

    const std::vector<std::tuple<const char *, std::function<bool(const QString &)>, std::function<QString()>>>
        strings = {
            {"ExportRecordDir", setExportRecordDir, getExportRecordDir},
            {"DatabasePath", setDatabasePath, getDatabasePath},
            {"ScreenshotPath", setScreenshotPath, getScreenshotPath},
            {"ScreenshotPrefix", setScreenshotPrefix, getScreenshotPrefix},
            {"idcard", setReaderLibrary, getReaderLibrary},
        };
    for (const auto &[key, set, get] : strings) {
        // The value has an inner space, a Latin letter with a macron and Chinese characters, to
        // check that UTF-8 values round-trip unchanged.
        const QString text = QString("/srv/Zhāng 张三/%1").arg(key);
        ASSERT_TRUE(set(text)) << key;
        EXPECT_EQ(get(), text) << key;
    }

    ASSERT_TRUE(setIsDatabaseClone(true));
    EXPECT_TRUE(getIsDatabaseClone());
    ASSERT_TRUE(setIsDatabaseClone(false));
    EXPECT_FALSE(getIsDatabaseClone());

    // The program's keys and the reader key stay in their two sections.
    const Sections sections = readSections();
    // All the setters above put their keys into these two sections rather than into new ones.
    ASSERT_EQ(sections.size(), 2u);
    EXPECT_EQ(sections[0].first, "Orvida Set");
    EXPECT_EQ(sections[1].first, "ZR");
    // Only idcard appears under ZR, so no program key landed in the reader section.
    EXPECT_EQ(sections[1].second.size(), 1u);
}

TEST_F(SettingsStore, ValuesThatDoNotParseReadAsZeroNotAsTheDefault)
{
    // Text that is not a number reads as 0, not as the default 60. A leading number followed by
    // junk reads as that number, and values out of range clamp at INT_MAX or INT_MIN. Only an
    // empty value or -1 count as missing.
    const std::vector<std::pair<QByteArray, int>> cases = {
        {"word", 0},
        {"  42abc", 42},
        {"+7", 7},
        {"-3", -3},
        {"-", 0},
        {"99999999999999999999", INT_MAX},
        {"-99999999999999999999", INT_MIN},
        {"", 60},   // empty: missing
        {"-1", 60}, // the missing marker itself
    };
    for (const auto &[text, expected] : cases) {
        writeFile("[Orvida Set]\nVerifyThreshold=" + text + "\n");
        EXPECT_EQ(getVerifyThreshold(), expected) << text.constData();
    }

    writeFile("[Orvida Set]\nAssistResolution=-1\n");
    // AssistResolution's own default is -1, so the missing marker reads back as -1 for it.
    EXPECT_EQ(getAssistResolution(), -1);
}

TEST_F(SettingsStore, IsDatabaseCloneIsTrueForAnyValueButZeroOrMissing)
{
    // An empty line means the key is absent. Both absent and -1 read false, while any other
    // non-zero value such as 5 reads true.
    const std::vector<std::pair<QByteArray, bool>> cases = {
        {"IsDatabaseClone=5", true}, {"IsDatabaseClone=1", true}, {"IsDatabaseClone=0", false},
        {"IsDatabaseClone=-1", false}, {"", false},
    };
    for (const auto &[line, expected] : cases) {
        writeFile("[Orvida Set]\n" + line + "\n");
        EXPECT_EQ(getIsDatabaseClone(), expected) << line.constData();
    }
}

TEST_F(SettingsStore, StringsTooLongForTheBufferCountAsMissing)
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // A 257-character value reads back unchanged. At 258 characters it counts as missing, and the
    // getter gives its default.
    const QString fits = "/" + QString(256, 'a'); // 257 characters
    const QString tooLong = fits + "b";           // 258

    ASSERT_TRUE(setDatabasePath(fits));
    EXPECT_EQ(getDatabasePath(), fits);
    ASSERT_TRUE(setDatabasePath(tooLong));
    EXPECT_EQ(getDatabasePath(), documents + "/Orvida");
    // An empty value also counts as missing and brings back the Documents default.
    ASSERT_TRUE(setDatabasePath(QString()));
    EXPECT_EQ(getDatabasePath(), documents + "/Orvida");

    ASSERT_TRUE(setExportRecordDir(tooLong));
    EXPECT_EQ(getExportRecordDir(), QString());
    ASSERT_TRUE(setReaderLibrary(tooLong + "xyz"));
    EXPECT_EQ(getReaderLibrary(), QString());

    char buffer[260];
    ASSERT_TRUE(setScreenshotPrefix(fits));
    // With the caller's 260-byte buffer, readConfigString succeeds for 257 bytes and returns false
    // for 258.
    EXPECT_TRUE(readConfigString("ScreenshotPrefix", buffer, sizeof buffer));
    EXPECT_EQ(QString::fromUtf8(buffer), fits);
    ASSERT_TRUE(setScreenshotPrefix(tooLong));
    EXPECT_FALSE(readConfigString("ScreenshotPrefix", buffer, sizeof buffer));
    // A missing key is not a failure here: the call returns true with an empty string.
    EXPECT_TRUE(readConfigString("NoSuchKey", buffer, sizeof buffer));
    EXPECT_STREQ(buffer, "");
}

// isStorableString tells beforehand whether a value comes back as written; checked against what
// the file really gives back.
TEST_F(SettingsStore, StorableStringsAreExactlyThoseThatReadBackUnchanged)
{
    // The value is ASCII, so its characters equal its bytes.
    const QString fits = "/" + QString(256, 'a'); // 257 bytes
    const struct {
        QString value;
        bool storable;
    } cases[] = {
        {"/home/operator/Records", true},
        {QString(), true},
        {fits, true},
        {fits + "b", false}, // 258 bytes
        {"/" + QString(85, QChar(0x8BB0)) + "a", true},   // 1 + 3 * 85 + 1 = 257 bytes of UTF-8
        {"/" + QString(85, QChar(0x8BB0)) + "ab", false}, // 258 bytes
        {"/records/", true},
        {"/records ", false},
        {" /records", false},
        {"/records\t", false},
        {"/rec ords", true},
        {"/rec\nords", false},
        {"/rec\rords", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value.toStdString());
        EXPECT_EQ(isStorableString(c.value), c.storable);
        setScreenshotPrefix(c.value);
        char buffer[260] = {};
        const bool read = readConfigString("ScreenshotPrefix", buffer, sizeof buffer);
        // A case counts as storable exactly when the read succeeds and returns the value
        // unchanged, so isStorableString must agree with the file in both directions.
        EXPECT_EQ(read && QString::fromUtf8(buffer) == c.value, c.storable);
        // Resets the key between cases, so a refused write cannot leave the previous case's value
        // to be read as this case's.
        setScreenshotPrefix("before");
    }
}

TEST_F(SettingsStore, SectionAndKeyNamesMatchWithoutCaseAndWritesReuseTheSection)
{
    // The file uses CRLF line endings, a comment line, section and key names in other cases, and
    // spaces around '=' and after the value.
    writeFile("; kept comment\r\n[orvida SET]\r\nverifythreshold = 77 \r\n[zr]\r\nIDCARD=reader_dutin.dll\r\n");
    EXPECT_EQ(getVerifyThreshold(), 77);
    EXPECT_EQ(getReaderLibrary(), "reader_dutin.dll");

    ASSERT_TRUE(setVerifyTimeout(9));
    // VerifyTimeout is added to the existing "orvida SET" section and VerifyThreshold replaces its
    // line. That leaves two keys in that section and still two sections.
    ASSERT_TRUE(setVerifyThreshold(88));
    const Sections sections = readSections();
    ASSERT_EQ(sections.size(), 2u);
    EXPECT_EQ(sections[0].second.size(), 2u);
    EXPECT_EQ(getVerifyThreshold(), 88);
    EXPECT_EQ(getVerifyTimeout(), 9);

    QFile in(file());
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    // The leading comment survives the rewrites, including its CRLF ending.
    EXPECT_TRUE(in.readAll().startsWith("; kept comment\r\n"));
}

TEST_F(SettingsStore, EveryReadGoesToTheFile)
{
    ASSERT_TRUE(setVerifyThreshold(70));
    EXPECT_EQ(getVerifyThreshold(), 70);
    // The file changes behind the getters' back and the next read returns 90, so no value is
    // cached.
    writeFile("[Orvida Set]\nVerifyThreshold=90\n");
    EXPECT_EQ(getVerifyThreshold(), 90);
    ASSERT_TRUE(QFile::remove(file()));
    // Once the file is removed, the default comes back.
    EXPECT_EQ(getVerifyThreshold(), 60);
}

TEST_F(SettingsStore, WritesOfLineBreaksAreRefusedAndChangeNothing)
{
    ASSERT_TRUE(writeDefaultConfig());
    // Written, the line breaks would add a section and a key; the setter refuses, and the file
    // keeps its previous values.
    EXPECT_FALSE(setScreenshotPrefix("IMG\n[Orvida Set]\nVerifyThreshold=1"));
    EXPECT_EQ(getVerifyThreshold(), 60);
    EXPECT_EQ(getScreenshotPrefix(), "IMAGE");
}

TEST_F(SettingsStore, AConfigFolderOutsideAsciiWorks)
{
    // The config folder path contains a space and characters outside ASCII.
    useConfigHome(m_home.path() + "/用户 Zoë/config");
    ASSERT_TRUE(writeDefaultConfig());
    EXPECT_TRUE(QFile::exists(file()));
    EXPECT_TRUE(isConfigValid());
    ASSERT_TRUE(setVerifyThreshold(81));
    EXPECT_EQ(getVerifyThreshold(), 81);
}

TEST_F(SettingsStore, WhenTheFileCannotBeWrittenWritesFailAndDefaultsHold)
{
    // A folder where the file should be: no write can succeed, every getter keeps its default.
    ASSERT_TRUE(QDir().mkpath(file()));
    // A folder sits at the file's path, so every write fails.
    EXPECT_FALSE(writeDefaultConfig());
    EXPECT_FALSE(setVerifyThreshold(70));
    EXPECT_EQ(getVerifyThreshold(), 60);
    // The reader library has no default other than empty.
    EXPECT_EQ(getReaderLibrary(), QString());
}

TEST(SettingsPath, NoConfigFolderMeansNoFileRatherThanOneAtTheRoot)
{
    const QByteArray config = qgetenv("XDG_CONFIG_HOME");
    // A config folder too long to be a path: the folder query fails.
    ::setenv("XDG_CONFIG_HOME", ("/tmp/" + QByteArray(300, 'x')).constData(), 1);
    // When the config folder cannot be found, the path is empty rather than one under the root.
    EXPECT_EQ(configFilePath(), QString());
    EXPECT_FALSE(isConfigValid());
    EXPECT_FALSE(setVerifyThreshold(70));
    EXPECT_EQ(getVerifyThreshold(), 60);
    // Nothing was created under "/Vantrel", the path an empty config folder would have produced.
    EXPECT_FALSE(QDir("/Vantrel").exists());
    // Restores the previous value for later tests in the same process.
    if (config.isEmpty())
        ::unsetenv("XDG_CONFIG_HOME");
    else
        ::setenv("XDG_CONFIG_HOME", config.constData(), 1);
}

} // namespace
