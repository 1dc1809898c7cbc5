#pragma once

// Reading network definitions, weights and mean blobs, and turning blobs into matrices.
// Every function reports failure through its result and an error text; none ends the process.

#include "qjcore/export.h"

#include <opencv2/core/mat.hpp>
#include <string>
#include <string_view>

namespace google::protobuf {
class Message;
}
namespace qjcaffe {
class BlobProto;
class NetParameter;
} // namespace qjcaffe

namespace quillet::net {

// A whole file as bytes; false when it cannot be read.
QJCORE_API bool ReadFileBytes(const std::string& path, std::string* bytes, std::string* error);

// A message in protobuf text form.
QJCORE_API bool ParseTextProto(std::string_view text, google::protobuf::Message* proto,
                               std::string* error);
QJCORE_API bool ReadTextProtoFile(const std::string& path, google::protobuf::Message* proto,
                                  std::string* error);

// A message in binary form (total-bytes limit INT_MAX).
QJCORE_API bool ParseBinaryProto(std::string_view bytes, google::protobuf::Message* proto,
                                 std::string* error);
QJCORE_API bool ReadBinaryProtoFile(const std::string& path, google::protobuf::Message* proto,
                                    std::string* error);

// A network definition in either form: the binary form is tried first, then the text form.
QJCORE_API bool ReadNetDefinitionFile(const std::string& path, qjcaffe::NetParameter* net,
                                      std::string* error);

// Trained weights (binary), brought to the current layer form.
QJCORE_API bool ReadWeightsFile(const std::string& path, qjcaffe::NetParameter* net,
                                std::string* error);

// Weights written with the older layer forms keep only what trained weights need, the layer
// names and their blobs, as layers of the current form. Returns whether anything changed.
QJCORE_API bool UpgradeNetAsNeeded(const std::string& source, qjcaffe::NetParameter* net);

// The blob's values as a float matrix of its shape (the 4-D legacy shape when it has none).
// False when the number of values does not match the shape.
QJCORE_API bool BlobToMat(const qjcaffe::BlobProto& blob, cv::Mat* out, std::string* error);
// A float matrix (any number of dimensions) as a blob with its shape.
QJCORE_API void MatToBlob(const cv::Mat& mat, qjcaffe::BlobProto* blob);

// Serialised bytes in a stable order, so that generated models are byte-for-byte reproducible.
QJCORE_API std::string SerializeDeterministic(const google::protobuf::Message& proto);
QJCORE_API std::string ToText(const google::protobuf::Message& proto);

} // namespace quillet::net
