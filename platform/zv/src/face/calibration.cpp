#include "calibration.hpp"

#include <cmath>

namespace zv::face {

namespace {

// The networks built in today are synthetic: nothing has been measured on them, so the score is
// the similarity in percent. Trained networks bring a table measured on pairs of the same face
// and of strangers, set so that the default threshold 60 keeps the chosen false-accept rate.
const CalibrationPoint kNetworkTable[] = {
    {0.0, 0.0},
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
