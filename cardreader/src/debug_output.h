// The library's only report channel: short diagnostic lines for a technician, off by default.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace pernix {

// Chooses the sink from PERNIX_DEBUG_OUTPUT: unset or empty is off, "stderr" is standard error,
// anything else is a file path (appended to, created with mode 0600).
void configureDebugOutput();

// Sets the sink directly ("" off, "stderr", or a path), as configureDebugOutput would.
void setDebugOutput(const std::string& target);

// Closes a file sink; the output is off afterwards.
void closeDebugOutput();

bool debugOutputEnabled();

// Writes one message as it stands; a message without a line end gets "\r\n", so that every
// message is one line, as a debugger shows it.
void debugOutput(std::string_view message);

// Writes "XX-" for every byte, then "\r\n".
void debugHexDump(const uint8_t* bytes, size_t count);

} // namespace pernix
