#pragma once

// Resource packages: one file of named binary entries, little-endian, no padding:
//
//   text headerText1 | text headerText2 | uint32 count | count x (text name | uint32 size | bytes)
//
// where a text is a uint32 length and that many bytes. Packages are opened once per process
// through the PackageManager and hand out entries as in-memory input streams.

#include "qjcore/export.h"

#include <cstdint>
#include <exception>
#include <istream>
#include <map>
#include <mutex>
#include <string>

namespace google::protobuf {
class Message;
}
namespace qjcaffe {
class NetParameter;
}

namespace mypack::resunpack {

class QJCORE_API ResunpackException : public std::exception {
public:
    explicit ResunpackException(std::string message) : m_message(std::move(message)) {}
    ~ResunpackException() override;
    const char* what() const noexcept override { return m_message.c_str(); }

private:
    std::string m_message;
};

// Reads a uint32 length and that many bytes. Throws ResunpackException when the stream ends
// first or the length exceeds `limit` bytes.
QJCORE_API std::string ReadString(std::istream& stream, std::uint64_t limit);

class QJCORE_API Package {
public:
    enum class LoadResult { Loaded, CannotOpen, Malformed };

    struct Entry {
        std::uint64_t offset = 0; // file position of the entry's first byte
        std::uint32_t size = 0;
    };

    Package() = default;
    Package(const Package&) = delete;
    Package& operator=(const Package&) = delete;

    // Reads the header and the index. A header, index or length that is cut short or runs past
    // the end of the file gives Malformed, and nothing is allocated from such a length.
    LoadResult load(const std::string& path);

    // A new stream over a copy of the entry's bytes, read from the file now; null when the
    // entry is missing or the file no longer holds it. The caller hands it to closeResource.
    std::istream* tryOpenResource(const std::string& name);
    // As tryOpenResource; throws "Cannot open resource <name>" instead of returning null.
    std::istream* openResource(const std::string& name);
    // Destroys the stream and clears the pointer.
    void closeResource(std::istream*& stream);

    std::string path() const;
    std::string headerText1() const;
    std::string headerText2() const;
    std::map<std::string, Entry> index() const;

private:
    friend class PackageManager;

    mutable std::mutex m_mutex;
    std::string m_path;
    std::string m_headerText1;
    std::string m_headerText2;
    std::map<std::string, Entry> m_index;
    int m_openCount = 0;
};

class QJCORE_API PackageManager {
public:
    // The process-wide manager, built on first use.
    static PackageManager& instance();

    // The open package for this path (counted once more), or a newly loaded one; null when the
    // file cannot be opened or is malformed.
    Package* tryOpen(const std::string& path);
    // As tryOpen; throws "Package file not found: <path>" or "Package file is malformed: <path>".
    Package* open(const std::string& path);
    // Counts one holder less; the last one destroys the package and clears the pointer.
    void close(Package*& package);

    // How many open calls hold the package of this path (0 when it is not open).
    int openCount(const std::string& path) const;

    PackageManager(const PackageManager&) = delete;
    PackageManager& operator=(const PackageManager&) = delete;
    ~PackageManager();

private:
    PackageManager() = default;
    Package* open(const std::string& path, Package::LoadResult* result);

    mutable std::mutex m_mutex;
    std::map<std::string, Package*> m_packages;
    std::map<const Package*, std::string> m_paths;
};

// Parses one binary message from the rest of the stream (total-bytes limit INT_MAX). A null
// stream fails the check "binaryStream" and ends the process.
QJCORE_API bool ReadProtoFromBinaryStream(std::istream* binaryStream,
                                          google::protobuf::Message* proto);

// As above, then brings weights written with older layer forms to the current form.
QJCORE_API bool ReadNetParamsFromBinaryStream(std::istream* paramStream,
                                              qjcaffe::NetParameter* param);

// The checked forms: a stream that does not parse ends the process with a FATAL line. Model
// data given by a caller should go through the forms above, which report instead.
QJCORE_API void ReadProtoFromBinaryStreamOrDie(std::istream* binaryStream,
                                               google::protobuf::Message* proto);
QJCORE_API void ReadNetParamsFromBinaryStreamOrDie(std::istream* paramStream,
                                                   qjcaffe::NetParameter* param);

} // namespace mypack::resunpack
