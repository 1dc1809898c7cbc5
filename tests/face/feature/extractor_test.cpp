// The extractor on the synthetic feature network of the build's model file.

#include "face_extractor.h"
#include "feature_test_support.h"
#include "qjcore/model_container.h"
#include "qjcore/temp_files.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

using namespace featuretest;
using quillet::feature::FeatureModel;
using quillet::feature::NPFaceExtractor;

namespace {

constexpr std::size_t kAreaSize = 512; // a record's landmark area

class Extractor : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The suite loads the model once. The build's model file is prepared into a temporary
        // file, loaded, and the temporary file is then deleted, so the loaded model lives only in
        // memory.
        const std::string temp = quillet::model::TempModelPath("~qqtmp_fea60_test.bin");
        ASSERT_EQ(quillet::model::PrepareModelFile(QJ_FEATURE_MODEL_FILE, temp), 0);
        s_model = new FeatureModel;
        std::string error;
        const bool loaded = quillet::feature::LoadFeatureModel(temp, s_model, &error);
        // Deleted whatever the load result, before the assertion can return.
        quillet::model::DeleteModelFile(temp);
        ASSERT_TRUE(loaded) << error;
    }
    static void TearDownTestSuite()
    {
        delete s_model;
        s_model = nullptr;
    }
    void SetUp() override
    {
        // A failed load in SetUpTestSuite leaves s_model null, and every test stops here.
        ASSERT_NE(s_model, nullptr);
        std::string error;
        // Each test gets a fresh extractor from the shared model; on failure create returns null
        // and fills error.
        m_extractor = NPFaceExtractor::create(*s_model, &error);
        ASSERT_TRUE(m_extractor) << error;
    }

    // Flattens the marks into x, y pairs in list order. The LandmarkResult points into the local
    // vector, valid only for this call. The payload is written as bytes into 256 floats, and the
    // return code is stored only if asked for.
    std::array<float, 256> extract(const cv::Mat& image, const std::vector<Landmark>& marks, int* result = nullptr)
    {
        std::vector<float> points;
        for (const Landmark& m : marks) {
            points.push_back(m.x);
            points.push_back(m.y);
        }
        quillet::align::LandmarkResult landmarks;
        landmarks.points = points.data();
        landmarks.count = static_cast<int>(marks.size());
        std::array<float, 256> payload{};
        const int r = m_extractor->extract(image, landmarks, reinterpret_cast<std::uint8_t*>(payload.data()));
        if (result != nullptr)
            *result = r;
        return payload;
    }

    static FeatureModel* s_model;
    std::unique_ptr<NPFaceExtractor> m_extractor;
};

FeatureModel* Extractor::s_model = nullptr;

void ExpectNear(const std::array<float, 256>& actual, const std::array<float, 256>& expected)
{
    for (std::size_t k = 0; k < actual.size(); ++k)
        ASSERT_NEAR(actual[k], expected[k], 1e-6) << "value " << k;
}

} // namespace

TEST_F(Extractor, PayloadIsTheNetworkOutputOnTheAlignedPatch)
{
    const auto marks = FaceLandmarks();
    const cv::Mat image = NoiseImage(1);
    int result = 0;
    const auto payload = extract(image, marks, &result);
    // 1 is the extractor's success code.
    EXPECT_EQ(result, 1);
    ExpectNear(payload, ExpectedFeature(image, marks));
}

TEST_F(Extractor, GreyImageGivesThePayloadOfItsThreeEqualChannels)
{
    cv::Mat grey(kHeight, kWidth, CV_8UC1);
    cv::RNG(3).fill(grey, cv::RNG::UNIFORM, 0, 256);
    cv::Mat bgr;
    cv::cvtColor(grey, bgr, cv::COLOR_GRAY2BGR);
    const auto marks = FaceLandmarks(5.0f, 0.0f, 1.1f);
    // Exact equality of the two payloads, with the face moved and scaled by 1.1.
    EXPECT_EQ(extract(grey, marks), extract(bgr, marks));
}

TEST_F(Extractor, LandmarkResultMustHoldTwentyFivePoints)
{
    auto marks = FaceLandmarks();
    // 24 points instead of 25.
    marks.pop_back();
    int result = 0;
    extract(NoiseImage(2), marks, &result);
    EXPECT_EQ(result, quillet::feature::kBadLandmarks);
}

TEST_F(Extractor, BatchOfThreeFacesFillsThreePayloadsInListOrder)
{
    const cv::Mat image = NoiseImage(4, 400, 300);
    const std::vector<std::vector<Landmark>> faces = {
        FaceLandmarks(10, 10), FaceLandmarks(200, 40, 1.2f), FaceLandmarks(60, 120, 0.8f)};
    std::vector<Record> records;
    std::vector<const std::uint8_t*> lists;
    for (const auto& marks : faces)
        records.push_back(MakeRecord(marks));
    // Each list starts 68 bytes into its record, and every record is given the same 512-byte area.
    for (const Record& r : records)
        lists.push_back(r.data() + 68);
    std::vector<float> payloads(3 * 256);
    // Face k's payload lands in floats 256k to 256k + 255, in the order of the lists.
    ASSERT_EQ(m_extractor->extractMulti(image, lists, kAreaSize, reinterpret_cast<std::uint8_t*>(payloads.data())), 1);
    for (std::size_t k = 0; k < faces.size(); ++k) {
        std::array<float, 256> one;
        std::copy_n(payloads.begin() + static_cast<std::ptrdiff_t>(256 * k), 256, one.begin());
        ExpectNear(one, ExpectedFeature(image, faces[k]));
    }
}

TEST_F(Extractor, EachFaceInItsOwnImage)
{
    const std::vector<cv::Mat> images = {NoiseImage(5), NoiseImage(6, 300, 260)};
    const std::vector<std::vector<Landmark>> faces = {FaceLandmarks(), FaceLandmarks(90, 70)};
    const Record first = MakeRecord(faces[0]);
    const Record second = MakeRecord(faces[1]);
    std::vector<float> payloads(2 * 256);
    // Images and lists are paired by position: list k is read against image k.
    ASSERT_EQ(m_extractor->extractEach(images, {first.data() + 68, second.data() + 68}, kAreaSize,
                                       reinterpret_cast<std::uint8_t*>(payloads.data())),
              1);
    for (std::size_t k = 0; k < 2; ++k) {
        std::array<float, 256> one;
        std::copy_n(payloads.begin() + static_cast<std::ptrdiff_t>(256 * k), 256, one.begin());
        ExpectNear(one, ExpectedFeature(images[k], faces[k]));
    }
    // Empty input returns 0, and nothing is written to the null output.
    EXPECT_EQ(m_extractor->extractEach({}, {}, kAreaSize, nullptr), 0);
}

TEST_F(Extractor, RecordTablesInAnyOrderOrWithExtraIdsGiveTheSamePayload)
{
    const cv::Mat image = NoiseImage(8);
    const auto sorted = FaceLandmarks();
    auto shuffled = sorted;
    std::reverse(shuffled.begin(), shuffled.end());
    // Reversing and one swap change every entry's place but no id.
    std::swap(shuffled[3], shuffled[20]);
    auto extra = shuffled;
    // Ids 240 and 316 are among those the next test shows are ignored. The same payload for all
    // three tables means landmarks are looked up by id, not by position.
    extra.insert(extra.begin() + 5, {240, 1.0f, 2.0f});
    extra.push_back({316, 3.0f, 4.0f});
    std::vector<std::array<float, 256>> payloads;
    for (const auto& marks : {sorted, shuffled, extra}) {
        const Record record = MakeRecord(marks);
        std::array<float, 256> payload{};
        ASSERT_EQ(m_extractor->extractMulti(image, {record.data() + 68}, kAreaSize,
                                            reinterpret_cast<std::uint8_t*>(payload.data())),
                  1);
        payloads.push_back(payload);
    }
    EXPECT_EQ(payloads[1], payloads[0]);
    EXPECT_EQ(payloads[2], payloads[0]);
}

TEST(LandmarkLists, ARecordMustHoldEachOfTheTwentyFiveIdsOnce)
{
    const auto good = FaceLandmarks();
    auto missing = good;
    missing.pop_back();
    auto duplicate = good;
    duplicate[24].id = 0;
    auto foreign = good;
    foreign[10].id = 7;
    auto withIgnored = good;
    for (std::int32_t id : {240, 241, 315, 316})
        withIgnored.push_back({id, 0.0f, 0.0f});
    auto twentySix = good;
    twentySix.push_back({45, 1.0f, 1.0f});
    const struct {
        const char* what;
        Record record;
        bool holds;
    } cases[] = {
        {"the 25 ids", MakeRecord(good), true},
        {"24 ids", MakeRecord(missing), false},
        {"an id twice", MakeRecord(duplicate), false},
        {"an id that is no landmark", MakeRecord(foreign), false},
        {"the 25 ids and the four ignored ones", MakeRecord(withIgnored), true},
        {"an id too many", MakeRecord(twentySix), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(quillet::feature::HoldsTheLandmarkIds(c.record.data() + 68, kAreaSize), c.holds) << c.what;

    // Counts that would run past the record's landmark area, or below zero, are refused before
    // any entry is read.
    for (std::int32_t count : {-1, 43, 1000000, 0x7FFFFFFF}) {
        Record record = MakeRecord(good);
        std::memcpy(record.data() + 68, &count, 4);
        EXPECT_FALSE(quillet::feature::HoldsTheLandmarkIds(record.data() + 68, kAreaSize)) << count;
    }
}

TEST(FeatureModelFile, APackageWithoutTheFeatureNetworkIsReported)
{
    const std::string path = quillet::model::TempModelPath("~qqtmp_fea_missing_test.bin");
    // A package of one unrelated entry: two empty header texts, count 1, name "x", 1 byte.
    const std::uint8_t package[] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 'x', 1, 0, 0, 0, 7};
    ASSERT_TRUE(quillet::model::WritePrivateFile(path, package, sizeof package));
    FeatureModel model;
    std::string error;
    EXPECT_FALSE(quillet::feature::LoadFeatureModel(path, &model, &error));
    // The error names the entry the package lacks.
    EXPECT_NE(error.find("part34_prototxt"), std::string::npos) << error;
    // A path with no file behind it fails too.
    EXPECT_FALSE(quillet::feature::LoadFeatureModel(path + ".none", &model, &error));
    quillet::model::DeleteModelFile(path);
}
