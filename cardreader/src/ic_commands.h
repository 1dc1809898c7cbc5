// The IC-card commands: one request and one reply each, with their argument checks and outputs.
// They reach the reader through an IcLink, the serial port in the library.
#pragma once

#include "ic_frame.h"
#include "serial_port.h"

namespace pernix::ic {

class IcLink {
public:
    virtual ~IcLink() = default;
    // Sends one request and judges its reply: 0 with the reply in `reply`, else the result code.
    virtual int exchange(uint8_t command, const std::vector<uint8_t>& data, IcFrame& reply) = 0;
};

class SerialIcLink : public IcLink {
public:
    explicit SerialIcLink(CSerialPort& port) : m_port(port) {}
    int exchange(uint8_t command, const std::vector<uint8_t>& data, IcFrame& reply) override;

private:
    CSerialPort& m_port;
};

// Collects one frame into `buffer` (kIcBufferSize bytes), polling every 10 ms until 1000 ms after
// the start: 0 complete, -5 some bytes, -6 none.
int IcReceiveFrame(uint8_t* buffer, size_t* received, CSerialPort& port);

// A run of blocks: flags, count, first block and key text, as the block exports take them.
struct BlockRun {
    uint8_t flag0;
    uint8_t flag1;
    uint8_t count;
    uint8_t block;
    const char* keyHex;
};

int IcSetDevNum(IcLink& link, const uint8_t* devNum);
int IcGetDevNum(IcLink& link, uint8_t* out1, uint8_t* out8);
int IcGetVersion(IcLink& link, uint8_t* out6);
int IcRequest(IcLink& link, uint8_t mode, unsigned short* out16);
int IcAnticoll(IcLink& link, uint8_t* out1, unsigned int* outSnr4);
int IcSelect(IcLink& link, unsigned int snr, unsigned int* out4);
int IcHalt(IcLink& link);
int IcReadBlocks(IcLink& link, const BlockRun& run, unsigned int* outSnr4, uint8_t* outData, unsigned int* ioLen);
int IcWriteBlocks(IcLink& link, const BlockRun& run, const uint8_t* data, int dataLen, unsigned int* outSnr4);
int IcReadCardSnr(IcLink& link, uint8_t mode, uint8_t haltFlag, unsigned int* outSnr4);
int IcReadIdCardSnr(IcLink& link, char* outText);
int IcReadIdCardDnCode(IcLink& link, char* outText);
int IcReadBankCardNum(IcLink& link, char* out, int outSize);

} // namespace pernix::ic
