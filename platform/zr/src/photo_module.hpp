// The optional decoder of the chip photo: a module a technician puts beside libzr.so. The
// photo is in a vendor's compressed format that nothing open decodes, so without the module
// cards give no photo.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zr {

// The module's file name, looked for in zr's own folder only.
constexpr const char *kPhotoModuleName = "libzrphoto.so";

// The largest photo the module may give.
constexpr int kPhotoWidth = 102;
constexpr int kPhotoHeight = 126;

// A decoded photo: `height` rows of `width` blue, green, red pixels, `stride` bytes apart.
struct Photo {
    int width = 0;
    int height = 0;
    int stride = 0;
    std::vector<unsigned char> bgr;
};

class PhotoModule {
public:
    // Loads kPhotoModuleName from `folder`, which must be an absolute path; a module that is
    // missing or refused leaves the decoder empty, with the reason in why().
    explicit PhotoModule(const std::string &folder);
    ~PhotoModule();
    PhotoModule(const PhotoModule &) = delete;
    PhotoModule &operator=(const PhotoModule &) = delete;

    bool loaded() const { return m_decode != nullptr; }
    const std::string &path() const { return m_path; }
    const std::string &why() const { return m_why; }

    // The photo in `data`, or nothing with the reason in `why`. What the module gives is
    // checked: a result other than 0 or a size outside 1 .. 102 x 1 .. 126 gives no photo.
    std::optional<Photo> decode(const unsigned char *data, int length, std::string &why) const;

private:
    using Decode = int (*)(const unsigned char *in, int inLen, unsigned char *bgr, int stride, int *width,
                           int *height);

    std::string m_path;
    std::string m_why;
    void *m_handle = nullptr;
    Decode m_decode = nullptr;
};

// The folder libzr.so was loaded from, as the dynamic loader names it; "" when that name is
// not an absolute path (a relative one would depend on the working folder).
std::string ownFolder();

// The module of this process, from ownFolder(). Once loaded it stays; until then every call
// looks again, so a module put in place later is found at the next card.
std::shared_ptr<const PhotoModule> photoModule();

} // namespace zr
