/*
 * Reads, writes and packs the byte containers that carry model payloads. Each container starts
 * with a little-endian header: a magic word, then a model number in the numbered form, then the
 * payload length. The payload that follows has every byte XORed with kScrambleKey. PackContainer
 * builds containers; ParseContainer and WriteModelFile check header lengths against the buffer,
 * and UnscrambledPayload undoes the XOR before WritePrivateFile stores the payload.
 * PrepareModelFile reads a whole file and hands it to UnpackModelContainer, which also checks the
 * expected model number.
 */
#include "qjcore/model_container.h"

#include "qjcore/embedded_models.h"
#include "qjcore/temp_files.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillet::model {

namespace {

// Assembles four bytes with the lowest first, so bytes 01 00 00 00 give 1. The caller must
// guarantee that four bytes are readable.
std::uint32_t ReadLe32(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// Appends the low byte first, matching ReadLe32, so 0x0102 becomes 02 01 00 00.
void AppendLe32(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// The info must already have been checked against the buffer size; only the outcome of the write
// becomes the status.
int WritePayload(const std::uint8_t* data, const ContainerInfo& info, const std::string& path)
{
    const std::vector<std::uint8_t> payload = UnscrambledPayload(data, info);
    return WritePrivateFile(path, payload.data(), payload.size()) ? kModelOk
                                                                   : kModelTempCreateFailed;
}

} // namespace

// Each byte is XORed with the same key, so running this twice over the same bytes restores them;
// packing and unpacking both use it.
void Scramble(std::uint8_t* data, std::size_t size)
{
    for (std::size_t i = 0; i < size; ++i)
        data[i] ^= kScrambleKey;
}

int ParseContainer(const std::uint8_t* data, std::size_t size, bool resource, ContainerInfo* info)
{
    // Four bytes are needed for the magic; the header length of each form is checked again below.
    if (data == nullptr || size < 4)
        return kModelTruncated;
    const std::uint32_t magic = ReadLe32(data);
    // Parsed into a local so *info is written only on success; on any error the caller's struct is
    // left untouched.
    ContainerInfo parsed;
    if (magic == kPlainMagic) {
        if (size < 8)
            return kModelTruncated;
        // The resource flag changes only the recorded form; the header is the same 8 bytes either
        // way.
        parsed.form = resource ? ContainerForm::Resource : ContainerForm::PlainFile;
        parsed.payloadLength = ReadLe32(data + 4);
        parsed.payloadOffset = 8;
    } else if (magic == kNumberedMagic && !resource) {
        // Example: a 20-byte numbered container passes the length check below with payloadLength
        // up to 8, since 20 - 12 = 8.
        if (size < 12)
            return kModelTruncated;
        parsed.form = ContainerForm::Numbered;
        parsed.modelNumber = ReadLe32(data + 4);
        parsed.payloadLength = ReadLe32(data + 8);
        parsed.payloadOffset = 12;
    } else {
        return kModelBadMagic;
    }
    // Compared by subtraction so that no length can wrap around.
    if (parsed.payloadLength > size - parsed.payloadOffset)
        return kModelTruncated;
    *info = parsed;
    return kModelOk;
}

std::vector<std::uint8_t> UnscrambledPayload(const std::uint8_t* data, const ContainerInfo& info)
{
    // Copies exactly payloadLength bytes starting after the header; the buffer must span offset
    // plus length, which ParseContainer ensures.
    std::vector<std::uint8_t> payload(data + info.payloadOffset,
                                      data + info.payloadOffset + info.payloadLength);
    Scramble(payload.data(), payload.size());
    return payload;
}

std::vector<std::uint8_t> PackContainer(const std::vector<std::uint8_t>& payload,
                                        ContainerForm form, std::uint32_t modelNumber)
{
    std::vector<std::uint8_t> out;
    // 16 covers the longest framing: 12 header bytes for the numbered form, or 8 header bytes plus
    // 4 trailing bytes for the resource form.
    out.reserve(payload.size() + 16);
    // Resource and PlainFile both carry the plain magic.
    AppendLe32(out, form == ContainerForm::Numbered ? kNumberedMagic : kPlainMagic);
    if (form == ContainerForm::Numbered)
        AppendLe32(out, modelNumber);
    AppendLe32(out, static_cast<std::uint32_t>(payload.size()));
    const std::size_t start = out.size();
    out.insert(out.end(), payload.begin(), payload.end());
    // Only the payload is XORed; the header stays readable.
    Scramble(out.data() + start, payload.size());
    // The resource form gets four trailing zero bytes that the length field does not count.
    if (form == ContainerForm::Resource)
        AppendLe32(out, 0);
    return out;
}

int WriteModelFile(const std::uint8_t* container, std::size_t size, const std::string& path)
{
    // Resources are our own build output, so the magic is not judged; the lengths are.
    if (container == nullptr || size < 8)
        return kModelTruncated;
    // Assumes the plain layout, with the length at offset 4 and the payload at 8, as PackContainer
    // writes for PlainFile and Resource. Bytes after the payload are allowed.
    ContainerInfo info;
    info.form = ContainerForm::Resource;
    info.payloadOffset = 8;
    info.payloadLength = ReadLe32(container + 4);
    // size is at least 8 here, so size - 8 cannot wrap.
    if (info.payloadLength > size - 8)
        return kModelTruncated;
    return WritePayload(container, info, path);
}

int UnpackModelContainer(const std::uint8_t* data, std::size_t size, const std::string& tempPath,
                         std::uint32_t expectedNumber)
{
    // An empty buffer reports kModelFileEmpty; a null pointer or a buffer of 1 to 3 bytes reports
    // kModelBadMagic.
    if (data == nullptr || size < 4)
        return size == 0 ? kModelFileEmpty : kModelBadMagic;
    const std::uint32_t magic = ReadLe32(data);
    if (magic != kPlainMagic && magic != kNumberedMagic)
        return kModelBadMagic;
    // Runs before ParseContainer, so a wrong number is reported ahead of a length error. A
    // numbered header of 4 to 7 bytes skips this check, and ParseContainer reports it as
    // truncated.
    if (magic == kNumberedMagic && size >= 8 && ReadLe32(data + 4) != expectedNumber)
        return kModelWrongNumber;
    ContainerInfo info;
    // resource is false here, so both the plain and the numbered forms are accepted.
    const int parsed = ParseContainer(data, size, false, &info);
    if (parsed != kModelOk)
        return parsed;
    return WritePayload(data, info, tempPath);
}

int PrepareModelFile(const std::string& modelFile, const std::string& tempPath,
                     std::uint32_t expectedNumber)
{
    const int fd = ::open(modelFile.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return kModelFileOpenFailed;
    struct stat st {};
    // If fstat fails, st stays zeroed and the result is kModelFileEmpty. A directory gives
    // kModelFileOpenFailed; any other non-regular file gives kModelFileEmpty.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return S_ISDIR(st.st_mode) ? kModelFileOpenFailed : kModelFileEmpty;
    }
    if (st.st_size <= 0) {
        ::close(fd);
        return kModelFileEmpty;
    }
    // The size is taken once from fstat, so the whole file as it was then is read, and bytes
    // appended later are ignored.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(st.st_size));
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        // Interrupted reads are retried. Any other error or an early end of file stops the loop,
        // and the shortfall becomes kModelFileShortRead.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (got < bytes.size())
        return kModelFileShortRead;
    return UnpackModelContainer(bytes.data(), bytes.size(), tempPath, expectedNumber);
}

// Searches linearly, and the first entry matching both name and type wins. Returns null on no
// match or on a null name or type. size may be null; when given, it receives the entry size cast
// to 32 bits.
const std::uint8_t* LoadModelResource(const ResourceTable& table, const char* name,
                                      const char* type, std::uint32_t* size)
{
    if (name == nullptr || type == nullptr)
        return nullptr;
    for (std::size_t i = 0; i < table.count; ++i) {
        const EmbeddedResource& r = table.entries[i];
        if (std::strcmp(r.name, name) == 0 && std::strcmp(r.type, type) == 0) {
            if (size != nullptr)
                *size = static_cast<std::uint32_t>(r.size);
            return r.data;
        }
    }
    return nullptr;
}

} // namespace quillet::model
