/*
 * Tests the package reader. Text, Entry and PackageBytes build package files byte by byte, and
 * each test writes them into its own scratch folder. The files are opened through the process-wide
 * PackageManager singleton. The checks cover index offsets and sizes, entries read back as
 * streams, counted opens of one path (also from two threads), the exact exception texts for
 * missing and malformed files, and a file shrunk after loading. The ProtoStreams tests call the
 * binary protobuf readers directly, including the upgrade of old-style layers and the checks that
 * end the process. Each test pairs its opens with closes, so the shared manager's count for a path
 * is back at zero for the next test.
 */
#include "qjcore/resunpack.h"

#include "qjcaffe.pb.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <sstream>
#include <thread>

namespace {

using mypack::resunpack::Package;
using mypack::resunpack::PackageManager;
using mypack::resunpack::ResunpackException;
using qjtest::Le32;
using qjtest::ScratchDir;
using qjtest::WriteBytes;

// Length-prefixed string: four little-endian length bytes, then the bytes themselves, so "maker"
// takes 4 + 5 = 9 bytes.
std::string Text(const std::string& s)
{
    return Le32(static_cast<std::uint32_t>(s.size())) + s;
}

// An entry is its name as Text, then a 32-bit little-endian data size, then the raw data; "net"
// with 3 data bytes takes 7 + 4 + 3 = 14 bytes.
std::string Entry(const std::string& name, const std::string& data)
{
    return Text(name) + Le32(static_cast<std::uint32_t>(data.size())) + data;
}

// Layout as these tests write it: two header texts ("maker", "v2"), the entry count, then the
// entries in order, with nothing after them.
std::string PackageBytes(const std::vector<std::pair<std::string, std::string>>& entries)
{
    std::string out = Text("maker") + Text("v2") + Le32(static_cast<std::uint32_t>(entries.size()));
    for (const auto& [name, data] : entries)
        out += Entry(name, data);
    return out;
}

// Copies everything left in the stream into a string by streaming its buffer.
std::string Drain(std::istream* stream)
{
    std::ostringstream content;
    content << stream->rdbuf();
    return content.str();
}

// Returns the what() text of a ResunpackException thrown by f, or "no exception" if f returns; an
// exception of any other type escapes and fails the test.
std::string ExceptionText(const std::function<void()>& f)
{
    try {
        f();
    } catch (const ResunpackException& e) {
        return e.what();
    }
    return "no exception";
}

// m_manager is the shared singleton, not a per-test object, so a package left open would still be
// counted in later tests; m_dir is new for each test.
class PackageTest : public testing::Test {
protected:
    // Truncates any earlier file of that name, so rewriting a name replaces its bytes, and returns
    // the full path.
    std::string write(const std::string& name, const std::string& bytes)
    {
        const std::string path = m_dir.file(name);
        WriteBytes(path, bytes);
        return path;
    }
    ScratchDir m_dir;
    PackageManager& m_manager = PackageManager::instance();
};

TEST_F(PackageTest, IndexAndEntriesByteForByte)
{
    const std::string path = write("a.pkg", PackageBytes({{"net", "\x01\x02\x03"}, {"mean", ""}}));
    Package* package = m_manager.open(path);
    EXPECT_EQ(package->headerText1(), "maker");
    EXPECT_EQ(package->headerText2(), "v2");
    // 9 + 6 header bytes, 4 count, then 4 + 3 name and 4 size before the first entry's data.
    const auto index = package->index();
    ASSERT_EQ(index.size(), 2u);
    EXPECT_EQ(index.at("net").offset, 30u);
    EXPECT_EQ(index.at("net").size, 3u);
    // The second entry starts after the first's 3 data bytes (offset 33), its 8-byte name and its
    // 4-byte size: 33 + 8 + 4 = 45.
    EXPECT_EQ(index.at("mean").offset, 45u);

    std::istream* stream = package->openResource("net");
    EXPECT_EQ(Drain(stream), std::string("\x01\x02\x03"));
    package->closeResource(stream);
    // closeResource sets the caller's pointer to null, as this check shows, so the stream is not
    // used after it.
    EXPECT_EQ(stream, nullptr);

    // An empty entry parses as an empty message.
    stream = package->openResource("mean");
    qjcaffe::BlobProto blob;
    // A zero-length entry still parses as a valid message with no data.
    EXPECT_TRUE(mypack::resunpack::ReadProtoFromBinaryStream(stream, &blob));
    EXPECT_EQ(blob.data_size(), 0);
    package->closeResource(stream);
    m_manager.close(package);
}

TEST_F(PackageTest, EmptyPackageHasNoResources)
{
    const std::string path = write("empty.pkg", PackageBytes({}));
    Package* package = m_manager.open(path);
    // openResource throws for a name not in the index, while tryOpenResource returns null instead.
    EXPECT_EQ(ExceptionText([&] { package->openResource("net"); }), "Cannot open resource net");
    EXPECT_EQ(package->tryOpenResource("net"), nullptr);
    m_manager.close(package);
}

TEST_F(PackageTest, FirstOfTwoEqualNamesWins)
{
    // When two entries share a name, the lookup gives the first one's data.
    const std::string path = write("dup.pkg", PackageBytes({{"x", "first"}, {"x", "second"}}));
    Package* package = m_manager.open(path);
    std::istream* stream = package->openResource("x");
    EXPECT_EQ(Drain(stream), "first");
    package->closeResource(stream);
    m_manager.close(package);
}

TEST_F(PackageTest, OpenIsCountedAndTheLastCloseDestroys)
{
    const std::string path = write("c.pkg", PackageBytes({{"x", "1"}}));
    Package* first = m_manager.open(path);
    Package* second = m_manager.open(path);
    // A second open of the same path returns the same Package object and raises the count instead
    // of loading the file again.
    EXPECT_EQ(first, second);
    EXPECT_EQ(m_manager.openCount(path), 2);
    m_manager.close(second);
    // A close that leaves other opens keeps the caller's pointer set; only the last close, below,
    // destroys the package and sets the pointer to null.
    EXPECT_NE(second, nullptr);
    EXPECT_EQ(m_manager.openCount(path), 1);
    m_manager.close(first);
    EXPECT_EQ(first, nullptr);
    EXPECT_EQ(m_manager.openCount(path), 0);
    Package* none = nullptr;
    m_manager.close(none); // nothing to do
}

TEST_F(PackageTest, SamePathFromTwoThreadsIsOnePackage)
{
    const std::string path = write("t.pkg", PackageBytes({{"x", "1"}}));
    Package* a = nullptr;
    Package* b = nullptr;
    // Both threads open the same path at once; the test expects one shared package and a count of
    // two.
    std::thread ta([&] { a = m_manager.open(path); });
    std::thread tb([&] { b = m_manager.open(path); });
    ta.join();
    tb.join();
    EXPECT_EQ(a, b);
    EXPECT_EQ(m_manager.openCount(path), 2);
    m_manager.close(a);
    m_manager.close(b);
    EXPECT_EQ(m_manager.openCount(path), 0);
}

TEST_F(PackageTest, MissingFileThrowsNotFound)
{
    const std::string path = m_dir.file("absent.pkg");
    // tryOpen returns null where open throws, and a failed open leaves no count behind.
    EXPECT_EQ(m_manager.tryOpen(path), nullptr);
    EXPECT_EQ(ExceptionText([&] { m_manager.open(path); }), "Package file not found: " + path);
    EXPECT_EQ(m_manager.openCount(path), 0);
}

TEST_F(PackageTest, CutShortOrLyingPackagesAreRejected)
{
    // A valid package whose prefixes give the truncated cases below.
    const std::string good = PackageBytes({{"net", "abcdef"}});
    struct Case {
        const char* what;
        std::string bytes;
    };
    // Each case either stops partway through a field or states a length or count larger than the
    // bytes that follow, for example a first text length of 0xFFFFFFF0 with only 5 bytes after it.
    const Case cases[] = {
        {"empty file", ""},
        {"first text length cut", good.substr(0, 2)},
        {"first text cut", good.substr(0, 6)},
        {"first text length lies", Le32(0xFFFFFFF0) + "maker"},
        {"count missing", Text("maker") + Text("v2")},
        {"count lies", Text("maker") + Text("v2") + Le32(1000000000)},
        {"entry name length lies", Text("m") + Text("v") + Le32(1) + Le32(0x7FFFFFFF) + "net"},
        {"entry size missing", Text("m") + Text("v") + Le32(1) + Text("net")},
        {"entry size lies", Text("m") + Text("v") + Le32(1) + Text("net") + Le32(0xFFFFFFFF) + "ab"},
        {"entry data cut", good.substr(0, good.size() - 1)},
        {"second entry missing", Text("m") + Text("v") + Le32(2) + Entry("net", "abcdef")},
    };
    for (const Case& c : cases) {
        // Every case rewrites the same file, so each one replaces the previous case's bytes.
        const std::string path = write("bad.pkg", c.bytes);
        EXPECT_EQ(m_manager.tryOpen(path), nullptr) << c.what;
        EXPECT_EQ(ExceptionText([&] { m_manager.open(path); }), "Package file is malformed: " + path)
            << c.what;
        EXPECT_EQ(m_manager.openCount(path), 0) << c.what;
    }
}

TEST_F(PackageTest, EntryCutFromTheFileAfterLoadingIsNotRead)
{
    const std::string bytes = PackageBytes({{"net", "abcdef"}});
    const std::string path = write("shrink.pkg", bytes);
    Package* package = m_manager.open(path);
    // The index read at open still lists "net", but the entry's bytes now run past the shorter
    // file, so the read fails with null rather than returning cut data.
    write("shrink.pkg", bytes.substr(0, bytes.size() - 2));
    EXPECT_EQ(package->tryOpenResource("net"), nullptr);
    m_manager.close(package);
}

TEST(ProtoStreams, OlderWeightLayersBecomeCurrentLayers)
{
    // Uses the old repeated layers field: one V1 layer with its name and blobs set directly, and
    // one that carries a nested current-format layer.
    qjcaffe::NetParameter old;
    qjcaffe::V1LayerParameter* v1 = old.add_layers();
    v1->set_name("fc");
    v1->add_blobs()->add_data(2.5f);
    qjcaffe::V1LayerParameter* v0 = old.add_layers();
    v0->mutable_layer()->set_name("conv");
    v0->mutable_layer()->add_blobs()->add_data(1.5f);
    std::istringstream stream(old.SerializeAsString());

    qjcaffe::NetParameter net;
    // The reader moves both into the current layer field, keeping their order, and leaves layers
    // empty.
    ASSERT_TRUE(mypack::resunpack::ReadNetParamsFromBinaryStream(&stream, &net));
    EXPECT_EQ(net.layers_size(), 0);
    ASSERT_EQ(net.layer_size(), 2);
    EXPECT_EQ(net.layer(0).name(), "fc");
    EXPECT_EQ(net.layer(0).blobs(0).data(0), 2.5f);
    EXPECT_EQ(net.layer(1).name(), "conv");
    EXPECT_EQ(net.layer(1).blobs(0).data(0), 1.5f);
}

TEST(ProtoStreams, GarbageDoesNotParse)
{
    // Five bytes that do not form a valid message, so parsing returns false instead of throwing.
    std::istringstream stream(std::string("\xFF\xFF\xFF\xFF\x0F", 5));
    qjcaffe::NetParameter net;
    EXPECT_FALSE(mypack::resunpack::ReadNetParamsFromBinaryStream(&stream, &net));
}

TEST(ProtoStreamsDeathTest, NullStreamFailsTheCheck)
{
    qjcaffe::BlobProto blob;
    // A null stream fails a check that prints the failed expression and exits with code 1; the dot
    // is escaped for the regex.
    EXPECT_EXIT(mypack::resunpack::ReadProtoFromBinaryStream(nullptr, &blob), testing::ExitedWithCode(1),
                "Expression 'binaryStream' failed\\. ");
}

TEST(ProtoStreamsDeathTest, CheckedNetLoaderNamesTheFailure)
{
    std::istringstream stream(std::string("\xFF\xFF\xFF\xFF\x0F", 5));
    qjcaffe::NetParameter net;
    // The OrDie variant turns the parse failure into a failed check that names the expression and
    // the NetParameter message.
    EXPECT_EXIT(mypack::resunpack::ReadNetParamsFromBinaryStreamOrDie(&stream, &net),
                testing::ExitedWithCode(1),
                "Expression 'ReadProtoFromBinaryStream\\(paramStream, param\\)' failed\\. Failed to "
                "parse NetParameter stream\\.");
}

} // namespace
