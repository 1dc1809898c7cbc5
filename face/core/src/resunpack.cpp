/*
 * Reads a package file laid out as two length-prefixed header texts, a little-endian 32-bit entry
 * count, then for each entry a length-prefixed name, a 32-bit data size and the data bytes.
 * Package::load builds a name-to-offset index under the package's mutex. tryOpenResource later
 * reopens the file by path and copies one entry's bytes into a heap stream, which closeResource
 * deletes. PackageManager shares one loaded Package per path string with an open count: open
 * either raises the count or loads, and close deletes the package when the count reaches zero.
 */
#include "qjcore/resunpack.h"

#include "qjcaffe.pb.h"
#include "qjcore/logging.h"
#include "qjcore/proto_io.h"

#include <climits>
#include <fstream>
#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl.h>
#include <memory>
#include <sstream>

namespace mypack::resunpack {

ResunpackException::~ResunpackException() = default;

namespace {

// Assembles the four bytes least significant first, so bytes 10 00 00 00 give 16. On a short read
// it returns false and leaves *value unwritten.
bool ReadLe32(std::istream& stream, std::uint32_t* value)
{
    unsigned char b[4];
    if (!stream.read(reinterpret_cast<char*>(b), 4))
        return false;
    *value = static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
             (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
    return true;
}

// Bytes left between the stream's position and the end of the file.
std::uint64_t Remaining(std::istream& stream, std::uint64_t fileSize)
{
    // A failed stream reports -1 from tellg; that case and a position past fileSize both count as
    // nothing left.
    const std::streamoff pos = stream.tellg();
    if (pos < 0 || static_cast<std::uint64_t>(pos) > fileSize)
        return 0;
    return fileSize - static_cast<std::uint64_t>(pos);
}

} // namespace

std::string ReadString(std::istream& stream, std::uint64_t limit)
{
    std::uint32_t length = 0;
    if (!ReadLe32(stream, &length))
        throw ResunpackException("Package text is cut short");
    // The length is checked against the bytes left before anything is allocated, so a corrupt
    // length near 4 GiB is refused rather than allocated.
    if (length > limit)
        throw ResunpackException("Package text runs past the end of the file");
    std::string text(length, '\0');
    if (length > 0 && !stream.read(text.data(), length))
        throw ResunpackException("Package text is cut short");
    return text;
}

Package::LoadResult Package::load(const std::string& path)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return LoadResult::CannotOpen;
    // The size is taken once and bounds every length read below, so a cut or inflated length ends
    // as Malformed instead of a huge read.
    file.seekg(0, std::ios::end);
    const std::streamoff end = file.tellg();
    file.seekg(0, std::ios::beg);
    if (end < 0 || !file)
        return LoadResult::CannotOpen;
    const auto fileSize = static_cast<std::uint64_t>(end);
    // Path and index are replaced before parsing, so loading again starts from an empty index.
    m_path = path;
    m_index.clear();
    try {
        m_headerText1 = ReadString(file, Remaining(file, fileSize));
        m_headerText2 = ReadString(file, Remaining(file, fileSize));
        std::uint32_t count = 0;
        if (!ReadLe32(file, &count))
            return LoadResult::Malformed;
        // Every entry takes at least its two length fields.
        if (count > Remaining(file, fileSize) / 8)
            return LoadResult::Malformed;
        for (std::uint32_t i = 0; i < count; ++i) {
            std::string name = ReadString(file, Remaining(file, fileSize));
            Entry entry;
            if (!ReadLe32(file, &entry.size))
                return LoadResult::Malformed;
            // Once the size field has been read, the position is the entry's first data byte,
            // which tryOpenResource seeks to later.
            entry.offset = static_cast<std::uint64_t>(file.tellg());
            if (entry.size > Remaining(file, fileSize))
                return LoadResult::Malformed;
            // Skips the data so the next name length follows; the check above keeps this seek
            // inside the file.
            file.seekg(static_cast<std::streamoff>(entry.size), std::ios::cur);
            m_index.emplace(std::move(name), entry); // the first of two equal names stays
        }
    } catch (const ResunpackException&) {
        // Short or oversized text from ReadString is reported as Malformed, like the other format
        // errors.
        return LoadResult::Malformed;
    }
    return LoadResult::Loaded;
}

// Finds the name, reopens m_path and reads the whole entry into memory. The returned stream
// belongs to the caller and is released with closeResource. Returns null for an unknown name, an
// unopenable file or a short read.
std::istream* Package::tryOpenResource(const std::string& name)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_index.find(name);
    if (it == m_index.end())
        return nullptr;
    std::ifstream file(m_path, std::ios::binary);
    if (!file)
        return nullptr;
    file.seekg(0, std::ios::end);
    const std::streamoff end = file.tellg();
    const Entry& entry = it->second;
    // The file is read anew and may have changed since the index was made.
    if (end < 0 || static_cast<std::uint64_t>(end) < entry.offset ||
        static_cast<std::uint64_t>(end) - entry.offset < entry.size)
        return nullptr;
    std::string bytes(entry.size, '\0');
    file.seekg(static_cast<std::streamoff>(entry.offset), std::ios::beg);
    if (entry.size > 0 && !file.read(bytes.data(), entry.size))
        return nullptr;
    return new std::istringstream(std::move(bytes), std::ios::in | std::ios::binary);
}

std::istream* Package::openResource(const std::string& name)
{
    // Turns tryOpenResource's null into an exception naming the resource.
    std::istream* stream = tryOpenResource(name);
    if (stream == nullptr)
        throw ResunpackException("Cannot open resource " + name);
    return stream;
}

// Deletes the stream and nulls the caller's pointer; a null pointer is left as it is.
void Package::closeResource(std::istream*& stream)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (stream != nullptr) {
        delete stream;
        stream = nullptr;
    }
}

std::string Package::path() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The accessors return copies taken under the lock, so a caller can keep them while another
    // thread loads.
    return m_path;
}

std::string Package::headerText1() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_headerText1;
}

std::string Package::headerText2() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_headerText2;
}

std::map<std::string, Package::Entry> Package::index() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_index;
}

PackageManager& PackageManager::instance()
{
    // The function-local static is built on first use, which C++11 makes thread-safe, and is
    // destroyed at program exit.
    static PackageManager manager;
    return manager;
}

PackageManager::~PackageManager()
{
    // Packages still open at exit are deleted here.
    for (auto& [path, package] : m_packages)
        delete package;
}

Package* PackageManager::open(const std::string& path, Package::LoadResult* result)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The key is the exact path string, so two spellings of one file load two packages.
    const auto it = m_packages.find(path);
    if (it != m_packages.end()) {
        // A repeat open reuses the loaded index without rereading the file.
        ++it->second->m_openCount;
        *result = Package::LoadResult::Loaded;
        return it->second;
    }
    // The unique_ptr frees the package when load fails, so only loaded packages are stored.
    auto package = std::make_unique<Package>();
    *result = package->load(path);
    if (*result != Package::LoadResult::Loaded)
        return nullptr;
    package->m_openCount = 1;
    Package* raw = package.release();
    m_packages[path] = raw;
    // The reverse map lets close find the path key from the pointer alone.
    m_paths[raw] = path;
    return raw;
}

Package* PackageManager::tryOpen(const std::string& path)
{
    Package::LoadResult result;
    return open(path, &result);
}

Package* PackageManager::open(const std::string& path)
{
    Package::LoadResult result;
    Package* package = open(path, &result);
    if (package == nullptr) {
        if (result == Package::LoadResult::Malformed)
            throw ResunpackException("Package file is malformed: " + path);
        throw ResunpackException("Package file not found: " + path);
    }
    return package;
}

void PackageManager::close(Package*& package)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (package == nullptr)
        return;
    // While other opens remain, only the count drops and the caller's pointer is kept. The last
    // close removes both map entries, deletes the package and nulls the pointer.
    if (--package->m_openCount > 0)
        return;
    const auto pathIt = m_paths.find(package);
    if (pathIt != m_paths.end()) {
        m_packages.erase(pathIt->second);
        m_paths.erase(pathIt);
    }
    delete package;
    package = nullptr;
}

int PackageManager::openCount(const std::string& path) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_packages.find(path);
    return it == m_packages.end() ? 0 : it->second->m_openCount;
}

bool ReadProtoFromBinaryStream(std::istream* binaryStream, google::protobuf::Message* proto)
{
    QJ_CHECK(binaryStream);
    google::protobuf::io::IstreamInputStream input(binaryStream);
    google::protobuf::io::CodedInputStream coded(&input);
    // Raises CodedInputStream's total byte limit to the largest int so that large weight messages
    // parse.
    coded.SetTotalBytesLimit(INT_MAX);
    // ConsumedEntireMessage requires the parse to have stopped at the end of input rather than at
    // a group end tag.
    return proto->ParseFromCodedStream(&coded) && coded.ConsumedEntireMessage();
}

bool ReadNetParamsFromBinaryStream(std::istream* paramStream, qjcaffe::NetParameter* param)
{
    if (!ReadProtoFromBinaryStream(paramStream, param))
        return false;
    quillet::net::UpgradeNetAsNeeded("<BinaryInputStream>", param);
    return true;
}

void ReadProtoFromBinaryStreamOrDie(std::istream* binaryStream, google::protobuf::Message* proto)
{
    QJ_CHECK(ReadProtoFromBinaryStream(binaryStream, proto));
}

void ReadNetParamsFromBinaryStreamOrDie(std::istream* paramStream, qjcaffe::NetParameter* param)
{
    // This is the same parse as ReadNetParamsFromBinaryStream, but a failure goes to QJ_CHECK with
    // this message instead of returning false.
    QJ_CHECK(ReadProtoFromBinaryStream(paramStream, param)) << "Failed to parse NetParameter stream.";
    quillet::net::UpgradeNetAsNeeded("<BinaryInputStream>", param);
}

} // namespace mypack::resunpack
