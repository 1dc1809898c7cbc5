// The ini functions: each read goes to the file, each write replaces it atomically, and one lock
// serialises them all within the process so that a read-modify-write never loses another's.
#include "ini_text.hpp"
#include "winshim.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Guards every read and write in this process; writers hold it from the read through the rename,
// so two updates of one file never overwrite each other's change.
std::mutex &iniLock()
{
    static std::mutex lock;
    return lock;
}

enum class ReadResult { Ok, Missing, Failed };

// Missing is kept apart from Failed so a writer may create an absent file but never replaces one
// it could not read.
ReadResult readWhole(const char *path, std::string &text)
{
    text.clear();
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT || errno == ENOTDIR ? ReadResult::Missing : ReadResult::Failed;
    char chunk[16384];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ::close(fd);
            return ReadResult::Failed;
        }
        if (n == 0)
            break;
        text.append(chunk, static_cast<size_t>(n));
    }
    ::close(fd);
    return ReadResult::Ok;
}

bool writeAll(int fd, const std::string &text)
{
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// Replaces `path` by a file holding `text`: a temporary file beside it, flushed, then renamed
// over it, so the file is whole at every moment. A link is followed to the file it names.
bool replaceFile(const std::string &path, const std::string &text)
{
    // stat decides whether the file exists and which mode bits the new file copies; realpath makes
    // the rename replace the link's target rather than the link itself.
    std::string target = path;
    char resolved[PATH_MAX];
    struct stat st {};
    const bool exists = ::stat(path.c_str(), &st) == 0;
    if (exists && ::realpath(path.c_str(), resolved))
        target = resolved;

    static std::atomic<unsigned> counter{0};
    const size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : target.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    std::string temp;
    int fd = -1;
    // O_EXCL never opens an existing file; a name already taken is retried with the next counter,
    // up to 16 times, and any other open error gives up.
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        temp = folder + (slash == std::string::npos ? "/." : ".") + base + ".tmp" + std::to_string(::getpid()) + "-" +
               std::to_string(counter++);
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, exists ? (st.st_mode & 07777) : 0666);
        if (fd < 0 && errno != EEXIST)
            return false;
    }
    if (fd < 0)
        return false;
    // fsync comes before the rename so the renamed file's contents are on disk first.
    bool ok = writeAll(fd, text) && ::fsync(fd) == 0;
    // The umask may have cut the creation mode; fchmod restores the old bits.
    if (exists)
        ok = ok && ::fchmod(fd, st.st_mode & 07777) == 0;
    // close is checked because a write error may first show there; it runs even after a failure so
    // the descriptor is not leaked.
    ok = (::close(fd) == 0) && ok;
    if (ok)
        ok = ::rename(temp.c_str(), target.c_str()) == 0;
    if (!ok)
        ::unlink(temp.c_str());
    return ok;
}

// Copies at most size - 1 bytes and a NUL and returns the bytes copied without the NUL; size must
// be at least 1.
DWORD copyOut(const std::string &value, char *buffer, DWORD size)
{
    const size_t n = value.size() < size - 1 ? value.size() : size - 1;
    std::memcpy(buffer, value.data(), n);
    buffer[n] = '\0';
    return static_cast<DWORD>(n);
}

// Names as a list of NUL-terminated texts ending in one more NUL; a list that does not fit is
// cut after its last whole name and gives size - 2.
DWORD copyList(const std::vector<std::string> &names, char *buffer, DWORD size)
{
    if (size < 2) {
        buffer[0] = '\0';
        return 0;
    }
    size_t pos = 0;
    for (const std::string &name : names) {
        if (pos + name.size() + 1 > size - 1) {
            // pos may already be size - 1 when the names before filled the buffer exactly.
            const size_t room = pos < size - 2 ? size - 2 - pos : 0;
            // With names "ab" and "cd" and size 6, pos is 3 when "cd" does not fit, so room is 1:
            // "c" is copied, the last two bytes become NULs and 4 is returned.
            std::memcpy(buffer + pos, name.data(), room);
            buffer[size - 2] = '\0';
            buffer[size - 1] = '\0';
            return size - 2;
        }
        std::memcpy(buffer + pos, name.data(), name.size());
        pos += name.size();
        buffer[pos++] = '\0';
    }
    buffer[pos] = '\0';
    return static_cast<DWORD>(pos);
}

} // namespace

extern "C" {

DWORD GetPrivateProfileStringA(const char *section, const char *key, const char *def, char *buffer, DWORD size,
                               const char *file)
{
    if (!buffer || size == 0)
        return 0;
    std::string text;
    ReadResult read = ReadResult::Missing;
    if (file) {
        std::lock_guard<std::mutex> lock(iniLock());
        read = readWhole(file, text);
    }
    // A missing or unreadable file reads as empty, so the default is returned.
    if (read != ReadResult::Ok)
        text.clear();
    // A null section lists all section names, a null key lists that section's keys.
    if (!section)
        return copyList(winshim::ini::sectionNames(text), buffer, size);
    if (!key)
        return copyList(winshim::ini::keyNames(text, section), buffer, size);
    const std::optional<std::string> value = winshim::ini::lookup(text, section, key);
    return copyOut(value ? *value : std::string(def ? def : ""), buffer, size);
}

UINT GetPrivateProfileIntA(const char *section, const char *key, int def, const char *file)
{
    // Null arguments, an unreadable file, a missing key and an empty value give def, but a value
    // without digits gives 0.
    if (!section || !key || !file)
        return static_cast<UINT>(def);
    std::string text;
    {
        std::lock_guard<std::mutex> lock(iniLock());
        if (readWhole(file, text) != ReadResult::Ok)
            return static_cast<UINT>(def);
    }
    const std::optional<std::string> value = winshim::ini::lookup(text, section, key);
    if (!value)
        return static_cast<UINT>(def);
    const std::optional<int> number = winshim::ini::parseInt(*value);
    return static_cast<UINT>(number ? *number : def);
}

BOOL WritePrivateProfileStringA(const char *section, const char *key, const char *value, const char *file)
{
    // These checks keep a written name or value from adding a line break or ending a name early,
    // which would change how the file splits into sections and keys.
    if (!section || !file || !*file || !winshim::ini::isWritableSection(section))
        return FALSE;
    if (key && !winshim::ini::isWritableKey(key))
        return FALSE;
    if (value && !winshim::ini::isWritableValue(value))
        return FALSE;

    std::lock_guard<std::mutex> lock(iniLock());
    std::string text;
    const ReadResult read = readWhole(file, text);
    if (read == ReadResult::Failed)
        return FALSE;
    if (read == ReadResult::Missing && !value)
        return TRUE; // nothing to remove
    std::optional<std::string_view> k;
    std::optional<std::string_view> v;
    if (key)
        k = key;
    if (value)
        v = value;
    const std::string updated = winshim::ini::update(text, section, k, v);
    if (read == ReadResult::Ok && updated == text)
        return TRUE;
    return replaceFile(file, updated) ? TRUE : FALSE;
}

} // extern "C"
