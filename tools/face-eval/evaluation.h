#pragma once

// One run of face-eval: each image through the face libraries' exports (detection with its
// records, landmarks and pose, feature extraction), and the comparison of the largest faces.

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace face_eval {

struct Face {
    std::array<int, 4> box;     // left, top, right, bottom
    std::optional<float> score; // the detector's, when it could be read
    std::array<std::array<float, 2>, 25> points;
    std::array<float, 3> pose; // the pose network's two angles and the eye line's roll, degrees
    float quality = 0;
    int sharpness = 0;
};

struct Image {
    std::string file;
    int width = 0;
    int height = 0;
    std::vector<Face> faces; // largest first
    double detectMs = 0;     // QJFI_DetectFace, which places each face's landmarks too
    double landmarksMs = 0;  // QJFacialPosExecute1 for every face
    double extractMs = 0;    // EF_Extract for every face
};

struct Pair {
    int a = 0;
    int b = 0;
    float compare = 0;
    int stationScore = 0;
};

struct Evaluation {
    std::string networks; // "trained" or "synthetic"
    std::vector<Image> images;
    std::vector<Pair> pairs;
};

// Loads the libraries, runs every image and compares the largest face of each image with that
// of every later one. False with an error text when a library cannot start or an image cannot be
// read or analysed.
bool Evaluate(const std::vector<std::string>& files, Evaluation* out, std::string* error);

std::string ToJson(const Evaluation& evaluation);
std::string ToTable(const Evaluation& evaluation);

} // namespace face_eval
