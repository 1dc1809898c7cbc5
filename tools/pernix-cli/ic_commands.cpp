// Commands over the IC-card functions (serial ports only).
#include "Pernix.h"
#include "cli.h"

#include <cstdio>

namespace pernixcli {
namespace {

// A call is good only when the library returns PERNIX_IC_OK. Details start empty, and each command
// adds lines only on success.
Outcome ic(int result)
{
    return Outcome{result, result == PERNIX_IC_OK, {}};
}

// Eight uppercase hex digits with leading zeros, so 0x1A2B prints as 00001A2B.
std::string hex32(unsigned int value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%08X", value);
    return text;
}

bool byteArg(const std::string& text, unsigned char& value)
{
    // Accepts any form parseInt takes, such as 38 or 0x26, within 0..255.
    long v = 0;
    if (!parseInt(text, 0, 255, v))
        return false;
    value = static_cast<unsigned char>(v);
    return true;
}

// FLAG0 FLAG1 COUNT BLOCK, as the block commands take them.
bool blockArgs(const Args& a, unsigned char out[4])
{
    // Reads a[0] to a[3] without checking a's size, so the caller must pass at least four
    // arguments.
    for (int i = 0; i < 4; ++i)
        if (!byteArg(a[static_cast<size_t>(i)], out[i]))
            return false;
    return true;
}

} // namespace

std::vector<Command> icCommands()
{
    // Each entry's lambda indexes a by the positions named in its argument string, and Options
    // supply the port and autoOpen flag to every library call.
    return {
        {"dev-num", "", "read the reader's device number",
         [](const Options& o, const Args&) {
             unsigned char first = 0;
             // Zero-filled with room for 16 characters and a terminator, so the text stays
             // terminated if the library writes fewer.
             char text[17] = {};
             Outcome outcome = ic(DMMF_GetDevNumHex(o.port, &first, text, o.autoOpen));
             if (outcome.good)
                 addText(outcome.details, "device number", std::to_string(first) + " " + text);
             return outcome;
         }},
        {"set-dev-num", "HEX16", "set the reader's device number (16 hexadecimal digits)",
         [](const Options& o, const Args& a) { return ic(DMMF_SetDevNumHex(o.port, a[0].c_str(), o.autoOpen)); }},
        {"version", "", "read the reader's version",
         [](const Options& o, const Args&) {
             // Room for 12 characters and a terminator, zero-filled.
             char text[13] = {};
             Outcome outcome = ic(DMMF_GetDevVersionNumHex(o.port, text, o.autoOpen));
             if (outcome.good)
                 addText(outcome.details, "version", text);
             return outcome;
         }},
        {"find-card", "MODE", "request a card (mode 0x26 or 0x52)",
         [](const Options& o, const Args& a) {
             unsigned char mode = 0;
             // Any byte passes, not only the two modes the help names.
             if (!byteArg(a[0], mode))
                 return badArgument("find-card", a[0]);
             unsigned short type = 0;
             Outcome outcome = ic(DMMF_FindCard(o.port, mode, &type, o.autoOpen));
             if (outcome.good)
                 addText(outcome.details, "card type", std::to_string(type));
             return outcome;
         }},
        {"anticoll", "", "anticollision: the card's serial number",
         [](const Options& o, const Args&) {
             unsigned char first = 0;
             unsigned int snr = 0;
             // first is filled by the call but not shown; only the serial number is printed.
             Outcome outcome = ic(DMMF_AntiCard(o.port, &first, &snr, o.autoOpen));
             if (outcome.good)
                 addText(outcome.details, "serial number", hex32(snr));
             return outcome;
         }},
        {"select-card", "SNR", "select the card with that serial number",
         [](const Options& o, const Args& a) {
             long snr = 0;
             // Accepts decimal or 0x text up to 0xFFFFFFFF, such as 0x1A2B3C4D.
             if (!parseInt(a[0], 0, 0xFFFFFFFFL, snr))
                 return badArgument("select-card", a[0]);
             unsigned int answer = 0;
             Outcome outcome = ic(DMMF_SelectCard(o.port, static_cast<unsigned int>(snr), &answer, o.autoOpen));
             if (outcome.good)
                 addText(outcome.details, "answer", hex32(answer));
             return outcome;
         }},
        {"halt", "", "halt the card", [](const Options& o, const Args&) { return ic(DMMF_Halt(o.port, o.autoOpen)); }},
        {"read-blocks", "F0 F1 COUNT BLOCK KEY", "read blocks with a 12-digit key",
         [](const Options& o, const Args& a) {
             unsigned char b[4];
             if (!blockArgs(a, b))
                 return badArgument("read-blocks", a[0]);
             unsigned char data[4096];
             // length goes in as the buffer's 4096-byte capacity, and addHex prints as many bytes
             // as the call leaves in it.
             unsigned int length = sizeof data, snr = 0;
             Outcome outcome = ic(DMMF_RDY_Read(o.port, b[0], b[1], b[2], b[3], a[4].c_str(), &snr, data, &length,
                                                o.autoOpen));
             if (outcome.good) {
                 addText(outcome.details, "serial number", hex32(snr));
                 addHex(outcome.details, "data", data, length);
             }
             return outcome;
         }},
        {"write-blocks", "F0 F1 COUNT BLOCK KEY HEX", "write blocks with a 12-digit key",
         [](const Options& o, const Args& a) {
             unsigned char b[4];
             if (!blockArgs(a, b))
                 return badArgument("write-blocks", a[0]);
             unsigned int snr = 0;
             // The data goes to the library as the hex text a[5], unparsed; parseHex is not used
             // on it.
             Outcome outcome = ic(DMMF_RDY_WriteHex(o.port, b[0], b[1], b[2], b[3], a[4].c_str(), a[5].c_str(), &snr,
                                                    o.autoOpen));
             if (outcome.good)
                 addText(outcome.details, "serial number", hex32(snr));
             return outcome;
         }},
        {"ic-snr", "MODE HALT", "read an IC card's serial number",
         [](const Options& o, const Args& a) {
             unsigned char mode = 0, halt = 0;
             // Both MODE and HALT must be bytes in 0..255.
             if (!byteArg(a[0], mode) || !byteArg(a[1], halt))
                 return badArgument("ic-snr", a[0]);
             unsigned int snr = 0;
             Outcome outcome = ic(DMMF_ReadICCardSnr(o.port, mode, halt, &snr, o.autoOpen));
             if (outcome.good)
                 addText(outcome.details, "serial number", hex32(snr));
             return outcome;
         }},
        {"id-snr", "", "read an identity card's serial number",
         [](const Options& o, const Args&) {
             char text[17] = {};
             Outcome outcome = ic(DMMF_ReadIDCardSnr(o.port, text, o.autoOpen));
             if (outcome.good)
                 addText(outcome.details, "serial number", text);
             return outcome;
         }},
        {"dn-code", "", "read an identity card's code",
         [](const Options& o, const Args&) {
             // Room for PERNIX_IC_DNCODE_TEXT_SIZE characters plus a terminator.
             char text[PERNIX_IC_DNCODE_TEXT_SIZE + 1] = {};
             Outcome outcome = ic(DMMF_ReadIDCardDNCode(o.port, text, o.autoOpen));
             if (outcome.good)
                 addText(outcome.details, "code", text);
             return outcome;
         }},
        {"bank-card", "", "read a bank card's number",
         [](const Options& o, const Args&) {
             char digits[65] = {};
             // 64 is passed as the room for digits, which leaves the 65th char for the terminator.
             const int result = DMMF_ReadBankCardNum(o.port, digits, 64, o.autoOpen);
             // Unlike the other commands, success here is a positive result, not PERNIX_IC_OK, and
             // the result is kept as returned.
             Outcome outcome{result, result > 0, {}};
             if (outcome.good)
                 addText(outcome.details, "number", digits);
             return outcome;
         }},
    };
}

} // namespace pernixcli
