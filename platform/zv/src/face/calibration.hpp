// From the feature library's similarity to the score the station shows.
//
// The similarity of two faces (EF_Compare, 0 .. 1) means nothing to an operator until it is put
// on the scale the verify threshold is set on (0 .. 100, default 60). That scale is a table of
// points measured on the networks in use: a piecewise-linear map, increasing, from similarity to
// score.
#pragma once

#include <optional>
#include <utility>
#include <vector>

namespace zv::face {

struct CalibrationPoint {
    double similarity; // 0 .. 1
    double score;      // 0 .. 100
};

class Calibration {
public:
    // The map through `points`: similarities strictly increasing within 0 .. 1, scores never
    // decreasing within 0 .. 100, at least two points. Empty for any other table.
    static std::optional<Calibration> fromPoints(std::vector<CalibrationPoint> points);

    // The table for the networks built into the face libraries.
    static const Calibration &networks();

    // The score of a similarity, rounded to the nearest integer (halves up). A similarity below
    // the first point takes the first point's score, above the last point the last one's;
    // a similarity that is not a number scores 0.
    int score(double similarity) const;

private:
    explicit Calibration(std::vector<CalibrationPoint> points) : m_points(std::move(points)) {}

    std::vector<CalibrationPoint> m_points;
};

} // namespace zv::face
