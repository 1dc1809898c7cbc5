// Checks that tell the networks built into the face libraries from synthetic stand-ins.
//
// The synthetic networks have the right interfaces and outputs simple enough to compute by hand,
// but they find "faces" in empty frames and score at random; a station running on them would
// show false verifications. Each check runs once when the face functions start, on channel 0 of
// freshly started libraries, with no other call running.
#pragma once

#include <string>
#include <vector>

namespace zv::face {

// What each failing check found, in words for the log; empty when every check passes.
std::vector<std::string> syntheticNetworkFindings(short channel);

} // namespace zv::face
