/*
 * Checks two liveness scoring helpers against input tables: ColorScore, which turns a model output
 * into a score, and ReachesThreshold, which compares a score with a whole-percent threshold.
 */
#include "live_detect.h"

#include <gtest/gtest.h>

using quillet::live::ColorScore;
using quillet::live::ReachesThreshold;

TEST(LiveScoring, ColourScoreFallsFromOneToZeroBetweenOutputsPointThreeAndPointEight)
{
    // The score is 1 up to 0.3 and 0 from 0.8, and linear in between: 0.55 gives (0.8 - 0.55) /
    // 0.5 = 0.5.
    const struct {
        float p;
        float score;
    } cases[] = {{0.0f, 1.0f}, {0.3f, 1.0f}, {0.55f, 0.5f}, {0.7f, 0.2f}, {0.8f, 0.0f}, {1.0f, 0.0f}};
    for (const auto& c : cases)
        EXPECT_NEAR(ColorScore(c.p), c.score, 1e-6) << c.p;
    EXPECT_EQ(ColorScore(0.0f), 1.0f);
    EXPECT_EQ(ColorScore(1.0f), 0.0f);
}

TEST(LiveScoring, ThresholdComparesThePercentRoundedHalfUp)
{
    // 0.125 is 12.5 percent and rounds up to 13, so it reaches 13 but not 14. 0.1249 rounds down
    // to 12, and 0.995 rounds up to 100.
    const struct {
        float score;
        int threshold;
        bool reached;
    } cases[] = {
        {0.5f, 50, true},     {0.5f, 51, false},   {0.125f, 13, true},  {0.125f, 14, false},
        {0.1249f, 12, true},  {0.1249f, 13, false}, {0.0f, 0, true},     {0.0f, 1, false},
        {1.0f, 100, true},    {1.0f, 101, false},   {0.0f, -5, true},    {0.994f, 99, true},
        {0.995f, 100, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReachesThreshold(c.score, c.threshold), c.reached) << c.score << " " << c.threshold;
}
