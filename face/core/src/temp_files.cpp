/*
 * Provides per-user scratch files and module lookup on POSIX. PrivateTempFolder makes or checks a
 * 0700 folder named after the effective user id under TMPDIR or /tmp. TempModelPath adds a stem
 * and the process id, WritePrivateFile creates a file there exclusively, and DeleteModelFile
 * removes it. ModuleBase and ModuleFolder ask dladdr which loaded object holds an address.
 */
#include "qjcore/temp_files.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillet::model {

namespace {

std::string BaseTempFolder()
{
    const char* env = std::getenv("TMPDIR");
    // Only an absolute TMPDIR that names an existing folder is used; anything else falls back to
    // /tmp.
    if (env != nullptr && env[0] == '/') {
        struct stat st {};
        if (::stat(env, &st) == 0 && S_ISDIR(st.st_mode))
            return env;
    }
    return "/tmp";
}

} // namespace

std::string PrivateTempFolder()
{
    std::string folder = BaseTempFolder();
    // Trailing slashes are dropped but a lone "/" stays, so "/tmp//" becomes "/tmp/qjface-1000"
    // for effective user id 1000.
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    folder += "/qjface-" + std::to_string(::geteuid());
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return {};
    // The folder may have been there before us: use it only when it is a real folder of ours.
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return {};
    // Group and other permission bits are cleared on a folder that had them.
    if ((st.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0)
        return {};
    return folder + "/";
}

std::string TempModelPath(std::string_view stem)
{
    const std::string folder = PrivateTempFolder();
    if (folder.empty())
        return {};
    // For stem "det" and process 4321 this gives ".../qjface-1000/det.4321"; a folder failure
    // gives an empty path.
    return folder + std::string(stem) + "." + std::to_string(::getpid());
}

bool WritePrivateFile(const std::string& path, const void* data, std::size_t size)
{
    if (path.empty())
        return false;
    // A file left by an earlier process with the same id is ours to replace.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        return false;
    // O_EXCL with O_NOFOLLOW makes the open fail if anything, a link included, appears at the path
    // after the unlink.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const auto* bytes = static_cast<const char*>(data);
    std::size_t done = 0;
    bool ok = true;
    while (done < size) {
        const ssize_t n = ::write(fd, bytes + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        // A write of 0 bytes counts as a failure, so the loop cannot spin.
        if (n <= 0) {
            ok = false;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0)
        ok = false;
    if (!ok)
        ::unlink(path.c_str());
    return ok;
}

bool DeleteModelFile(const std::string& path)
{
    return !path.empty() && ::unlink(path.c_str()) == 0;
}

const void* ModuleBase(const void* addressInModule)
{
    Dl_info info{};
    if (::dladdr(addressInModule, &info) == 0)
        return nullptr;
    return info.dli_fbase;
}

std::string ModuleFolder(const void* addressInModule)
{
    Dl_info info{};
    if (::dladdr(addressInModule, &info) == 0 || info.dli_fname == nullptr)
        return {};
    std::string name = info.dli_fname;
    char resolved[PATH_MAX];
    // When realpath fails, the name from dladdr is used as it stands; a name with no slash is
    // returned whole.
    if (::realpath(name.c_str(), resolved) != nullptr)
        name = resolved;
    const std::size_t cut = name.rfind('/');
    return cut == std::string::npos ? name : name.substr(0, cut);
}

} // namespace quillet::model
