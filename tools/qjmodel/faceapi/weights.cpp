/*
 * Turns a TensorFlow.js weights manifest and its shard bytes into a map of named float tensors.
 * WeightMap::parse reads the JSON list of groups and checks each weight entry with ParseEntry. It
 * joins each group's shards in listed order and requires their length to equal the sum of the
 * entries' storedBytes. It then decodes the entries in manifest order from a running byte
 * position, so entry order fixes where each tensor's bytes begin. Builders fetch tensors with get,
 * whose ConversionError Convert turns into error text.
 */
#include "faceapi/weights.h"

#include "commands.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <new>

namespace qjmodel::faceapi {

namespace {

// Far above any tensor of the package, far below what would overflow a size.
constexpr std::uint64_t kMaxElements = std::uint64_t(1) << 28;

// One weight as parsed; count is the product of shape starting from 1, so a scalar with shape []
// holds one element and any zero dimension gives none.
struct WeightEntry {
    std::string name;
    std::string dtype;
    std::vector<int> shape;
    std::uint64_t count = 1;
    std::string quantization; // empty, "uint8", "uint16" or "float16"
    double scale = 0;
    double min = 0;

    // Bytes the entry takes in the joined shards, e.g. shape [3,3,8,16] is 1152 elements: 1152
    // bytes as uint8, 4608 unquantised.
    std::uint64_t storedBytes() const
    {
        if (quantization == "uint8")
            return count;
        if (quantization == "uint16" || quantization == "float16")
            return 2 * count;
        return 4 * count;
    }
};

// Little-endian read of 1 to 4 bytes, built from the last byte down: {0x34, 0x12} with bytes 2
// yields 0x1234.
std::uint32_t ReadLe(const unsigned char* p, int bytes)
{
    std::uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = (value << 8) | p[i];
    return value;
}

// 0x3C00 has exponent 15 and mantissa 0, giving 1024 * 2^(15-25) = 1.0; exponent 0 is subnormal,
// so mantissa 1 gives 2^-24.
float HalfToFloat(std::uint16_t h)
{
    const int sign = (h >> 15) ? -1 : 1;
    const int exponent = (h >> 10) & 0x1F;
    const int mantissa = h & 0x3FF;
    if (exponent == 0)
        return static_cast<float>(sign * std::ldexp(mantissa, -24));
    if (exponent == 31)
        return mantissa == 0 ? sign * INFINITY : NAN;
    return static_cast<float>(sign * std::ldexp(1024 + mantissa, exponent - 25));
}

// Shard names must stay inside the folder: empty, '.', '..' and names with a slash, backslash or
// NUL are refused.
bool PlainFileName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\\') == std::string::npos && name.find('\0') == std::string::npos;
}

bool ParseEntry(const QJsonObject& object, WeightEntry* entry, std::string* error)
{
    entry->name = object.value("name").toString().toStdString();
    entry->dtype = object.value("dtype").toString().toStdString();
    if (entry->name.empty() || !object.value("shape").isArray()) {
        *error = "a weight without a name or a shape";
        return false;
    }
    if (entry->dtype != "float32" && entry->dtype != "int32") {
        *error = "weight " + entry->name + " has the unsupported type '" + entry->dtype + "'";
        return false;
    }
    // Each dimension must be a non-negative whole JSON number up to kMaxElements; with count
    // checked after every multiply, both factors stay at most 2^28, so the product cannot wrap.
    for (const QJsonValue& dim : object.value("shape").toArray()) {
        const double d = dim.toDouble(-1);
        if (!dim.isDouble() || d < 0 || d != std::floor(d) || d > double(kMaxElements)) {
            *error = "weight " + entry->name + " has a malformed shape";
            return false;
        }
        entry->shape.push_back(static_cast<int>(d));
        entry->count *= static_cast<std::uint64_t>(d);
        if (entry->count > kMaxElements) {
            *error = "weight " + entry->name + " is too large";
            return false;
        }
    }
    // Without the key the tensor is stored raw at 4 bytes per element; a present key naming
    // anything else than the accepted forms fails below.
    if (!object.contains("quantization"))
        return true;
    const QJsonObject q = object.value("quantization").toObject();
    entry->quantization = q.value("dtype").toString().toStdString();
    if (entry->quantization == "uint8" || entry->quantization == "uint16") {
        if (!q.value("scale").isDouble() || !q.value("min").isDouble()) {
            *error = "weight " + entry->name + " is quantised without a scale and a minimum";
            return false;
        }
        entry->scale = q.value("scale").toDouble();
        entry->min = q.value("min").toDouble();
        return true;
    }
    // float16 is accepted only for float32 tensors.
    if (entry->quantization == "float16" && entry->dtype == "float32")
        return true;
    *error = "weight " + entry->name + " has the unsupported quantisation '" + entry->quantization + "'";
    return false;
}

// p must hold storedBytes() bytes for this entry; parse ensures this by checking the group's total
// shard length first.
Tensor Decode(const WeightEntry& entry, const unsigned char* p)
{
    Tensor t;
    t.shape = entry.shape;
    t.values.resize(static_cast<std::size_t>(entry.count));
    for (std::size_t i = 0; i < t.values.size(); ++i) {
        float& v = t.values[i];
        if (entry.quantization == "uint8" || entry.quantization == "uint16") {
            const int width = entry.quantization == "uint8" ? 1 : 2;
            // As TensorFlow.js: the affine map in double, then stored as float32 or rounded
            // half up to an integer.
            const double q = ReadLe(p + i * width, width) * entry.scale + entry.min;
            // uint8 value 200 with scale 0.01 and min -1 gives 1.0; for int32 a result of -2.5
            // becomes floor(-2.0) = -2.
            v = entry.dtype == "int32" ? static_cast<float>(std::floor(q + 0.5)) : static_cast<float>(q);
        } else if (entry.quantization == "float16") {
            v = HalfToFloat(static_cast<std::uint16_t>(ReadLe(p + 2 * i, 2)));
        } else if (entry.dtype == "int32") {
            // Reinterprets the 4 bytes as signed two's complement before widening to float.
            v = static_cast<float>(static_cast<std::int32_t>(ReadLe(p + 4 * i, 4)));
        } else {
            const std::uint32_t bits = ReadLe(p + 4 * i, 4);
            // Copies the bit pattern into the float rather than converting an integer value.
            std::memcpy(&v, &bits, 4);
        }
    }
    return t;
}

// Formats a shape for error texts, e.g. {3,3,8} as [3,3,8].
std::string ShapeText(const std::vector<int>& shape)
{
    std::string text = "[";
    for (std::size_t i = 0; i < shape.size(); ++i)
        text += (i ? "," : "") + std::to_string(shape[i]);
    return text + "]";
}

} // namespace

// ConversionError does not derive from std::exception, so it needs its own handler; bad_alloc is
// caught before std::exception, its base, to get the memory message.
bool Convert(const std::string& what, std::string* error, const std::function<void()>& build)
{
    try {
        build();
        return true;
    } catch (const ConversionError& e) {
        *error = what + ": " + e.message;
        return false;
    } catch (const std::bad_alloc&) {
        *error = what + ": the network does not fit in memory";
        return false;
    } catch (const std::exception& e) {
        // A fault of the converter on odd input, still the input's error rather than an abort.
        *error = what + ": " + e.what();
        return false;
    }
}

// Row-major offset: for shape [3,4] and index {1,2}, offset goes 0*3+1 = 1, then 1*4+2 = 6.
float Tensor::at(std::initializer_list<int> index) const
{
    std::size_t offset = 0;
    std::size_t axis = 0;
    for (const int i : index)
        offset = offset * static_cast<std::size_t>(shape[axis++]) + static_cast<std::size_t>(i);
    return values[offset];
}

// Shard names are read relative to folder, and an error from parse is prefixed with the manifest
// path.
bool WeightMap::load(const std::string& folder, const std::string& model, std::string* error)
{
    const std::string manifestPath = folder + "/" + model + "-weights_manifest.json";
    std::string manifest;
    if (!ReadFile(manifestPath, &manifest)) {
        *error = "cannot read " + manifestPath;
        return false;
    }
    const bool ok = parse(
        manifest, [&folder](const std::string& path, std::string* bytes) { return ReadFile(folder + "/" + path, bytes); },
        error);
    if (!ok)
        *error = manifestPath + ": " + *error;
    return ok;
}

bool WeightMap::parse(std::string_view manifest, const ShardReader& readShard, std::string* error)
{
    QJsonParseError parseError;
    const QJsonDocument doc =
        QJsonDocument::fromJson(QByteArray(manifest.data(), static_cast<int>(manifest.size())), &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isArray()) {
        *error = "not a weights manifest (a JSON list of weight groups)";
        return false;
    }
    // A second parse replaces the earlier tensors rather than adding to them.
    m_tensors.clear();
    for (const QJsonValue& groupValue : doc.array()) {
        const QJsonObject group = groupValue.toObject();
        std::vector<WeightEntry> entries;
        std::uint64_t needed = 0;
        for (const QJsonValue& w : group.value("weights").toArray()) {
            WeightEntry entry;
            if (!ParseEntry(w.toObject(), &entry, error))
                return false;
            // needed covers every entry of the group, so its shards must hold exactly these
            // weights back to back.
            needed += entry.storedBytes();
            entries.push_back(std::move(entry));
        }
        std::string bytes;
        std::string files;
        for (const QJsonValue& p : group.value("paths").toArray()) {
            const std::string path = p.toString().toStdString();
            if (!PlainFileName(path)) {
                *error = "the weights file name '" + path + "' is not a plain file name";
                return false;
            }
            std::string shard;
            if (!readShard(path, &shard)) {
                *error = "cannot read the weights file " + path;
                return false;
            }
            // Shards are joined in listed order, so one tensor's bytes may span two shard files.
            bytes += shard;
            files += (files.empty() ? "" : ", ") + path;
        }
        if (bytes.size() != needed) {
            *error = "the weights file " + files + " holds " + std::to_string(bytes.size()) +
                     " bytes where the manifest describes " + std::to_string(needed);
            return false;
        }
        const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
        for (const WeightEntry& entry : entries) {
            // Names must be unique across all groups; a repeat fails instead of overwriting.
            if (!m_tensors.emplace(entry.name, Decode(entry, p)).second) {
                *error = "weight " + entry.name + " is named twice";
                return false;
            }
            // Advances by the same storedBytes that summed to needed, so p ends exactly at the end
            // of bytes.
            p += entry.storedBytes();
        }
    }
    return true;
}

const Tensor& WeightMap::get(const std::string& name, const std::vector<int>& shape) const
{
    const auto it = m_tensors.find(name);
    if (it == m_tensors.end())
        throw ConversionError{"the weights hold no tensor " + name};
    if (!shape.empty() && it->second.shape != shape)
        throw ConversionError{"tensor " + name + " has the shape " + ShapeText(it->second.shape) +
                              ", not " + ShapeText(shape)};
    return it->second;
}

} // namespace qjmodel::faceapi
