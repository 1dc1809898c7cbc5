/*
 * Loads the first subgraph of a TensorFlow Lite file (its tensors, operators, inputs and outputs),
 * then answers the converter's queries about tensor metadata, producers, consumers and constant
 * values. load reads the file; parse keeps the bytes and runs parseTables through the checked
 * FlatBuffers reader, so every tensor, buffer and operator-code index is validated once, up front.
 * Buffers are views into m_bytes, which must stay unchanged while they are in use. Read failures
 * and allocation failures become an error text and an empty model, while later queries throw
 * ConversionError. constant gives float values from stored float32, float16 or int32 data, or from
 * float16 data behind a single DEQUANTIZE.
 */
#include "tflite/model.h"

#include "commands.h"
#include "tflite/flatbuffer.h"

#include <cmath>
#include <cstring>
#include <map>
#include <new>

namespace qjmodel::tflite {

namespace {

using faceapi::ConversionError;

// Field indices of the schema's tables (the order their fields are declared in).
namespace field {
constexpr int kModelVersion = 0, kModelOperatorCodes = 1, kModelSubgraphs = 2, kModelBuffers = 4;
constexpr int kSubgraphTensors = 0, kSubgraphInputs = 1, kSubgraphOutputs = 2, kSubgraphOperators = 3;
constexpr int kTensorShape = 0, kTensorType = 1, kTensorBuffer = 2, kTensorName = 3;
constexpr int kBufferData = 0, kBufferOffset = 1;
constexpr int kCodeDeprecatedBuiltin = 0, kCodeBuiltin = 3;
constexpr int kOperatorCodeIndex = 0, kOperatorInputs = 1, kOperatorOutputs = 2, kOperatorOptionsType = 3,
              kOperatorOptions = 4;
} // namespace field

// Members of the schema's options union, by the operators that use them.
enum OptionsType : int {
    kNoOptions = 0,
    kConv2DOptions = 1,
    kDepthwiseConv2DOptions = 2,
    kPool2DOptions = 5,
    kConcatenationOptions = 10,
    kAddOptions = 11,
};

// Far above any tensor of a detector, far below what would overflow a size.
constexpr std::int64_t kMaxElements = std::int64_t(1) << 28;
// Limits of what one tensor or operator may name: far above any model, and they keep a file
// whose tables share one long shape, name or index list from copying it for every tensor.
constexpr std::size_t kMaxRank = 8;
constexpr std::size_t kMaxNameBytes = 1024;
// What the reader copies out of the file (names, shapes, operator indices) beyond its own size.
constexpr std::size_t kCopySlack = std::size_t(1) << 20;

// Fused activation codes: 0, 1 and 3 map to None, Relu and Relu6. Any other value, 2 for example,
// gives Other.
Activation ReadActivation(std::int64_t value)
{
    switch (value) {
    case 0:
        return Activation::None;
    case 1:
        return Activation::Relu;
    case 3:
        return Activation::Relu6;
    default:
        return Activation::Other;
    }
}

// A 4-byte signed scalar, or `fallback` when the field is absent.
int ReadInt(const Table& t, int field, int fallback)
{
    return static_cast<int>(t.integer(field, 4, true, fallback));
}

// The options of the operators the converter reads; another operator's options stay default.
void ReadOptions(const Table& op, OperatorInfo* info)
{
    // The tag is read as an unsigned byte. A tag of 0, or an absent options table, leaves every
    // option at its default.
    const auto type = static_cast<int>(op.integer(field::kOperatorOptionsType, 1, false));
    const Table o = op.table(field::kOperatorOptions);
    if (type == kNoOptions || !o.valid())
        return;
    // Only these operators have their options read; RELU, RESHAPE and the rest keep the defaults
    // even when they carry options.
    const std::map<int, int> expected = {
        {kConv2D, kConv2DOptions},         {kDepthwiseConv2D, kDepthwiseConv2DOptions},
        {kMaxPool2D, kPool2DOptions},      {kConcatenation, kConcatenationOptions},
        {kAdd, kAddOptions},
    };
    const auto it = expected.find(info->code);
    if (it == expected.end())
        return;
    // A mismatched tag throws instead of reading another table's fields at the wrong indices.
    if (it->second != type)
        throw FormatError{Model::operatorName(info->code) + " carries options of another operator"};
    switch (type) {
    case kConv2DOptions:
        // Only 1 means VALID; any other stored value, including the absent default 0, means SAME.
        info->padding = o.integer(0, 1, true) == 1 ? Padding::Valid : Padding::Same;
        info->strideW = ReadInt(o, 1, 1);
        info->strideH = ReadInt(o, 2, 1);
        info->activation = ReadActivation(o.integer(3, 1, true));
        info->dilationW = ReadInt(o, 4, 1);
        info->dilationH = ReadInt(o, 5, 1);
        break;
    case kDepthwiseConv2DOptions:
        info->padding = o.integer(0, 1, true) == 1 ? Padding::Valid : Padding::Same;
        info->strideW = ReadInt(o, 1, 1);
        info->strideH = ReadInt(o, 2, 1);
        info->depthMultiplier = ReadInt(o, 3, 1);
        info->activation = ReadActivation(o.integer(4, 1, true));
        info->dilationW = ReadInt(o, 5, 1);
        info->dilationH = ReadInt(o, 6, 1);
        break;
    case kPool2DOptions:
        info->padding = o.integer(0, 1, true) == 1 ? Padding::Valid : Padding::Same;
        info->strideW = ReadInt(o, 1, 1);
        info->strideH = ReadInt(o, 2, 1);
        // An absent filter size stays 0, while the strides and dilations default to 1.
        info->filterW = ReadInt(o, 3, 0);
        info->filterH = ReadInt(o, 4, 0);
        info->activation = ReadActivation(o.integer(5, 1, true));
        break;
    case kConcatenationOptions:
        info->axis = ReadInt(o, 0, 0);
        info->activation = ReadActivation(o.integer(1, 1, true));
        break;
    case kAddOptions:
        info->activation = ReadActivation(o.integer(0, 1, true));
        break;
    default:
        break;
    }
}

void CheckIndices(const std::vector<int>& indices, std::size_t tensors, bool optional, const std::string& what)
{
    // Only an operator's inputs may be −1, for an optional input; graph inputs, graph outputs and
    // operator outputs must each name a real tensor.
    for (const int i : indices)
        if (!(i >= 0 && std::size_t(i) < tensors) && !(optional && i == -1))
            throw FormatError{what + " names tensor " + std::to_string(i) + " of " + std::to_string(tensors)};
}

float HalfToFloat(std::uint16_t h)
{
    // A half has 1 sign bit, 5 exponent bits and 10 mantissa bits; for 0x3C00 the exponent is 15
    // and the mantissa is 0.
    const float sign = (h >> 15) ? -1.f : 1.f;
    const int exponent = (h >> 10) & 0x1F;
    const int mantissa = h & 0x3FF;
    if (exponent == 0)
        return sign * std::ldexp(static_cast<float>(mantissa), -24);
    if (exponent == 31)
        return mantissa == 0 ? sign * INFINITY : NAN;
    // A normal value is (1024 + mantissa) × 2^(exponent − 25), which is (1 + mantissa/1024) ×
    // 2^(exponent − 15); 0x3C00 gives 1024 × 2^−10 = 1.
    return sign * std::ldexp(static_cast<float>(1024 + mantissa), exponent - 25);
}

} // namespace

bool Model::load(const std::string& path, std::string* error)
{
    std::string bytes;
    if (!ReadFile(path, &bytes)) {
        *error = "cannot read " + path;
        return false;
    }
    if (!parse(std::move(bytes), error)) {
        *error = path + ": " + *error;
        return false;
    }
    return true;
}

bool Model::parse(std::string bytes, std::string* error)
{
    // Clearing first means a failed parse never leaves tables from an earlier model alongside the
    // new bytes.
    clear();
    m_bytes = std::move(bytes);
    try {
        parseTables();
    } catch (const FormatError& e) {
        *error = e.message;
        // Tables filled before the throw are dropped, so a failed parse leaves no tensors or
        // operators.
        clear();
        return false;
    } catch (const std::bad_alloc&) {
        *error = "the model does not fit in memory";
        clear();
        return false;
    }
    return true;
}

void Model::clear()
{
    m_tensors.clear();
    m_operators.clear();
    m_inputs.clear();
    m_outputs.clear();
    m_buffers.clear();
    m_producer.clear();
}

void Model::parseTables()
{
    // Tables may share their vectors and strings: what is copied out of them is bounded by the
    // file's own size, so a small file cannot make the reader copy one shape a million times.
    const std::size_t copyBudget = m_bytes.size() + kCopySlack;
    std::size_t copied = 0;
    // Every copy is counted against the budget, and the parse throws once the total passes it.
    const auto copy = [&](std::size_t bytes, const char* what) {
        copied += bytes;
        if (copied > copyBudget)
            throw FormatError{std::string(what) + " shared by many tables add up to more than the file holds"};
    };
    const FlatBuffer fb(m_bytes);
    if (fb.identifier() != "TFL3")
        throw FormatError{"not a TensorFlow Lite model (no TFL3 identifier)"};
    const Table model = fb.root();
    // An absent version reads as 0 and is rejected like any version other than 3.
    if (model.integer(field::kModelVersion, 4, false) != 3)
        throw FormatError{"a model of schema version " +
                          std::to_string(model.integer(field::kModelVersion, 4, false)) + ", not 3"};
    std::vector<int> codes;
    for (const Table& c : model.tables(field::kModelOperatorCodes)) {
        const auto deprecated = static_cast<int>(c.integer(field::kCodeDeprecatedBuiltin, 1, true));
        const auto builtin = static_cast<int>(c.integer(field::kCodeBuiltin, 4, true));
        // Absent fields read as 0, so taking the larger of the one-byte and four-byte codes keeps
        // whichever field carries the code.
        codes.push_back(std::max(deprecated, builtin));
    }
    for (const Table& b : model.tables(field::kModelBuffers)) {
        // Only buffers whose data lie inside the flat buffer are read; an offset of 0 or 1 is
        // accepted.
        if (b.integer(field::kBufferOffset, 8, false) > 1)
            throw FormatError{"a buffer stored outside the flat buffer"};
        // Views into m_bytes; a buffer without data gives an empty view.
        m_buffers.push_back(b.bytes(field::kBufferData));
    }
    const std::vector<Table> subgraphs = model.tables(field::kModelSubgraphs);
    if (subgraphs.empty())
        throw FormatError{"no subgraph"};
    // Only the first subgraph is read; any further subgraphs are ignored.
    const Table& graph = subgraphs.front();
    for (const Table& t : graph.tables(field::kSubgraphTensors)) {
        TensorInfo info;
        const std::string_view name = t.bytes(field::kTensorName);
        if (name.size() > kMaxNameBytes)
            throw FormatError{"tensor " + std::to_string(m_tensors.size()) + " has a name of " +
                              std::to_string(name.size()) + " bytes"};
        copy(name.size(), "names");
        info.name = std::string(name);
        // The rank is checked from the vector's length before the shape is copied.
        if (t.vectorLength(field::kTensorShape) > kMaxRank)
            throw FormatError{"tensor " + info.name + " has more than " + std::to_string(kMaxRank) + " dimensions"};
        info.shape = t.int32s(field::kTensorShape);
        copy(4 * info.shape.size(), "shapes");
        info.type = static_cast<int>(t.integer(field::kTensorType, 1, true));
        info.buffer = static_cast<std::uint32_t>(t.integer(field::kTensorBuffer, 4, false));
        // Buffer 0 is accepted even when the model lists no buffers, because hasData and stored
        // treat buffer 0 as holding no data.
        if (info.buffer >= m_buffers.size() && info.buffer != 0)
            throw FormatError{"tensor " + info.name + " names buffer " + std::to_string(info.buffer) + " of " +
                              std::to_string(m_buffers.size())};
        std::int64_t elements = 1;
        for (const int d : info.shape) {
            // The division keeps the running product from overflowing while it is capped at
            // kMaxElements; [1, 128, 128, 3] gives 49,152. A zero dimension makes the count 0 and
            // ends the check.
            if (d < 0 || (d > 0 && elements > kMaxElements / d))
                throw FormatError{"tensor " + info.name + " has a negative or too large shape"};
            elements *= d;
        }
        m_tensors.push_back(std::move(info));
    }
    m_inputs = graph.int32s(field::kSubgraphInputs);
    m_outputs = graph.int32s(field::kSubgraphOutputs);
    CheckIndices(m_inputs, m_tensors.size(), false, "the graph's input");
    CheckIndices(m_outputs, m_tensors.size(), false, "the graph's output");
    // −1 marks a tensor that no operator writes, such as a graph input or a stored constant.
    m_producer.assign(m_tensors.size(), -1);
    for (const Table& op : graph.tables(field::kSubgraphOperators)) {
        OperatorInfo info;
        const auto index = static_cast<std::size_t>(op.integer(field::kOperatorCodeIndex, 4, false));
        if (index >= codes.size())
            throw FormatError{"an operator names operator code " + std::to_string(index) + " of " +
                              std::to_string(codes.size())};
        info.code = codes[index];
        const std::string what = operatorName(info.code) + " (operator " + std::to_string(m_operators.size()) + ")";
        // The lengths are charged to the budget before int32s copies the vectors.
        copy(4 * (op.vectorLength(field::kOperatorInputs) + op.vectorLength(field::kOperatorOutputs)),
             "operator inputs and outputs");
        info.inputs = op.int32s(field::kOperatorInputs);
        info.outputs = op.int32s(field::kOperatorOutputs);
        if (info.outputs.empty())
            throw FormatError{what + " writes no tensor"};
        CheckIndices(info.inputs, m_tensors.size(), true, what);
        CheckIndices(info.outputs, m_tensors.size(), false, what);
        ReadOptions(op, &info);
        // Each tensor may have at most one writer, so producer returns a single operator.
        for (const int out : info.outputs) {
            if (m_producer[std::size_t(out)] != -1)
                throw FormatError{"tensor " + m_tensors[std::size_t(out)].name + " is written twice"};
            m_producer[std::size_t(out)] = static_cast<int>(m_operators.size());
        }
        m_operators.push_back(std::move(info));
    }
}

const TensorInfo& Model::info(int tensor) const
{
    // Throws ConversionError rather than FormatError, because these lookups run after a successful
    // parse.
    if (tensor < 0 || std::size_t(tensor) >= m_tensors.size())
        throw ConversionError{"no tensor " + std::to_string(tensor)};
    return m_tensors[std::size_t(tensor)];
}

int Model::producer(int tensor) const
{
    // Called only to throw on an invalid index.
    info(tensor);
    return m_producer[std::size_t(tensor)];
}

std::vector<int> Model::consumers(int tensor) const
{
    std::vector<int> ops;
    // Operators are listed in ascending order, each once even when it reads the tensor more than
    // once.
    for (std::size_t i = 0; i < m_operators.size(); ++i)
        for (const int in : m_operators[i].inputs)
            if (in == tensor) {
                ops.push_back(static_cast<int>(i));
                break;
            }
    return ops;
}

bool Model::hasData(int tensor) const
{
    const TensorInfo& t = info(tensor);
    // Buffer 0, or an empty buffer, means the tensor has no stored data.
    return t.buffer != 0 && !m_buffers[t.buffer].empty();
}

int Model::dequantizedFrom(int tensor) const
{
    const int p = producer(tensor);
    // The tensor counts as de-quantised only when it is the output of a DEQUANTIZE with one input,
    // and that input holds stored data.
    if (p < 0 || m_operators[std::size_t(p)].code != kDequantize || m_operators[std::size_t(p)].inputs.size() != 1)
        return -1;
    const int source = m_operators[std::size_t(p)].inputs[0];
    return hasData(source) ? source : -1;
}

bool Model::isConstant(int tensor) const
{
    return hasData(tensor) || dequantizedFrom(tensor) >= 0;
}

Tensor Model::stored(int tensor) const
{
    const TensorInfo& t = info(tensor);
    const std::string_view data = t.buffer != 0 ? m_buffers[t.buffer] : std::string_view{};
    std::size_t count = 1;
    for (const int d : t.shape)
        count *= static_cast<std::size_t>(d);
    const std::size_t size = t.type == kFloat16 ? 2 : 4;
    if (t.type != kFloat32 && t.type != kFloat16 && t.type != kInt32)
        throw ConversionError{"tensor " + t.name + " holds data of type " + std::to_string(t.type) +
                              ", not float32, float16 or int32"};
    // The byte count must match exactly; the float16 case compares against 2 bytes per value.
    if (data.size() != count * size)
        throw ConversionError{"tensor " + t.name + " holds " + std::to_string(data.size()) + " bytes for " +
                              std::to_string(count) + " values"};
    Tensor result{t.shape, std::vector<float>(count)};
    const auto* p = reinterpret_cast<const unsigned char*>(data.data());
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned char* v = p + i * size;
        if (t.type == kFloat16) {
            // A float16 value is stored as two little-endian bytes.
            result.values[i] = HalfToFloat(static_cast<std::uint16_t>(v[0] | v[1] << 8));
            continue;
        }
        const std::uint32_t bits = std::uint32_t(v[0]) | std::uint32_t(v[1]) << 8 | std::uint32_t(v[2]) << 16 |
                                   std::uint32_t(v[3]) << 24;
        if (t.type == kInt32) {
            // The int32 value is converted to float, so magnitudes above 2^24 may round.
            result.values[i] = static_cast<float>(static_cast<std::int32_t>(bits));
        } else {
            // The 32 bits are copied unchanged as an IEEE float.
            std::memcpy(&result.values[i], &bits, sizeof(float));
        }
    }
    return result;
}

Tensor Model::constant(int tensor) const
{
    const TensorInfo& t = info(tensor);
    if (hasData(tensor))
        return stored(tensor);
    const int source = dequantizedFrom(tensor);
    if (source >= 0) {
        // Only float16 sources are expanded; any other source type is rejected.
        if (info(source).type != kFloat16)
            throw ConversionError{"tensor " + t.name + " is de-quantised from another type than float16"};
        Tensor values = stored(source);
        // The source and the output must have identical shapes, so the values keep their layout.
        if (values.shape != t.shape)
            throw ConversionError{"tensor " + t.name + " has another shape than the data it is de-quantised from"};
        return values;
    }
    throw ConversionError{"tensor " + t.name + " holds no constant values"};
}

std::string Model::operatorName(int code)
{
    // These names are used in error texts; any other code is shown as "operator N".
    static const std::map<int, std::string> names = {
        {kAdd, "ADD"},         {kConcatenation, "CONCATENATION"},     {kConv2D, "CONV_2D"},
        {kDepthwiseConv2D, "DEPTHWISE_CONV_2D"}, {kDequantize, "DEQUANTIZE"}, {kMaxPool2D, "MAX_POOL_2D"},
        {kRelu, "RELU"},       {kRelu6, "RELU6"},                     {kReshape, "RESHAPE"},
        {kPad, "PAD"},
    };
    const auto it = names.find(code);
    return it != names.end() ? it->second : "operator " + std::to_string(code);
}

} // namespace qjmodel::tflite
