#include "fault_vfs.h"

#include <sqlite3.h>

#include <atomic>
#include <cstring>

namespace vorn::testing {
namespace {

std::atomic<Fault> armed{Fault::None};
sqlite3_vfs* real = nullptr;
sqlite3_vfs faultVfs;

struct FaultFile {
    sqlite3_file base;
    sqlite3_file* inner;  // the real file, right after this struct
};

sqlite3_file* Inner(sqlite3_file* file) { return reinterpret_cast<FaultFile*>(file)->inner; }

int Close(sqlite3_file* f) { return Inner(f)->pMethods->xClose(Inner(f)); }
int Read(sqlite3_file* f, void* buffer, int amount, sqlite3_int64 offset) {
    if (armed == Fault::ReadError) return SQLITE_IOERR_READ;
    return Inner(f)->pMethods->xRead(Inner(f), buffer, amount, offset);
}
int Write(sqlite3_file* f, const void* buffer, int amount, sqlite3_int64 offset) {
    if (armed == Fault::DiskFull) return SQLITE_FULL;
    return Inner(f)->pMethods->xWrite(Inner(f), buffer, amount, offset);
}
int Truncate(sqlite3_file* f, sqlite3_int64 size) {
    return Inner(f)->pMethods->xTruncate(Inner(f), size);
}
int Sync(sqlite3_file* f, int flags) {
    if (armed == Fault::SyncError) return SQLITE_IOERR_FSYNC;
    return Inner(f)->pMethods->xSync(Inner(f), flags);
}
int FileSize(sqlite3_file* f, sqlite3_int64* size) {
    return Inner(f)->pMethods->xFileSize(Inner(f), size);
}
int Lock(sqlite3_file* f, int level) {
    if (armed == Fault::Busy && level > SQLITE_LOCK_SHARED) return SQLITE_BUSY;
    return Inner(f)->pMethods->xLock(Inner(f), level);
}
int Unlock(sqlite3_file* f, int level) { return Inner(f)->pMethods->xUnlock(Inner(f), level); }
int CheckReservedLock(sqlite3_file* f, int* out) {
    return Inner(f)->pMethods->xCheckReservedLock(Inner(f), out);
}
int FileControl(sqlite3_file* f, int op, void* arg) {
    return Inner(f)->pMethods->xFileControl(Inner(f), op, arg);
}
int SectorSize(sqlite3_file* f) { return Inner(f)->pMethods->xSectorSize(Inner(f)); }
int DeviceCharacteristics(sqlite3_file* f) {
    return Inner(f)->pMethods->xDeviceCharacteristics(Inner(f));
}

// Version 1: no shared memory, which a register in rollback-journal mode never asks for.
const sqlite3_io_methods kMethods = {1,
                                     Close,
                                     Read,
                                     Write,
                                     Truncate,
                                     Sync,
                                     FileSize,
                                     Lock,
                                     Unlock,
                                     CheckReservedLock,
                                     FileControl,
                                     SectorSize,
                                     DeviceCharacteristics,
                                     nullptr,
                                     nullptr,
                                     nullptr,
                                     nullptr,
                                     nullptr,
                                     nullptr};

int Open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags) {
    auto* wrapper = reinterpret_cast<FaultFile*>(file);
    wrapper->base.pMethods = nullptr;
    wrapper->inner = reinterpret_cast<sqlite3_file*>(wrapper + 1);
    if (armed == Fault::ReadOnly && (flags & SQLITE_OPEN_MAIN_DB)) {
        flags = (flags & ~(SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE)) | SQLITE_OPEN_READONLY;
    }
    const int code = real->xOpen(real, name, wrapper->inner, flags, outFlags);
    if (wrapper->inner->pMethods) wrapper->base.pMethods = &kMethods;
    return code;
}

int Delete(sqlite3_vfs*, const char* name, int syncDir) {
    return real->xDelete(real, name, syncDir);
}
int Access(sqlite3_vfs*, const char* name, int flags, int* out) {
    return real->xAccess(real, name, flags, out);
}
int FullPathname(sqlite3_vfs*, const char* name, int size, char* out) {
    return real->xFullPathname(real, name, size, out);
}
int Randomness(sqlite3_vfs*, int size, char* out) { return real->xRandomness(real, size, out); }
int Sleep(sqlite3_vfs*, int microseconds) { return real->xSleep(real, microseconds); }
int CurrentTime(sqlite3_vfs*, double* out) { return real->xCurrentTime(real, out); }
int GetLastError(sqlite3_vfs*, int size, char* out) {
    return real->xGetLastError ? real->xGetLastError(real, size, out) : 0;
}
int CurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* out) {
    return real->xCurrentTimeInt64(real, out);
}

}  // namespace

const char* FaultVfsName() {
    if (!real) {
        real = sqlite3_vfs_find(nullptr);
        std::memset(&faultVfs, 0, sizeof faultVfs);
        faultVfs.iVersion = 2;
        faultVfs.szOsFile = static_cast<int>(sizeof(FaultFile)) + real->szOsFile;
        faultVfs.mxPathname = real->mxPathname;
        faultVfs.zName = "vorn-fault";
        faultVfs.xOpen = Open;
        faultVfs.xDelete = Delete;
        faultVfs.xAccess = Access;
        faultVfs.xFullPathname = FullPathname;
        faultVfs.xRandomness = Randomness;
        faultVfs.xSleep = Sleep;
        faultVfs.xCurrentTime = CurrentTime;
        faultVfs.xGetLastError = GetLastError;
        faultVfs.xCurrentTimeInt64 = CurrentTimeInt64;
        sqlite3_vfs_register(&faultVfs, 0);
    }
    return faultVfs.zName;
}

void ArmFault(Fault fault) { armed = fault; }

}  // namespace vorn::testing
