/*
 * Sends one SDT request to a reader and collects its reply, over a serial port, the HID helper or
 * USB control transfers. SdtCommand picks the transport by port number, acquires the port for the
 * call and fills an SdtOutcome. The serial and HID path writes a built frame, then feeds read
 * chunks to a ReplyCollector until it reports a final status or the line stays silent. The USB
 * path reads a fixed header, takes the body length from it and reads exactly that much. Both paths
 * end in the matching reply parser.
 */
#include "sdt_exchange.h"

#include "Pernix.h"
#include "debug_output.h"
#include "timing.h"

#include <cstring>
#include <string>
#include <vector>

namespace pernix::sdt {
namespace {

constexpr int kPollMs = 10;
// This limits silence, not total time: every received chunk restarts the 1000 ms.
constexpr int kSilenceLimitMs = 1000;
constexpr int kChunkSize = 8192;

bool sendUsb(UsbDevice& device, UsbControl code, const uint8_t* bytes, size_t size)
{
    size_t returned = 0;
    // No output is requested, so only the driver's success result counts.
    return device.control(code, bytes, size, nullptr, 0, &returned);
}

// A control must deliver exactly `size` bytes; a driver claiming more than it was given room
// for is treated as failed rather than trusted.
bool receiveUsb(UsbDevice& device, UsbControl code, uint8_t* out, size_t size)
{
    size_t returned = 0;
    return device.control(code, nullptr, 0, out, size, &returned) && returned == size;
}

// A reply that came after its call gave up is still queued in the helper; read before the next
// request, it would be taken for that request's answer (the previous holder's card). The serial
// port purges its input before each write; the HID reader gets the same here. Bounded, so a
// device that never stops talking cannot hold the call.
void purgeHidInput(const KelvotBinding& kelvot, KelvotHandle handle)
{
    constexpr int kMaxReads = 64;
    std::vector<uint8_t> chunk(kChunkSize);
    size_t discarded = 0;
    for (int i = 0; i < kMaxReads; ++i) {
        int got = 0;
        // Stops at the first read that fails, returns nothing or claims more than the chunk holds,
        // and never after more than 64 reads.
        if (kelvot.HIDRead(handle, chunk.data(), &got) != 0 || got <= 0 || got > kChunkSize)
            break;
        discarded += static_cast<size_t>(got);
    }
    if (discarded > 0)
        debugOutput("HID purge: " + std::to_string(discarded) + " stale bytes discarded");
}

} // namespace

ReplyCollector::Status SdtReceiveReply(ReplyCollector& collector, const AcquiredPort& port, bool hid)
{
    debugOutput(hid ? "HID\r\n" : "SERIALPORT\r\n");
    // Bound once per reply. A null binding ends the wait below without any read.
    const KelvotBinding* kelvot = hid ? BindKelvot() : nullptr;
    std::vector<uint8_t> chunk(kChunkSize);
    auto lastActivity = Clock::now();
    while (collector.status() == ReplyCollector::Status::Incomplete) {
        if (elapsedMs(lastActivity) >= kSilenceLimitMs)
            break;
        // The sleep comes before each read, so even a reply already waiting costs 10 ms.
        sleepMs(kPollMs);
        std::fill(chunk.begin(), chunk.end(), 0);
        int got = 0;
        if (hid) {
            if (!kelvot)
                break;
            kelvot->HIDRead(port.hid(), chunk.data(), &got);
            if (got > kChunkSize)
                got = -1; // a helper that claims more than the buffer holds cannot be trusted
        } else {
            got = port.serial()->Read(chunk.data(), kChunkSize);
        }
        // An empty read leaves lastActivity unchanged, so 1000 ms of empty reads end the loop.
        if (got == 0)
            continue;
        // A read error ends the wait, and the collector's status at that point is the result.
        if (got < 0)
            break;
        lastActivity = Clock::now();
        collector.add(chunk.data(), static_cast<size_t>(got));
    }
    const auto status = collector.status();
    // Only a complete reply or one with a bad preamble is dumped to the debug output.
    if (status == ReplyCollector::Status::Complete || status == ReplyCollector::Status::BadPreamble)
        debugHexDump(collector.bytes(), collector.size());
    return status;
}

int SdtTransact(SdtReply& reply, SdtRequest& request, const AcquiredPort& port, bool hid)
{
    uint8_t frame[kRequestBufferSize] = {};
    if (hid) {
        const size_t size = SdtBuildHidFrame(request, frame, sizeof frame);
        const KelvotBinding* kelvot = BindKelvot();
        if (!kelvot || size == 0)
            return PERNIX_SDT_SEND_FAILED;
        // Stale replies are drained before the write, so they cannot be taken for this request's
        // answer.
        purgeHidInput(*kelvot, port.hid());
        // HIDWrite counts as sent when it returns 1 or more, whereas the serial Write below needs
        // 0.
        if (kelvot->HIDWrite(port.hid(), frame, static_cast<int>(size)) < 1)
            return PERNIX_SDT_SEND_FAILED;
    } else {
        const size_t size = SdtBuildFrame(request, frame, sizeof frame);
        if (size == 0 || port.serial()->Write(frame, static_cast<int>(size)) != 0)
            return PERNIX_SDT_SEND_FAILED;
    }
    ReplyCollector collector(hid ? Form::Hid : Form::Serial);
    switch (SdtReceiveReply(collector, port, hid)) {
    // Still incomplete means the reader went silent, or a read failed, before a whole reply
    // arrived.
    case ReplyCollector::Status::Incomplete:
        return PERNIX_SDT_NO_REPLY;
    case ReplyCollector::Status::TooLong:
    case ReplyCollector::Status::BadPreamble:
        return PERNIX_SDT_BAD_REPLY;
    case ReplyCollector::Status::Complete:
        break;
    }
    const bool parsed = hid ? SdtParseHidReply(reply, collector.bytes(), collector.size())
                            : SdtParseReply(reply, collector.bytes(), collector.size());
    // Success here is 1, not PERNIX_SDT_OK, and SdtCommand tests for 1 on this path.
    return parsed ? 1 : PERNIX_SDT_BAD_REPLY;
}

int UsbReceiveReply(uint8_t* buffer, UsbDevice& device, size_t capacity, size_t* received)
{
    *received = 0;
    if (capacity < 10)
        return PERNIX_SDT_BAD_REPLY;
    if (!receiveUsb(device, UsbControl::ReadHead, buffer, kSerialHeaderSize))
        return PERNIX_SDT_SEND_FAILED;
    // The length is header bytes 5 and 6, high byte first: 0x01 0x02 give 258 body bytes.
    const size_t len = static_cast<size_t>(buffer[5] << 8 | buffer[6]);
    // The body must fit behind the header in the buffer, so a too-large length fails before the
    // second read.
    if (len + kSerialHeaderSize > capacity)
        return PERNIX_SDT_BAD_REPLY;
    if (!receiveUsb(device, UsbControl::ReadBody, buffer + kSerialHeaderSize, len))
        return PERNIX_SDT_SEND_FAILED;
    *received = len + kSerialHeaderSize;
    return PERNIX_SDT_OK;
}

int UsbTransact(SdtRequest& request, UsbDevice& device, SdtReply& reply)
{
    uint8_t frame[kRequestBufferSize] = {};
    const size_t size = SdtBuildFrame(request, frame, sizeof frame);
    // Header and body go out as two separate controls, split at kSerialHeaderSize of the one built
    // frame.
    if (size == 0 || !sendUsb(device, UsbControl::SendHead, frame, kSerialHeaderSize)
        || !sendUsb(device, UsbControl::SendBody, frame + kSerialHeaderSize, size - kSerialHeaderSize))
        return PERNIX_SDT_SEND_FAILED;
    std::vector<uint8_t> buffer(kReplyBufferSize, 0);
    size_t received = 0;
    const int result = UsbReceiveReply(buffer.data(), device, buffer.size(), &received);
    if (result != PERNIX_SDT_OK)
        return result;
    // Unlike SdtTransact, this path reports success as PERNIX_SDT_OK.
    return SdtParseReply(reply, buffer.data(), received) ? PERNIX_SDT_OK : PERNIX_SDT_BAD_REPLY;
}

SdtOutcome SdtCommand(int port, int autoOpen, uint8_t cmd, uint8_t para, std::vector<uint8_t> data)
{
    SdtOutcome outcome;
    outcome.result = PERNIX_SDT_PORT_ERROR;
    SdtRequest request;
    request.cmd = cmd;
    request.para = para;
    request.data = std::move(data);
    int result = PERNIX_SDT_PORT_ERROR;
    if (isUsbPort(port)) {
        // The device is released, and closed if it was opened for this call, when usb leaves this
        // block, before the outcome is returned.
        AcquiredUsb usb(port, autoOpen);
        if (!usb.device())
            return outcome;
        result = UsbTransact(request, *usb.device(), outcome.reply);
        outcome.replied = result == PERNIX_SDT_OK;
    } else if (isSerialPort(port) || port == kHidPort) {
        AcquiredPort acquired(port, autoOpen);
        if (!acquired)
            return outcome;
        result = SdtTransact(outcome.reply, request, acquired, port == kHidPort);
        outcome.replied = result == 1;
    }
    // After a reply the result is its sw3 byte. Otherwise it is the transport error, or
    // PERNIX_SDT_PORT_ERROR for an unknown port number.
    outcome.result = outcome.replied ? outcome.reply.sw3 : result;
    return outcome;
}

} // namespace pernix::sdt
