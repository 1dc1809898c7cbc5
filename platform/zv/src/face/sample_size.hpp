#pragma once

namespace zv::face {

// The sample size the station asks the detection library for: the detector's own side. One look
// at the frame letterboxed into its square, whatever the frame's size, finds the face of a person
// at the desk (a fifth of the frame's width or more) and of a chip photo; landmarks and features
// still use the full image. A larger sample size would look through windows for small faces too,
// at a look's cost per window. The start-up checks ask the same way, so that they cost one look.
inline constexpr int kSampleSize = 128;

} // namespace zv::face
