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

// What each failing check found, in words for the log, when the face functions as a whole are to
// be refused (unless ORVIDA_FACE_ALLOW_SYNTHETIC is 1); empty when they are not. The synthetic
// liveness networks alone refuse the liveness test alone: without the switch, the check ends the
// liveness library and logs why, so liveness calls fail while detection and scoring go on.
std::vector<std::string> syntheticNetworkFindings(short channel);

} // namespace zv::face
