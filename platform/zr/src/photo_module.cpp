/*
 * Loads the optional photo decoder from libzr.so's own folder and wraps its exported function. The
 * constructor refuses the file unless it is a regular file under an absolute folder, not writable
 * by every user, and owned by root or the effective user. It then dlopens the file and looks up
 * zrPhotoDecode; at each failure it keeps the reason in m_why and leaves the decoder empty. decode
 * hands the module a zeroed 306 x 126 byte buffer and checks the size it reports. photoModule
 * keeps one instance behind a mutex and builds a new one on each call while the last one is not
 * loaded.
 */
#include "photo_module.hpp"

#include <cerrno>
#include <cstring>
#include <dlfcn.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace zr {

PhotoModule::PhotoModule(const std::string &folder)
{
    if (folder.empty() || folder.front() != '/') {
        m_why = "the folder of libzr.so is not known as an absolute path";
        return;
    }
    m_path = folder + "/" + kPhotoModuleName;

    // Only a plain file that its owner alone controls: anything else in that place is refused,
    // whatever it holds.
    struct stat st {};
    if (::stat(m_path.c_str(), &st) != 0) {
        // A missing file gets its own message; any other stat failure carries strerror's text.
        m_why = errno == ENOENT ? "no photo module " + m_path : m_path + ": " + std::strerror(errno);
        return;
    }
    if (!S_ISREG(st.st_mode)) {
        m_why = m_path + " is not a regular file";
        return;
    }
    if (st.st_mode & S_IWOTH) {
        m_why = m_path + " is writable by every user";
        return;
    }
    if (st.st_uid != 0 && st.st_uid != ::geteuid()) {
        m_why = m_path + " belongs neither to root nor to the user running the station";
        return;
    }

    // RTLD_NOW resolves all symbols now, so a module with unresolved references fails here rather
    // than during decode.
    m_handle = ::dlopen(m_path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!m_handle) {
        const char *error = ::dlerror();
        m_why = error ? error : m_path + " could not be loaded";
        return;
    }
    m_decode = reinterpret_cast<Decode>(::dlsym(m_handle, "zrPhotoDecode"));
    if (!m_decode) {
        m_why = m_path + " does not export zrPhotoDecode";
        ::dlclose(m_handle);
        m_handle = nullptr;
    }
}

PhotoModule::~PhotoModule()
{
    if (m_handle)
        ::dlclose(m_handle);
}

std::optional<Photo> PhotoModule::decode(const unsigned char *data, int length, std::string &why) const
{
    if (!m_decode) {
        why = m_why;
        return std::nullopt;
    }
    if (!data || length <= 0) {
        why = "the card gave no photo";
        return std::nullopt;
    }
    Photo photo;
    photo.stride = 3 * kPhotoWidth;
    // Rows are 306 bytes and there are 126 of them, the most the module may fill.
    photo.bgr.assign(static_cast<std::size_t>(photo.stride) * kPhotoHeight, 0);
    int width = 0;
    int height = 0;
    const int result = m_decode(data, length, photo.bgr.data(), photo.stride, &width, &height);
    if (result != 0) {
        why = "the photo module could not decode the photo (result " + std::to_string(result) + ")";
        return std::nullopt;
    }
    if (width < 1 || width > kPhotoWidth || height < 1 || height > kPhotoHeight) {
        why = "the photo module gave a photo of " + std::to_string(width) + " x " + std::to_string(height)
              + " pixels, outside 1 x 1 .. " + std::to_string(kPhotoWidth) + " x " + std::to_string(kPhotoHeight);
        return std::nullopt;
    }
    photo.width = width;
    photo.height = height;
    // Rows below the reported height are dropped: a height of 120 leaves 120 x 306 bytes.
    photo.bgr.resize(static_cast<std::size_t>(photo.stride) * static_cast<std::size_t>(height));
    return photo;
}

std::string ownFolder()
{
    Dl_info info{};
    // dladdr on a function of this library names the file it was loaded from. No name, or a
    // relative one, gives "", which the constructor refuses.
    if (!::dladdr(reinterpret_cast<void *>(&ownFolder), &info) || !info.dli_fname || info.dli_fname[0] != '/')
        return {};
    const std::string file = info.dli_fname;
    const std::size_t slash = file.rfind('/');
    // A library directly under the root, /libzr.so, gives "/" rather than an empty folder.
    return slash == 0 ? "/" : file.substr(0, slash);
}

std::shared_ptr<const PhotoModule> photoModule()
{
    static std::mutex mutex;
    static std::shared_ptr<const PhotoModule> module;
    std::lock_guard<std::mutex> lock(mutex);
    // A module that failed to load is replaced on each call; holders of the old pointer keep that
    // instance alive until they release it.
    if (!module || !module->loaded())
        module = std::make_shared<const PhotoModule>(ownFolder());
    return module;
}

} // namespace zr
