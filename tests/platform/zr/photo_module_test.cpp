// The photo module: what is refused before it is loaded, and what is refused of its output.
#include "com_dir.h"
#include "photo_module.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using pernix::test::TempDir;

// A folder holding `module` (a file to copy) as libzrphoto.so, with `mode`.
class ModuleFolder {
public:
    // A null `module` leaves the folder empty. Otherwise the copy gets `mode`, by default 0755, so
    // each refusal case below starts from a module that loads and changes one thing.
    explicit ModuleFolder(const char *module = FAKE_ZRPHOTO, fs::perms mode = fs::perms(0755))
    {
        if (module) {
            fs::copy_file(module, path());
            fs::permissions(path(), mode);
        }
    }
    std::string folder() const { return m_dir.path(); }
    std::string path() const { return m_dir.file("libzrphoto.so"); }

private:
    TempDir m_dir;
};

// Only the first three bytes are set and the rest are zero. The decoder in fake_zrphoto.c paints
// every pixel with these bytes as blue, green and red, so 30 and 90 in the output show this photo
// was decoded.
const unsigned char kPhoto[1024] = {30, 60, 90};

TEST(PhotoModule, DecodesThroughTheModuleBesideTheLibrary)
{
    ModuleFolder dir;
    zr::PhotoModule module(dir.folder());
    ASSERT_TRUE(module.loaded()) << module.why();
    EXPECT_EQ(module.path(), dir.path());
    std::string why;
    const auto photo = module.decode(kPhoto, sizeof kPhoto, why);
    ASSERT_TRUE(photo) << why;
    EXPECT_EQ(photo->width, 102);
    EXPECT_EQ(photo->height, 126);
    EXPECT_GE(photo->stride, 3 * 102);
    ASSERT_EQ(photo->bgr.size(), std::size_t(photo->stride) * 126);
    // Offset of the bottom-right pixel, row 125 and column 101. With a stride of 306 that is 306 *
    // 125 + 303 = 38553. Its colour shows the whole buffer was filled row by row with the module's
    // stride, not just the first row.
    const std::size_t last = std::size_t(photo->stride) * 125 + 3 * 101;
    EXPECT_EQ(photo->bgr[last], 30);
    EXPECT_EQ(photo->bgr[last + 2], 90);
}

TEST(PhotoModule, RefusesWhatIsNotAPlainFileOfItsOwner)
{
    struct Refusal {
        const char *what;
        std::function<void(const ModuleFolder &)> arrange;
        const char *reason;
    };
    // `reason` is a substring that why() must contain. The "not a library" case only requires the
    // file name to appear, and leaves the rest of that message open.
    const Refusal refusals[] = {
        {"missing", [](const ModuleFolder &d) { fs::remove(d.path()); }, "no photo module"},
        {"a folder", [](const ModuleFolder &d) { fs::remove(d.path()); fs::create_directory(d.path()); },
         "is not a regular file"},
        {"writable by everyone", [](const ModuleFolder &d) { fs::permissions(d.path(), fs::perms(0666)); },
         "writable by every user"},
        {"without the decoder", [](const ModuleFolder &d) {
             fs::remove(d.path());
             fs::copy_file(FAKE_ZRPHOTO_WITHOUT_DECODE, d.path());
         },
         "does not export zrPhotoDecode"},
        {"not a library", [](const ModuleFolder &d) {
             std::ofstream(d.path(), std::ios::trunc) << "not a library\n";
         },
         "libzrphoto.so"},
    };
    for (const Refusal &r : refusals) {
        ModuleFolder dir;
        r.arrange(dir);
        zr::PhotoModule module(dir.folder());
        EXPECT_FALSE(module.loaded()) << r.what;
        EXPECT_NE(module.why().find(r.reason), std::string::npos) << r.what << ": " << module.why();
        std::string why;
        EXPECT_FALSE(module.decode(kPhoto, sizeof kPhoto, why)) << r.what;
        // decode on a module that failed to load reports exactly the load failure as its reason.
        EXPECT_EQ(why, module.why());
    }
}

TEST(PhotoModule, RefusesAModuleOfAnotherUser)
{
    // Giving a file to another owner needs root, so other users skip this test rather than fail
    // it.
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can give the file away";
    ModuleFolder dir;
    // uid and gid 4321 are neither root nor the running user, who is root here.
    ASSERT_EQ(::chown(dir.path().c_str(), 4321, 4321), 0);
    zr::PhotoModule module(dir.folder());
    EXPECT_FALSE(module.loaded());
    EXPECT_NE(module.why().find("belongs neither to root nor"), std::string::npos) << module.why();
}

TEST(PhotoModule, NeedsAnAbsoluteFolder)
{
    // An empty, bare or "." folder is never loaded.
    EXPECT_FALSE(zr::PhotoModule("").loaded());
    EXPECT_FALSE(zr::PhotoModule("lib").loaded());
    EXPECT_FALSE(zr::PhotoModule(".").loaded());
}

TEST(PhotoModule, ChecksWhatTheModuleGivesBack)
{
    ModuleFolder dir;
    zr::PhotoModule module(dir.folder());
    ASSERT_TRUE(module.loaded()) << module.why();
    const struct {
        const char *mode;
        const char *reason;
    } cases[] = {
        {"fail", "could not decode the photo (result 7)"},
        {"wide", "103 x 126"},
        {"empty", "0 x 0"},
    };
    for (const auto &c : cases) {
        ::setenv("FAKE_ZRPHOTO", c.mode, 1);
        std::string why;
        EXPECT_FALSE(module.decode(kPhoto, sizeof kPhoto, why)) << c.mode;
        EXPECT_NE(why.find(c.reason), std::string::npos) << c.mode << ": " << why;
    }
    ::unsetenv("FAKE_ZRPHOTO");
    std::string why;
    // A zero-length photo gets its own message. The decoder would answer result 1 for fewer than 3
    // bytes, so this case is refused before the decoder runs.
    EXPECT_FALSE(module.decode(kPhoto, 0, why));
    EXPECT_EQ(why, "the card gave no photo");
}

} // namespace
