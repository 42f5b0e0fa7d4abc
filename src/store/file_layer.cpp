#include "store/file_layer.h"

#include <sqlite3.h>

#include <cstddef>
#include <mutex>
#include <new>

namespace kz {

namespace {

// The engine's own unix layer, with one answer changed: a read that the disk
// fails (EIO and its kin) comes back from it as SQLITE_IOERR_CORRUPTFS,
// which the engine answers as "database disk image is malformed". The user
// would take an intact file for damaged and put a backup back over it; it is
// answered as the failed read it is, "disk I/O error".
//
// Everything else is the unix layer's, untouched: its locks on the database
// file, its journals and, where a file is in write-ahead-log mode, its index
// beside the database ("-shm") with that file's locks. So every connection
// of this program and every other SQLite program or version on the machine
// takes the same locks on the same files, and none can write behind another.
constexpr const char* kUnderlying = "unix";
constexpr const char* kName = "kz-unix";

struct LayerFile {
    sqlite3_file base;
    sqlite3_file* real;  // the underlying layer's file, right behind this one
};

sqlite3_file* real(sqlite3_file* file) { return reinterpret_cast<LayerFile*>(file)->real; }
const sqlite3_io_methods& methods(sqlite3_file* file) { return *real(file)->pMethods; }

sqlite3_vfs* underlying = nullptr;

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

sqlite3_vfs layer{};

// The underlying layer's file is laid out after ours, at an offset any of
// its members may stand at.
constexpr std::size_t kAlign = alignof(std::max_align_t);
std::size_t aligned(std::size_t n) { return (n + kAlign - 1) / kAlign * kAlign; }

int layer_open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* out_flags) {
    auto* wrapper = new (file) LayerFile{};
    wrapper->real = reinterpret_cast<sqlite3_file*>(reinterpret_cast<unsigned char*>(file) + aligned(sizeof(LayerFile)));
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
        layer.szOsFile = static_cast<int>(aligned(sizeof(LayerFile)) + static_cast<std::size_t>(underlying->szOsFile));
        layer.pNext = nullptr;
        layer.xOpen = layer_open;
        if (sqlite3_vfs_register(&layer, 0) != SQLITE_OK) underlying = nullptr;
    });
    // Without it (an engine built without that form), opening fails with
    // the engine's "no such vfs".
    return underlying ? kName : kUnderlying;
}

}  // namespace kz
