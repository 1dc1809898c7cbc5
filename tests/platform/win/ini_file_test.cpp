/*
 * Tests the private profile functions of the Windows compatibility layer against a real file in a
 * temporary folder. The IniFile fixture gives each test its own path, raw read and write helpers
 * that bypass the layer, and a read wrapper with a 260-byte buffer. The tests cover defaults,
 * matching of section and key names without regard to case, integer parsing, cutting values at the
 * buffer size, name listings, removal, replacing the file through a link, and concurrent access.
 */
#include "winshim.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <atomic>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

class IniFile : public ::testing::Test {
protected:
    QTemporaryDir dir;
    std::string path = (dir.path() + "/Orvida.ini").toStdString();

    // Returns the raw file, or "<missing>" when it cannot be opened, so comparing against it also
    // checks whether a file was created.
    std::string contents() const
    {
        QFile f(QString::fromStdString(path));
        return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string("<missing>");
    }

    // Replaces the whole file directly, so tests can set up contents, including line endings, that
    // the layer did not write.
    void write(const std::string &text) const
    {
        QFile f(QString::fromStdString(path));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text.data(), static_cast<qint64>(text.size()));
    }

    // Reads through the layer into a 260-byte buffer, the size whose limits are tested below.
    std::string read(const char *section, const char *key, const char *def = "") const
    {
        char buffer[260];
        GetPrivateProfileStringA(section, key, def, buffer, sizeof buffer, path.c_str());
        return buffer;
    }
};

TEST_F(IniFile, MissingFileGivesTheDefaults)
{
    EXPECT_EQ(read("Orvida set", "VerifyThreshold", "dflt"), "dflt");
    // A missing file gives the default, for integers as well as strings.
    EXPECT_EQ(static_cast<int>(GetPrivateProfileIntA("Orvida set", "VerifyThreshold", -1, path.c_str())), -1);
}

TEST_F(IniFile, MissingFolderFailsTheWriteAndCreatesNothing)
{
    const std::string inMissing = dir.path().toStdString() + "/Vantrel/Orvida/Orvida.ini";
    // A write into a folder that does not exist fails, and no part of the folder chain is created.
    EXPECT_FALSE(WritePrivateProfileStringA("Orvida Set", "VerifyThreshold", "60", inMissing.c_str()));
    EXPECT_FALSE(QDir(dir.path() + "/Vantrel").exists());
    char buffer[16];
    // Reading from the missing path gives the empty default and returns 0 characters.
    EXPECT_EQ(GetPrivateProfileStringA("Orvida set", "VerifyThreshold", "", buffer, sizeof buffer, inMissing.c_str()), 0u);
}

TEST_F(IniFile, WriteThenReadUnderTheOtherCaseOfTheSection)
{
    ASSERT_TRUE(WritePrivateProfileStringA("Orvida Set", "VerifyThreshold", "60", path.c_str()));
    ASSERT_TRUE(WritePrivateProfileStringA("ZR", "idcard", "idcard_Dalmet.dll", path.c_str()));
    // Section and key names match without regard to case, but the file keeps the case used when
    // they were first written.
    EXPECT_EQ(read("Orvida set", "verifythreshold"), "60");
    EXPECT_EQ(static_cast<int>(GetPrivateProfileIntA("orvida set", "VerifyThreshold", -1, path.c_str())), 60);
    EXPECT_EQ(read("zr", "IDCARD"), "idcard_Dalmet.dll");
    // Sections and keys are written with LF endings, each section followed by its keys in the
    // order they were added.
    EXPECT_EQ(contents(), "[Orvida Set]\nVerifyThreshold=60\n[ZR]\nidcard=idcard_Dalmet.dll\n");
}

TEST_F(IniFile, EveryReadGoesToTheFile)
{
    // The second read sees the new value, so nothing is cached between calls; CRLF endings are
    // read as well.
    write("[A]\r\nk=1\r\n");
    EXPECT_EQ(read("A", "k"), "1");
    write("[A]\r\nk=2\r\n");
    EXPECT_EQ(read("A", "k"), "2");
}

TEST_F(IniFile, IntegerValuesAsTheSettingsStoreExpectsThem)
{
    write("[S]\nword=abc\nempty=\nneg=-1\nmixed=42x\n");
    const auto get = [&](const char *key) { return static_cast<int>(GetPrivateProfileIntA("S", key, -1, path.c_str())); };
    // Text without digits gives 0, an empty value gives the default, a minus sign is parsed, and
    // letters after the digits are ignored.
    EXPECT_EQ(get("word"), 0);
    EXPECT_EQ(get("empty"), -1);
    EXPECT_EQ(get("neg"), -1);
    EXPECT_EQ(get("mixed"), 42);
    EXPECT_EQ(get("missing"), -1);
}

TEST_F(IniFile, ValueLengthsAroundTheBufferSize)
{
    // With a 260-byte buffer, 257 characters read whole; 258 and more give size-2 or size-1,
    // which the settings store takes as "did not fit".
    const struct {
        size_t length;
        DWORD returned;
    } cases[] = {{257, 257}, {258, 258}, {259, 259}, {400, 259}};
    for (const auto &c : cases) {
        const std::string value(c.length, 'x');
        ASSERT_TRUE(WritePrivateProfileStringA("S", "DatabasePath", value.c_str(), path.c_str()));
        char buffer[260];
        std::memset(buffer, '#', sizeof buffer);
        const DWORD n = GetPrivateProfileStringA("S", "DatabasePath", "", buffer, sizeof buffer, path.c_str());
        EXPECT_EQ(n, c.returned) << "length " << c.length;
        // strlen must equal the returned count, which shows the string is cut and NUL-terminated
        // rather than left running into the # filler.
        EXPECT_EQ(std::strlen(buffer), n) << "length " << c.length;
    }
}

TEST_F(IniFile, ListsSectionAndKeyNames)
{
    write("[A]\nk=1\nm=2\n[B]\n");
    char buffer[64];
    // A null section and key list the section names, each ending in NUL, with one more NUL at the
    // end; the count leaves out that final NUL. A section name lists its keys the same way,
    // matched without regard to case.
    DWORD n = GetPrivateProfileStringA(nullptr, nullptr, "", buffer, sizeof buffer, path.c_str());
    EXPECT_EQ(std::string(buffer, n + 1), std::string("A\0B\0\0", 5));
    n = GetPrivateProfileStringA("a", nullptr, "", buffer, sizeof buffer, path.c_str());
    EXPECT_EQ(std::string(buffer, n + 1), std::string("k\0m\0\0", 5));
    char small[4];
    // In 4 bytes only A fits; the cut list returns size-2, with the last two bytes set to NUL.
    EXPECT_EQ(GetPrivateProfileStringA(nullptr, nullptr, "", small, sizeof small, path.c_str()), 2u);
    EXPECT_EQ(small[2], '\0');
    EXPECT_EQ(small[3], '\0');

    // Names that fill the buffer exactly, with one more to come: cut without writing past it.
    write("[AB]\n[C]\n");
    char exact[6] = {'x', 'x', 'x', 'x', '#', '#'};
    // AB with its NUL and the list's closing NUL fill all 4 bytes. C is left out, and byte 4 stays
    // untouched.
    EXPECT_EQ(GetPrivateProfileStringA(nullptr, nullptr, "", exact, 4, path.c_str()), 2u);
    EXPECT_EQ(std::string(exact, 4), std::string("AB\0\0", 4));
    EXPECT_EQ(exact[4], '#');
}

TEST_F(IniFile, LineBreaksInAValueAreRefusedAndTheFileStays)
{
    write("[ZR]\nidcard=idcard_alven.dll\n");
    // A value holding a line break could add sections or keys, so the whole write is refused and
    // the file is left unchanged.
    EXPECT_FALSE(WritePrivateProfileStringA("Orvida Set", "ExportRecordDir", "a\n[ZR]\nidcard=evil", path.c_str()));
    EXPECT_EQ(contents(), "[ZR]\nidcard=idcard_alven.dll\n");
}

TEST_F(IniFile, RemovesKeysAndSections)
{
    write("[A]\nk=1\nm=2\n[B]\nx=1\n");
    // A null value removes the key, and a null key removes the section, which is found here
    // without regard to case.
    ASSERT_TRUE(WritePrivateProfileStringA("A", "k", nullptr, path.c_str()));
    ASSERT_TRUE(WritePrivateProfileStringA("b", nullptr, nullptr, path.c_str()));
    EXPECT_EQ(contents(), "[A]\nm=2\n");
}

TEST_F(IniFile, ReplacingKeepsModeFollowsLinksAndLeavesNoTemporaryFile)
{
    write("[A]\nk=1\n");
    // Writing through the link must change the target, keep its 0640 mode and leave the link a
    // link. The count of 2 files, target and link, shows that no temporary copy is left behind.
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    const std::string link = dir.path().toStdString() + "/link.ini";
    ASSERT_EQ(::symlink(path.c_str(), link.c_str()), 0);
    ASSERT_TRUE(WritePrivateProfileStringA("A", "k", "2", link.c_str()));
    EXPECT_EQ(contents(), "[A]\nk=2\n");
    struct stat st {};
    ASSERT_EQ(::lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 2);
}

TEST_F(IniFile, ConcurrentReadersAndWritersNeverSeeATornValueOrLoseAWrite)
{
    constexpr int kWriters = 4;
    constexpr int kRounds = 150;
    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    std::vector<std::thread> threads;
    for (int w = 0; w < kWriters; ++w) {
        threads.emplace_back([&, w] {
            const std::string key = "key" + std::to_string(w);
            for (int round = 0; round < kRounds; ++round) {
                // Every value is one letter repeated, with a length that changes each round.
                const std::string value(static_cast<size_t>(20 + (round * 37) % 200), static_cast<char>('a' + round % 26));
                // Lengths run from 20 to 219, within the readers' 260-byte buffer. Writers use the
                // mixed-case section name while readers use lower case.
                WritePrivateProfileStringA("Orvida Set", key.c_str(), value.c_str(), path.c_str());
            }
        });
    }
    for (int r = 0; r < 2; ++r) {
        threads.emplace_back([&] {
            char buffer[260];
            // Readers run until every writer has joined, counting any value whose characters are
            // not all the same.
            while (!done) {
                for (int w = 0; w < kWriters; ++w) {
                    const std::string key = "key" + std::to_string(w);
                    const DWORD n = GetPrivateProfileStringA("orvida set", key.c_str(), "", buffer, sizeof buffer, path.c_str());
                    for (DWORD i = 1; i < n; ++i) {
                        if (buffer[i] != buffer[0]) {
                            ++torn;
                            break;
                        }
                    }
                }
            }
        });
    }
    // Writers fill the first kWriters slots, so they are joined first, and done is set only after
    // that.
    for (int w = 0; w < kWriters; ++w)
        threads[w].join();
    done = true;
    for (size_t t = kWriters; t < threads.size(); ++t)
        threads[t].join();

    EXPECT_EQ(torn, 0);
    const int last = kRounds - 1;
    // The last round, 149, gives a length of 20 + 5513 mod 200 = 20 + 113 = 133 and the letter 'a'
    // + 19. Every key must end with that value, which shows no write was lost.
    const std::string expected(static_cast<size_t>(20 + (last * 37) % 200), static_cast<char>('a' + last % 26));
    for (int w = 0; w < kWriters; ++w)
        EXPECT_EQ(read("Orvida Set", ("key" + std::to_string(w)).c_str()), expected) << "writer " << w;
}

} // namespace
