// The trained networks on the face-api package's demo photos (6 photos, 22 faces), through
// face-eval as a technician runs it: the faces the detector finds, where the landmarks lie
// against the package's own points, and the station's score for a face against altered copies of
// itself and against the other faces. The package's own faces and points are a fixture computed
// once with its own runtime (tools/qjmodel/faceapi/reference-fixtures.cjs).
//
// These are the figures the README quotes; they are not an accuracy figure: 22 faces, no
// identity labels, and the feature network's mean descriptor comes from these very photos.

#include "demo_photos.h"
#include "faceapi/faceapi.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <opencv2/imgcodecs.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

namespace {

constexpr int kThreshold = 60; // the station's default verify threshold

struct ReferenceFace {
    int photo;
    cv::Rect2f box;
    std::vector<cv::Point2f> points; // the 25 library points from the package's 68
};

// The package's own faces on its demo photos, with their 68 points made into the 25 library
// points by the same selection as the converted landmark network's.
std::vector<ReferenceFace> ReferenceFaces()
{
    QFile file(FIXTURE_DIR "/faceapi-demo-faces.json");
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonArray photos = QJsonDocument::fromJson(file.readAll()).object()["photos"].toArray();
    const auto& selection = qjmodel::faceapi::LandmarkSelection();
    std::vector<ReferenceFace> faces;
    for (int p = 0; p < photos.size(); ++p) {
        for (const QJsonValue& f : photos[p].toObject()["faces"].toArray()) {
            const QJsonArray box = f.toObject()["box"].toArray();
            const QJsonArray points = f.toObject()["points"].toArray();
            ReferenceFace face{p, cv::Rect2f(float(box[0].toDouble()), float(box[1].toDouble()),
                                             float(box[2].toDouble()), float(box[3].toDouble())), {}};
            for (const auto& weights : selection) {
                cv::Point2d point;
                for (const auto& [index, weight] : weights) {
                    const QJsonArray p = points[index].toArray();
                    point += weight * cv::Point2d(p[0].toDouble(), p[1].toDouble());
                }
                face.points.emplace_back(point);
            }
            faces.push_back(std::move(face));
        }
    }
    return faces;
}

QJsonObject RunFaceEval(const QStringList& files)
{
    QProcess process;
    process.start(FACE_EVAL, QStringList{"--json"} + files);
    EXPECT_TRUE(process.waitForFinished(600000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    return QJsonDocument::fromJson(process.readAllStandardOutput()).object();
}

cv::Point2f Centre(const QJsonArray& box)
{
    return {float(box[0].toDouble() + box[2].toDouble()) / 2, float(box[1].toDouble() + box[3].toDouble()) / 2};
}

cv::Point2f Centre(const cv::Rect2f& box)
{
    return (box.tl() + box.br()) * 0.5f;
}

// The face of `faces` (face-eval's) lying where the reference face lies, if any.
std::optional<QJsonObject> Match(const QJsonArray& faces, const ReferenceFace& reference)
{
    const float reach = 0.3f * std::max(reference.box.width, reference.box.height);
    for (const QJsonValue& f : faces)
        if (cv::norm(Centre(f.toObject()["box"].toArray()) - Centre(reference.box)) < reach)
            return f.toObject();
    return std::nullopt;
}

class DemoPhotos : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        std::string error;
        ASSERT_TRUE(demo_photos::LoadDemoPhotos(FACEAPI_DEMO_DIR, &s_photos, &error)) << error;
        s_faces = ReferenceFaces();
        ASSERT_EQ(s_faces.size(), 22u);
    }

    QString write(const std::string& name, const cv::Mat& image)
    {
        const QString path = m_dir.filePath(QString::fromStdString(name));
        EXPECT_TRUE(cv::imwrite(path.toStdString(), image));
        return path;
    }

    static std::vector<demo_photos::Photo> s_photos;
    static std::vector<ReferenceFace> s_faces;
    QTemporaryDir m_dir;
};

std::vector<demo_photos::Photo> DemoPhotos::s_photos;
std::vector<ReferenceFace> DemoPhotos::s_faces;

TEST_F(DemoPhotos, TheDetectorFindsTheFacesAndNoneWhereThereIsNone)
{
    QStringList files;
    for (const demo_photos::Photo& photo : s_photos)
        files << QString::fromStdString(photo.file);
    // Frames with nothing in them, and a small one, which is looked at enlarged.
    files << write("black.png", cv::Mat(480, 640, CV_8UC3, cv::Scalar::all(0)))
          << write("grey.png", cv::Mat(480, 640, CV_8UC3, cv::Scalar::all(128)))
          << write("white.png", cv::Mat(720, 1280, CV_8UC3, cv::Scalar::all(255)))
          << write("skin.png", cv::Mat(126, 102, CV_8UC3, cv::Scalar(140, 170, 220)));
    const QJsonArray images = RunFaceEval(files)["images"].toArray();
    ASSERT_EQ(images.size(), files.size());

    // Each face found: the mean distance of its 25 points from the package's, and how many of
    // them lie within 0.1, in eye distances of the package's points.
    int found = 0;
    int facesNear = 0;
    int pointsNear = 0;
    std::vector<double> errors;
    for (const ReferenceFace& reference : s_faces) {
        const std::optional<QJsonObject> face = Match(images[reference.photo].toObject()["faces"].toArray(), reference);
        if (!face)
            continue;
        ++found;
        EXPECT_GT((*face)["score"].toDouble(), 0.75);
        const QJsonArray points = (*face)["points"].toArray();
        const double eyes = cv::norm(reference.points[0] - reference.points[1]);
        double error = 0;
        for (std::size_t k = 0; k < reference.points.size(); ++k) {
            const QJsonArray p = points[int(k)].toArray();
            const double distance =
                cv::norm(cv::Point2f(float(p[0].toDouble()), float(p[1].toDouble())) - reference.points[k]) / eyes;
            error += distance;
            pointsNear += distance <= 0.1;
        }
        error /= double(reference.points.size());
        errors.push_back(error);
        facesNear += error <= 0.1;
    }
    EXPECT_GE(found, 21) << "of 22 faces";
    // Two faces turned well aside lie beyond: the library's calibrated crop frames them tighter
    // than the package's own crop does, and the network places their points differently.
    EXPECT_GE(facesNear * 10, found * 9) << facesNear << " of " << found;
    // Every face found is one of the package's.
    int listed = 0;
    for (std::size_t i = 0; i < s_photos.size(); ++i)
        listed += images[int(i)].toObject()["faces"].toArray().size();
    EXPECT_EQ(listed, found);
    for (int i = int(s_photos.size()); i < images.size(); ++i)
        EXPECT_TRUE(images[i].toObject()["faces"].toArray().isEmpty())
            << images[i].toObject()["file"].toString().toStdString();

    std::sort(errors.begin(), errors.end());
    std::printf("faces found: %d of 22; their landmarks' mean distance from the package's, in eye distances: median "
                "%.3f, worst %.3f, within 0.1 for %d faces; points within 0.1: %d of %d\n",
                found, errors[errors.size() / 2], errors.back(), facesNear, pointsNear, found * 25);
}

// Each face cut out of its photo (a square twice the face's size around it) and out of the
// photo's mirrored, half-size, JPEG-quality-30 and gamma-altered copies, at the same place; the
// station compares the largest face of two pictures, so each cut holds one face. One run of
// face-eval over the cuts (a long one) serves both checks: the station's scores, and the head
// pose of a face against its mirror image. A face in profile (turned beyond 45 degrees, one in
// the photos) is left out of both: with half its landmarks out of sight neither the pose fit nor
// the feature network is made for it, nor does a station meet it; its figures are printed.
TEST_F(DemoPhotos, TheSameFaceScoresAboveTheThresholdOtherFacesBelowAndMirrorImagesTurnTheOtherWay)
{
    QStringList files;
    constexpr int kCopies = 1 + int(std::size(demo_photos::kAlterations)); // copy 0 as it is, 1 mirrored
    for (std::size_t f = 0; f < s_faces.size(); ++f) {
        const ReferenceFace& face = s_faces[f];
        const cv::Mat& photo = s_photos[std::size_t(face.photo)].bgr;
        const float side = 2 * std::max(face.box.width, face.box.height);
        for (int copy = 0; copy < kCopies; ++copy) {
            cv::Mat image = photo;
            cv::Point2f centre = Centre(face.box);
            float scale = 1;
            if (copy > 0) {
                const demo_photos::Alteration alteration = demo_photos::kAlterations[copy - 1];
                image = demo_photos::Alter(photo, alteration);
                centre = demo_photos::MapPoint(centre, alteration, photo.cols);
                scale = float(image.cols) / float(photo.cols);
            }
            const cv::Rect window = cv::Rect(cv::Point(centre - cv::Point2f(side, side) * scale / 2),
                                             cv::Size(int(side * scale), int(side * scale))) &
                                    cv::Rect(0, 0, image.cols, image.rows);
            files << write("face" + std::to_string(f) + "-" + std::to_string(copy) + ".png", image(window));
        }
    }
    const QJsonObject result = RunFaceEval(files);
    const QJsonArray images = result["images"].toArray();
    ASSERT_EQ(images.size(), files.size());

    // Faces in profile, by the yaw of the face as cut.
    std::vector<bool> profile(s_faces.size(), false);
    for (std::size_t f = 0; f < s_faces.size(); ++f) {
        const QJsonArray original = images[int(f) * kCopies].toObject()["faces"].toArray();
        profile[f] = !original.isEmpty() && std::abs(original[0].toObject()["pose"].toArray()[0].toDouble()) > 45;
    }

    // The head pose of a face and of its mirror image: the yaw turns over, the pitch stays.
    int mirrored = 0;
    int turned = 0;
    for (std::size_t f = 0; f < s_faces.size(); ++f) {
        const QJsonArray original = images[int(f) * kCopies].toObject()["faces"].toArray();
        const QJsonArray mirror = images[int(f) * kCopies + 1].toObject()["faces"].toArray();
        if (original.isEmpty() || mirror.isEmpty() || profile[f])
            continue;
        const QJsonArray a = original[0].toObject()["pose"].toArray();
        const QJsonArray b = mirror[0].toObject()["pose"].toArray();
        EXPECT_NEAR(a[0].toDouble(), -b[0].toDouble(), 12) << "yaw of face " << f;
        EXPECT_NEAR(a[1].toDouble(), b[1].toDouble(), 12) << "pitch of face " << f;
        ++mirrored;
        turned += std::abs(a[0].toDouble()) > 15;
    }
    EXPECT_GE(mirrored, 18);
    EXPECT_GE(turned, 5) << "faces turned more than 15 degrees aside";

    std::vector<int> same;
    std::vector<int> different;
    std::vector<int> inProfile;
    for (const QJsonValue& v : result["pairs"].toArray()) {
        const QJsonObject pair = v.toObject();
        const int a = pair["a"].toInt();
        const int b = pair["b"].toInt();
        const int score = pair["station_score"].toInt();
        if (a / kCopies == b / kCopies && a % kCopies == 0 && profile[std::size_t(a / kCopies)])
            inProfile.push_back(score);
        else if (a / kCopies == b / kCopies && a % kCopies == 0)
            same.push_back(score);
        else if (a % kCopies == 0 && b % kCopies == 0)
            different.push_back(score);
    }
    const int sameAbove = int(std::count_if(same.begin(), same.end(), [](int s) { return s > kThreshold; }));
    const int differentBelow =
        int(std::count_if(different.begin(), different.end(), [](int s) { return s < kThreshold; }));
    // A face the detector misses in a cut leaves its pairs out; most are there.
    const int profiles = int(std::count(profile.begin(), profile.end(), true));
    EXPECT_LE(profiles, 1);
    const int samePairs = (int(s_faces.size()) - profiles) * (kCopies - 1);
    EXPECT_GE(std::size_t(same.size()) * 100, std::size_t(samePairs) * 85) << same.size() << " of " << samePairs;
    EXPECT_EQ(sameAbove, int(same.size()));
    ASSERT_FALSE(different.empty());
    EXPECT_GE(differentBelow * 100, int(different.size()) * 95);

    std::sort(same.begin(), same.end());
    std::sort(different.begin(), different.end());
    std::string profileScores;
    for (const int score : inProfile)
        profileScores += (profileScores.empty() ? "" : ", ") + std::to_string(score);
    std::printf("same face and copy: %zu of %d pairs scored, %d above %d (lowest %d); different faces: %d of %zu "
                "below %d (95th percentile %d, highest %d); %d face in profile, against its copies: %s\n",
                same.size(), samePairs, sameAbove, kThreshold, same.empty() ? -1 : same.front(), differentBelow,
                different.size(), kThreshold, different[different.size() * 95 / 100], different.back(), profiles,
                profileScores.c_str());
}

} // namespace
