#pragma once

// Reading a network's model data before its networks are built: every library reads the data
// once and builds the network of each channel from it (Net::create), so the files or package
// entries are read once however many channels there are.

#include "qjcaffe.pb.h"
#include "qjcore/export.h"
#include "qjcore/resunpack.h"

#include <functional>
#include <istream>
#include <string>

namespace quillet::net {

// The files that make one network. Members a network does not use stay empty.
struct ModelPaths {
    std::string packagePath;
    std::string modelPath;   // network definition, protobuf text
    std::string weightsPath; // trained weights, binary network description
    std::string meanPath;    // mean blob, binary
};

// A network's definition and trained weights as read.
struct NetworkModel {
    qjcaffe::NetParameter definition;
    qjcaffe::NetParameter weights;
};

// The definition (text form) from modelPath and the weights (binary, older layer forms brought
// to the current one) from weightsPath. False with an error text when either cannot be read.
QJCORE_API bool ReadNetworkModel(const ModelPaths& paths, NetworkModel* model, std::string* error);

// Opens one entry of an open package and hands its stream to `read`; false with an error text
// naming the entry when the package holds no such entry or `read` fails.
QJCORE_API bool ReadPackageEntry(mypack::resunpack::Package& package, const std::string& name,
                                 const std::function<bool(std::istream*)>& read, std::string* error);

// The definition (binary form, whatever the entry's name says) and the weights (binary, older
// layer forms brought up to date) from two entries of an open package.
QJCORE_API bool ReadPackageNetwork(mypack::resunpack::Package& package, const std::string& definitionEntry,
                                   const std::string& weightsEntry, NetworkModel* model, std::string* error);

} // namespace quillet::net
