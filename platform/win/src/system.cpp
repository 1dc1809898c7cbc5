// Arithmetic, file attributes and special folders.
#include "winshim.h"

#include <QDir>
#include <QStandardPaths>
#include <cstdint>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

extern "C" {

int MulDiv(int a, int b, int c)
{
    // Division by zero and a result outside the int range both give -1.
    if (c == 0)
        return -1;
    // The 64-bit product of two ints cannot overflow.
    const int64_t product = static_cast<int64_t>(a) * b;
    const bool negative = (product < 0) != (c < 0);
    const uint64_t magnitude = static_cast<uint64_t>(product < 0 ? -product : product);
    const uint64_t divisor = static_cast<uint64_t>(c < 0 ? -static_cast<int64_t>(c) : c);
    // Adding half the divisor rounds halves away from zero: MulDiv(7, 1, 2) gives 4 and MulDiv(-7,
    // 1, 2) gives -4.
    const uint64_t quotient = (magnitude + divisor / 2) / divisor;
    if (quotient > static_cast<uint64_t>(INT32_MAX))
        return -1;
    return negative ? -static_cast<int>(quotient) : static_cast<int>(quotient);
}

DWORD GetFileAttributesA(const char *path)
{
    struct stat st {};
    if (!path || ::stat(path, &st) != 0)
        return INVALID_FILE_ATTRIBUTES;
    DWORD attributes = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
    // Read-only here means the calling process may not write the path, not a flag stored on the
    // file.
    if (::access(path, W_OK) != 0)
        attributes |= FILE_ATTRIBUTE_READONLY;
    return attributes;
}

BOOL SHGetSpecialFolderPathA(HWND, char *path, int csidl, BOOL create)
{
    if (!path)
        return FALSE;
    QString folder;
    switch (csidl) {
    case CSIDL_APPDATA:
        folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
        break;
    case CSIDL_PERSONAL:
        folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        break;
    default:
        return FALSE;
    }
    // Trailing slashes are dropped but a lone "/" is kept.
    while (folder.size() > 1 && folder.endsWith('/'))
        folder.chop(1);
    const QByteArray bytes = folder.toUtf8();
    // The path and its NUL must fit in MAX_PATH; an empty location fails.
    if (bytes.isEmpty() || bytes.size() >= MAX_PATH)
        return FALSE;
    // With create set, the folder and its parents are made before success is reported.
    if (create && !QDir().mkpath(folder))
        return FALSE;
    std::memcpy(path, bytes.constData(), static_cast<size_t>(bytes.size()) + 1);
    return TRUE;
}

} // extern "C"
