// Decoding of TensorFlow.js weights manifests: every stored form the package uses, and every way a
// changed or cut package is refused.

#include "faceapi/faceapi.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>

using namespace qjmodel::faceapi;
using qjmodel::Network;

namespace {

// Builds raw shard content from byte values 0 to 255, each one cast to a single char.
std::string Bytes(std::initializer_list<int> values)
{
    std::string s;
    for (const int v : values)
        s.push_back(static_cast<char>(v));
    return s;
}

// Appends each float's four bytes in host order, exactly as memcpy copies them out of the float.
std::string Floats(std::initializer_list<float> values)
{
    std::string s;
    for (const float v : values) {
        char b[4];
        std::memcpy(b, &v, 4);
        s.append(b, 4);
    }
    return s;
}

// Result of one WeightMap::parse: ok holds its return value, error its message and weights the
// decoded tensors.
struct Parsed {
    bool ok = false;
    std::string error;
    WeightMap weights;
};

// One group of `weights` (JSON list items) stored in the shards, read from `files`.
Parsed Parse(const std::string& weightsJson, const std::vector<std::string>& paths,
             const std::map<std::string, std::string>& files)
{
    // Quotes the shard names and joins them with commas, so {"a.bin", "b.bin"} becomes
    // "a.bin","b.bin" inside the manifest's paths list.
    std::string pathList;
    for (const std::string& p : paths)
        pathList += (pathList.empty() ? "\"" : ",\"") + p + "\"";
    const std::string manifest = "[{\"paths\":[" + pathList + "],\"weights\":[" + weightsJson + "]}]";
    Parsed result;
    // The reader serves shards only from `files`. A name that is not there returns false, and
    // parse has to turn that into an error.
    result.ok = result.weights.parse(
        manifest,
        [&files](const std::string& path, std::string* bytes) {
            const auto it = files.find(path);
            if (it == files.end())
                return false;
            *bytes = it->second;
            return true;
        },
        &result.error);
    return result;
}

// get() throws ConversionError for a name the manifest lacks, so call this only with declared
// names.
std::vector<float> Values(const Parsed& p, const std::string& name)
{
    return p.weights.get(name).values;
}

// Tensors are read back to back in manifest order across the shards: f takes 8 bytes, i 4, u8 3, r
// 2, u16 2 and h 10, 29 in all. a.bin holds 14 of them and b.bin 15, so u8 takes 0 and 3 from the
// end of a.bin and 255 from the start of b.bin.
TEST(FaceApiWeights, DecodesEveryStoredForm)
{
    // uint8: q * scale + min in double, rounded once to float.
    // int32 quantised: rounded half up, as Math.round (2.5 -> 3, -2.5 -> -2).
    // float16: 1, -2, 0.5, the smallest subnormal and infinity.
    const Parsed p = Parse(
        R"({"name":"f","dtype":"float32","shape":[2]},)"
        R"({"name":"i","dtype":"int32","shape":[]},)"
        R"({"name":"u8","dtype":"float32","shape":[1,3],"quantization":{"dtype":"uint8","scale":0.1,"min":0.2}},)"
        R"({"name":"r","dtype":"int32","shape":[2],"quantization":{"dtype":"uint8","scale":0.5,"min":-3}},)"
        R"({"name":"u16","dtype":"float32","shape":[1],"quantization":{"dtype":"uint16","scale":2,"min":-1}},)"
        R"({"name":"h","dtype":"float32","shape":[5],"quantization":{"dtype":"float16"}})",
        {"a.bin", "b.bin"},
        {{"a.bin", Floats({1.5f, -0.25f}) + Bytes({7, 0, 0, 0}) + Bytes({0, 3})},
         {"b.bin", Bytes({255, 11, 1}) + Bytes({0x34, 0x12}) +
                       Bytes({0x00, 0x3C, 0x00, 0xC0, 0x00, 0x38, 0x01, 0x00, 0x00, 0x7C})}});
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(Values(p, "f"), (std::vector<float>{1.5f, -0.25f}));
    EXPECT_EQ(Values(p, "i"), (std::vector<float>{7.f}));
    EXPECT_EQ(p.weights.get("u8").shape, (std::vector<int>{1, 3}));
    // The codes 0, 3 and 255 give 0.2, 0.5 and 25.7. Each expected value is the double sum cast
    // once to float.
    EXPECT_EQ(Values(p, "u8"), (std::vector<float>{0.2f, static_cast<float>(3 * 0.1 + 0.2), static_cast<float>(255 * 0.1 + 0.2)}));
    // r holds the bytes 11 and 1: 11 * 0.5 - 3 = 2.5 rounds to 3, and 1 * 0.5 - 3 = -2.5 rounds to
    // -2.
    EXPECT_EQ(Values(p, "r"), (std::vector<float>{3.f, -2.f}));
    // u16 reads 0x34 then 0x12, little-endian, as 0x1234, so the value is 0x1234 * 2 - 1.
    EXPECT_EQ(Values(p, "u16"), (std::vector<float>{static_cast<float>(0x1234 * 2 - 1)}));
    const std::vector<float> h = Values(p, "h");
    EXPECT_EQ(h[0], 1.f);
    EXPECT_EQ(h[1], -2.f);
    EXPECT_EQ(h[2], 0.5f);
    EXPECT_EQ(h[3], std::ldexp(1.f, -24));
    EXPECT_TRUE(std::isinf(h[4]));
}

TEST(FaceApiWeights, RefusesWhatDoesNotMatchTheManifest)
{
    // One float32 tensor of two values, so its shard must hold exactly 8 bytes.
    const std::string weight = R"({"name":"w","dtype":"float32","shape":[2]})";
    const std::string good = Floats({1, 2});
    struct Case {
        const char* what;
        std::string weights;
        std::vector<std::string> paths;
        std::map<std::string, std::string> files;
        const char* error;
    };
    // Each case changes one thing, and the expected text only has to occur inside the error. In
    // "no scale" the one-byte shard fits shape [1] in uint8, so only the missing scale can fail.
    // In "named twice" the 16-byte shard fits both entries, so only the repeated name can fail.
    // "huge size" asks for 65536 * 65536 = 2^32 values.
    const Case cases[] = {
        {"cut short", weight, {"w.bin"}, {{"w.bin", good.substr(0, 7)}}, "holds 7 bytes where the manifest describes 8"},
        {"longer", weight, {"w.bin"}, {{"w.bin", good + "x"}}, "holds 9 bytes where the manifest describes 8"},
        {"missing shard", weight, {"w.bin"}, {}, "cannot read the weights file w.bin"},
        {"path outside the folder", weight, {"../w.bin"}, {{"../w.bin", good}}, "not a plain file name"},
        {"unknown type", R"({"name":"w","dtype":"string","shape":[1]})", {"w.bin"}, {{"w.bin", good}}, "unsupported type"},
        {"unknown quantisation", R"({"name":"w","dtype":"float32","shape":[1],"quantization":{"dtype":"int4"}})",
         {"w.bin"}, {{"w.bin", good}}, "unsupported quantisation"},
        {"no scale", R"({"name":"w","dtype":"float32","shape":[1],"quantization":{"dtype":"uint8","min":0}})",
         {"w.bin"}, {{"w.bin", "x"}}, "without a scale"},
        {"negative size", R"({"name":"w","dtype":"float32","shape":[-2]})", {"w.bin"}, {{"w.bin", good}}, "malformed shape"},
        {"huge size", R"({"name":"w","dtype":"float32","shape":[65536,65536]})", {"w.bin"}, {{"w.bin", good}}, "too large"},
        {"named twice", weight + "," + weight, {"w.bin"}, {{"w.bin", good + good}}, "named twice"},
    };
    for (const Case& c : cases) {
        const Parsed p = Parse(c.weights, c.paths, c.files);
        // Both checks run for every case, and the case name labels whichever check failed.
        EXPECT_FALSE(p.ok) << c.what;
        EXPECT_NE(p.error.find(c.error), std::string::npos) << c.what << ": " << p.error;
    }
    WeightMap map;
    std::string error;
    // Text that is not JSON fails before any shard is asked for, so a reader that always refuses
    // is enough.
    EXPECT_FALSE(map.parse("{not json", [](const std::string&, std::string*) { return false; }, &error));
    EXPECT_NE(error.find("not a weights manifest"), std::string::npos) << error;
}

TEST(FaceApiWeights, AMissingOrMisshapenTensorStopsAConversion)
{
    const Parsed p = Parse(R"({"name":"w","dtype":"float32","shape":[2]})", {"w.bin"}, {{"w.bin", Floats({1, 2})}});
    ASSERT_TRUE(p.ok) << p.error;
    // An expected shape must match exactly: [1,2] has the same count as [2] but another rank, and
    // it is refused.
    EXPECT_NO_THROW(p.weights.get("w", {2}));
    try {
        p.weights.get("w", {1, 2});
        ADD_FAILURE() << "a tensor of another shape was taken";
    } catch (const ConversionError& e) {
        EXPECT_EQ(e.message, "tensor w has the shape [2], not [1,2]");
    }
    // An unknown name throws instead of giving back an empty tensor.
    EXPECT_THROW(p.weights.get("v"), ConversionError);
}

TEST(FaceApiWeights, ReadsTheManifestAndShardsOfAFolder)
{
    WeightMap map;
    std::string error;
    // The error must name the manifest path, built as folder + "/" + model +
    // "-weights_manifest.json".
    EXPECT_FALSE(map.load("/nonexistent-folder", "model", &error));
    EXPECT_NE(error.find("/nonexistent-folder/model-weights_manifest.json"), std::string::npos) << error;
}

TEST(FaceApiOptions, AreCheckedBeforeAnyWeightIsRead)
{
    // An empty map, so any weight lookup would fail. The errors checked here can therefore come
    // only from the option checks.
    const WeightMap none;
    Network network;
    std::string error;
    RecognitionOptions recognition;
    // 127 values, one short of the 128 the check asks for.
    recognition.meanDescriptor.assign(127, 0.f);
    EXPECT_FALSE(BuildRecognition(none, recognition, &network, &error));
    EXPECT_EQ(error, "feature: the mean descriptor holds 127 values, not 128");
    LandmarkOptions landmarks;
    // A zero scale is refused. Only the return value is checked here.
    landmarks.scale = 0;
    EXPECT_FALSE(BuildLandmarks(none, landmarks, &network, &error));
}

} // namespace
