#pragma once

// The library's two networks travel as four model resources compiled into it. Create unpacks
// them into temporary files, reads the networks from those files and deletes the files again.

#include "anti_model.h"

#include <string>

namespace quillet::live {

struct LiveNetworkModels {
    NetworkModel color;
    NetworkModel bw;
};

// Writes the four temporary model files, reads both networks from them and deletes the files.
// False with an error text when a resource is missing or cut short, a file cannot be written, or
// a network cannot be read; no temporary file is left behind either way.
bool LoadLiveNetworkModels(LiveNetworkModels* models, std::string* error);

} // namespace quillet::live
