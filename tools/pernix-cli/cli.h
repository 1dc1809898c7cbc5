// The pieces every pernix-cli command is made of.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace pernixcli {

using Bytes = std::vector<unsigned char>;
using Args = std::vector<std::string>;

struct Options {
    int port = 1;
    int autoOpen = 1;
    size_t show = 16; // bytes shown of outputs whose length the library does not report
};

// What one call gave: its result, whether that is the command's success, and the outputs.
struct Outcome {
    int result = 0;
    bool good = false;
    std::string details; // lines of "  label (n): XX XX ..." or "  label: text"
};

struct Command {
    const char* name;
    const char* args; // argument names, separated by spaces
    const char* help;
    std::function<Outcome(const Options&, const Args&)> run;
};

std::vector<Command> sdtCommands();
std::vector<Command> icCommands();

// Helpers for the command tables.
void addHex(std::string& details, const char* label, const unsigned char* bytes, size_t count);
void addText(std::string& details, const char* label, const std::string& text);
bool parseInt(const std::string& text, long min, long max, long& value);
bool parseHex(const std::string& text, Bytes& out);
Outcome badArgument(const char* command, const std::string& arg);

} // namespace pernixcli
