#pragma once

// The files that make one network: a network definition, trained weights, and (for networks
// that need them) a resource package and a mean blob. Unused members stay empty.

#include <string>

namespace quillet::live {

struct ModelPaths {
    std::string packagePath;
    std::string modelPath;   // network definition, protobuf text
    std::string weightsPath; // trained weights, binary network description
    std::string meanPath;
};

} // namespace quillet::live
