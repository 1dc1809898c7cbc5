// The mean face shape and the part table of the alignment.

#include "qjalign/alignment.h"

namespace quillet::align {

namespace {

// The mean shape's positions, row k belonging to landmark k; its ids are the landmark table's.
constexpr std::array<Point, kPointCount> kMeanPositions = {{
    {55.1541f, 54.3499f}, {104.824f, 54.3484f}, {38.7477f, 40.6755f}, {68.3927f, 39.6999f},
    {91.6609f, 39.6145f}, {121.361f, 40.6468f}, {79.8268f, 51.0572f}, {79.754f, 80.0781f},
    {79.8685f, 101.152f}, {79.8834f, 116.29f},  {58.8725f, 107.238f}, {101.025f, 107.208f},
    {91.4864f, 88.3588f}, {68.2558f, 88.4107f}, {79.8439f, 107.688f}, {79.853f, 90.0636f},
    {65.0264f, 55.2539f}, {55.1593f, 57.2692f}, {44.9736f, 54.7461f}, {115.094f, 54.7284f},
    {104.829f, 57.2945f}, {94.9062f, 55.2716f}, {53.4134f, 33.4486f}, {107.088f, 33.3567f},
    {79.876f, 139.761f},
}};

// Builds one row per landmark at compile time: row k pairs kLandmarkIds[k] with kMeanPositions[k],
// so the two arrays must list the landmarks in the same order and both hold kPointCount entries.
constexpr std::array<MeanShapeRow, kPointCount> MeanShape()
{
    // Value-initialised, so every row starts at zero before the loop fills it.
    std::array<MeanShapeRow, kPointCount> rows{};
    // The id is converted to float so it sits in the row beside the two coordinates; for k = 7 the
    // row takes the eighth landmark id with the position (79.754, 80.0781).
    for (std::size_t k = 0; k < rows.size(); ++k)
        rows[k] = {static_cast<float>(kLandmarkIds[k]), kMeanPositions[k].x, kMeanPositions[k].y};
    return rows;
}

} // namespace

// constinit requires the table to be computed at compile time, so code in other files can read it
// even during their own static initialisation.
constinit const std::array<MeanShapeRow, kPointCount> kMeanShape = MeanShape();

// Aggregate initialisation: fewer rows than kPartCount would leave the remaining rows zero, and
// more would not compile.
const std::array<PartRow, kPartCount> kPartTable = {{
    {12, 55, 0.0f, 4, 0},     {18, 55, 0.0f, 4, 0},     {33, 47, 0.0f, 0, 0},
    {18, 47, 0.0f, 0, 0},     {27, 47, 0.3333f, 0, 0},  {33, 47, 0.0f, 0, 0},
    {33, 47, 0.0f, 0, 0},     {30, 47, 0.0f, 0, 0},     {33, 47, 0.0f, 0, 0},
    {30, 47, 0.0f, 0, 0},     {12, 47, 0.0f, 0, 3},     {33, 47, 0.0f, 0, 0},
    {15, 47, 0.3333f, 0, 6},  {30, 47, 0.0f, 0, 0},     {15, 47, -1.0f, 0, 3},
    {24, 47, 0.0f, 0, 0},     {18, 47, 0.0f, 0, 0},     {30, 47, 0.0f, 0, 0},
    {33, 47, 0.0f, 0, 0},     {21, 47, 0.3333f, 0, 0},  {33, 47, 0.0f, 0, 0},
    {18, 47, 0.0f, 0, 0},     {33, 47, 0.0f, 0, 0},     {18, 47, 0.0f, 0, 0},
    {33, 47, 0.0f, 0, 0},     {46, 80, 0.3333f, 0, 0},  {70, 55, -0.15f, 0, 0},
    {70, 55, -0.15f, 0, 0},   {70, 60, -0.35f, 0, 0},   {70, 60, 0.15f, 0, 0},
    {36, 112, 0.0f, 8, 0},    {54, 112, 0.3333f, 8, 0}, {26, 80, 0.0f, 0, 0},
    {39, 120, 0.0f, 0, 0},    {69, 120, 0.3333f, 0, 0},
}};

} // namespace quillet::align
