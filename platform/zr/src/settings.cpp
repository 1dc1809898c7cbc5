/*
 * Reads zr's keys from section ZR of the station settings, and lowers ASCII letters for case-blind
 * name matches.
 */
#include "settings.hpp"

#include "winshim/station_settings.hpp"

namespace zr {

std::string setting(const char *key)
{
    return winshim::stationSetting("ZR", key);
}

std::string lowerAscii(std::string s)
{
    for (char &c : s)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return s;
}

} // namespace zr
