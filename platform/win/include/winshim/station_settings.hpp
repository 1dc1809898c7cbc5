// The station's settings file, which the program and the layers beneath it (zv's camera rules,
// zr's reader) read through the one ini engine: <config folder>/Vantrel/Orvida/Orvida.ini.
#pragma once

#include "winshim.h"

#include <string>

namespace winshim {

// The file's path; "" when there is no config folder.
inline std::string stationSettingsFile()
{
    char folder[MAX_PATH];
    if (!SHGetSpecialFolderPathA(nullptr, folder, CSIDL_APPDATA, FALSE))
        return {};
    return std::string(folder) + "/Vantrel/Orvida/Orvida.ini";
}

// The value of `key` in `section`, read afresh (the file may change while the station runs);
// "" when the file, the section or the key is missing.
inline std::string stationSetting(const char *section, const char *key)
{
    const std::string file = stationSettingsFile();
    if (file.empty())
        return {};
    char value[1024] = "";
    GetPrivateProfileStringA(section, key, "", value, sizeof value, file.c_str());
    return value;
}

} // namespace winshim
