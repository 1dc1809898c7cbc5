/*
 * Checks zsim::parseScenario and the C entry points built on it. A table of malformed scenarios
 * must each be refused with a message saying where the input went wrong. A full scenario has its
 * values and defaults read back, a broken file must leave an active simulation without devices,
 * and the demo scenario must pass the check. The bad cases run as one parameterized test whose
 * instance names come from each case's name.
 */
#include "sim_fixture.hpp"
#include "zsim/scenario.hpp"
#include "zv.h"

#include <gtest/gtest.h>

namespace {

// One input that must be refused: a name for the test instance, the JSON text, and a piece of text
// the error message has to contain.
struct BadCase {
    const char *name;
    const char *json;
    const char *message; // part of the error
};

// Lets googletest print a case by its name rather than its raw bytes when a test fails.
void PrintTo(const BadCase &c, std::ostream *out)
{
    *out << c.name;
}

class BadScenario : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadScenario, IsRefusedWithAMessageNamingThePlace)
{
    simtest::ScenarioDir dir;
    std::string error;
    // Frame files are looked up relative to the given folder. A refused scenario returns nullptr
    // and fills error.
    EXPECT_EQ(zsim::parseScenario(GetParam().json, dir.path("").toStdString(), error), nullptr);
    EXPECT_NE(error.find(GetParam().message), std::string::npos) << error;
}

// Messages name the position as a JSON path such as cameras[0].frames[0], or as a line and column
// for text that is not JSON.
const BadCase badCases[] = {
    {"not_json", "{\"cameras\": [", "line 1, column"},
    {"syntax_on_line_3", "{\n\"cameras\": [],\n\"face\": {,}\n}", "line 3"},
    {"not_an_object", "[1, 2]", "must be a JSON object"},
    {"unknown_key", R"({"camera": []})", "scenario: unknown key \"camera\""},
    {"role_missing", R"({"cameras": [{}]})", "cameras[0]: missing \"role\""},
    {"role_unknown", R"({"cameras": [{"role": "front"}]})", "cameras[0].role: expected \"main\""},
    {"subtype_unknown", R"({"cameras": [{"role": "main", "subtypes": ["MPEG"]}]})", "cameras[0].subtypes[0]: unknown subtype"},
    {"resolution_shape", R"({"cameras": [{"role": "main", "resolutions": [[640]]}]})", "cameras[0].resolutions[0]"},
    {"resolution_of_other_subtype", R"({"cameras": [{"role": "main", "resolutions": {"H264": [[1, 1]]}}]})",
     "subtype is not in"},
    {"frame_missing", R"({"cameras": [{"role": "main", "frames": ["nowhere.png"]}]})", "cameras[0].frames[0]: file"},
    {"fps_zero", R"({"cameras": [{"role": "main", "fps": 0}]})", "cameras[0].fps"},
    {"face_box_outside", R"({"cameras": [{"role": "main", "faceBox": [0.8, 0, 0.5, 0.5]}]})", "inside the frame"},
    {"face_script_type", R"({"cameras": [{"role": "main", "face": [true, 1]}]})", "cameras[0].face[1]: expected true"},
    {"hotplug_camera", R"({"cameras": [], "hotplug": [{"atMs": 1, "camera": 0, "event": "removal"}]})", "no camera 0"},
    {"hotplug_event", R"({"cameras": [{"role": "main"}], "hotplug": [{"atMs": 1, "camera": 0, "event": "gone"}]})",
     "hotplug[0].event"},
    {"score_range", R"({"face": {"scores": [50, 101]}})", "face.scores[1]"},
    {"empty_sequence", R"({"face": {"liveness": {"sequence": []}}})", "at least one value"},
    {"plugin_unknown", R"({"reader": {"plugins": {"reader_x.dll": 0}}})", "not a reader plug-in name"},
    {"date_format", R"({"cards": [{"birthDate": "07.03.1990"}]})", "cards[0].birthDate"},
    {"field_index", R"({"cards": [{"fields": {"22": "x"}}]})", "not a field index"},
    {"fraction_count", R"({"cards": [{"afterPolls": 1.5}]})", "whole number"},
};

// Each case's name becomes the test name, so names must be unique and made only of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Scenario, BadScenario, ::testing::ValuesIn(badCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Scenario, ReadsCamerasScriptsAndCardsWithDefaults)
{
    simtest::ScenarioDir dir;
    // The 8 by 8 gray picture gives the frames entry a file that exists.
    dir.picture("f.png", 8, 8, Qt::gray);
    std::string error;
    const auto s = zsim::parseScenario(R"({
        "cameras": [
            {"role": "infrared", "subtypes": ["YUY2", "MJPG"], "resolutions": {"MJPG": [[640, 480], [1600, 1200]]},
             "frames": "f.png", "face": {"sequence": [true, false], "repeat": true}},
            {"role": "assist"}
        ],
        "face": {"init": -1, "liveness": [1, 0]},
        "reader": {"plugins": {"IDCARD_DALMET.DLL": -2}, "readMs": 20},
        "cards": [{"validEnd": "", "birthDate": "1990-3-7"}],
        "repeatCards": true})",
                                          dir.path("").toStdString(), error);
    ASSERT_TRUE(s) << error;
    ASSERT_EQ(s->cameras.size(), 2u);
    const zsim::Camera &ir = s->cameras[0];
    // Role infrared is read as 3, and the two listed subtypes give 3. Resolutions are listed for
    // subtype 2 only, so subtype 1 has none.
    EXPECT_EQ(ir.role, 3);
    EXPECT_EQ(ir.subtypes, 3);
    EXPECT_EQ(ir.resolutionsOf(2)->size(), 2u);
    EXPECT_EQ(ir.resolutionsOf(1), nullptr); // listed for MJPG only
    EXPECT_EQ(ir.frames.size(), 1u);
    // The face sequence repeats, so call 3 falls on its second value, false.
    EXPECT_EQ(ir.face.at(0, false), true);
    EXPECT_EQ(ir.face.at(3, false), false);
    const zsim::Camera &assist = s->cameras[1];
    EXPECT_EQ(assist.subtypes, 2);
    EXPECT_EQ(assist.resolutionsOf(2)->at(0).width, 640);
    // Where no script is given, at returns its second argument, as the assist camera's face and
    // the absent scores show.
    EXPECT_EQ(assist.face.at(7, true), true);
    EXPECT_EQ(s->faceInit, -1);
    EXPECT_EQ(s->liveness.at(5, 9), 0); // the last value repeats
    EXPECT_EQ(s->scores.at(0, 80), 80);
    // Plug-in names are stored in lower case.
    EXPECT_EQ(s->plugins.at("idcard_dalmet.dll"), -2);
    EXPECT_EQ(s->readMs, 20);
    // The empty validEnd and the unpadded birth date 1990-3-7 are both accepted and stored as
    // field strings.
    EXPECT_EQ(s->cards[0].fields.at(13), "0");
    EXPECT_EQ(s->cards[0].fields.at(5), "3");
    EXPECT_TRUE(s->repeatCards);
}

TEST(Scenario, ABrokenFileGivesASimulationWithoutDevices)
{
    simtest::ScenarioDir dir;
    // A refused scenario still leaves the simulation active, with the error kept for
    // zsimScenarioError and no devices listed.
    EXPECT_EQ(dir.use(R"({"cameras": [{"role": "side"}]})"), -1);
    EXPECT_EQ(zsimActive(), 1);
    char error[512];
    ASSERT_GT(zsimScenarioError(error, sizeof error), 0);
    EXPECT_NE(std::string(error).find("cameras[0].role"), std::string::npos) << error;
    EXPECT_EQ(zvGetDevCount(ZV_CLASS_VIDEO), 0);
    // zsimCheckScenario gives the same refusal for the file, and a file that cannot be read gets
    // its own message.
    EXPECT_EQ(zsimCheckScenario(dir.path("scenario.json").toUtf8().constData(), error, sizeof error), -1);
    EXPECT_EQ(zsimCheckScenario(dir.path("missing.json").toUtf8().constData(), error, sizeof error), -1);
    EXPECT_NE(std::string(error).find("cannot read the scenario file"), std::string::npos) << error;
}

} // namespace

namespace {

TEST(Scenario, TheDemoScenarioIsValid)
{
    char error[1024];
    EXPECT_EQ(zsimCheckScenario(DEMO_SCENARIO, error, sizeof error), 0) << error;
}

} // namespace
