// The IC-card exports: port check, port, command, in that order.
#include "Pernix.h"

#include "export_guard.h"
#include "hex.h"
#include "ic_commands.h"
#include "port_table.h"

#include <cstring>

using namespace pernix;
using namespace pernix::ic;

namespace {

// Upper bound on data bytes per block write; the hexadecimal writer sizes its buffer by it.
constexpr int kMaxWriteData = 245;

// The export core: the port number, then the port, then the command's own checks.
template <class Command>
int icExport(int port, int autoOpen, Command&& command)
{
    // An exception from the checks or the command comes back as -7; the lock is held across the
    // port check, the acquisition and the whole exchange.
    return lockedExport(PERNIX_IC_SEND_FAILED, [&] {
        if (!isSerialPort(port))
            return PERNIX_IC_BAD_PORT;
        // With autoOpen 1 a port not kept open is opened for this call and closed again when
        // acquired goes out of scope, after the command has run.
        AcquiredPort acquired(port, autoOpen);
        if (!acquired)
            return PERNIX_IC_PORT_ERROR;
        // The link borrows the acquired serial port, so it is valid only inside this lambda.
        SerialIcLink link(*acquired.serial());
        return command(link);
    });
}

// Two characters per byte and no terminator, e.g. bytes 0x0A, 0xFF give "0AFF".
void writeUpperHex(const uint8_t* bytes, int n, char* out)
{
    for (int i = 0; i < n; ++i) {
        out[2 * i] = hex::HexNibbleToChar(bytes[i] >> 4);
        out[2 * i + 1] = hex::HexNibbleToChar(bytes[i]);
    }
}

} // namespace

extern "C" {

int DMMF_SetDevNum(int port, const unsigned char* devNum, int autoOpen)
{
    return icExport(port, autoOpen, [&](IcLink& link) { return IcSetDevNum(link, devNum); });
}

int DMMF_SetDevNumHex(int port, const char* devNumHex, int autoOpen)
{
    // Checked before the port so a null text never reaches the port table.
    if (!devNumHex)
        return PERNIX_IC_BAD_ARGUMENT;
    uint8_t devNum[8] = {};
    size_t capacity = sizeof devNum;
    // Exactly 8 bytes must come out: 14 digits give 7 and 18 digits exceed the capacity and give
    // 0, both -9.
    if (hex::HexStringToBytes(devNumHex, devNum, &capacity) != sizeof devNum)
        return PERNIX_IC_BAD_REPLY;
    return DMMF_SetDevNum(port, devNum, autoOpen);
}

int DMMF_GetDevNum(int port, unsigned char* out1, unsigned char* out8, int autoOpen)
{
    return icExport(port, autoOpen, [&](IcLink& link) { return IcGetDevNum(link, out1, out8); });
}

int DMMF_GetDevNumHex(int port, unsigned char* out1, char* outHex16, int autoOpen)
{
    uint8_t devNum[8] = {};
    // Reads into a local buffer so outHex16 is written only on success; out1 goes through to the
    // command's own checks.
    const int result = DMMF_GetDevNum(port, out1, devNum, autoOpen);
    if (result == PERNIX_IC_OK && outHex16)
        writeUpperHex(devNum, sizeof devNum, outHex16);
    return result;
}

int DMMF_GetDevVersionNum(int port, unsigned char* out6, int autoOpen)
{
    return icExport(port, autoOpen, [&](IcLink& link) { return IcGetVersion(link, out6); });
}

int DMMF_GetDevVersionNumHex(int port, char* outHex12, int autoOpen)
{
    uint8_t version[6] = {};
    // Same pattern as the device number: the text is written only when the read succeeded.
    const int result = DMMF_GetDevVersionNum(port, version, autoOpen);
    if (result == PERNIX_IC_OK && outHex12)
        writeUpperHex(version, sizeof version, outHex12);
    return result;
}

int DMMF_FindCard(int port, unsigned char mode, unsigned short* out16, int autoOpen)
{
    return icExport(port, autoOpen, [&](IcLink& link) { return IcRequest(link, mode, out16); });
}

int DMMF_AntiCard(int port, unsigned char* out1, unsigned int* outSnr4, int autoOpen)
{
    return icExport(port, autoOpen, [&](IcLink& link) { return IcAnticoll(link, out1, outSnr4); });
}

int DMMF_SelectCard(int port, unsigned int snr, unsigned int* out4, int autoOpen)
{
    return icExport(port, autoOpen, [&](IcLink& link) { return IcSelect(link, snr, out4); });
}

int DMMF_Halt(int port, int autoOpen)
{
    return icExport(port, autoOpen, [&](IcLink& link) { return IcHalt(link); });
}

int DMMF_RDY_Read(int port, unsigned char flag0, unsigned char flag1, unsigned char count, unsigned char block,
                  const char* keyHex, unsigned int* outSnr4, unsigned char* outData, unsigned int* ioLen,
                  int autoOpen)
{
    // Only bundles the arguments; flag, count, block and key checks all run inside IcReadBlocks
    // after the port checks.
    const BlockRun run{flag0, flag1, count, block, keyHex};
    return icExport(port, autoOpen, [&](IcLink& link) { return IcReadBlocks(link, run, outSnr4, outData, ioLen); });
}

int DMMF_RDY_ReadHex(int port, unsigned char flag0, unsigned char flag1, unsigned char count, unsigned char block,
                     const char* keyHex, unsigned int* outSnr4, char* outHex, int* ioHexLen, int autoOpen)
{
    // Read into our own buffers: the caller's serial number is written only if the text fits too.
    std::vector<uint8_t> data(ic::kIcBufferSize, 0);
    // On entry the capacity is the whole local buffer, so the read itself cannot fail for lack of
    // room.
    unsigned int length = static_cast<unsigned int>(data.size());
    unsigned int snr = 0;
    // A serial number is asked for only when the caller gave a place for it.
    const int result = DMMF_RDY_Read(port, flag0, flag1, count, block, keyHex, outSnr4 ? &snr : nullptr, data.data(),
                                     &length, autoOpen);
    // Any failure is passed on as it is, with outHex and ioHexLen untouched.
    if (result != PERNIX_IC_OK)
        return result;
    // The capacity must exceed twice the bytes read: 16 bytes need at least 33, then 32 characters
    // are written and *ioHexLen becomes 32; zero bytes read also give -4.
    if (!outHex || !ioHexLen || hex::BytesToHexString(data.data(), static_cast<int>(length), outHex, ioHexLen) == 0)
        return PERNIX_IC_BUFFER;
    *outSnr4 = snr;
    return PERNIX_IC_OK;
}

int DMMF_RDY_Write(int port, unsigned char flag0, unsigned char flag1, unsigned char count, unsigned char block,
                   const char* keyHex, const unsigned char* data, int dataLen, unsigned int* outSnr4, int autoOpen)
{
    const BlockRun run{flag0, flag1, count, block, keyHex};
    return icExport(port, autoOpen,
                    [&](IcLink& link) { return IcWriteBlocks(link, run, data, dataLen, outSnr4); });
}

int DMMF_RDY_WriteHex(int port, unsigned char flag0, unsigned char flag1, unsigned char count, unsigned char block,
                      const char* keyHex, const char* dataHex, unsigned int* outSnr4, int autoOpen)
{
    // These checks and the text check below run before the port number is looked at.
    if (!keyHex || !dataHex || !outSnr4)
        return PERNIX_IC_BAD_ARGUMENT;
    size_t length = 0;
    // Empty, odd or non-hexadecimal text gives -4; length holds the digit count only when it
    // passes.
    if (!hex::IsHexText(dataHex, &length))
        return PERNIX_IC_BUFFER;
    // Bounded before anything is allocated: a text longer than the largest write is not
    // converted, and the write's own check refuses its length after the port checks.
    uint8_t data[kMaxWriteData] = {};
    // Two digits per byte, e.g. "00112233" gives 4.
    const size_t bytes = length / 2;
    // Text longer than 490 digits is not converted, so the buffer stays zeroed.
    if (bytes <= sizeof data) {
        size_t capacity = sizeof data;
        hex::HexStringToBytes(dataHex, data, &capacity);
    }
    // An oversized text is passed on as 246 bytes, one past the limit, so the length check inside
    // the write refuses it with -3.
    const int dataLen = bytes <= sizeof data ? static_cast<int>(bytes) : kMaxWriteData + 1;
    return DMMF_RDY_Write(port, flag0, flag1, count, block, keyHex, data, dataLen, outSnr4, autoOpen);
}

int DMMF_ReadICCardSnr(int port, unsigned char mode, unsigned char haltFlag, unsigned int* outSnr4, int autoOpen)
{
    // mode and haltFlag are checked inside the command, after the port checks.
    return icExport(port, autoOpen, [&](IcLink& link) { return IcReadCardSnr(link, mode, haltFlag, outSnr4); });
}

int DMMF_ReadIDCardSnr(int port, char* outText, int autoOpen)
{
    return icExport(port, autoOpen, [&](IcLink& link) { return IcReadIdCardSnr(link, outText); });
}

int DMMF_ReadIDCardDNCode(int port, char* outText, int autoOpen)
{
    return icExport(port, autoOpen, [&](IcLink& link) { return IcReadIdCardDnCode(link, outText); });
}

int DMMF_ReadBankCardNum(int port, char* out, int outSize, int autoOpen)
{
    // The command zeroes out before sending and bounds the digits by outSize.
    return icExport(port, autoOpen, [&](IcLink& link) { return IcReadBankCardNum(link, out, outSize); });
}

} // extern "C"
