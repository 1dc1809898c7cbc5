// Commands over the raw port and identity-card functions.
#include "Pernix.h"
#include "cli.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace pernixcli {
namespace {

// Gives the library's return code as the printed result and marks the step good only when it
// equals `success`. The callers pass PERNIX_SDT_OK for most functions, 1 for the DMSDTCOMMU
// functions and PERNIX_SDT_CARD_FOUND for "find". The details start empty.
Outcome status(int result, int success)
{
    return Outcome{result, result == success, {}};
}

Command statusCommand(const char* name, const char* help, int (*fn)(int, int))
{
    // A command that takes no arguments and calls a library function with only the port and the
    // auto-open flag; the step succeeds only on PERNIX_SDT_OK.
    return {name, "", help, [fn](const Options& o, const Args&) { return status(fn(o.port, o.autoOpen), PERNIX_SDT_OK); }};
}

// The library does not report how much of `out` the reader filled: show the first bytes.
Command dataCommand(const char* name, const char* help, int success, int (*fn)(int, unsigned char*, int))
{
    // `fn` and `success` are captured by value because the lambda is stored in the Command and
    // runs after this function has returned.
    return {name, "", help, [fn, success](const Options& o, const Args&) {
                // The buffer is zero-filled, so any shown bytes the reader did not write print as
                // 00 rather than leftover memory.
                Bytes out(PERNIX_SDT_MAX_DATA, 0);
                // `fn` gets only the buffer's pointer and not its length.
                Outcome outcome = status(fn(o.port, out.data(), o.autoOpen), success);
                if (outcome.good) // never more than the buffer, whatever -n asked for
                    addHex(outcome.details, "data", out.data(), std::min(o.show, out.size()));
                return outcome;
            }};
}

// Both read-base commands share this path. The fingerprint buffer is allocated even when it is not
// read.
Outcome readBase(const Options& o, bool fingerprint)
{
    Bytes text(PERNIX_SDT_MAX_DATA), photo(PERNIX_SDT_MAX_DATA), fp(PERNIX_SDT_MAX_DATA);
    // The library fills these lengths, and they are the exact byte counts printed, unlike
    // dataCommand, which prints a fixed number of bytes.
    int tl = 0, pl = 0, fl = 0;
    Outcome outcome = status(fingerprint ? SDT_ReadBaseFPMsg(o.port, text.data(), &tl, photo.data(), &pl, fp.data(),
                                                             &fl, o.autoOpen)
                                         : SDT_ReadBaseMsg(o.port, text.data(), &tl, photo.data(), &pl, o.autoOpen),
                             PERNIX_SDT_OK);
    // Only a successful call's lengths are used, so a failed read prints no data.
    if (outcome.good) {
        addHex(outcome.details, "text", text.data(), static_cast<size_t>(tl));
        addHex(outcome.details, "photo", photo.data(), static_cast<size_t>(pl));
        if (fingerprint)
            addHex(outcome.details, "fingerprint", fp.data(), static_cast<size_t>(fl));
    }
    return outcome;
}

} // namespace

// main searches this list by name and keeps the last match, so a name that appears twice runs the
// later entry. The list's order is also the order in which usage prints the commands.
std::vector<Command> sdtCommands()
{
    return {
        {"open", "", "keep the port open (SDT_OpenPort)",
         [](const Options& o, const Args&) { return status(SDT_OpenPort(o.port), PERNIX_SDT_OK); }},
        {"close", "", "close the kept port (SDT_ClosePort)",
         [](const Options& o, const Args&) { return status(SDT_ClosePort(o.port), PERNIX_SDT_OK); }},
        {"raw-open", "", "keep the port open (DMSDTCOMMU_Open)",
         [](const Options& o, const Args&) { return status(DMSDTCOMMU_Open(o.port), 1); }},
        {"raw-close", "", "close the kept port (DMSDTCOMMU_Close)",
         [](const Options& o, const Args&) { return status(DMSDTCOMMU_Close(o.port), 1); }},
        {"send", "HEX", "write bytes as they are to a kept serial port",
         [](const Options& o, const Args& a) {
             Bytes bytes;
             // The whole hex string is one argument, so bytes separated by spaces must be quoted
             // on the command line.
             if (!parseHex(a[0], bytes))
                 return badArgument("send", a[0]);
             // The raw port functions signal success with 1, not with PERNIX_SDT_OK.
             return status(DMSDTCOMMU_SendBuffer(o.port, bytes.data(), static_cast<int>(bytes.size())), 1);
         }},
        {"recv", "N", "read up to N queued bytes from a kept serial port",
         [](const Options& o, const Args& a) {
             long n = 0;
             // N is limited to 1..PERNIX_SDT_MAX_DATA, so the buffer is never empty and never
             // larger than the other commands' buffers.
             if (!parseInt(a[0], 1, PERNIX_SDT_MAX_DATA, n))
                 return badArgument("recv", a[0]);
             Bytes buffer(static_cast<size_t>(n));
             const int count = DMSDTCOMMU_RecvBuffer(o.port, buffer.data(), static_cast<int>(n));
             // The result is the byte count. Zero counts as a failure, so a "recv" with nothing
             // queued reports "failed".
             Outcome outcome{count, count > 0, {}};
             if (count > 0)
                 addHex(outcome.details, "data", buffer.data(), static_cast<size_t>(count));
             return outcome;
         }},
        {"sleep", "MS", "pause, e.g. between send and recv",
         [](const Options&, const Args& a) {
             long ms = 0;
             // The pause is capped at one minute.
             if (!parseInt(a[0], 0, 60000, ms))
                 return badArgument("sleep", a[0]);
             // This step does not touch the port or the options, so it can sit between any two
             // steps.
             std::this_thread::sleep_for(std::chrono::milliseconds(ms));
             return Outcome{0, true, {}};
         }},
        statusCommand("reset-sam", "reset the security module", SDT_ResetSAM),
        statusCommand("sam-status", "ask the security module's status", SDT_GetSAMStatus),
        dataCommand("sam-id", "read the security module's identity", PERNIX_SDT_OK, SDT_GetSAMID),
        {"sam-id-str", "", "read the security module's identity as text",
         [](const Options& o, const Args&) {
             char text[PERNIX_SAMID_TEXT_SIZE] = {};
             Outcome outcome = status(SDT_GetSAMIDToStr(o.port, text, o.autoOpen), PERNIX_SDT_OK);
             if (outcome.good)
                 addText(outcome.details, "text", text);
             return outcome;
         }},
        {"set-max-rf", "BYTE", "set the largest RF frame",
         [](const Options& o, const Args& a) {
             long value = 0;
             // One byte: 0..255.
             if (!parseInt(a[0], 0, 255, value))
                 return badArgument("set-max-rf", a[0]);
             return status(SDT_SetMaxRFByte(o.port, static_cast<int>(value), o.autoOpen), PERNIX_SDT_OK);
         }},
        dataCommand("find", "search for a card (success is 0x9F)", PERNIX_SDT_CARD_FOUND, SDT_StartFindIDCard),
        dataCommand("select", "select the card found", PERNIX_SDT_OK, SDT_SelectIDCard),
        {"read-base", "", "read text and photo", [](const Options& o, const Args&) { return readBase(o, false); }},
        {"read-base-fp", "", "read text, photo and fingerprint",
         [](const Options& o, const Args&) { return readBase(o, true); }},
        {"read-new-app", "", "read the additional message",
         [](const Options& o, const Args&) {
             Bytes out(PERNIX_SDT_MAX_DATA);
             int len = 0;
             Outcome outcome = status(SDT_ReadNewAppMsg(o.port, out.data(), &len, o.autoOpen), PERNIX_SDT_OK);
             if (outcome.good)
                 addHex(outcome.details, "data", out.data(), static_cast<size_t>(len));
             return outcome;
         }},
        {"read-manage", "", "read the card management data",
         [](const Options& o, const Args&) {
             // These buffers have fixed sizes, and both are shown whole because the library
             // reports no lengths for them.
             unsigned char out8[8] = {}, out16[16] = {};
             Outcome outcome = status(SDT_ReadCardManage(o.port, out8, out16, o.autoOpen), PERNIX_SDT_OK);
             if (outcome.good) {
                 addHex(outcome.details, "first", out8, sizeof out8);
                 addHex(outcome.details, "second", out16, sizeof out16);
             }
             return outcome;
         }},
        {"read-base-file", "TEXT PHOTO", "read text and photo into files",
         [](const Options& o, const Args& a) {
             int tl = 0, pl = 0;
             // The two arguments name the output files. Only the reported lengths are printed,
             // because the data itself goes to the files.
             Outcome outcome = status(SDT_ReadBaseMsgToFile(o.port, a[0].c_str(), &tl, a[1].c_str(), &pl, o.autoOpen),
                                      PERNIX_SDT_OK);
             if (outcome.good)
                 addText(outcome.details, "lengths", std::to_string(tl) + " " + std::to_string(pl));
             return outcome;
         }},
        {"read-base-fp-file", "TEXT PHOTO FP", "read text, photo and fingerprint into files",
         [](const Options& o, const Args& a) {
             int tl = 0, pl = 0, fl = 0;
             Outcome outcome = status(SDT_ReadBaseFPMsgToFile(o.port, a[0].c_str(), &tl, a[1].c_str(), &pl,
                                                              a[2].c_str(), &fl, o.autoOpen),
                                      PERNIX_SDT_OK);
             if (outcome.good)
                 addText(outcome.details, "lengths",
                         std::to_string(tl) + " " + std::to_string(pl) + " " + std::to_string(fl));
             return outcome;
         }},
        {"hid-product", "", "read the HID reader's product string",
         [](const Options& o, const Args&) {
             char name[256] = {};
             // The buffer's size is passed as the third argument.
             const int result = SDT_HIDGetProductString(o.port, name, sizeof name, o.autoOpen);
             // Success needs both a positive result and port 11001, the HID port in the usage
             // text. On any other port the step is reported as failed even when the call returns a
             // positive value.
             Outcome outcome{result, result > 0 && o.port == 11001, {}};
             if (outcome.good)
                 addText(outcome.details, "product", name);
             return outcome;
         }},
    };
}

} // namespace pernixcli
