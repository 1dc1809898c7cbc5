// The exports of the delivered library, with the model file built beside it.

#include "QJFaceImage.h"
#include "QJFeature.h"
#include "feature_test_support.h"
#include "qjcore/model_container.h"

#include <climits>
#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <unistd.h>

using namespace featuretest;

namespace {

// Views a test record's bytes as the library's record type so it can go to the C exports; the
// pointer is only valid while the record lives.
const FaceRecord* AsRecord(const Record& record)
{
    return reinterpret_cast<const FaceRecord*>(record.data());
}

// Gives the batch exports the data of the first record; front() needs a non-empty vector.
const FaceRecord* AsRecords(const std::vector<Record>& records)
{
    return reinterpret_cast<const FaceRecord*>(records.front().data());
}

using Blobs = std::vector<std::uint8_t>;

// Fill byte of every output buffer: a rejected call must leave each byte at this value. A write
// that stored this very byte would go unseen.
constexpr std::uint8_t kUntouched = 0xEE;

Blobs FreshBlobs(std::size_t count)
{
    // One blob of EF_FEATURE_SIZE bytes per face, so the blob for face k starts at k ×
    // EF_FEATURE_SIZE.
    return Blobs(count * EF_FEATURE_SIZE, kUntouched);
}

bool Untouched(const Blobs& blobs)
{
    return std::all_of(blobs.begin(), blobs.end(), [](std::uint8_t b) { return b == kUntouched; });
}

// Its squared length is 192 × (1/192) = 1, for a sign of +1 or -1.
std::array<float, 256> UniformFeature(float sign)
{
    // A uniform face: 192 equal values and 64 zeros, normalised.
    std::array<float, 256> v{};
    for (std::size_t k = 0; k < 192; ++k)
        v[k] = sign / std::sqrt(192.0f);
    return v;
}

// Stops at the first value that is off by more than 1e-6 and names its index. The ASSERT returns
// from this helper only, so the calling test goes on.
void ExpectNear(const std::array<float, 256>& actual, const std::array<float, 256>& expected)
{
    for (std::size_t k = 0; k < actual.size(); ++k)
        ASSERT_NEAR(actual[k], expected[k], 1e-6) << "value " << k;
}

class FeatureExports : public ::testing::Test {
protected:
    // Each test starts with exactly channels 0 and 1, and TearDown releases them so that none is
    // left for the next test.
    void SetUp() override { ASSERT_EQ(EF_Init(2), 2); }
    void TearDown() override { EF_Release(); }
};

} // namespace

TEST(FeatureLibrary, SizeIsKnownBeforeInit)
{
    EXPECT_EQ(EF_Size(), 2560);
}

TEST(FeatureLibrary, InitClampsTheCountAndReplacesExistingChannels)
{
    // Each row asks Init for a count and expects the count it reports. Counts below 1 give one
    // channel and 300 is cut to 256. Channel made - 1 must work and channel made must be refused.
    // The {3, 3} row follows a set of 256 channels, so a refused channel 3 there shows that Init
    // drops the old set rather than adding to it.
    const struct {
        int asked;
        short made;
    } cases[] = {{0, 1}, {-3, 1}, {1, 1}, {7, 7}, {300, 256}, {3, 3}};
    const cv::Mat image = Uniform(200, 200, 200);
    const Record record = MakeRecord(FaceLandmarks());
    Blobs blob = FreshBlobs(1);
    for (const auto& c : cases) {
        EXPECT_EQ(EF_Init(c.asked), c.made) << c.asked;
        EXPECT_EQ(EF_Extract(static_cast<short>(c.made - 1), image.data, kWidth, kHeight, 3,
                             AsRecord(record), blob.data()),
                  EF_OK)
            << c.asked;
        EXPECT_EQ(EF_Extract(c.made, image.data, kWidth, kHeight, 3, AsRecord(record), blob.data()),
                  EF_ERR_CHANNEL)
            << c.asked;
    }
    // Init deleted its temporary file already, so Release finds none.
    EXPECT_EQ(EF_Release(), 0);
    // After Release no channel is left, so even channel 0 is refused.
    EXPECT_EQ(EF_Extract(0, image.data, kWidth, kHeight, 3, AsRecord(record), blob.data()), EF_ERR_CHANNEL);
    // EF_Init_Ex reports the same count as EF_Init for 2, and the Release after it again reports
    // 0.
    EXPECT_EQ(EF_Init_Ex(2), 2);
    EXPECT_EQ(EF_Release(), 0);
}

TEST_F(FeatureExports, RejectedCallsReturnTheirCodeAndWriteNothing)
{
    const cv::Mat image = Uniform(90, 90, 90);
    const std::uint8_t* img = image.data;
    const Record good = MakeRecord(FaceLandmarks());
    auto badMarks = FaceLandmarks();
    // The fourth landmark gets id 99, so the record lacks one of the 25 ids that the batch calls
    // demand.
    badMarks[3].id = 99;
    const Record bad = MakeRecord(badMarks);
    const FaceRecord* rec = AsRecord(good);
    // Single-face rows. INT_MAX by INT_MAX gives a byte count that must be refused for three
    // channels and for one. The row with channel 9 and a null image expects EF_ERR_ARGUMENT, so
    // the argument check runs before the channel check. With two channels made, 2 is the first
    // refused index.
    const struct {
        const char* what;
        short channel;
        const std::uint8_t* image;
        int width, height, channels;
        const FaceRecord* face;
        bool feature;
        int result;
    } single[] = {
        {"image null", 0, nullptr, kWidth, kHeight, 3, rec, true, EF_ERR_ARGUMENT},
        {"face null", 0, img, kWidth, kHeight, 3, nullptr, true, EF_ERR_ARGUMENT},
        {"feature null", 0, img, kWidth, kHeight, 3, rec, false, EF_ERR_ARGUMENT},
        {"two channels", 0, img, kWidth, kHeight, 2, rec, true, EF_ERR_ARGUMENT},
        {"four channels", 0, img, kWidth, kHeight, 4, rec, true, EF_ERR_ARGUMENT},
        {"one column", 0, img, 1, kHeight, 3, rec, true, EF_ERR_ARGUMENT},
        {"one row", 0, img, kWidth, 1, 3, rec, true, EF_ERR_ARGUMENT},
        {"negative width", 0, img, -5, kHeight, 3, rec, true, EF_ERR_ARGUMENT},
        {"too large to address", 0, img, INT_MAX, INT_MAX, 3, rec, true, EF_ERR_ARGUMENT},
        {"grey, too large to address once widened", 0, img, INT_MAX, INT_MAX, 1, rec, true, EF_ERR_ARGUMENT},
        {"bad argument before bad channel", 9, nullptr, kWidth, kHeight, 3, rec, true, EF_ERR_ARGUMENT},
        {"channel below 0", -1, img, kWidth, kHeight, 3, rec, true, EF_ERR_CHANNEL},
        {"channel past the count", 2, img, kWidth, kHeight, 3, rec, true, EF_ERR_CHANNEL},
    };
    for (const auto& c : single) {
        // A fresh buffer for each row, so a write in one row is caught by that row's own check.
        Blobs blob = FreshBlobs(1);
        EXPECT_EQ(EF_Extract(c.channel, c.image, c.width, c.height, c.channels, c.face,
                             c.feature ? blob.data() : nullptr),
                  c.result)
            << c.what;
        EXPECT_TRUE(Untouched(blob)) << c.what;
    }

    const std::vector<Record> goods = {good, good};
    const std::vector<Record> oneBad = {good, bad};
    // Batch rows. In the EF_ERR_LANDMARKS row the first record is good, yet both blobs must stay
    // untouched, so every record is checked before any face is extracted. Channel 5 is past the
    // two channels made.
    const struct {
        const char* what;
        short channel;
        const std::uint8_t* image;
        int channels;
        const FaceRecord* faces;
        int count;
        int result;
    } many[] = {
        {"image null", 0, nullptr, 3, AsRecords(goods), 2, EF_ERR_ARGUMENT},
        {"faces null", 0, img, 3, nullptr, 2, EF_ERR_ARGUMENT},
        {"count 0", 0, img, 3, AsRecords(goods), 0, EF_ERR_ARGUMENT},
        {"negative count", 0, img, 3, AsRecords(goods), -2, EF_ERR_ARGUMENT},
        {"five channels", 0, img, 5, AsRecords(goods), 2, EF_ERR_ARGUMENT},
        {"no channel", 5, img, 3, AsRecords(goods), 2, EF_ERR_CHANNEL},
        {"a record without the 25 ids", 0, img, 3, AsRecords(oneBad), 2, EF_ERR_LANDMARKS},
    };
    for (const auto& c : many) {
        Blobs blobs = FreshBlobs(2);
        EXPECT_EQ(EF_Extract_M(c.channel, c.image, kWidth, kHeight, c.channels, c.faces, blobs.data(), c.count),
                  c.result)
            << c.what;
        EXPECT_TRUE(Untouched(blobs)) << c.what;

        // The same faces, each in its own copy of the image.
        const ImageDesc descs[2] = {{c.image, kWidth, kHeight}, {c.image, kWidth, kHeight}};
        if (c.channels != 3)
            continue; // EF_Extracts takes no channel count
        blobs = FreshBlobs(2);
        EXPECT_EQ(EF_Extracts(c.channel, descs, c.faces, blobs.data(), c.count), c.result) << c.what;
        EXPECT_TRUE(Untouched(blobs)) << c.what;
    }
    // One buffer for the next four failing calls. It is checked only once, at the end, which
    // covers all four because none may write.
    Blobs blobs = FreshBlobs(2);
    EXPECT_EQ(EF_Extract_M(0, img, kWidth, kHeight, 3, AsRecords(goods), nullptr, 2), EF_ERR_ARGUMENT);
    EXPECT_EQ(EF_Extracts(0, nullptr, AsRecords(goods), blobs.data(), 2), EF_ERR_ARGUMENT);
    // In this and the next two pairs only the second description is bad, so each description is
    // checked, not only the first.
    const ImageDesc tooSmall[2] = {{img, kWidth, kHeight}, {img, 1, kHeight}};
    EXPECT_EQ(EF_Extracts(0, tooSmall, AsRecords(goods), blobs.data(), 2), EF_ERR_ARGUMENT);
    const ImageDesc tooLarge[2] = {{img, kWidth, kHeight}, {img, INT_MAX, INT_MAX}};
    EXPECT_EQ(EF_Extracts(0, tooLarge, AsRecords(goods), blobs.data(), 2), EF_ERR_ARGUMENT);
    const ImageDesc noData[2] = {{img, kWidth, kHeight}, {nullptr, kWidth, kHeight}};
    EXPECT_EQ(EF_Extracts(0, noData, AsRecords(goods), blobs.data(), 2), EF_ERR_ARGUMENT);
    EXPECT_TRUE(Untouched(blobs));
}

TEST_F(FeatureExports, UniformFacesCompareByTheSignOfTheirPixels)
{
    // A uniform face gives +-1/sqrt(192) on 192 values: light faces match each other fully, a
    // light and a dark face are opposite, and a face of two light and one dark channel shares a
    // third of its direction with one of one light and two dark.
    const Record record = MakeRecord(FaceLandmarks());
    // Similarity is the dot product plus 0.05, held to at most 0.9999 and at least 0.0001, as the
    // compare tests show. A dot product of 1 gives 0.9999, -1 gives 0.0001 and 1/3 gives 1/3 +
    // 0.05.
    const struct {
        cv::Mat a, b;
        float similarity;
    } cases[] = {
        {Uniform(200, 200, 200), Uniform(140, 140, 140), 0.9999f},
        {Uniform(200, 200, 200), Uniform(20, 20, 20), 0.0001f},
        {Uniform(255, 255, 0), Uniform(255, 0, 0), 1.0f / 3.0f + 0.05f},
    };
    for (const auto& c : cases) {
        Blobs a = FreshBlobs(1), b = FreshBlobs(1);
        // Blobs a and b come from channels 0 and 1, so both channels must give the same feature
        // for these values to hold.
        ASSERT_EQ(EF_Extract(0, c.a.data, kWidth, kHeight, 3, AsRecord(record), a.data()), EF_OK);
        ASSERT_EQ(EF_Extract(1, c.b.data, kWidth, kHeight, 3, AsRecord(record), b.data()), EF_OK);
        EXPECT_NEAR(EF_Compare(a.data(), b.data()), c.similarity, 1e-6);
        EXPECT_EQ(EF_Compare(a.data(), b.data()), EF_Compare(b.data(), a.data()));
    }
    Blobs light = FreshBlobs(1);
    ASSERT_EQ(EF_Extract(0, Uniform(200, 200, 200).data, kWidth, kHeight, 3, AsRecord(record), light.data()), EF_OK);
    // Exactly +1/sqrt(192) on the first 192 values and 0 on the last 64.
    ExpectNear(PayloadOf(light.data()), UniformFeature(1.0f));
    // Comparing a blob with itself gives a dot product of 1 plus 0.05, cut to 0.9999, compared
    // exactly.
    EXPECT_EQ(EF_Compare(light.data(), light.data()), 0.9999f);
    // A null blob on either side gives 0, not a similarity.
    EXPECT_EQ(EF_Compare(light.data(), nullptr), 0.0f);
    EXPECT_EQ(EF_Compare(nullptr, light.data()), 0.0f);
}

TEST_F(FeatureExports, ExtractReadsOnlyThePositionsOfTheRecord)
{
    // Count and ids are not read by the single-face call: a record whose table is otherwise
    // garbage gives the feature of its positions.
    const auto marks = FaceLandmarks(30, 20);
    Record garbage = MakeRecord(marks);
    const std::int32_t count = 0x7FFFFFFF;
    // Offset 68 is where the extractor tests start a record's landmark list. The count there and
    // the first four bytes of each 12-byte entry from offset 76 are overwritten, the latter with
    // all-ones bytes.
    std::memcpy(garbage.data() + 68, &count, 4);
    for (std::size_t k = 0; k < 25; ++k)
        std::memset(garbage.data() + 76 + 12 * k, 0xFF, 4);
    const cv::Mat image = NoiseImage(11);
    Blobs blob = FreshBlobs(1);
    // Accepted, although the batch exports refuse a record without the 25 ids with
    // EF_ERR_LANDMARKS.
    ASSERT_EQ(EF_Extract(0, image.data, kWidth, kHeight, 3, AsRecord(garbage), blob.data()), EF_OK);
    // The expected feature is computed from the positions in marks alone.
    ExpectNear(PayloadOf(blob.data()), ExpectedFeature(image, marks));
}

TEST_F(FeatureExports, GreyImageAndItsThreeEqualChannelsGiveTheSameFeature)
{
    cv::Mat grey(kHeight, kWidth, CV_8UC1);
    cv::RNG(21).fill(grey, cv::RNG::UNIFORM, 0, 256);
    cv::Mat bgr;
    cv::merge(std::vector<cv::Mat>{grey, grey, grey}, bgr);
    const Record record = MakeRecord(FaceLandmarks());
    const std::vector<Record> records = {record};
    Blobs fromGrey = FreshBlobs(1), fromBgr = FreshBlobs(1), fromGreyMany = FreshBlobs(1);
    ASSERT_EQ(EF_Extract(0, grey.data, kWidth, kHeight, 1, AsRecord(record), fromGrey.data()), EF_OK);
    ASSERT_EQ(EF_Extract(0, bgr.data, kWidth, kHeight, 3, AsRecord(record), fromBgr.data()), EF_OK);
    ASSERT_EQ(EF_Extract_M(0, grey.data, kWidth, kHeight, 1, AsRecords(records), fromGreyMany.data(), 1), EF_OK);
    // Exact equality, not a tolerance: a one-channel image must give the same payload as its three
    // equal channels, in the single call and in the batch call.
    EXPECT_EQ(PayloadOf(fromGrey.data()), PayloadOf(fromBgr.data()));
    EXPECT_EQ(PayloadOf(fromGreyMany.data()), PayloadOf(fromBgr.data()));
}

TEST_F(FeatureExports, BatchesWriteBlobKForRecordKAndNothingBeyond)
{
    const cv::Mat image = NoiseImage(12, 400, 300);
    const std::vector<std::vector<Landmark>> faces = {FaceLandmarks(10, 10), FaceLandmarks(200, 40, 1.2f),
                                                      FaceLandmarks(60, 120, 0.8f)};
    std::vector<Record> records;
    for (const auto& marks : faces)
        records.push_back(MakeRecord(marks));
    // Four blobs for three records: blobs 0 to 2 must match their faces and the fourth must keep
    // its fill.
    Blobs blobs = FreshBlobs(4);
    ASSERT_EQ(EF_Extract_M(0, image.data, 400, 300, 3, AsRecords(records), blobs.data(), 3), EF_OK);
    for (std::size_t k = 0; k < 3; ++k)
        ExpectNear(PayloadOf(blobs.data() + k * EF_FEATURE_SIZE), ExpectedFeature(image, faces[k]));
    EXPECT_TRUE(Untouched(Blobs(blobs.begin() + 3 * EF_FEATURE_SIZE, blobs.end())));

    // The same faces, each with an image of its own (the second one smaller).
    const cv::Mat second = NoiseImage(13, 320, 240);
    // The first and third faces read the larger image and the second reads the 320 by 240 one. The
    // positions of faces[1] are used unchanged with the smaller image.
    const ImageDesc images[3] = {{image.data, 400, 300}, {second.data, 320, 240}, {image.data, 400, 300}};
    Blobs each = FreshBlobs(4);
    // Channel 1, the fixture's second channel.
    ASSERT_EQ(EF_Extracts(1, images, AsRecords(records), each.data(), 3), EF_OK);
    ExpectNear(PayloadOf(each.data()), ExpectedFeature(image, faces[0]));
    ExpectNear(PayloadOf(each.data() + EF_FEATURE_SIZE), ExpectedFeature(second, faces[1]));
    ExpectNear(PayloadOf(each.data() + 2 * EF_FEATURE_SIZE), ExpectedFeature(image, faces[2]));
    EXPECT_TRUE(Untouched(Blobs(each.begin() + 3 * EF_FEATURE_SIZE, each.end())));
}

TEST_F(FeatureExports, TheCallersRandomGeneratorIsNeitherSeededNorDrawnFrom)
{
    // Seeding with 4242 gives first and second. Seeding again and drawing first leaves second as
    // the next draw of a generator nobody else touches.
    std::srand(4242);
    const int first = std::rand();
    const int second = std::rand();
    std::srand(4242);
    EXPECT_EQ(std::rand(), first);
    // Release, Init and Extract all run inside this window, so none of them may seed or draw.
    EF_Release();
    ASSERT_EQ(EF_Init(1), 1);
    const Record record = MakeRecord(FaceLandmarks());
    Blobs blobs = FreshBlobs(2);
    ASSERT_EQ(EF_Extract(0, Uniform(1, 2, 3).data, kWidth, kHeight, 3, AsRecord(record), blobs.data()), EF_OK);
    // Any srand or rand call by the library would make this draw differ from second.
    EXPECT_EQ(std::rand(), second);
}

TEST(FeatureLibrary, ChannelsExtractAtTheSameTimeFromSeveralThreads)
{
    constexpr int kThreads = 4;
    // One channel per thread; thread t uses only channel t.
    ASSERT_EQ(EF_Init(kThreads), kThreads);
    std::vector<cv::Mat> images;
    std::vector<std::array<float, 256>> expected;
    const auto marks = FaceLandmarks();
    const Record record = MakeRecord(marks);
    for (int t = 0; t < kThreads; ++t) {
        // Images and expected features are built before any thread starts, and the threads only
        // read them.
        images.push_back(NoiseImage(static_cast<std::uint64_t>(100 + t)));
        expected.push_back(ExpectedFeature(images.back(), marks));
    }
    // Each thread counts into its own slot, so no two threads write the same element; the slots
    // are read only after join.
    std::array<int, kThreads> mismatches{};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            const auto i = static_cast<std::size_t>(t);
            // Each of the 15 rounds counts a failed call and a payload that is off. A failed call
            // that leaves the fill bytes is also likely to count as off.
            for (int n = 0; n < 15; ++n) {
                Blobs blob = FreshBlobs(1);
                if (EF_Extract(static_cast<short>(t), images[i].data, kWidth, kHeight, 3, AsRecord(record),
                               blob.data()) != EF_OK)
                    ++mismatches[i];
                const auto payload = PayloadOf(blob.data());
                for (std::size_t k = 0; k < 256; ++k)
                    if (std::abs(payload[k] - expected[i][k]) > 1e-6f) {
                        ++mismatches[i];
                        break;
                    }
            }
        });
    for (auto& thread : threads)
        thread.join();
    EF_Release();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(mismatches[static_cast<std::size_t>(t)], 0) << "channel " << t;
}

TEST(FeatureLibrary, ReadsTheRecordsTheDetectionLibraryWrites)
{
    // Noise with a strong red: the built-in detector finds faces in it.
    constexpr int kSceneWidth = 320, kSceneHeight = 240;
    cv::Mat scene = NoiseImage(31, kSceneWidth, kSceneHeight);
    std::vector<cv::Mat> planes;
    cv::split(scene, planes);
    // Integer division, then adding 170: 0 becomes 170 and 255 becomes 85 + 170 = 255, so the
    // third plane lies in 170..255.
    planes[2] = planes[2] / 3 + 170;
    cv::merge(planes, scene);
    ASSERT_EQ(QJFI_Create(1, 0), 1);
    FaceRecord faces[4];
    // Returns how many of the 4 slots were filled.
    const int found = QJFI_DetectFace(0, scene.data, 24, kSceneWidth, kSceneHeight, faces, 4, 0);
    // The detection library is released before the feature library starts.
    QJFI_Release();
    ASSERT_GE(found, 1);
    // Positions of the test's making, so that the features differ from face to face; count, ids
    // and everything else stay as the detection library wrote them.
    for (int k = 0; k < found; ++k) {
        // The third argument is the detected box width divided by 160; a box 320 pixels wide gives
        // 2.
        const auto marks = FaceLandmarks(static_cast<float>(faces[k].left), static_cast<float>(faces[k].top),
                                         static_cast<float>(faces[k].right - faces[k].left) / 160.0f);
        for (std::size_t i = 0; i < marks.size(); ++i) {
            faces[k].facialData.landmarks.entries[i].x = marks[i].x;
            faces[k].facialData.landmarks.entries[i].y = marks[i].y;
        }
    }

    ASSERT_EQ(EF_Init(1), 1);
    Blobs many = FreshBlobs(static_cast<std::size_t>(found));
    // Success here means the records from the detection library pass the id check that the batch
    // export applies.
    EXPECT_EQ(EF_Extract_M(0, scene.data, kSceneWidth, kSceneHeight, 3, faces, many.data(), found), EF_OK);
    for (int k = 0; k < found; ++k) {
        Blobs one = FreshBlobs(1);
        EXPECT_EQ(EF_Extract(0, scene.data, kSceneWidth, kSceneHeight, 3, &faces[k], one.data()), EF_OK);
        // Exact equality: the single call on face k gives the blob at position k of the batch.
        EXPECT_EQ(PayloadOf(one.data()), PayloadOf(many.data() + static_cast<std::size_t>(k) * EF_FEATURE_SIZE))
            << "face " << k;
    }
    EF_Release();
}

// A copy of the library in a folder of its own, beside a model file of the test's making.
TEST(FeatureModelFile, InitReportsEachFaultOfTheModelFileAndBuildsNoChannel)
{
    namespace fs = std::filesystem;
    std::string dir = (fs::temp_directory_path() / "qjfeature-test-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, so dir then names the folder it made.
    ASSERT_NE(::mkdtemp(dir.data()), nullptr);
    const fs::path library = fs::path(dir) / "libQJFeature.so";
    // The copy is loaded by path, apart from the library this test links, and finds its model file
    // in this folder.
    fs::copy_file(QJ_FEATURE_LIBRARY, library);

    std::ifstream in(QJ_FEATURE_MODEL_FILE, std::ios::binary);
    const std::string good((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::vector<std::uint8_t> junk = {'n', 'o', 't', ' ', 'a', ' ', 'p', 'a', 'c', 'k', 'a', 'g', 'e'};
    const auto bytes = [](const std::vector<std::uint8_t>& v) { return std::string(v.begin(), v.end()); };
    // Both containers come from the real packer, so only the model number (59) or the content
    // (junk, not a package) is at fault.
    const std::string wrongNumber =
        bytes(quillet::model::PackContainer(junk, quillet::model::ContainerForm::Numbered, 59));
    const std::string notANetwork =
        bytes(quillet::model::PackContainer(junk, quillet::model::ContainerForm::Numbered, 60));
    const struct {
        const char* what;
        bool present;
        std::string content;
        int result;
    } cases[] = {
        {"no model file", false, "", EF_ERR_MODEL_OPEN},
        {"empty", true, "", EF_ERR_MODEL_EMPTY},
        {"no container", true, "four random bytes", EF_ERR_MODEL_MAGIC},
        {"cut short", true, good.substr(0, good.size() / 2), EF_ERR_MODEL_CUT},
        {"model number 59", true, wrongNumber, EF_ERR_MODEL_NUMBER},
        {"a container of no package", true, notANetwork, EF_ERR_MODEL_NETWORK},
        {"the build's model file", true, good, 2},
    };
    // RTLD_NOW binds every symbol at load. RTLD_LOCAL keeps the copy's symbols out of later
    // lookups, so the test's own EF_ calls still reach the linked library.
    void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    const auto init = reinterpret_cast<short (*)(int)>(dlsym(handle, "EF_Init"));
    const auto extract = reinterpret_cast<int (*)(short, const std::uint8_t*, int, int, int, const FaceRecord*,
                                                  std::uint8_t*)>(dlsym(handle, "EF_Extract"));
    const auto release = reinterpret_cast<int (*)()>(dlsym(handle, "EF_Release"));
    ASSERT_TRUE(init && extract && release);
    const cv::Mat image = Uniform(50, 60, 70);
    const Record record = MakeRecord(FaceLandmarks());
    for (const auto& c : cases) {
        // The file name is fixed. The old file is removed first so that no case sees the previous
        // case's file.
        const fs::path model = fs::path(dir) / "feadb.db60";
        fs::remove(model);
        if (c.present)
            std::ofstream(model, std::ios::binary) << c.content;
        EXPECT_EQ(init(2), c.result) << c.what;
        Blobs blob = FreshBlobs(1);
        // A failed Init must leave no channel 0 behind, so Extract gives EF_ERR_CHANNEL. After the
        // good file, which reports 2 channels, it succeeds.
        EXPECT_EQ(extract(0, image.data, kWidth, kHeight, 3, AsRecord(record), blob.data()),
                  c.result > 0 ? EF_OK : EF_ERR_CHANNEL)
            << c.what;
        release();
    }
    dlclose(handle);
    fs::remove_all(dir);
}

// Without its model file the library says so (-1), even where no temporary model file could be
// made either: the missing file is the fault to report.
TEST(FeatureModelFile, AMissingModelFileIsReportedBeforeTheTemporaryFolder)
{
    namespace fs = std::filesystem;
    std::string dir = (fs::temp_directory_path() / "qjfeature-test-XXXXXX").string();
    ASSERT_NE(::mkdtemp(dir.data()), nullptr);
    const fs::path library = fs::path(dir) / "libQJFeature.so";
    fs::copy_file(QJ_FEATURE_LIBRARY, library);
    // A file where the private temporary folder would go: no temporary model file can be made.
    const fs::path tmp = fs::path(dir) / "tmp";
    fs::create_directory(tmp);
    // The file is named after the effective user id.
    std::ofstream(tmp / ("qjface-" + std::to_string(::geteuid()))) << "x";

    const char* oldTmp = std::getenv("TMPDIR");
    // The old value is copied, because setenv may invalidate the pointer that getenv returned.
    const std::string savedTmp = oldTmp ? oldTmp : "";
    ::setenv("TMPDIR", tmp.c_str(), 1);
    void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    const auto init = reinterpret_cast<short (*)(int)>(dlsym(handle, "EF_Init"));
    const auto release = reinterpret_cast<int (*)()>(dlsym(handle, "EF_Release"));
    ASSERT_TRUE(init && release);
    // No model file yet: the open fault is reported even though the temporary folder would fail as
    // well.
    EXPECT_EQ(init(1), EF_ERR_MODEL_OPEN);
    {
        std::ifstream in(QJ_FEATURE_MODEL_FILE, std::ios::binary);
        // The build's model file is copied beside the library copy, so only the temporary folder
        // can fail now.
        std::ofstream(fs::path(dir) / "feadb.db60", std::ios::binary) << in.rdbuf();
    }
    EXPECT_EQ(init(1), EF_ERR_MODEL_TEMP) << "with the file present, the temporary folder is the fault";
    release();
    dlclose(handle);
    // Puts TMPDIR back as it was, or removes it if it was not set.
    if (oldTmp)
        ::setenv("TMPDIR", savedTmp.c_str(), 1);
    else
        ::unsetenv("TMPDIR");
    fs::remove_all(dir);
}
