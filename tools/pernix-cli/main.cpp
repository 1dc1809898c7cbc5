// pernix-cli: calls the card-reader library's functions in sequence on one port and prints each
// result and what came back, in hexadecimal. For technicians with a real reader and for tests.
//
//   pernix-cli -p 5 open sam-status find select read-base close
//   pernix-cli -p 11001 hid-product
//   pernix-cli -p 5 find-card 0x52 anticoll read-blocks 0 0 1 4 FFFFFFFFFFFF halt
//   pernix-cli -p 5 raw-open send "AA AA AA 96 69 00 03 11 FF ED" sleep 100 recv 64 raw-close
#include "cli.h"

#include <cstdio>

using namespace pernixcli;

namespace {

void usage(const std::vector<Command>& list)
{
    std::fprintf(stderr,
                 "usage: pernix-cli [-p PORT] [-a AUTOOPEN] [-n BYTES] COMMAND [ARG]... [COMMAND [ARG]...]...\n"
                 "  -p PORT      1..64 serial (COMn in $PERNIX_COM_DIR, default /dev), 1001..1016 USB, 11001 HID\n"
                 "  -a AUTOOPEN  1 (default) opens a port not kept open for each call; 0 uses kept ports only\n"
                 "  -n BYTES     bytes shown of outputs whose length is not reported (default 16)\n"
                 "commands:\n");
    for (const Command& c : list)
        std::fprintf(stderr, "  %-18s %-26s %s\n", c.name, c.args, c.help);
    std::fprintf(stderr, "exit status: 0 when every command succeeded, 1 otherwise, 2 for bad usage\n");
}

size_t argCount(const Command& c)
{
    size_t n = 0;
    for (const char* p = c.args; *p; ++p)
        if (*p != ' ' && (p == c.args || p[-1] == ' '))
            ++n;
    return n;
}

struct Step {
    const Command* command;
    Args args;
};

} // namespace

int main(int argc, char** argv)
{
    std::vector<Command> list = sdtCommands();
    const std::vector<Command> icList = icCommands();
    list.insert(list.end(), icList.begin(), icList.end());
    const std::vector<std::string> words(argv + 1, argv + argc);
    Options options;
    size_t at = 0;
    for (; at < words.size() && words[at].size() == 2 && words[at][0] == '-'; at += 2) {
        const char flag = words[at][1];
        long value = 0;
        const bool ok = at + 1 < words.size()
                        && (flag == 'n' ? parseInt(words[at + 1], 0, 8192, value)
                                        : (flag == 'p' || flag == 'a') && parseInt(words[at + 1], -2147483647L - 1,
                                                                                   2147483647L, value));
        if (!ok) {
            usage(list);
            return 2;
        }
        if (flag == 'p')
            options.port = static_cast<int>(value);
        else if (flag == 'a')
            options.autoOpen = static_cast<int>(value);
        else
            options.show = static_cast<size_t>(value);
    }
    if (at >= words.size()) {
        usage(list);
        return 2;
    }
    // The whole line is checked before anything runs, so that a typo never half-runs a sequence.
    std::vector<Step> steps;
    while (at < words.size()) {
        const Command* found = nullptr;
        for (const Command& c : list)
            if (words[at] == c.name)
                found = &c;
        if (!found) {
            std::fprintf(stderr, "unknown command: %s\n", words[at].c_str());
            usage(list);
            return 2;
        }
        const size_t n = argCount(*found);
        if (at + n >= words.size()) {
            std::fprintf(stderr, "%s needs: %s\n", found->name, found->args);
            return 2;
        }
        const auto first = words.begin() + static_cast<long>(at) + 1;
        steps.push_back({found, Args(first, first + static_cast<long>(n))});
        at += 1 + n;
    }
    bool allGood = true;
    for (const Step& step : steps) {
        const Outcome outcome = step.command->run(options, step.args);
        if (outcome.result >= 0)
            std::printf("%s: %d (0x%02X)%s\n", step.command->name, outcome.result,
                        static_cast<unsigned>(outcome.result), outcome.good ? "" : " failed");
        else
            std::printf("%s: %d%s\n", step.command->name, outcome.result, outcome.good ? "" : " failed");
        std::fputs(outcome.details.c_str(), stdout);
        std::fflush(stdout);
        allGood = allGood && outcome.good;
    }
    return allGood ? 0 : 1;
}
