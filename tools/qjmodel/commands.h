#pragma once

#include <string>
#include <vector>

namespace qjcaffe {
class BlobProto;
class NetParameter;
} // namespace qjcaffe

namespace qjmodel {

using Args = std::vector<std::string>;

// Each command returns the process exit code and reports its faults on standard error.
int Synth(const Args& args);
int Container(const Args& args);
int Package(const Args& args);
int List(const Args& args);
int Unpack(const Args& args);
int Embed(const Args& args);
int Convert(const Args& args);
int Run(const Args& args);
int ImportFaceApi(const Args& args);
int ImportBlazeFace(const Args& args);

bool ReadFile(const std::string& path, std::string* bytes);
bool WriteFile(const std::string& path, const std::string& bytes);
int Fail(const std::string& message);

// <base>.prototxt (text definition), .protobin (binary definition), .caffemodel (weights) and,
// with a mean, .mean.binaryproto; false when a file cannot be written.
bool WriteNetworkFiles(const std::string& base, const qjcaffe::NetParameter& definition,
                       const qjcaffe::NetParameter& weights, const qjcaffe::BlobProto* mean);

} // namespace qjmodel
