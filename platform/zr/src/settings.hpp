// zr's keys in the station's settings file, read through the ini engine the program shares.
#pragma once

#include <string>

namespace zr {

// The value of `key` in section "ZR", read afresh; "" when the file or the key is missing.
std::string setting(const char *key);

// ASCII letters in lower case: plug-in names compare without case, as file names did.
std::string lowerAscii(std::string s);

} // namespace zr
