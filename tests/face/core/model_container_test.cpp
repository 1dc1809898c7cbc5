/*
 * Tests the model container format and how packed payloads reach temporary files. PackContainer
 * builds three forms, each a magic, little-endian 32-bit fields and a scrambled payload;
 * ParseContainer checks those fields against the data length, and WriteModelFile and
 * PrepareModelFile write the unscrambled payload to a file under a per-user folder given by
 * TempModelPath. The fixture points the temporary folder at a scratch directory, so every path a
 * test makes lies inside it. ModelTempFiles writes a list of embedded resources in order and
 * deletes them through remove() or when it is destroyed.
 */
#include "qjcore/embedded_models.h"
#include "qjcore/model_container.h"
#include "qjcore/model_temp_files.h"
#include "qjcore/temp_files.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace quillet::model;
using qjtest::Le32;
using qjtest::ReadBytes;
using qjtest::ScratchDir;
using qjtest::WriteBytes;

// XORs each byte with kScrambleKey, so applying it twice gives back the input.
std::string Scrambled(const std::string& s)
{
    std::string out = s;
    for (char& c : out)
        c = static_cast<char>(static_cast<unsigned char>(c) ^ kScrambleKey);
    return out;
}

std::vector<std::uint8_t> Bytes(const std::string& s)
{
    return std::vector<std::uint8_t>(s.begin(), s.end());
}

std::string String(const std::vector<std::uint8_t>& v)
{
    return std::string(v.begin(), v.end());
}

const std::uint8_t* Data(const std::string& s)
{
    return reinterpret_cast<const std::uint8_t*>(s.data());
}

// Keeps the permission, setuid, setgid and sticky bits; lstat reports a link's own mode, and on
// failure the zeroed struct gives 0.
mode_t Mode(const std::string& path)
{
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return st.st_mode & 07777;
}

// lstat, not stat, so a dangling symlink still counts as existing.
bool Exists(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

TEST(ModelContainer, PackedFormsByteForByte)
{
    const std::vector<std::uint8_t> payload = Bytes("AB");
    // The resource form adds a 32-bit zero after the payload; the plain-file form stops at the
    // payload; the numbered form has its own magic and puts the number (60) before the length.
    EXPECT_EQ(String(PackContainer(payload, ContainerForm::Resource)),
              std::string("xdEm") + Le32(2) + Scrambled("AB") + Le32(0));
    EXPECT_EQ(String(PackContainer(payload, ContainerForm::PlainFile)),
              std::string("xdEm") + Le32(2) + Scrambled("AB"));
    EXPECT_EQ(String(PackContainer(payload, ContainerForm::Numbered, 60)),
              std::string("ydEm") + Le32(60) + Le32(2) + Scrambled("AB"));
}

TEST(ModelContainer, ScrambleIsItsOwnInverse)
{
    // The key byte itself is included, so one element scrambles to zero.
    std::vector<std::uint8_t> bytes = {0x00, 0xFF, 0x12, kScrambleKey};
    const std::vector<std::uint8_t> original = bytes;
    Scramble(bytes.data(), bytes.size());
    EXPECT_NE(bytes, original);
    Scramble(bytes.data(), bytes.size());
    EXPECT_EQ(bytes, original);
}

TEST(ModelContainer, ParseRejectsHeadersAndLengthsThatRunPastTheData)
{
    struct Case {
        const char* what;
        std::string bytes;
        bool resource;
        int expected;
    };
    const std::string plain = std::string("xdEm") + Le32(3) + "abc";
    // Each case gives the bytes, whether they are read as a resource and the expected code.
    // Resources may carry bytes past the payload; a length of 0xFFFFFFFF must be reported as
    // truncated rather than counted as fitting; the numbered form is not accepted inside a
    // resource.
    const Case cases[] = {
        {"whole plain file", plain, false, kModelOk},
        {"resource with trailing bytes", plain + Le32(0), true, kModelOk},
        {"numbered", std::string("ydEm") + Le32(60) + Le32(1) + "z", false, kModelOk},
        {"three bytes", "xdE", false, kModelTruncated},
        {"magic only", "xdEm", false, kModelTruncated},
        {"numbered header cut", std::string("ydEm") + Le32(60) + "\x01", false, kModelTruncated},
        {"payload one byte short", std::string("xdEm") + Le32(4) + "abc", false, kModelTruncated},
        {"length near 2^32", std::string("xdEm") + Le32(0xFFFFFFFF) + "abc", false, kModelTruncated},
        {"numbered form in a resource", std::string("ydEm") + Le32(60) + Le32(0), true, kModelBadMagic},
        {"other magic", std::string("abcd") + Le32(0), false, kModelBadMagic},
    };
    for (const Case& c : cases) {
        ContainerInfo info;
        EXPECT_EQ(ParseContainer(Data(c.bytes), c.bytes.size(), c.resource, &info), c.expected) << c.what;
    }
}

class TempModelFiles : public testing::Test {
protected:
    ScratchDir m_tmp;
    qjtest::TempDirOverride m_override{m_tmp.path()};
};

TEST_F(TempModelFiles, NamesLiveInAPrivateFolderWithTheProcessId)
{
    // The name joins the private folder, qjface- and the effective user id under the temporary
    // folder, with the file name and a dot plus the process id.
    const std::string path = TempModelPath("~qqtmp_swfs.bin");
    const std::string folder = m_tmp.path() + "/qjface-" + std::to_string(::geteuid()) + "/";
    EXPECT_EQ(path, folder + "~qqtmp_swfs.bin." + std::to_string(::getpid()));
    EXPECT_EQ(Mode(folder), 0700u);
    // A second call reuses the same name.
    EXPECT_EQ(TempModelPath("~qqtmp_swfs.bin"), path);
}

TEST_F(TempModelFiles, PrivateFolderWithLooseModeIsTightened)
{
    const std::string folder = m_tmp.path() + "/qjface-" + std::to_string(::geteuid());
    // chmod follows mkdir because the umask can strip bits from the 0777 asked of mkdir.
    ASSERT_EQ(::mkdir(folder.c_str(), 0777), 0);
    ::chmod(folder.c_str(), 0777);
    // An existing folder is reused, tightened to 0700, and returned with a trailing slash.
    EXPECT_EQ(PrivateTempFolder(), folder + "/");
    EXPECT_EQ(Mode(folder), 0700u);
}

TEST_F(TempModelFiles, PrivateFolderThatIsALinkIsRefused)
{
    const std::string folder = m_tmp.path() + "/qjface-" + std::to_string(::geteuid());
    ASSERT_EQ(::mkdir(m_tmp.file("elsewhere").c_str(), 0700), 0);
    // A symlink standing where the private folder goes makes both calls return an empty path, so
    // no file is written through the link.
    ASSERT_EQ(::symlink(m_tmp.file("elsewhere").c_str(), folder.c_str()), 0);
    EXPECT_EQ(PrivateTempFolder(), "");
    EXPECT_EQ(TempModelPath("~qqtmp_x"), "");
}

TEST_F(TempModelFiles, WriteModelFileWritesThePayloadWithMode0600)
{
    const std::string resource = String(PackContainer(Bytes("net def"), ContainerForm::Resource));
    const std::string path = TempModelPath("~qqtmp_dpt.bin");
    // The resource form is unpacked to just its payload, written with mode 0600.
    ASSERT_EQ(WriteModelFile(Data(resource), resource.size(), path), kModelOk);
    EXPECT_EQ(ReadBytes(path), "net def");
    EXPECT_EQ(Mode(path), 0600u);
    EXPECT_TRUE(DeleteModelFile(path));
    EXPECT_FALSE(Exists(path));
    // Deleting a file that is not there returns false.
    EXPECT_FALSE(DeleteModelFile(path));
}

TEST_F(TempModelFiles, EmptyPayloadGivesEmptyFile)
{
    // A zero-length payload still creates a file, empty.
    const std::string resource = String(PackContainer({}, ContainerForm::Resource));
    const std::string path = TempModelPath("~qqtmp_empty.bin");
    ASSERT_EQ(WriteModelFile(Data(resource), resource.size(), path), kModelOk);
    EXPECT_TRUE(Exists(path));
    EXPECT_EQ(ReadBytes(path), "");
}

TEST_F(TempModelFiles, TruncatedResourceWritesNoFile)
{
    const std::string path = TempModelPath("~qqtmp_cut.bin");
    // The header promises 100 payload bytes but only 5 follow; a size of 6 cuts into the length
    // field itself. Neither call may leave a file behind.
    const std::string lying = std::string("xdEm") + Le32(100) + "short";
    EXPECT_EQ(WriteModelFile(Data(lying), lying.size(), path), kModelTruncated);
    EXPECT_EQ(WriteModelFile(Data(lying), 6, path), kModelTruncated);
    EXPECT_FALSE(Exists(path));
}

TEST_F(TempModelFiles, AnExistingFileOrLinkIsReplacedNotWrittenThrough)
{
    const std::string path = TempModelPath("~qqtmp_link.bin");
    WriteBytes(m_tmp.file("victim"), "keep");
    // A link to another file sits where the model file goes; writing replaces the link rather than
    // following it, so the victim keeps its bytes.
    ASSERT_EQ(::symlink(m_tmp.file("victim").c_str(), path.c_str()), 0);
    const std::string resource = String(PackContainer(Bytes("new"), ContainerForm::Resource));
    ASSERT_EQ(WriteModelFile(Data(resource), resource.size(), path), kModelOk);
    EXPECT_EQ(ReadBytes(m_tmp.file("victim")), "keep");
    EXPECT_EQ(ReadBytes(path), "new");
}

TEST_F(TempModelFiles, ModelFileResults)
{
    // PrepareModelFile takes the plain form and the numbered form only with number 60, and leaves
    // no temporary file on any failure.
    const std::string temp = TempModelPath("~qqtmp_fea60.bin");
    struct Case {
        const char* what;
        std::string content;
        int expected;
    };
    const std::string payload = "weights";
    const Case cases[] = {
        {"plain", String(PackContainer(Bytes(payload), ContainerForm::PlainFile)), kModelOk},
        {"numbered 60", String(PackContainer(Bytes(payload), ContainerForm::Numbered, 60)), kModelOk},
        {"numbered 59", String(PackContainer(Bytes(payload), ContainerForm::Numbered, 59)), kModelWrongNumber},
        {"random magic", "\x13\x37\xC0\xDE" + Le32(0), kModelBadMagic},
        {"empty", "", kModelFileEmpty},
        {"payload runs past the end", std::string("xdEm") + Le32(1000) + "x", kModelTruncated},
        {"numbered header cut", std::string("ydEm") + Le32(60) + "\x01\x00", kModelTruncated},
    };
    for (const Case& c : cases) {
        // Deleting first keeps an earlier case's file from passing the Exists check.
        DeleteModelFile(temp);
        WriteBytes(m_tmp.file("feadb.db60"), c.content);
        EXPECT_EQ(PrepareModelFile(m_tmp.file("feadb.db60"), temp), c.expected) << c.what;
        if (c.expected == kModelOk)
            EXPECT_EQ(ReadBytes(temp), payload) << c.what;
        else
            EXPECT_FALSE(Exists(temp)) << c.what;
    }
}

TEST_F(TempModelFiles, MissingModelFileOrFolderGivesMinusOne)
{
    const std::string temp = TempModelPath("~qqtmp_fea60.bin");
    EXPECT_EQ(PrepareModelFile(m_tmp.file("absent"), temp), kModelFileOpenFailed);
    // A folder in place of the model file fails like a missing file.
    EXPECT_EQ(PrepareModelFile(m_tmp.path(), temp), kModelFileOpenFailed);
}

TEST_F(TempModelFiles, UnwritableTemporaryFolderGivesMinusTwelve)
{
    // Root ignores folder permission bits, so the write would succeed and the check could not
    // hold.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root writes into read-only folders";
    WriteBytes(m_tmp.file("feadb.db60"), String(PackContainer(Bytes("x"), ContainerForm::PlainFile)));
    ASSERT_EQ(::mkdir(m_tmp.file("ro").c_str(), 0500), 0);
    EXPECT_EQ(PrepareModelFile(m_tmp.file("feadb.db60"), m_tmp.file("ro/model")), kModelTempCreateFailed);
}

TEST_F(TempModelFiles, TemporaryFileInAMissingFolderGivesMinusTwelve)
{
    WriteBytes(m_tmp.file("feadb.db60"), String(PackContainer(Bytes("x"), ContainerForm::PlainFile)));
    // Missing parent folders are not created, so the temporary file cannot be made.
    EXPECT_EQ(PrepareModelFile(m_tmp.file("feadb.db60"), m_tmp.file("no/such/model")),
              kModelTempCreateFailed);
}

// The test program embeds two files through qj_embed_models (see CMakeLists.txt).
TEST_F(TempModelFiles, EmbeddedResourcesRoundTripToTheirFiles)
{
    std::uint32_t size = 0;
    // Looks a resource up by name and type and returns its packed bytes and their size.
    const std::uint8_t* data = LoadModelResource(kEmbeddedModels, "IDR_PTS_DEF", "IDR_MODEL", &size);
    ASSERT_NE(data, nullptr);
    const std::string path = TempModelPath("~qqtmp_pts.bin");
    ASSERT_EQ(WriteModelFile(data, size, path), kModelOk);
    EXPECT_EQ(ReadBytes(path), ReadBytes(QJ_SYNTHETIC_DIR "/ptscore.prototxt"));
    // The size includes the resource form's overhead: 4 magic, 4 length and 4 trailing bytes, 12
    // over the payload.
    EXPECT_EQ(size, ReadBytes(path).size() + 12);

    // A wrong type or an unknown name gives nullptr.
    EXPECT_EQ(LoadModelResource(kEmbeddedModels, "IDR_PTS_DEF", "MODEL", &size), nullptr);
    EXPECT_EQ(LoadModelResource(kEmbeddedModels, "IDR_NONE", "IDR_MODEL", &size), nullptr);
    EXPECT_NE(LoadModelResource(kEmbeddedModels, "IDR_PTS_WTS", "IDR_MODEL", &size), nullptr);
}

// A library's model files: written in order, deleted by remove() and with the object.
TEST_F(TempModelFiles, ModelTempFilesWriteInOrderAndRemoveReportsTheLastDeletion)
{
    const ModelResourceFile models[] = {{"IDR_PTS_DEF", "~qqtmp_a.bin"}, {"IDR_PTS_WTS", "~qqtmp_b.bin"}};
    std::string a, b;
    {
        ModelTempFiles files;
        std::string error;
        ASSERT_TRUE(files.write(kEmbeddedModels, "IDR_MODEL", models, &error)) << error;
        // path(k) gives the file written for the k-th entry, named by TempModelPath.
        a = files.path(0);
        b = files.path(1);
        EXPECT_EQ(a, TempModelPath("~qqtmp_a.bin"));
        EXPECT_EQ(ReadBytes(a), ReadBytes(QJ_SYNTHETIC_DIR "/ptscore.prototxt"));
        EXPECT_EQ(ReadBytes(b), ReadBytes(QJ_SYNTHETIC_DIR "/ptscore.caffemodel"));
        EXPECT_EQ(Mode(b), 0600u);

        EXPECT_TRUE(files.remove());
        EXPECT_FALSE(Exists(a) || Exists(b));
        EXPECT_FALSE(files.remove()); // the names stay; nothing is left to delete
        WriteBytes(a, "left over");
        // Only the first file was recreated, so remove() deletes it yet returns false because the
        // last file was missing.
        EXPECT_FALSE(files.remove()) << "the last file was not there";
        EXPECT_FALSE(Exists(a));

        // A file left for the object's end is deleted with it, also after a move.
        WriteBytes(b, "left over");
        // The move deletes nothing; the file goes only when moved is destroyed at the end of the
        // scope.
        ModelTempFiles moved = std::move(files);
        EXPECT_TRUE(Exists(b));
    }
    EXPECT_FALSE(Exists(b));
}

TEST_F(TempModelFiles, ModelTempFilesStopAtAMissingResourceAndKeepWhatWasWritten)
{
    const ModelResourceFile models[] = {
        {"IDR_PTS_DEF", "~qqtmp_a.bin"}, {"IDR_NONE", "~qqtmp_b.bin"}, {"IDR_PTS_WTS", "~qqtmp_c.bin"}};
    ModelTempFiles files;
    std::string error;
    // Writing stops at the missing resource: the first file stays, the later two are never made,
    // and the error names the missing resource.
    EXPECT_FALSE(files.write(kEmbeddedModels, "IDR_MODEL", models, &error));
    EXPECT_NE(error.find("IDR_NONE"), std::string::npos) << error;
    EXPECT_TRUE(Exists(TempModelPath("~qqtmp_a.bin")));
    EXPECT_FALSE(Exists(TempModelPath("~qqtmp_b.bin")) || Exists(TempModelPath("~qqtmp_c.bin")));
    // remove() returns true here even though only the first file was written.
    EXPECT_TRUE(files.remove());
    EXPECT_FALSE(Exists(TempModelPath("~qqtmp_a.bin")));

    // Of the wrong type, a resource is missing as well.
    EXPECT_FALSE(files.write(kEmbeddedModels, "MODEL", models, &error));
}

TEST(ModuleFolder, FindsTheFolderOfTheLibraryThatHoldsAnAddress)
{
    // Given an address inside the core library, ModuleFolder returns the folder holding that
    // shared library.
    const std::string folder = ModuleFolder(reinterpret_cast<const void*>(&PackContainer));
    EXPECT_FALSE(folder.empty());
    EXPECT_TRUE(Exists(folder + "/libqjfacecore.so")) << folder;
    EXPECT_NE(ModuleBase(reinterpret_cast<const void*>(&PackContainer)), nullptr);
}

} // namespace
