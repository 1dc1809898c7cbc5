#pragma once

// A TensorFlow Lite model file read as the converter needs it: the first subgraph's tensors and
// operators in order, with the options of the operators a convolutional detector uses, and the
// values of its constant tensors (float32, float16 and int32 data, and float16 data behind a
// DEQUANTIZE operator). Every read is bounds-checked: a cut or altered file gives an error text.

#include "faceapi/weights.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qjmodel::tflite {

using faceapi::Tensor;

// Builtin operator codes of the format.
enum BuiltinOperator : int {
    kAdd = 0,
    kConcatenation = 2,
    kConv2D = 3,
    kDepthwiseConv2D = 4,
    kDequantize = 6,
    kMaxPool2D = 17,
    kRelu = 19,
    kRelu6 = 21,
    kReshape = 22,
    kPad = 34,
};

// The format's tensor types that are read.
enum TensorType : int {
    kFloat32 = 0,
    kFloat16 = 1,
    kInt32 = 2,
};

enum class Padding { Same, Valid };
enum class Activation { None, Relu, Relu6, Other };

struct TensorInfo {
    std::string name;
    std::vector<int> shape;
    int type = 0;
    std::uint32_t buffer = 0; // 0: no data
};

struct OperatorInfo {
    int code = -1;             // BuiltinOperator, or -1 for a custom operator
    std::vector<int> inputs;   // tensor indices; -1 for an optional input left out
    std::vector<int> outputs;
    // Options of the operators listed above; defaults where an operator has none.
    Padding padding = Padding::Same;
    int strideW = 1;
    int strideH = 1;
    int filterW = 0;
    int filterH = 0;
    int depthMultiplier = 1;
    int dilationW = 1;
    int dilationH = 1;
    Activation activation = Activation::None;
    int axis = 0;
};

class Model {
public:
    // False with an error text naming the fault when the bytes are no model this reader can
    // use; the model is then empty. The model keeps its own copy of the bytes.
    bool parse(std::string bytes, std::string* error);
    bool load(const std::string& path, std::string* error);

    const std::vector<TensorInfo>& tensors() const { return m_tensors; }
    const std::vector<OperatorInfo>& operators() const { return m_operators; }
    const std::vector<int>& inputs() const { return m_inputs; }
    const std::vector<int>& outputs() const { return m_outputs; }

    // Whether the tensor holds data or is the output of a DEQUANTIZE of data.
    bool isConstant(int tensor) const;
    // The values of a constant tensor in its own shape; throws faceapi::ConversionError when it
    // holds none, or data of another length or type.
    Tensor constant(int tensor) const;
    // The operator that writes the tensor, or -1 for a graph input or a constant.
    int producer(int tensor) const;
    // The operators that read the tensor.
    std::vector<int> consumers(int tensor) const;

    // A name for error texts: "CONV_2D" or "operator 41".
    static std::string operatorName(int code);

private:
    // Reads the tables into the members; throws FormatError.
    void parseTables();
    void clear();
    bool hasData(int tensor) const;
    // The tensor with data that a DEQUANTIZE operator turns into this one, or -1.
    int dequantizedFrom(int tensor) const;
    Tensor stored(int tensor) const;
    const TensorInfo& info(int tensor) const;

    std::string m_bytes;
    std::vector<TensorInfo> m_tensors;
    std::vector<OperatorInfo> m_operators;
    std::vector<int> m_inputs;
    std::vector<int> m_outputs;
    std::vector<std::string_view> m_buffers;
    std::vector<int> m_producer;
};

} // namespace qjmodel::tflite
