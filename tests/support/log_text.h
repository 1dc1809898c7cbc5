// The text of the log file that lines go to now, for tests that check what was logged.
#pragma once

#include "Log.h"

#include <fstream>
#include <sstream>
#include <string>

namespace testsupport {

inline std::string currentLogText()
{
    char path[4096];
    if (log_CurrentFile(path, sizeof path) < 0)
        return {};
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

} // namespace testsupport
