// The landmark engine's own formulas (crop calibration, roll, quality) and its model reading.

#include "caffe_landmarker.h"
#include "face_crop.h"
#include "lm_processor.h"
#include "qjcore/proto_io.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <unistd.h>

namespace {

using quillet::align::FaceBox;
using namespace quillet::landmarks;

TEST(CalibrateFaceBox, MovesSquaresAndClampsTheBox)
{
    struct Case {
        const char* what;
        FaceBox box;
        int width, height;
        CropBox crop;
    };
    // Worked out from the calibration matrix in single precision.
    const Case cases[] = {
        {"square box", {100, 100, 200, 200, 1}, 400, 300, {99, 112, 203, 216}},
        {"tall box", {10, 20, 70, 100, 1}, 400, 300, {3, 33, 78, 108}},
        {"left edge clamped, bottom edge kept", {0, 0, 99, 99, 1}, 400, 300, {0, 12, 102, 115}},
        {"right and bottom clamped to W - 1 and H - 1", {300, 200, 399, 299, 1}, 400, 300, {299, 212, 399, 299}},
        {"outside to the right: left stays past right", {500, 100, 600, 200, 1}, 400, 300, {499, 112, 399, 216}},
        {"outside above and left: right stays below left", {-300, -300, -100, -100, 1}, 400, 300, {0, 0, -94, -67}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Coordinates are compared exactly, so any change to the calibration matrix or to its
        // precision changes these expected values.
        const CropBox crop = CalibrateFaceBox(c.box, c.width, c.height);
        EXPECT_EQ(crop.left, c.crop.left);
        EXPECT_EQ(crop.top, c.crop.top);
        EXPECT_EQ(crop.right, c.crop.right);
        EXPECT_EQ(crop.bottom, c.crop.bottom);
    }
}

// CropRectangle reads right and bottom as exclusive and gives x, y, right - left, bottom - top. It
// accepts only a positive width and height. The right-of-image case fails because its left, 499,
// is past its right, 399.
TEST(CropRectangle, KeepsCropsInsideTheImageOnly)
{
    // A NaN crop fails every comparison and must be rejected rather than cast to integers.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        CropBox crop;
        bool ok;
        cv::Rect rectangle;
    };
    const Case cases[] = {
        {"inside", {99, 112, 203, 216}, true, {99, 112, 104, 104}},
        {"one pixel", {20, 20, 21, 21}, true, {20, 20, 1, 1}},
        {"empty width", {20, 20, 20, 40}, false, {}},
        {"empty height", {20, 40, 60, 40}, false, {}},
        {"right of the image", {499, 112, 399, 216}, false, {}},
        {"above and left of the image", {0, 0, -94, -67}, false, {}},
        {"not a number (a box without extent)", {nan, nan, nan, nan}, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // This sentinel shows whether a rejected crop wrote anything to the output.
        cv::Rect rectangle(-1, -1, -1, -1);
        EXPECT_EQ(CropRectangle(c.crop, &rectangle), c.ok);
        if (c.ok)
            EXPECT_EQ(rectangle, c.rectangle);
        else
            EXPECT_EQ(rectangle, cv::Rect(-1, -1, -1, -1));
    }
    // A box without extent calibrates to no crop at all.
    cv::Rect rectangle;
    // The zero-extent box (30, 40)..(30, 40) is checked end to end: calibration followed by
    // CropRectangle yields no crop.
    EXPECT_FALSE(CropRectangle(CalibrateFaceBox(FaceBox{30, 40, 30, 40, 1}, 400, 300), &rectangle));
}

// Image y grows downward, so a second point that is higher (smaller y) gives a positive roll. (0,
// 0) to (10, -10) is 45 degrees, and a rise of 10 over 100 is atan(0.1), about 5.7106 degrees.
// Vertical lines give plus or minus 90, and two equal points give 0.
TEST(RollDegrees, FollowsTheEyeLine)
{
    struct Case {
        const char* what;
        float x0, y0, x1, y1;
        float roll;
    };
    const Case cases[] = {
        {"level", 10, 50, 90, 50, 0},
        {"right eye higher", 0, 0, 10, -10, 45},
        {"right eye lower", 0, 0, 10, 10, -45},
        {"shallow", 0, 0, 100, -10, 5.7105932f},
        {"same x, second point lower", 5, 0, 5, 8, -90},
        {"same x, second point higher", 5, 8, 5, 0, 90},
        {"same point", 7, 7, 7, 7, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_NEAR(RollDegrees(c.x0, c.y0, c.x1, c.y1), c.roll, 1e-5);
    }
}

// Quality is 1 - clamp(score / 10, 0, 0.99). So 2.5 gives 0.75, 9.9 and 50 both give 0.01, and any
// score of 0 or below gives 1.
TEST(QualityFromScore, IsOneMinusTheClampedTenth)
{
    const std::pair<float, float> cases[] = {{-3, 1}, {0, 1}, {2.5f, 0.75f}, {9.9f, 0.01f}, {50, 0.01f}};
    for (const auto& [score, quality] : cases)
        EXPECT_NEAR(QualityFromScore(score), quality, 1e-6) << "score " << score;
}

// Model files in a scratch folder: the synthetic networks, and broken variants of them.
class ModelFiles : public ::testing::Test {
protected:
    // mkdtemp replaces the trailing XXXXXX in place and creates the folder, so the string's own
    // buffer is passed and then kept as the folder path.
    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "qjlm-test-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_folder = pattern;
    }
    // Removes the folder and everything written into it, including the packages from WritePackage.
    void TearDown() override { std::filesystem::remove_all(m_folder); }

    // These are the built-in synthetic networks: the resource package plus point-score and pose
    // definitions and weights. The failure cases replace them one at a time.
    static ModelPaths Synthetic()
    {
        return ModelPaths{QJ_LANDMARK_PACKAGE, QJ_SYNTHETIC_DIR "/ptscore.prototxt", QJ_SYNTHETIC_DIR "/ptscore.caffemodel",
                          QJ_SYNTHETIC_DIR "/pose.prototxt", QJ_SYNTHETIC_DIR "/pose.caffemodel"};
    }

    static std::string Read(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }

    std::string Write(const std::string& name, const std::string& bytes)
    {
        const std::string path = m_folder + "/" + name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    // A resource package of these entries.
    std::string WritePackage(const std::string& name, const std::map<std::string, std::string>& entries)
    {
        // Each string is written as its length in four little-endian bytes, then its bytes. The
        // package holds two header strings, an entry count, then name and content pairs in the
        // map's sorted key order.
        auto text = [](const std::string& s) { return Le32(std::uint32_t(s.size())) + s; };
        std::string bytes = text("h1") + text("h2") + Le32(std::uint32_t(entries.size()));
        for (const auto& [entry, content] : entries)
            bytes += text(entry) + text(content);
        return Write(name, bytes);
    }

    // Least significant byte first, so 12 becomes the bytes 0C 00 00 00.
    static std::string Le32(std::uint32_t v)
    {
        std::string s(4, '\0');
        for (int i = 0; i < 4; ++i)
            s[std::size_t(i)] = char(v >> (8 * i));
        return s;
    }

    // These are the three package entries built from the synthetic files. Each failure case copies
    // this map and breaks or drops one entry.
    std::map<std::string, std::string> SyntheticEntries()
    {
        return {{"net_deploy.protobin", Read(QJ_SYNTHETIC_DIR "/landmark.protobin")},
                {"weights.dat", Read(QJ_SYNTHETIC_DIR "/landmark.caffemodel")},
                {"meanface.proto", Read(QJ_SYNTHETIC_DIR "/landmark.mean.binaryproto")}};
    }

    std::string m_folder;
};

TEST_F(ModelFiles, SyntheticModelsBuildAnEngine)
{
    LandmarkModels models;
    std::string error;
    ASSERT_TRUE(LandmarkModels::read(Synthetic(), &models, &error)) << error;
    // Three channels of 120 x 120, which is 43200 values.
    EXPECT_EQ(models.meanFace.total(), std::size_t(3 * 120 * 120));
    EXPECT_NE(CaffeLandmarker::create(models, &error), nullptr) << error;
}

TEST_F(ModelFiles, UnreadableModelsAreReportedNotFatal)
{
    std::map<std::string, std::string> noMean = SyntheticEntries();
    noMean.erase("meanface.proto");
    std::map<std::string, std::string> badWeights = SyntheticEntries();
    // Twelve bytes take the place of the weights. The length is passed so the literal is taken
    // exactly as written.
    badWeights["weights.dat"] = std::string("\xff\xff\xff\xff garbage", 12);
    std::map<std::string, std::string> smallMean = SyntheticEntries();
    {
        qjcaffe::BlobProto blob;
        // A 1 x 10 mean blob holds far fewer values than the 3 x 120 x 120 the synthetic mean face
        // has, so read must reject it.
        quillet::net::MatToBlob(cv::Mat(1, 10, CV_32F, cv::Scalar(128)), &blob);
        smallMean["meanface.proto"] = quillet::net::SerializeDeterministic(blob);
    }

    struct Case {
        const char* what;
        ModelPaths paths;
    };
    std::vector<Case> cases;
    // Starts from the synthetic paths and applies one change, so each case breaks a single input.
    auto with = [](auto change) {
        ModelPaths paths = Synthetic();
        change(paths);
        return paths;
    };
    cases.push_back({"no package", with([&](ModelPaths& p) { p.packagePath = m_folder + "/absent"; })});
    cases.push_back({"not a package", with([&](ModelPaths& p) { p.packagePath = Write("junk.pkg", "junk"); })});
    cases.push_back({"package without a mean face",
                     with([&](ModelPaths& p) { p.packagePath = WritePackage("nomean.pkg", noMean); })});
    cases.push_back({"package with broken weights",
                     with([&](ModelPaths& p) { p.packagePath = WritePackage("badweights.pkg", badWeights); })});
    cases.push_back({"mean face smaller than the input",
                     with([&](ModelPaths& p) { p.packagePath = WritePackage("smallmean.pkg", smallMean); })});
    cases.push_back({"point-score definition that does not parse",
                     with([&](ModelPaths& p) { p.ptscoreDefinitionPath = Write("pts.prototxt", "layer { name: "); })});
    cases.push_back({"no pose weights", with([&](ModelPaths& p) { p.poseWeightsPath = m_folder + "/absent"; })});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LandmarkModels models;
        std::string error;
        // Each broken input is reported through a false result and a non-empty message, and the
        // loop goes on to the next case.
        EXPECT_FALSE(LandmarkModels::read(c.paths, &models, &error));
        EXPECT_FALSE(error.empty());
    }
}

TEST_F(ModelFiles, NetworksThatCannotBeBuiltAreReported)
{
    LandmarkModels models;
    std::string error;
    ASSERT_TRUE(LandmarkModels::read(Synthetic(), &models, &error)) << error;
    // A pose definition whose layer reads a blob nothing writes.
    ASSERT_TRUE(quillet::net::ParseTextProto("layer { name: \"x\" type: \"ReLU\" bottom: \"nowhere\" top: \"fc_para\" }",
                                             &models.poseDefinition, &error));
    // Cleared so that a non-empty error afterwards must have been written by create.
    error.clear();
    EXPECT_EQ(CaffeLandmarker::create(models, &error), nullptr);
    EXPECT_FALSE(error.empty());
}

} // namespace
