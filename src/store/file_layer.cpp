#include "store/file_layer.h"

#include <sqlite3.h>

#include <mutex>

namespace kz {

namespace {

// Built on the engine's unix layer in its form that keeps the log's index
// (the table of which page is where in the log) in this process's memory
// instead of in a shared memory map of a file beside the database ("-shm").
// A mapped page that the disk fails to deliver (a pulled USB disk, a dropped
// network home) raises SIGBUS and takes the window down, where a failed
// read() is an error answer; and a folder whose file system cannot map a
// file shared (FUSE with direct_io, some network mounts) could not hold the
// index at all, so every command there failed with "disk I/O error".
//
// The index is shared by the process's own connections, which read beside
// each other and lock each other as before. Another process cannot see it,
// so the layer keeps other processes out while any connection of this one
// has the file open: a second window or the sqlite3 tool waits for the busy
// timeout and is then refused ("database is locked"), never writing to the
// log behind an index that does not know it. A log left by a killed run is
// read back into the index by the next opening, as before.
//
// Only a connection opened read-write takes that hold; a read-only one
// beside it takes no lock of its own, as the log keeps the read-write one's
// shared lock on the file for as long as it is open. Every connection of the
// program to the live database goes through this layer: one through the
// plain unix layer would take the file's locks itself, and as a process's
// locks are one set, its unlock would drop the hold of the others (and,
// opened first, it would put the index back into a mapped file).
constexpr const char* kUnderlying = "unix-excl";
constexpr const char* kName = "kz-unix-excl";

// A read that the disk fails (EIO and its kin) comes back from the unix
// layer as SQLITE_IOERR_CORRUPTFS, which the engine answers as "database
// disk image is malformed": the user would take an intact file for damaged
// and put a backup back over it. It is answered as the failed read it is,
// "disk I/O error". Everything else passes through unchanged.
struct LayerFile {
    sqlite3_file base;
    sqlite3_file* real;  // the underlying layer's file, right behind this one
};

sqlite3_file* real(sqlite3_file* file) { return reinterpret_cast<LayerFile*>(file)->real; }
const sqlite3_io_methods& methods(sqlite3_file* file) { return *real(file)->pMethods; }

int file_close(sqlite3_file* file) { return methods(file).xClose(real(file)); }

int file_read(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset) {
    const int code = methods(file).xRead(real(file), buffer, amount, offset);
    return code == SQLITE_IOERR_CORRUPTFS ? SQLITE_IOERR_READ : code;
}

int file_write(sqlite3_file* file, const void* buffer, int amount, sqlite3_int64 offset) {
    return methods(file).xWrite(real(file), buffer, amount, offset);
}

int file_truncate(sqlite3_file* file, sqlite3_int64 size) { return methods(file).xTruncate(real(file), size); }
int file_sync(sqlite3_file* file, int flags) { return methods(file).xSync(real(file), flags); }
int file_size(sqlite3_file* file, sqlite3_int64* size) { return methods(file).xFileSize(real(file), size); }
int file_lock(sqlite3_file* file, int level) { return methods(file).xLock(real(file), level); }
int file_unlock(sqlite3_file* file, int level) { return methods(file).xUnlock(real(file), level); }

int file_check_reserved_lock(sqlite3_file* file, int* out) {
    return methods(file).xCheckReservedLock(real(file), out);
}

int file_control(sqlite3_file* file, int op, void* argument) {
    return methods(file).xFileControl(real(file), op, argument);
}

int file_sector_size(sqlite3_file* file) { return methods(file).xSectorSize(real(file)); }
int file_device_characteristics(sqlite3_file* file) { return methods(file).xDeviceCharacteristics(real(file)); }

int file_shm_map(sqlite3_file* file, int region, int size, int extend, void volatile** out) {
    return methods(file).xShmMap(real(file), region, size, extend, out);
}

int file_shm_lock(sqlite3_file* file, int offset, int n, int flags) {
    return methods(file).xShmLock(real(file), offset, n, flags);
}

void file_shm_barrier(sqlite3_file* file) { methods(file).xShmBarrier(real(file)); }
int file_shm_unmap(sqlite3_file* file, int remove) { return methods(file).xShmUnmap(real(file), remove); }

int file_fetch(sqlite3_file* file, sqlite3_int64 offset, int amount, void** out) {
    return methods(file).xFetch(real(file), offset, amount, out);
}

int file_unfetch(sqlite3_file* file, sqlite3_int64 offset, void* page) {
    return methods(file).xUnfetch(real(file), offset, page);
}

// Every file of the unix layer has all of these (version 3 of the table).
constexpr sqlite3_io_methods kFileMethods = {
    3,
    file_close,
    file_read,
    file_write,
    file_truncate,
    file_sync,
    file_size,
    file_lock,
    file_unlock,
    file_check_reserved_lock,
    file_control,
    file_sector_size,
    file_device_characteristics,
    file_shm_map,
    file_shm_lock,
    file_shm_barrier,
    file_shm_unmap,
    file_fetch,
    file_unfetch,
};

sqlite3_vfs* underlying = nullptr;
sqlite3_vfs layer{};

int layer_open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* out_flags) {
    auto* wrapper = reinterpret_cast<LayerFile*>(file);
    wrapper->real = reinterpret_cast<sqlite3_file*>(wrapper + 1);
    // The unix layer tells its forms apart by the layer it is called as.
    const int code = underlying->xOpen(underlying, name, wrapper->real, flags, out_flags);
    // Without methods the engine closes nothing; a real file is closed
    // through ours.
    wrapper->base.pMethods = wrapper->real->pMethods ? &kFileMethods : nullptr;
    return code;
}

}  // namespace

const char* database_file_layer() {
    static std::once_flag once;
    std::call_once(once, [] {
        underlying = sqlite3_vfs_find(kUnderlying);
        if (!underlying) return;
        // The layer's other calls (names, access, deletion, time) are the
        // unix layer's own: they look at nothing of the layer they are
        // called through but the data it carries, which is copied.
        layer = *underlying;
        layer.zName = kName;
        layer.szOsFile = static_cast<int>(sizeof(LayerFile)) + underlying->szOsFile;
        layer.pNext = nullptr;
        layer.xOpen = layer_open;
        if (sqlite3_vfs_register(&layer, 0) != SQLITE_OK) underlying = nullptr;
    });
    // Without it (an engine built without that form), opening fails with
    // the engine's "no such vfs".
    return underlying ? kName : kUnderlying;
}

}  // namespace kz
