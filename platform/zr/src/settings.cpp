#include "settings.hpp"

#include "winshim.h"

namespace zr {

std::string setting(const char *key)
{
    char folder[MAX_PATH];
    if (!SHGetSpecialFolderPathA(nullptr, folder, CSIDL_APPDATA, FALSE))
        return {};
    // The file the station keeps: the same folder and name it uses.
    const std::string file = std::string(folder) + "/Vantrel/Orvida/Orvida.ini";
    char value[MAX_PATH] = "";
    GetPrivateProfileStringA("ZR", key, "", value, sizeof value, file.c_str());
    return value;
}

std::string lowerAscii(std::string s)
{
    for (char &c : s)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return s;
}

} // namespace zr
