/*
 * Helpers shared by the command tables. They append labelled hex or text lines to an Outcome's
 * details, parse numbers and hex byte strings, and report a bad argument with result -1 and not
 * good.
 */
#include "cli.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace pernixcli {

void addHex(std::string& details, const char* label, const unsigned char* bytes, size_t count)
{
    char piece[64];
    std::snprintf(piece, sizeof piece, "  %s (%zu):", label, count);
    details += piece;
    for (size_t i = 0; i < count; ++i) {
        // The bytes go 32 to a line, and each later line is indented under the first.
        std::snprintf(piece, sizeof piece, "%s%02X", i % 32 == 0 && i ? "\n   " : " ", bytes[i]);
        details += piece;
    }
    details += "\n";
}

void addText(std::string& details, const char* label, const std::string& text)
{
    details += std::string("  ") + label + ": " + text + "\n";
}

bool parseInt(const std::string& text, long min, long max, long& value)
{
    char* end = nullptr;
    errno = 0;
    value = std::strtol(text.c_str(), &end, 0);
    // Base 0 accepts decimal, 0x hexadecimal and leading-zero octal text; the whole text must be
    // consumed, and the value must lie within min and max.
    return !text.empty() && *end == '\0' && errno == 0 && value >= min && value <= max;
}

bool parseHex(const std::string& text, Bytes& out)
{
    std::string digits;
    // Spaces, dashes and colons are skipped, so "DE:AD be-ef" gives four bytes; any other
    // character fails the parse.
    for (char c : text) {
        if (std::isxdigit(static_cast<unsigned char>(c)))
            digits += c;
        else if (!std::isspace(static_cast<unsigned char>(c)) && c != '-' && c != ':')
            return false;
    }
    if (digits.size() % 2 != 0)
        return false;
    out.clear();
    for (size_t i = 0; i < digits.size(); i += 2)
        out.push_back(static_cast<unsigned char>(std::stoi(digits.substr(i, 2), nullptr, 16)));
    return true;
}

Outcome badArgument(const char* command, const std::string& arg)
{
    std::fprintf(stderr, "%s: bad argument: %s\n", command, arg.c_str());
    return Outcome{-1, false, {}};
}

} // namespace pernixcli
