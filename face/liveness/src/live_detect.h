#pragma once

// The scoring rules shared by the library's detection call.

namespace quillet::live {

// The colour score from the colour network's raw output p: (0.8 - p) x 2, cut to 0..1.
float ColorScore(float p);

// Whether a score reaches the pass mark: the score in percent, rounded half up, is at least the
// threshold (the product in single precision, the rounding in double).
bool ReachesThreshold(float score, int threshold);

} // namespace quillet::live
