// An SQLite VFS that passes every call to the default one, except for the fault that a test
// arms: how the register meets a full disk, a read-only file, a lock held elsewhere, a failing
// disk, without needing any of them.
#pragma once

namespace vorn::testing {

enum class Fault {
    None,
    DiskFull,   // writes fail: no room left
    ReadOnly,   // the database file opens read-only
    Busy,       // every lock above a shared one is held by someone else
    ReadError,  // reads fail
    SyncError,  // the disk will not make a write durable
};

// The VFS's name, registered at the first call (never as the default).
const char* FaultVfsName();
void ArmFault(Fault fault);

}  // namespace vorn::testing
