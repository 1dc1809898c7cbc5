/*
 * Wraps SQLite's default file-system layer in a second VFS, registered as the new default. Its
 * files forward every call to a file of the real VFS, but sleep for g_delayUs before each read.
 * openSlow places the real file's state directly after a SlowFile header, inside the block SQLite
 * allocates. That is why szOsFile is the sum of both sizes, and why every forwarding function
 * reaches the real file through real(). slowReads registers the wrapper once per process; after
 * that it only changes the delay, which the next read of any wrapped file picks up.
 */
#include "SlowReads.h"

#include <sqlite3.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>

namespace recordtest {

namespace {

// Read on every read by any connection's thread. It is atomic so that slowReads can change it
// while other threads are reading.
std::atomic<int> g_delayUs{0};
// The default VFS found at registration time; openSlow opens the real file through it.
sqlite3_vfs *g_real = nullptr;
sqlite3_vfs g_slow;

// A file of the real file system, followed in memory by the real file's own state.
struct SlowFile {
    sqlite3_file base;
    // Depends on the layout openSlow sets up: g_real->szOsFile bytes of real-file state follow
    // this header in the same allocation.
    sqlite3_file *real() { return reinterpret_cast<sqlite3_file *>(this + 1); }
};

sqlite3_file *real(sqlite3_file *file)
{
    return reinterpret_cast<SlowFile *>(file)->real();
}

int slowRead(sqlite3_file *file, void *buffer, int amount, sqlite3_int64 offset)
{
    // A delay of zero skips the sleep entirely, so slowReads(0) restores full speed without
    // unregistering anything.
    if (const int us = g_delayUs.load())
        std::this_thread::sleep_for(std::chrono::microseconds(us));
    return real(file)->pMethods->xRead(real(file), buffer, amount, offset);
}

// Everything but the read goes straight to the real file.
int close(sqlite3_file *f) { return real(f)->pMethods->xClose(real(f)); }
int write(sqlite3_file *f, const void *b, int n, sqlite3_int64 o) { return real(f)->pMethods->xWrite(real(f), b, n, o); }
int truncate(sqlite3_file *f, sqlite3_int64 size) { return real(f)->pMethods->xTruncate(real(f), size); }
int sync(sqlite3_file *f, int flags) { return real(f)->pMethods->xSync(real(f), flags); }
int fileSize(sqlite3_file *f, sqlite3_int64 *size) { return real(f)->pMethods->xFileSize(real(f), size); }
int lock(sqlite3_file *f, int level) { return real(f)->pMethods->xLock(real(f), level); }
int unlock(sqlite3_file *f, int level) { return real(f)->pMethods->xUnlock(real(f), level); }
int checkLock(sqlite3_file *f, int *out) { return real(f)->pMethods->xCheckReservedLock(real(f), out); }
int control(sqlite3_file *f, int op, void *arg) { return real(f)->pMethods->xFileControl(real(f), op, arg); }
int sectorSize(sqlite3_file *f) { return real(f)->pMethods->xSectorSize(real(f)); }
int deviceCharacteristics(sqlite3_file *f) { return real(f)->pMethods->xDeviceCharacteristics(real(f)); }
int shmMap(sqlite3_file *f, int region, int size, int extend, void volatile **out)
{
    return real(f)->pMethods->xShmMap(real(f), region, size, extend, out);
}
int shmLock(sqlite3_file *f, int offset, int n, int flags) { return real(f)->pMethods->xShmLock(real(f), offset, n, flags); }
void shmBarrier(sqlite3_file *f) { real(f)->pMethods->xShmBarrier(real(f)); }
int shmUnmap(sqlite3_file *f, int remove) { return real(f)->pMethods->xShmUnmap(real(f), remove); }

// Version 2: no memory-mapped reads, which would pass the slow read by.
const sqlite3_io_methods kMethods = {
    2,     close, slowRead, write,    truncate, sync,     fileSize,   lock,     unlock,
    checkLock, control, sectorSize, deviceCharacteristics, shmMap, shmLock, shmBarrier, shmUnmap,
    nullptr, nullptr,
};

int openSlow(sqlite3_vfs *, sqlite3_filename name, sqlite3_file *file, int flags, int *outFlags)
{
    auto *slow = reinterpret_cast<SlowFile *>(file);
    // Clears the header first, so pMethods stays null if the real open fails before setting
    // anything.
    std::memset(slow, 0, sizeof *slow);
    const int rc = g_real->xOpen(g_real, name, slow->real(), flags, outFlags);
    // The wrapper gets a method table only when the real open gave the real file one. SQLite then
    // sees the same open or not-open state for the wrapper as for the file underneath.
    slow->base.pMethods = slow->real()->pMethods ? &kMethods : nullptr;
    return rc;
}

} // namespace

void slowReads(int microseconds)
{
    static std::once_flag registered;
    // call_once runs the registration a single time, even if several threads call slowReads at
    // once.
    std::call_once(registered, [] {
        sqlite3_initialize();
        g_real = sqlite3_vfs_find(nullptr);
        // Copying the whole default VFS keeps its other operations (delete, access, pathnames,
        // randomness). Only the name, the file size and xOpen differ.
        g_slow = *g_real;
        g_slow.zName = "slow-reads";
        // SQLite allocates szOsFile bytes per open file; the header plus the real size leaves room
        // for both parts.
        g_slow.szOsFile = int(sizeof(SlowFile)) + g_real->szOsFile;
        g_slow.xOpen = openSlow;
        // The 1 makes this VFS the default, so connections opened later without naming a VFS use
        // it. Connections already open keep the VFS they opened with.
        sqlite3_vfs_register(&g_slow, 1);
    });
    // Stored after registration, so the new delay applies from the next read of any wrapped file.
    g_delayUs = microseconds;
}

} // namespace recordtest
