#include "calibration.hpp"

#include <cmath>

namespace zv::face {

namespace {

// Measured with the trained networks on the face-api package's demo photos (22 faces), each face
// cut out of its photo and of the photo's mirrored, half-size, JPEG-quality-30 and gamma-1.8
// copies (tests/tools/face-eval/demo_photos_test.cpp): a face against its copies gives
// similarities of 0.72 at the least (a face in full profile against its mirror image, 0.43, left
// aside), two different faces 0.38 at the 95th percentile, 0.69 at most (a pair that is very
// probably one woman in two photos); on station-like views of the photos
// (tests/platform/zv/station_views_test.cpp) a frame against its own chip photo 0.84 at the
// least, against another's 0.38 at most. The default threshold 60 is put at 0.60, well between the
// strangers' 95th percentile and the lowest same-face value, with linear stretches on either
// side, so the score is the similarity in percent. 22 faces without identity labels make no accuracy figure:
// a station meets other people, cameras and card photos. With the synthetic networks scores mean
// nothing on any table.
const CalibrationPoint kNetworkTable[] = {
    {0.0, 0.0},
    {0.60, 60.0},
    {1.0, 100.0},
};

} // namespace

std::optional<Calibration> Calibration::fromPoints(std::vector<CalibrationPoint> points)
{
    if (points.size() < 2)
        return std::nullopt;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const CalibrationPoint &p = points[i];
        // Written so that a NaN fails every test.
        if (!(p.similarity >= 0.0 && p.similarity <= 1.0 && p.score >= 0.0 && p.score <= 100.0))
            return std::nullopt;
        if (i > 0 && !(p.similarity > points[i - 1].similarity && p.score >= points[i - 1].score))
            return std::nullopt;
    }
    return Calibration(std::move(points));
}

const Calibration &Calibration::networks()
{
    static const Calibration table =
        *fromPoints(std::vector<CalibrationPoint>(std::begin(kNetworkTable), std::end(kNetworkTable)));
    return table;
}

int Calibration::score(double similarity) const
{
    if (std::isnan(similarity))
        return 0;
    double value = m_points.back().score;
    if (similarity <= m_points.front().similarity) {
        value = m_points.front().score;
    } else {
        for (std::size_t i = 1; i < m_points.size(); ++i) {
            const CalibrationPoint &a = m_points[i - 1];
            const CalibrationPoint &b = m_points[i];
            if (similarity <= b.similarity) {
                value = a.score + (b.score - a.score) * (similarity - a.similarity) / (b.similarity - a.similarity);
                break;
            }
        }
    }
    return static_cast<int>(std::floor(value + 0.5));
}

} // namespace zv::face
