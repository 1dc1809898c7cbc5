// The raw port exports: bytes as they are, on serial ports kept open.
#include "Pernix.h"

#include "export_guard.h"
#include "port_table.h"

using namespace pernix;

namespace {

// Refuses a port outside 1 .. 64 or a negative length before the port table is touched; a null
// buffer gets through only with a length of 0.
int CommuSendCore(int port, const unsigned char* buffer, int length)
{
    if (!isSerialPort(port) || length < 0 || (!buffer && length > 0))
        return 0;
    // With autoOpen 0 only a port already kept open is used; a port that is not open is never
    // opened here.
    AcquiredPort acquired(port, 0);
    if (!acquired)
        return 0;
    return acquired.serial()->Write(buffer, length) == 0 ? 1 : 0;
}

int CommuRecvCore(int port, unsigned char* buffer, int length)
{
    if (!isSerialPort(port))
        return 0;
    AcquiredPort acquired(port, 0);
    if (!acquired)
        return 0;
    const int count = acquired.serial()->Read(buffer, length);
    // A negative read result folds into 0, the same as nothing queued.
    return count > 0 ? count : 0;
}

} // namespace

extern "C" {

int DMSDTCOMMU_Open(int port)
{
    // OpenPortCore answers 0x90 both for a fresh open and for a port already open; both map to 1,
    // and an exception maps to 0.
    return lockedExport(0, [&] { return OpenPortCore(port) == PERNIX_SDT_OK ? 1 : 0; });
}

int DMSDTCOMMU_Close(int port)
{
    // The close result is dropped, so a bad number or a port that is not open still reports 1.
    lockedExport(1, [&] { return ClosePortCore(port); });
    return 1;
}

int DMSDTCOMMU_SendBuffer(int port, const unsigned char* buffer, int length)
{
    return lockedExport(0, [&] { return CommuSendCore(port, buffer, length); });
}

int DMSDTCOMMU_RecvBuffer(int port, unsigned char* buffer, int length)
{
    return lockedExport(0, [&] { return CommuRecvCore(port, buffer, length); });
}

} // extern "C"
