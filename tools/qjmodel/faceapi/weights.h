#pragma once

// The weights of a TensorFlow.js weights manifest ("<model>-weights_manifest.json" and the shard
// files it names), decoded the way TensorFlow.js decodes them: float32 and int32 tensors, and
// tensors stored as uint8 or uint16 with a scale and a minimum (value = q * scale + min, worked
// in double and then rounded to float, or to the nearest integer for int32) or as float16.

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace qjmodel::faceapi {

struct Tensor {
    std::vector<int> shape; // TensorFlow order, e.g. [height, width, in, out] for a filter
    std::vector<float> values;

    // Element at a multi-index of the tensor's rank (row-major, as stored).
    float at(std::initializer_list<int> index) const;
};

// What a builder throws when the weights are not what it expects; the converter's entry points
// turn it into an error text.
struct ConversionError {
    std::string message;
};

// Runs `build`; a ConversionError or another exception it throws (a failed allocation too)
// becomes the error text "<what>: <message>".
bool Convert(const std::string& what, std::string* error, const std::function<void()>& build);

class WeightMap {
public:
    // Reads a shard named by the manifest into `bytes`; false when it cannot be read.
    using ShardReader = std::function<bool(const std::string& path, std::string* bytes)>;

    // Reads "<folder>/<model>-weights_manifest.json" and its shards. False with an error text
    // naming the file when a file is missing or malformed, or when the shards hold fewer or more
    // bytes than the manifest describes.
    bool load(const std::string& folder, const std::string& model, std::string* error);

    // The same from a manifest's bytes. Shard names must be plain file names.
    bool parse(std::string_view manifest, const ShardReader& readShard, std::string* error);

    bool contains(const std::string& name) const { return m_tensors.count(name) > 0; }

    // The tensor of this name; throws ConversionError when it is missing or its shape differs
    // from `shape` (an empty `shape` accepts any).
    const Tensor& get(const std::string& name, const std::vector<int>& shape = {}) const;

    std::size_t size() const { return m_tensors.size(); }

private:
    std::map<std::string, Tensor> m_tensors;
};

} // namespace qjmodel::faceapi
