#pragma once

// Turns one of our network definitions and its weights into the text definition and binary
// weights that OpenCV's Caffe reader takes: layers outside the test phase are dropped, our own
// layers are renamed with their parameters moved into a parameter blob, and the weights keep
// only names and blobs.

#include <map>
#include <string>

namespace qjcaffe {
class NetParameter;
}

namespace quillet::net {

struct BlobSource {
    std::string layer; // the last layer that writes the blob
    int output = 0;    // which of its outputs
    bool isInput = false;
};

struct RewrittenNet {
    std::string definitionText;
    std::string weightsBinary;
    std::map<std::string, BlobSource> blobs;
};

bool RewriteForOpenCv(const qjcaffe::NetParameter& definition, const qjcaffe::NetParameter& weights,
                      RewrittenNet* out, std::string* error);

} // namespace quillet::net
