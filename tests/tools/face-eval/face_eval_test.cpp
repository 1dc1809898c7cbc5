// face-eval end to end: its JSON object and table, pairs only between images with a face, and
// clear failures for what it cannot run.

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <opencv2/imgcodecs.hpp>

#include "calibration.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace {

struct Result {
    int exitCode = -1;
    QString out;
    QString err;
};

Result RunFaceEval(const QStringList& args)
{
    QProcess process;
    process.start(FACE_EVAL, args);
    process.waitForFinished(120000);
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

class FaceEval : public ::testing::Test {
protected:
    // A w x h image of one colour (blue, green, red).
    QString image(const char* name, int w, int h, cv::Scalar bgr)
    {
        const QString path = dir.filePath(name);
        EXPECT_TRUE(cv::imwrite(path.toStdString(), cv::Mat(h, w, CV_8UC3, bgr)));
        return path;
    }

    // An image with faces: with the trained networks the package's first demo photo (three
    // faces), with the synthetic ones a white image (three boxes) small enough to be looked at
    // whole only.
    QString faceImage()
    {
        if (QString(FACE_NETWORKS) == "trained")
            return QString(FACEAPI_DEMO_DIR) + "/sample1.jpg";
        return image("white.png", 120, 96, {255, 255, 255});
    }

    QTemporaryDir dir;
};

TEST_F(FaceEval, PrintsOneJsonObjectWithEveryImageAndThePairsOfThoseWithAFace)
{
    const QString faces = faceImage();
    const QString tiny = image("tiny.png", 40, 40, {255, 255, 255});
    const QString grey = image("grey.png", 320, 240, {200, 200, 200});
    const Result r = RunFaceEval({"--json", faces, tiny, grey, faces});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    QJsonParseError parseError;
    const QJsonObject root = QJsonDocument::fromJson(r.out.toUtf8(), &parseError).object();
    ASSERT_EQ(parseError.error, QJsonParseError::NoError) << r.out.toStdString();
    EXPECT_EQ(root["networks"].toString(), FACE_NETWORKS);
    EXPECT_TRUE(r.out.contains(QString("\"networks\": \"") + FACE_NETWORKS + "\""));

    const QJsonArray images = root["images"].toArray();
    ASSERT_EQ(images.size(), 4);
    EXPECT_EQ(images[0].toObject()["file"].toString(), faces);
    const cv::Mat pixels = cv::imread(faces.toStdString());
    EXPECT_EQ(images[0].toObject()["width"].toInt(), pixels.cols);
    EXPECT_EQ(images[0].toObject()["height"].toInt(), pixels.rows);
    EXPECT_EQ(images[0].toObject()["faces"].toArray().size(), 3);
    // Below 50 pixels a side nothing is detected.
    EXPECT_TRUE(images[1].toObject()["faces"].toArray().isEmpty());
    for (const QJsonValue& v : images) {
        const QJsonObject ms = v.toObject()["ms"].toObject();
        for (const char* key : {"detect", "landmarks", "extract"})
            EXPECT_GE(ms[key].toDouble(-1), 0.0) << key;
        for (const QJsonValue& f : v.toObject()["faces"].toArray()) {
            const QJsonObject face = f.toObject();
            EXPECT_EQ(face["box"].toArray().size(), 4);
            // The detector's score, above the detection library's threshold.
            EXPECT_GT(face["score"].toDouble(), 0.75);
            EXPECT_LE(face["score"].toDouble(), 1.0);
            EXPECT_EQ(face["points"].toArray().size(), 25);
            EXPECT_EQ(face["points"].toArray()[0].toArray().size(), 2);
            EXPECT_EQ(face["pose"].toArray().size(), 3);
            EXPECT_TRUE(face["quality"].isDouble());
            EXPECT_TRUE(face["sharpness"].isDouble());
        }
    }
    if (QString(FACE_NETWORKS) == "synthetic") {
        // The synthetic detector places its largest box in white at 10..55 % across and 15..75 %
        // down its square, which the image fills from row 13 to 115.
        EXPECT_EQ(images[0].toObject()["faces"].toArray()[0].toObject()["box"].toArray(),
                  (QJsonArray{12, 6, 66, 78}));
    }

    // Every two images a < b that both hold a face, by their largest face.
    std::vector<std::pair<int, int>> expected;
    for (int a = 0; a < 4; ++a)
        for (int b = a + 1; b < 4; ++b)
            if (!images[a].toObject()["faces"].toArray().isEmpty() && !images[b].toObject()["faces"].toArray().isEmpty())
                expected.emplace_back(a, b);
    const QJsonArray pairs = root["pairs"].toArray();
    ASSERT_EQ(std::size_t(pairs.size()), expected.size());
    for (int i = 0; i < pairs.size(); ++i) {
        const QJsonObject pair = pairs[i].toObject();
        EXPECT_EQ(pair["a"].toInt(), expected[std::size_t(i)].first);
        EXPECT_EQ(pair["b"].toInt(), expected[std::size_t(i)].second);
        const double compare = pair["compare"].toDouble();
        EXPECT_GE(compare, 0.0001);
        EXPECT_LE(compare, 0.9999);
        EXPECT_EQ(pair["station_score"].toInt(), zv::face::Calibration::networks().score(compare));
        if (pair["a"].toInt() == 0 && pair["b"].toInt() == 3) {
            EXPECT_FLOAT_EQ(float(compare), 0.9999f); // the same picture
        }
    }
}

TEST_F(FaceEval, PrintsTheSameAsATable)
{
    const QString faces = faceImage();
    const Result r = RunFaceEval({faces, faces});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.startsWith(QString("networks: ") + FACE_NETWORKS + "\n")) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("image 1: " + faces)) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains(QRegularExpression("\n +0 +1 +0\\.9999 +100\n"))) << r.out.toStdString();
}

TEST_F(FaceEval, SaysWhatItCannotRun)
{
    const Result usage = RunFaceEval({});
    EXPECT_EQ(usage.exitCode, 2);
    EXPECT_TRUE(usage.err.contains("usage: face-eval [--json] IMAGE..."));
    EXPECT_EQ(RunFaceEval({"--verbose", "a.png"}).exitCode, 2);

    const QString missing = dir.filePath("missing.jpg");
    const Result unreadable = RunFaceEval({"--json", image("white.png", 200, 160, {255, 255, 255}), missing});
    EXPECT_EQ(unreadable.exitCode, 1);
    EXPECT_EQ(unreadable.err, "face-eval: cannot read the image " + missing + "\n");
    EXPECT_TRUE(unreadable.out.isEmpty());
}

} // namespace
