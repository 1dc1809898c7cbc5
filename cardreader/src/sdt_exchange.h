// One identity-card command: the request out, the reply in, on whichever transport the port
// number names. Called with ApiLock held.
#pragma once

#include "port_table.h"
#include "sdt_frame.h"

namespace pernix::sdt {

struct SdtOutcome {
    int result = 1;       // the reply's SW3 when `replied`, else a library code
    bool replied = false; // a reply was received and parsed
    SdtReply reply;

    bool succeeded(uint8_t status) const { return replied && reply.sw3 == status; }
};

SdtOutcome SdtCommand(int port, int autoOpen, uint8_t cmd, uint8_t para, std::vector<uint8_t> data = {});

// Serial port or HID reader: 1 parsed, 2 no complete reply, 3 not sent, 33 malformed.
int SdtTransact(SdtReply& reply, SdtRequest& request, const AcquiredPort& port, bool hid);

// Waits for one reply, polling every 10 ms until it is complete or 1000 ms pass without a new
// byte; writes the transport marker and the hex dump to the debug output.
ReplyCollector::Status SdtReceiveReply(ReplyCollector& collector, const AcquiredPort& port, bool hid);

// USB reader: 0x90 parsed, 3 a control failed, 33 malformed.
int UsbTransact(SdtRequest& request, UsbDevice& device, SdtReply& reply);
int UsbReceiveReply(uint8_t* buffer, UsbDevice& device, size_t capacity, size_t* received);

} // namespace pernix::sdt
