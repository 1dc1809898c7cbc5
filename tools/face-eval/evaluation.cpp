#include "evaluation.h"

#include "QJFaceImage.h"
#include "QJFacialPos.h"
#include "QJFeature.h"
#include "calibration.hpp"
#include "face_detector.h"
#include "qjcore/model_temp_files.h"

#include <opencv2/core/utils/logger.hpp>
#include <opencv2/imgcodecs.hpp>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>

namespace face_eval {

namespace {

// Faces as small as those of a group photo are looked for: the detector looks at the image
// through windows of a 512-pixel square too (the station asks for one look only).
constexpr int kSampleSize = 512;
constexpr int kMaxFaces = 64;
using quillet::detect::kScoreThreshold;

// The detection library's records carry no score. Its detection stage (the same code, on the
// same network, which face-eval carries too) is run once more to read the score of each face:
// the scores are given where it returns the library's rectangles, as it always should.
class ScoreReader {
public:
    bool start(std::string* error)
    {
        using quillet::model::ModelResourceFile;
        constexpr ModelResourceFile kFiles[] = {{"IDR_SWFS_MDL", "~qqtmp_eval_swfs.bin"},
                                                {"IDR_DPT_MDL", "~qqtmp_eval_dpt.bin"}};
        quillet::model::ModelTempFiles files;
        if (!files.write(quillet::model::kEmbeddedModels, "MODEL", kFiles, error))
            return false;
        m_detector = quillet::detect::FaceDetector::create({"", files.path(1), files.path(0), ""}, error);
        return m_detector != nullptr;
    }

    void fill(const cv::Mat& bgr, const std::vector<FaceRecord>& records, std::vector<Face>* faces)
    {
        std::vector<quillet::detect::FaceRect> rects;
        std::vector<float> scores;
        quillet::detect::DetectFaceBoxes(*m_detector, bgr.data, bgr.cols, bgr.rows, kScoreThreshold, kSampleSize,
                                         kMaxFaces, &rects, &scores);
        if (rects.size() != faces->size())
            return;
        for (std::size_t i = 0; i < rects.size(); ++i) {
            const FaceRecord& r = records[i];
            if (rects[i] != quillet::detect::FaceRect{r.left, r.top, r.right, r.bottom})
                return;
        }
        for (std::size_t i = 0; i < rects.size(); ++i)
            (*faces)[i].score = scores[i];
    }

private:
    std::unique_ptr<quillet::detect::FaceDetector> m_detector;
};

// The libraries' channels for the length of one evaluation.
class Libraries {
public:
    bool start(std::string* error)
    {
        if (QJFI_Create(1, 0) < 1) {
            *error = "the detection library cannot load its networks";
            return false;
        }
        m_detection = true;
        const short features = EF_Init(1);
        if (features < 1) {
            *error = "the feature library cannot load feadb.db60 (" + std::to_string(features) + ")";
            return false;
        }
        m_features = true;
        return true;
    }

    ~Libraries()
    {
        if (m_features)
            EF_Release();
        if (m_detection)
            QJFI_Release();
    }

private:
    bool m_detection = false;
    bool m_features = false;
};

class Stopwatch {
public:
    double ms() const
    {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - m_start).count();
    }

private:
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
};

Face FromRecord(const FaceRecord& record)
{
    Face face;
    face.box = {record.left, record.top, record.right, record.bottom};
    for (int k = 0; k < QJFI_LANDMARK_COUNT; ++k)
        face.points[std::size_t(k)] = {record.facialData.landmarks.entries[k].x, record.facialData.landmarks.entries[k].y};
    face.pose = {float(record.angle0), float(record.angle1), float(record.roll)};
    face.quality = record.quality;
    face.sharpness = record.sharpness;
    return face;
}

// Detection, then landmarks and pose of each face on their own (for their time and the unrounded
// angles), then the feature of each face; returns the feature blob of the largest face.
bool Analyse(const std::string& file, ScoreReader& scores, Image* image, std::vector<std::uint8_t>* largest,
             std::string* error)
{
    cv::Mat bgr = cv::imread(file, cv::IMREAD_COLOR);
    if (bgr.empty()) {
        *error = "cannot read the image " + file;
        return false;
    }
    if (!bgr.isContinuous())
        bgr = bgr.clone();
    image->file = file;
    image->width = bgr.cols;
    image->height = bgr.rows;

    std::vector<FaceRecord> records(kMaxFaces);
    const Stopwatch detect;
    const int found = QJFI_DetectFace(0, bgr.data, 24, bgr.cols, bgr.rows, records.data(), kMaxFaces, kSampleSize);
    image->detectMs = detect.ms();
    if (found < 0) {
        *error = "the detection library failed on " + file + " (" + std::to_string(found) + ")";
        return false;
    }
    for (int i = 0; i < found; ++i) {
        const FaceRecord& record = records[std::size_t(i)];
        Face face = FromRecord(record);
        float points[2 * QJFP_POINT_COUNT];
        float pose[QJFP_POSE_VALUES];
        const Stopwatch landmarks;
        const int placed = QJFacialPosExecute1(0, bgr.data, bgr.cols, bgr.rows, record.left, record.top,
                                               record.right, record.bottom, points, pose);
        image->landmarksMs += landmarks.ms();
        if (placed == QJFP_OK) {
            for (int k = 0; k < QJFP_POINT_COUNT; ++k)
                face.points[std::size_t(k)] = {points[2 * k], points[2 * k + 1]};
            face.pose = {pose[QJFP_POSE_ANGLE0], pose[QJFP_POSE_ANGLE1], pose[QJFP_POSE_ROLL]};
            face.quality = pose[QJFP_POSE_QUALITY];
        }
        std::vector<std::uint8_t> feature(EF_FEATURE_SIZE);
        const Stopwatch extract;
        const int extracted = EF_Extract(0, bgr.data, bgr.cols, bgr.rows, 3, &record, feature.data());
        image->extractMs += extract.ms();
        if (extracted != EF_OK) {
            *error = "the feature library failed on face " + std::to_string(i) + " of " + file + " (" +
                     std::to_string(extracted) + ")";
            return false;
        }
        if (i == 0)
            *largest = std::move(feature);
        image->faces.push_back(face);
    }
    scores.fill(bgr, records, &image->faces);
    return true;
}

} // namespace

bool Evaluate(const std::vector<std::string>& files, Evaluation* out, std::string* error)
{
    out->networks = FACE_NETWORKS;
    // An unreadable image is reported once, by us.
    cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_ERROR);
    Libraries libraries;
    ScoreReader scores;
    if (!libraries.start(error) || !scores.start(error))
        return false;
    std::vector<std::vector<std::uint8_t>> largest(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        Image image;
        if (!Analyse(files[i], scores, &image, &largest[i], error))
            return false;
        out->images.push_back(std::move(image));
    }
    for (std::size_t a = 0; a < files.size(); ++a)
        for (std::size_t b = a + 1; b < files.size(); ++b) {
            if (largest[a].empty() || largest[b].empty())
                continue;
            const float compare = EF_Compare(largest[a].data(), largest[b].data());
            // The score the station shows, through the station's own table.
            out->pairs.push_back({int(a), int(b), compare, zv::face::Calibration::networks().score(compare)});
        }
    return true;
}

} // namespace face_eval
