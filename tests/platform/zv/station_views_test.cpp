// The face engine with the trained networks on station-like views of the demo photos' faces
// (tests/platform/fixture/station_views.hpp): one face at 20, 30, 45 and 60 % of a 640 x 480
// frame's width, and at 30 and 45 % also turned 15 degrees either way, darkened, blurred and
// JPEG-compressed; chip photos of 102 x 126 that the face fills; frames and chip photos without a
// face. The engine must find the face where it is, none where there is none, and score a frame
// against its own chip photo above the station's threshold and against another's below it.
#include "face_crop_image.hpp"
#include "station_views.hpp"
#include "zv/internal.hpp"

#include "Log.h"

#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <map>
#include <random>

namespace {

using facetest::cropImage;
using facetest::Spoil;

constexpr int kThreshold = 60; // the station's default

ZvImage plain(const cv::Mat &bgr)
{
    const cv::Mat packed = bgr.isContinuous() ? bgr : bgr.clone();
    return zv::imageFromBgr(packed.data, packed.cols, packed.rows, packed.step, nullptr);
}

// The largest face the engine finds in an image, as the station looks for one.
std::optional<cv::Rect2f> faceIn(const cv::Mat &bgr)
{
    ZvImage image = plain(bgr);
    std::array<int, 4> rect{};
    const bool found = zv::face::faceRect(image, rect.data()) == 0;
    zvReleaseImage(image);
    if (!found)
        return std::nullopt;
    return cv::Rect2f(float(rect[0]), float(rect[1]), float(rect[2] - rect[0]), float(rect[3] - rect[1]));
}

struct View {
    std::size_t face;      // index into the demo faces
    int percent;           // the face's width, in percent of the frame's
    std::string condition; // "plain", "turned +15", "dark", ...
    cv::Mat bgr;
    cv::Rect2f where; // the face's box in the view

    std::string name() const { return "face " + std::to_string(face) + " at " + std::to_string(percent) + " % " + condition; }
};

// One face per photo (the first the package lists), in every view of the recipe.
constexpr std::size_t kViewedFaces[] = {0, 3, 6, 9, 13, 18};

class StationViews : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_faces = facetest::demoFaces(DEMO_FACES_FIXTURE);
        ASSERT_EQ(s_faces.size(), 22u);
        for (int p = 1; p <= 6; ++p) {
            s_photos.push_back(cv::imread(std::string(FACEAPI_DEMO_DIR) + "/sample" + std::to_string(p) + ".jpg"));
            ASSERT_FALSE(s_photos.back().empty());
        }
        for (std::size_t f = 0; f < s_faces.size(); ++f) {
            const cv::Mat alone = onlyFace(f);
            s_chips.push_back(facetest::chipPhoto(alone, cv::Rect(s_faces[f].box)));
            if (std::find(std::begin(kViewedFaces), std::end(kViewedFaces), f) == std::end(kViewedFaces))
                continue;
            const auto add = [&](int percent, const std::string &condition, double degrees,
                                 std::optional<Spoil> spoil = std::nullopt) {
                View v{f, percent, condition, {}, {}};
                v.bgr = facetest::stationView(alone, s_faces[f].box, percent / 100.0, degrees, &v.where);
                if (spoil)
                    v.bgr = facetest::spoilt(v.bgr, *spoil);
                s_views.push_back(std::move(v));
            };
            for (const int percent : {20, 30, 45, 60})
                add(percent, "plain", 0);
            for (const int percent : {30, 45}) {
                add(percent, "turned +15", 15);
                add(percent, "turned -15", -15);
                add(percent, "dark", 0, Spoil::Dark);
                add(percent, "blurred", 0, Spoil::Blur);
                add(percent, "JPEG 30", 0, Spoil::Jpeg);
            }
        }
    }

    static void TearDownTestSuite()
    {
        s_views.clear();
        s_chips.clear();
        s_photos.clear();
    }

    void SetUp() override
    {
        _log_SetLogPath(m_dir.path().toUtf8().constData());
        unsetenv("ORVIDA_FACE_ALLOW_SYNTHETIC");
        ASSERT_EQ(zv::face::init(), 0);
    }
    void TearDown() override { zv::face::deinit(); }

    // The face's photo with the other faces of the photo blurred away.
    static cv::Mat onlyFace(std::size_t face)
    {
        std::vector<cv::Rect2f> boxes;
        std::size_t keep = 0;
        for (std::size_t i = 0; i < s_faces.size(); ++i)
            if (s_faces[i].photo == s_faces[face].photo) {
                if (i == face)
                    keep = boxes.size();
                boxes.push_back(s_faces[i].box);
            }
        return facetest::onlyFace(s_photos[std::size_t(s_faces[face].photo)], boxes, keep);
    }

    // Where the face lies in its chip photo: the chip's area of the photo brought to 102 x 126.
    static cv::Rect2f faceInChip(std::size_t face)
    {
        const cv::Rect box(s_faces[face].box);
        const cv::Mat &photo = s_photos[std::size_t(s_faces[face].photo)];
        const double height = box.height / 0.7, width = height * 102 / 126;
        const cv::Point2d centre = (cv::Point2d(box.tl()) + cv::Point2d(box.br())) * 0.5;
        const cv::Rect area =
            cv::Rect(cv::Point(centre - cv::Point2d(width, height) * 0.5), cv::Size(int(width), int(height))) &
            cv::Rect({}, photo.size());
        const float sx = 102.f / float(area.width), sy = 126.f / float(area.height);
        return {float(box.x - area.x) * sx, float(box.y - area.y) * sy, float(box.width) * sx, float(box.height) * sy};
    }

    static std::vector<facetest::DemoFace> s_faces;
    static std::vector<cv::Mat> s_photos;
    static std::vector<cv::Mat> s_chips; // one per demo face
    static std::vector<View> s_views;
    QTemporaryDir m_dir;
};

std::vector<facetest::DemoFace> StationViews::s_faces;
std::vector<cv::Mat> StationViews::s_photos;
std::vector<cv::Mat> StationViews::s_chips;
std::vector<View> StationViews::s_views;

TEST_F(StationViews, TheFaceIsFoundInFramesAndChipPhotosAndNoneInImagesWithout)
{
    int framesFound = 0;
    std::map<std::string, std::pair<int, int>> byKind; // found, of
    std::string missed;
    for (const View &v : s_views) {
        const std::optional<cv::Rect2f> found = faceIn(v.bgr);
        const bool right = found && facetest::sameFace(*found, v.where);
        framesFound += right;
        const std::string kind = v.condition == "plain" ? std::to_string(v.percent) + " %" : v.condition;
        auto &count = byKind[kind];
        count.first += right;
        ++count.second;
        if (!right)
            missed += " " + v.name() + (found ? " (found elsewhere)" : "") + ";";
    }
    int chipsFound = 0;
    for (std::size_t f = 0; f < s_chips.size(); ++f) {
        const std::optional<cv::Rect2f> found = faceIn(s_chips[f]);
        const bool right = found && facetest::sameFace(*found, faceInChip(f));
        chipsFound += right;
        if (!right)
            missed += " chip photo of face " + std::to_string(f) + ";";
    }

    // Frames and chip photos with nothing in them, noise, and views of the photos where no one's
    // head is.
    std::vector<std::pair<std::string, cv::Mat>> empty = {
        {"black", cv::Mat(480, 640, CV_8UC3, cv::Scalar::all(0))},
        {"grey", cv::Mat(480, 640, CV_8UC3, cv::Scalar::all(128))},
        {"white", cv::Mat(480, 640, CV_8UC3, cv::Scalar::all(255))},
        {"skin-coloured chip", cv::Mat(126, 102, CV_8UC3, cv::Scalar(140, 170, 220))},
        {"grey chip", cv::Mat(126, 102, CV_8UC3, cv::Scalar::all(128))},
    };
    cv::Mat noise(480, 640, CV_8UC3);
    cv::randu(noise, cv::Scalar::all(0), cv::Scalar::all(256));
    empty.emplace_back("noise", noise);
    cv::Mat ramp(480, 640, CV_8UC3);
    for (int x = 0; x < 640; ++x)
        ramp.col(x).setTo(cv::Scalar::all(x * 255 / 639));
    empty.emplace_back("ramp", ramp);
    for (std::size_t p = 0; p < s_photos.size(); ++p) {
        std::vector<cv::Rect2f> boxes;
        for (const facetest::DemoFace &f : s_faces)
            if (f.photo == int(p))
                boxes.push_back(f.box);
        const cv::Mat view = facetest::viewWithoutFaces(s_photos[p], boxes);
        ASSERT_FALSE(view.empty()) << "photo " << p + 1;
        empty.emplace_back("a view of photo " + std::to_string(p + 1) + " without a face", view);
    }
    int withFace = 0;
    for (const auto &[name, image] : empty) {
        const bool found = faceIn(image).has_value();
        withFace += found;
        EXPECT_FALSE(found) << name;
    }

    const int frames = int(s_views.size()), chips = int(s_chips.size());
    EXPECT_GE(framesFound * 100, frames * 97) << missed;
    EXPECT_GE(chipsFound * 100, chips * 90) << missed;
    std::string kinds;
    for (const auto &[kind, count] : byKind)
        kinds += " " + kind + " " + std::to_string(count.first) + "/" + std::to_string(count.second) + ";";
    std::printf("frames found: %d of %d (%s), chip photos: %d of %d, images without a face with one: %d of %zu;"
                " missed:%s\n",
                framesFound, frames, kinds.c_str() + 1, chipsFound, chips, withFace, empty.size(),
                missed.empty() ? " none" : missed.c_str());
}

TEST_F(StationViews, AFrameScoresAboveTheThresholdAgainstItsOwnChipPhotoAndBelowAgainstAnothers)
{
    std::vector<ZvImage> cards;
    for (const std::size_t f : kViewedFaces)
        cards.push_back(plain(s_chips[f]));
    std::vector<int> same, strangers;
    std::string low;
    int unscored = 0;
    for (const View &v : s_views) {
        ZvImage face = cropImage(v.bgr);
        if (!face) {
            ++unscored; // no face found: the first test counts it
            continue;
        }
        for (std::size_t c = 0; c < std::size(kViewedFaces); ++c) {
            const int score = zv::face::score(cards[c], face);
            if (kViewedFaces[c] == v.face) {
                same.push_back(score);
                if (score <= kThreshold)
                    low += " " + v.name() + ": " + std::to_string(score) + ";";
            } else {
                strangers.push_back(score);
            }
        }
        zvReleaseImage(face);
    }
    for (ZvImage card : cards)
        zvReleaseImage(card);

    ASSERT_FALSE(same.empty());
    const int sameAbove = int(std::count_if(same.begin(), same.end(), [](int s) { return s > kThreshold; }));
    const int strangersBelow =
        int(std::count_if(strangers.begin(), strangers.end(), [](int s) { return s < kThreshold; }));
    EXPECT_EQ(sameAbove, int(same.size())) << low;
    EXPECT_GE(strangersBelow * 100, int(strangers.size()) * 95);
    std::sort(same.begin(), same.end());
    std::sort(strangers.begin(), strangers.end());
    std::printf("frame against its own chip photo: %d of %zu above %d (lowest %d, median %d); against another's: %d "
                "of %zu below (95th percentile %d, highest %d); %d frames without a face\n",
                sameAbove, same.size(), kThreshold, same.front(), same[same.size() / 2], strangersBelow,
                strangers.size(), strangers[strangers.size() * 95 / 100], strangers.back(), unscored);
}

} // namespace
