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

// What the checks found, in words for the log, by what each finding takes away: the face
// functions as a whole, or the liveness test alone (the station runs it only when its settings
// ask for it, and then still scores the face). Both empty for trained networks.
struct NetworkFindings {
    std::vector<std::string> faceFunctions;
    std::vector<std::string> liveness;
};

// Runs every check; the libraries are left as they were.
NetworkFindings syntheticNetworkFindings(short channel);

} // namespace zv::face
