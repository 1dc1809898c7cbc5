// The identity-card exports.
#include "Pernix.h"

#include "export_guard.h"
#include "sdt_exchange.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

using namespace pernix;
using namespace pernix::sdt;

namespace {

// Parameter byte sent with the commands that take none: SAM reset, SAM status, SAM ID and the
// maximum RF byte.
constexpr uint8_t kParaNone = 0xFF;
// Largest part, in bytes, that readBaseMessageToFiles accepts for any one file; a larger part
// rejects the whole reply.
constexpr int kFilePartLimit = 2048;

// Copies the whole reply data with no size limit, so `out` must hold reply.dataLength bytes; a
// null `out` or empty data copies nothing.
void copyData(unsigned char* out, const SdtReply& reply)
{
    if (out && !reply.data.empty())
        std::memcpy(out, reply.data.data(), reply.data.size());
}

// Output pointers in the exports are optional; a null one is skipped.
void store(int* out, int value)
{
    if (out)
        *out = value;
}

// Copies the parts of a base message; the lengths were checked against the reply.
void copyParts(const MessageParts& parts, int count, unsigned char* const out[], int* const lengths[])
{
    for (int i = 0; i < count; ++i)
        store(lengths[i], 0);
    for (int i = 0; i < count; ++i) {
        store(lengths[i], parts.length[i]);
        // A part of length 0, or a null buffer, copies nothing; readBaseMessageToFiles passes only
        // null buffers so that lengths alone are reported.
        if (parts.length[i] != 0 && out[i])
            std::memcpy(out[i], parts.part[i], static_cast<size_t>(parts.length[i]));
    }
}

// Sends command 0x30 with `para` and splits the data into `partCount` parts. When SW3 is not
// PERNIX_SDT_OK, or no reply came, buffers and lengths are left untouched and that SW3 or library
// code is returned. A reply whose lengths overrun its data gives PERNIX_SDT_BAD_REPLY.
int readBaseMessage(int port, int autoOpen, uint8_t para, int partCount, unsigned char* const out[],
                    int* const lengths[])
{
    const SdtOutcome outcome = SdtCommand(port, autoOpen, 0x30, para);
    if (!outcome.succeeded(PERNIX_SDT_OK))
        return outcome.result;
    MessageParts parts;
    if (!SplitParts(outcome.reply, partCount, parts))
        return PERNIX_SDT_BAD_REPLY;
    copyParts(parts, partCount, out, lengths);
    return outcome.result;
}

// NotOpened is kept apart from NotWritten because a fingerprint file that cannot be opened is
// tolerated, while a failed write never is.
enum class FileWrite { Written, NotOpened, NotWritten };

// Created with 0600: card data is personal. A write that fails, even at close, is a failure.
FileWrite writeWholeFile(const char* path, const uint8_t* bytes, size_t size)
{
    if (!path)
        return FileWrite::NotOpened;
    // O_TRUNC drops any earlier content; the 0600 mode applies only when the file is created.
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd < 0)
        return FileWrite::NotOpened;
    bool ok = true;
    // Short writes resume from where they stopped and EINTR retries. A write of 0 bytes counts as
    // failure, so the loop cannot spin.
    while (size > 0) {
        const ssize_t n = ::write(fd, bytes, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    if (::close(fd) != 0)
        ok = false;
    return ok ? FileWrite::Written : FileWrite::NotWritten;
}

// All parts are size-checked before any file is opened, so an oversized reply leaves every file as
// it was. Files are then written in order. A failure after that returns PERNIX_SDT_PORT_ERROR, and
// the files already written stay on disk.
int readBaseMessageToFiles(int port, int autoOpen, uint8_t para, int partCount, const char* const files[],
                           int* const lengths[])
{
    const SdtOutcome outcome = SdtCommand(port, autoOpen, 0x30, para);
    if (!outcome.succeeded(PERNIX_SDT_OK))
        return outcome.result;
    MessageParts parts;
    if (!SplitParts(outcome.reply, partCount, parts))
        return PERNIX_SDT_BAD_REPLY;
    for (int i = 0; i < partCount; ++i) {
        if (parts.length[i] > kFilePartLimit)
            return PERNIX_SDT_BAD_REPLY; // before any file is touched
    }
    // Three null buffers cover the largest partCount that SplitParts accepts.
    unsigned char* const noBuffers[3] = {nullptr, nullptr, nullptr};
    // The lengths are reported before any file is written, so the caller sees them even when a
    // write fails.
    copyParts(parts, partCount, noBuffers, lengths);
    for (int i = 0; i < partCount; ++i) {
        // An empty part neither creates nor truncates its file.
        if (parts.length[i] == 0)
            continue;
        const FileWrite written = writeWholeFile(files[i], parts.part[i], static_cast<size_t>(parts.length[i]));
        // Only the third part, the fingerprint, may fail to open, including a null path. For
        // example, a null fpFile with a 0 fpLen still returns success.
        const bool fingerprint = i == 2;
        if (written == FileWrite::NotWritten || (written == FileWrite::NotOpened && !fingerprint))
            return PERNIX_SDT_PORT_ERROR;
    }
    return outcome.result;
}

// Commands whose reply data, on the given status, is copied as it stands.
int simpleCommand(int port, int autoOpen, uint8_t cmd, uint8_t para, uint8_t status, unsigned char* out)
{
    // The result is the reply's SW3 even when it differs from `status`, or a library code when
    // nothing was parsed; data is copied only on the expected status.
    const SdtOutcome outcome = SdtCommand(port, autoOpen, cmd, para);
    if (outcome.succeeded(status))
        copyData(out, outcome.reply);
    return outcome.result;
}

} // namespace

extern "C" {

int SDT_OpenPort(int port)
{
    return lockedExport(PERNIX_SDT_PORT_ERROR, [&] { return OpenPortCore(port); });
}

int SDT_ClosePort(int port)
{
    return lockedExport(PERNIX_SDT_PORT_ERROR, [&] { return ClosePortCore(port); });
}

int SDT_ResetSAM(int port, int autoOpen)
{
    return lockedExport(PERNIX_SDT_PORT_ERROR,
                        [&] { return simpleCommand(port, autoOpen, 0x10, kParaNone, PERNIX_SDT_OK, nullptr); });
}

int SDT_GetSAMStatus(int port, int autoOpen)
{
    return lockedExport(PERNIX_SDT_PORT_ERROR,
                        [&] { return simpleCommand(port, autoOpen, 0x11, kParaNone, PERNIX_SDT_OK, nullptr); });
}

int SDT_GetSAMID(int port, unsigned char* out, int autoOpen)
{
    return lockedExport(PERNIX_SDT_PORT_ERROR,
                        [&] { return simpleCommand(port, autoOpen, 0x12, kParaNone, PERNIX_SDT_OK, out); });
}

int SDT_GetSAMIDToStr(int port, char* outText, int autoOpen)
{
    // `outText` must hold the formatted text plus its terminator, which is copied too.
    return lockedExport(PERNIX_SDT_PORT_ERROR, [&] {
        const SdtOutcome outcome = SdtCommand(port, autoOpen, 0x12, kParaNone);
        if (outcome.succeeded(PERNIX_SDT_OK) && outText) {
            const std::string text = FormatSamId(outcome.reply);
            std::memcpy(outText, text.c_str(), text.size() + 1);
        }
        return outcome.result;
    });
}

int SDT_SetMaxRFByte(int port, int value, int autoOpen)
{
    return lockedExport(PERNIX_SDT_PORT_ERROR, [&] {
        // Only the low byte of `value` is sent, so 300 goes out as 44.
        return SdtCommand(port, autoOpen, 0x61, kParaNone, {static_cast<uint8_t>(value & 0xFF)}).result;
    });
}

int SDT_StartFindIDCard(int port, unsigned char* out, int autoOpen)
{
    // Finding a card succeeds on PERNIX_SDT_CARD_FOUND rather than PERNIX_SDT_OK; only then is the
    // data copied.
    return lockedExport(PERNIX_SDT_PORT_ERROR,
                        [&] { return simpleCommand(port, autoOpen, 0x20, 0x01, PERNIX_SDT_CARD_FOUND, out); });
}

int SDT_SelectIDCard(int port, unsigned char* out, int autoOpen)
{
    return lockedExport(PERNIX_SDT_PORT_ERROR,
                        [&] { return simpleCommand(port, autoOpen, 0x20, 0x02, PERNIX_SDT_OK, out); });
}

int SDT_ReadBaseMsg(int port, unsigned char* text, int* textLen, unsigned char* photo, int* photoLen, int autoOpen)
{
    return lockedExport(PERNIX_SDT_PORT_ERROR, [&] {
        unsigned char* const out[] = {text, photo};
        int* const lengths[] = {textLen, photoLen};
        return readBaseMessage(port, autoOpen, 0x01, 2, out, lengths);
    });
}

int SDT_ReadBaseFPMsg(int port, unsigned char* text, int* textLen, unsigned char* photo, int* photoLen,
                      unsigned char* fp, int* fpLen, int autoOpen)
{
    return lockedExport(PERNIX_SDT_PORT_ERROR, [&] {
        unsigned char* const out[] = {text, photo, fp};
        int* const lengths[] = {textLen, photoLen, fpLen};
        // Parameter 0x10 asks for three parts, the third being the fingerprint.
        return readBaseMessage(port, autoOpen, 0x10, 3, out, lengths);
    });
}

int SDT_ReadNewAppMsg(int port, unsigned char* out, int* outLen, int autoOpen)
{
    return lockedExport(PERNIX_SDT_PORT_ERROR, [&] {
        // Parameter 0x03. The reply data is returned whole, with its length, instead of being
        // split into parts.
        const SdtOutcome outcome = SdtCommand(port, autoOpen, 0x30, 0x03);
        if (outcome.succeeded(PERNIX_SDT_OK)) {
            store(outLen, outcome.reply.dataLength);
            copyData(out, outcome.reply);
        }
        return outcome.result;
    });
}

int SDT_ReadCardManage(int port, unsigned char* out8, unsigned char* out16, int autoOpen)
{
    return lockedExport(PERNIX_SDT_PORT_ERROR, [&] {
        const SdtOutcome outcome = SdtCommand(port, autoOpen, 0x30, 0x05);
        if (!outcome.succeeded(PERNIX_SDT_OK))
            return outcome.result;
        // Parameter 0x05. At least 24 data bytes are needed: bytes 0 to 7 go to out8 and bytes 8
        // to 23 to out16. Anything beyond them is ignored.
        if (outcome.reply.dataLength < 24)
            return PERNIX_SDT_BAD_REPLY;
        if (out8)
            std::memcpy(out8, outcome.reply.data.data(), 8);
        if (out16)
            std::memcpy(out16, outcome.reply.data.data() + 8, 16);
        return outcome.result;
    });
}

int SDT_ReadBaseMsgToFile(int port, const char* textFile, int* textLen, const char* photoFile, int* photoLen,
                          int autoOpen)
{
    return lockedExport(PERNIX_SDT_PORT_ERROR, [&] {
        const char* const files[] = {textFile, photoFile};
        int* const lengths[] = {textLen, photoLen};
        return readBaseMessageToFiles(port, autoOpen, 0x01, 2, files, lengths);
    });
}

int SDT_ReadBaseFPMsgToFile(int port, const char* textFile, int* textLen, const char* photoFile, int* photoLen,
                            const char* fpFile, int* fpLen, int autoOpen)
{
    return lockedExport(PERNIX_SDT_PORT_ERROR, [&] {
        const char* const files[] = {textFile, photoFile, fpFile};
        int* const lengths[] = {textLen, photoLen, fpLen};
        return readBaseMessageToFiles(port, autoOpen, 0x10, 3, files, lengths);
    });
}

int SDT_HIDGetProductString(int port, char* buffer, int length, int autoOpen)
{
    return lockedExport(0, [&] {
        // Any port other than kHidPort returns 0 without acquiring anything; a failed binding also
        // gives 0, but a port that cannot be acquired gives PERNIX_SDT_PORT_ERROR.
        if (port != kHidPort)
            return 0;
        AcquiredPort acquired(port, autoOpen);
        if (!acquired)
            return PERNIX_SDT_PORT_ERROR;
        const KelvotBinding* kelvot = BindKelvot();
        if (!kelvot)
            return 0;
        return kelvot->HIDGetProductStringANSI(acquired.hid(), buffer, length);
    });
}

int SDT_GetCOMBaud(int, unsigned int*)
{
    // Neither baud export touches a port or writes to its arguments.
    return PERNIX_SDT_UNSUPPORTED;
}

int SDT_SetCOMBaud(int, unsigned int, unsigned int)
{
    return PERNIX_SDT_UNSUPPORTED;
}

int SDT_ReadMngInfo(void)
{
    return 0;
}

} // extern "C"
