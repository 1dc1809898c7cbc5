/*
 * Reads and writes the Caffe-style protobuf messages. ReadFileBytes loads raw bytes, which are
 * then parsed as text or binary, with errors returned through a string prefixed by the path.
 * ReadNetDefinitionFile accepts either encoding. ReadWeightsFile reads binary and moves the older
 * V1 layer list into the current one. BlobToMat and MatToBlob convert between blob messages and
 * float cv::Mat values, and SerializeDeterministic and ToText produce the forms handed to OpenCV.
 */
#include "qjcore/proto_io.h"

#include "error_text.h"
#include "qjcaffe.pb.h"
#include "qjcore/logging.h"

#include <climits>
#include <fstream>
#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <google/protobuf/io/tokenizer.h>
#include <google/protobuf/text_format.h>
#include <sstream>

namespace quillet::net {

namespace {

// Collects the text parser's complaints instead of letting protobuf print them.
class TextErrors : public google::protobuf::io::ErrorCollector {
public:
    void AddError(int line, int column, const std::string& message) override
    {
        if (m_first.empty())
            m_first = "line " + std::to_string(line + 1) + ", column " +
                      std::to_string(column + 1) + ": " + message;
    }
    const std::string& first() const { return m_first; }

private:
    std::string m_first;
};

} // namespace

bool ReadFileBytes(const std::string& path, std::string* bytes, std::string* error)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        SetError(error, "File not found: " + path);
        return false;
    }
    std::ostringstream content;
    content << file.rdbuf();
    // Only a hard stream error fails here; reaching the end of the file is expected.
    if (file.bad()) {
        SetError(error, "Cannot read file: " + path);
        return false;
    }
    *bytes = std::move(content).str();
    return true;
}

bool ParseTextProto(std::string_view text, google::protobuf::Message* proto, std::string* error)
{
    // ArrayInputStream takes an int size, so longer text is refused rather than cut short by the
    // cast.
    if (text.size() > static_cast<std::size_t>(INT_MAX)) {
        SetError(error, "text message too large");
        return false;
    }
    google::protobuf::io::ArrayInputStream input(text.data(), static_cast<int>(text.size()));
    google::protobuf::TextFormat::Parser parser;
    TextErrors errors;
    parser.RecordErrorsTo(&errors);
    if (!parser.Parse(&input, proto)) {
        SetError(error, "cannot parse " + proto->GetTypeName() + " text: " + errors.first());
        return false;
    }
    return true;
}

bool ReadTextProtoFile(const std::string& path, google::protobuf::Message* proto, std::string* error)
{
    std::string bytes;
    if (!ReadFileBytes(path, &bytes, error))
        return false;
    if (!ParseTextProto(bytes, proto, error)) {
        if (error != nullptr)
            *error = path + ": " + *error;
        return false;
    }
    return true;
}

bool ParseBinaryProto(std::string_view bytes, google::protobuf::Message* proto, std::string* error)
{
    if (bytes.size() > static_cast<std::size_t>(INT_MAX)) {
        SetError(error, "binary message too large");
        return false;
    }
    google::protobuf::io::CodedInputStream coded(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                                 static_cast<int>(bytes.size()));
    // Raises the coded stream's total byte limit to the full int range so that large weight files
    // parse.
    coded.SetTotalBytesLimit(INT_MAX);
    // ConsumedEntireMessage fails when parsing stopped early at an end-group tag instead of at the
    // end of the input.
    if (!proto->ParseFromCodedStream(&coded) || !coded.ConsumedEntireMessage()) {
        SetError(error, "cannot parse binary " + proto->GetTypeName());
        return false;
    }
    return true;
}

bool ReadBinaryProtoFile(const std::string& path, google::protobuf::Message* proto,
                         std::string* error)
{
    std::string bytes;
    if (!ReadFileBytes(path, &bytes, error))
        return false;
    if (!ParseBinaryProto(bytes, proto, error)) {
        if (error != nullptr)
            *error = path + ": " + *error;
        return false;
    }
    return true;
}

bool ReadNetDefinitionFile(const std::string& path, qjcaffe::NetParameter* net, std::string* error)
{
    std::string bytes;
    if (!ReadFileBytes(path, &bytes, error))
        return false;
    // Text rarely parses as binary, but when it does the result has no layers; try text then.
    std::string binaryError;
    // binaryError is discarded; if the text parse also fails, only its error is reported.
    if (ParseBinaryProto(bytes, net, &binaryError) && (net->layer_size() > 0 || net->layers_size() > 0))
        return true;
    // Clears any fields a failed or layerless binary parse may have set before the text parse.
    net->Clear();
    if (!ParseTextProto(bytes, net, error)) {
        if (error != nullptr)
            *error = path + ": " + *error;
        return false;
    }
    return true;
}

bool ReadWeightsFile(const std::string& path, qjcaffe::NetParameter* net, std::string* error)
{
    if (!ReadBinaryProtoFile(path, net, error))
        return false;
    // The return value is ignored; weights in either form end up in the current layer list.
    UpgradeNetAsNeeded(path, net);
    return true;
}

bool UpgradeNetAsNeeded(const std::string& source, qjcaffe::NetParameter* net)
{
    // Returns false when there is nothing to convert.
    if (net->layers_size() == 0)
        return false;
    if (net->layer_size() > 0)
        QJ_LOG(Warning) << source << ": both layer forms present; the older layers are added after "
                        << "the newer ones";
    // Each V1 entry becomes a current layer with its name, blobs, bottoms and tops; the type is
    // set only when a nested layer is present. Blobs are swapped out, so the V1 entries are left
    // empty before they are cleared.
    for (qjcaffe::V1LayerParameter& old : *net->mutable_layers()) {
        qjcaffe::LayerParameter* layer = net->add_layer();
        if (old.has_layer()) {
            layer->set_name(old.layer().name());
            layer->set_type(old.layer().type());
            layer->mutable_blobs()->Swap(old.mutable_layer()->mutable_blobs());
        } else {
            layer->set_name(old.name());
            layer->mutable_blobs()->Swap(old.mutable_blobs());
        }
        for (const std::string& bottom : old.bottom())
            layer->add_bottom(bottom);
        for (const std::string& top : old.top())
            layer->add_top(top);
    }
    net->clear_layers();
    return true;
}

bool BlobToMat(const qjcaffe::BlobProto& blob, cv::Mat* out, std::string* error)
{
    std::vector<int> shape;
    if (blob.has_shape()) {
        for (const std::int64_t dim : blob.shape().dim()) {
            // Each dimension must fit an int, since cv::Mat sizes are ints.
            if (dim < 0 || dim > INT_MAX) {
                SetError(error, "blob dimension out of range");
                return false;
            }
            shape.push_back(static_cast<int>(dim));
        }
    } else {
        // The legacy fields give a 4-D shape such as 1, 3, 2, 2.
        shape = {blob.num(), blob.channels(), blob.height(), blob.width()};
        for (const int dim : shape) {
            if (dim < 0) {
                SetError(error, "blob dimension out of range");
                return false;
            }
        }
    }
    // A cv::Mat holds at most 32 dimensions and throws beyond them.
    constexpr std::size_t kMaxDims = 32;
    if (shape.size() > kMaxDims) {
        SetError(error, "blob has more than " + std::to_string(kMaxDims) + " dimensions");
        return false;
    }
    // Checking after each multiply keeps count below INT_MAX times INT_MAX, so the 64-bit product
    // never wraps; for example, {2, 3, 4} gives 24, which must equal the value count.
    std::uint64_t count = 1;
    for (const int dim : shape) {
        count *= static_cast<std::uint64_t>(dim);
        if (count > static_cast<std::uint64_t>(INT_MAX)) {
            SetError(error, "blob too large");
            return false;
        }
    }
    // Double values are used only when there is no float data.
    const bool useDouble = blob.data_size() == 0 && blob.double_data_size() > 0;
    const std::uint64_t have = useDouble ? static_cast<std::uint64_t>(blob.double_data_size())
                                         : static_cast<std::uint64_t>(blob.data_size());
    if (have != count) {
        SetError(error, "blob holds " + std::to_string(have) + " values, its shape " +
                            std::to_string(count));
        return false;
    }
    // A shape with no dimensions is a scalar: count is the empty product, 1, and the Mat gets the
    // shape {1}.
    if (shape.empty())
        shape = {1};
    // Any zero dimension yields an empty Mat without a shape, so callers see mat.empty().
    if (count == 0) {
        *out = cv::Mat();
        return true;
    }
    cv::Mat mat(static_cast<int>(shape.size()), shape.data(), CV_32F);
    float* dst = mat.ptr<float>();
    for (std::uint64_t i = 0; i < count; ++i)
        dst[i] = useDouble ? static_cast<float>(blob.double_data(static_cast<int>(i)))
                           : blob.data(static_cast<int>(i));
    *out = mat;
    return true;
}

// Values of any depth are converted to float, and the shape is copied dimension by dimension.
void MatToBlob(const cv::Mat& mat, qjcaffe::BlobProto* blob)
{
    blob->Clear();
    qjcaffe::BlobShape* shape = blob->mutable_shape();
    for (int i = 0; i < mat.dims; ++i)
        shape->add_dim(mat.size[i]);
    cv::Mat floats;
    mat.convertTo(floats, CV_32F);
    // Cloning makes the buffer contiguous, so the flat walk up to total() reads each element once.
    if (!floats.isContinuous())
        floats = floats.clone();
    const float* src = floats.ptr<float>();
    for (std::size_t i = 0; i < floats.total(); ++i)
        blob->add_data(src[i]);
}

std::string SerializeDeterministic(const google::protobuf::Message& proto)
{
    std::string bytes;
    {
        google::protobuf::io::StringOutputStream output(&bytes);
        google::protobuf::io::CodedOutputStream coded(&output);
        // Deterministic mode writes map entries in a consistent order.
        coded.SetSerializationDeterministic(true);
        proto.SerializeToCodedStream(&coded);
    }
    return bytes;
}

std::string ToText(const google::protobuf::Message& proto)
{
    std::string text;
    google::protobuf::TextFormat::PrintToString(proto, &text);
    return text;
}

} // namespace quillet::net
