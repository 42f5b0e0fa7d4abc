#include "store/file_layer.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>
#include <optional>
#include <string>

namespace kz {

namespace {

// Built on the engine's unix layer, with the log's index (the table of which
// page is where in the log) kept out of the database's folder. The engine
// keeps that index in a file beside the database ("-shm") and reads it
// through a shared memory map: a mapped page that the disk fails to deliver
// (a pulled USB disk, a dropped network home) raises SIGBUS and takes the
// window down, where a failed read() is an error answer; and a folder whose
// file system cannot map a file shared (FUSE with direct_io, some network
// mounts) could not hold the index at all, so every command there failed
// with "disk I/O error".
//
// Here the index is the engine's own, with its own locks, but kept for a
// stand-in file in the user's runtime folder (memory, never a disk), named
// after the database file's device and inode: every connection of every
// process of the program to one database file shares one index there, so a
// second window reads and writes beside the first as before. A stand-in
// left by a killed run is found with no live holder and rebuilt from the
// log, as the engine does with its own file.
//
// Other programs (the sqlite3 tool) still look for the index beside the
// database. While a connection of the program has its index open, it holds
// shared locks on the bytes of that file the engine's writers and rebuilders
// must hold alone, so another program's opening waits and is refused
// ("database is locked") rather than writing to the log behind an index
// that does not know it; a program already writing there keeps this one
// out ("database is locked") the same way.
constexpr const char* kUnderlying = "unix";
constexpr const char* kName = "kz-unix";

// The bytes of "-shm" the engine locks: its eight index locks from byte 120
// (the writer's first) and the one at 128 that tells a first opener.
constexpr off_t kFolderIndexLocks = 120;
constexpr off_t kFolderIndexLockBytes = 9;

// A read that the disk fails (EIO and its kin) comes back from the unix
// layer as SQLITE_IOERR_CORRUPTFS, which the engine answers as "database
// disk image is malformed": the user would take an intact file for damaged
// and put a backup back over it. It is answered as the failed read it is,
// "disk I/O error". Everything else passes through unchanged.
struct LayerFile {
    sqlite3_file base;
    sqlite3_file* real;     // the underlying layer's file, right behind this one
    sqlite3_file* stand_in; // the index's stand-in, behind that; open once pMethods is set
    const char* name;       // the database's name as the engine gave it, while open
    sqlite3_filename stand_in_name;
    int folder_index = -1;  // "-shm" beside the database, its locks held
};

LayerFile* layer_file(sqlite3_file* file) { return reinterpret_cast<LayerFile*>(file); }
sqlite3_file* real(sqlite3_file* file) { return layer_file(file)->real; }
const sqlite3_io_methods& methods(sqlite3_file* file) { return *real(file)->pMethods; }

sqlite3_vfs* underlying = nullptr;

void let_go_of_folder_index(LayerFile& file, bool remove);

void close_stand_in(LayerFile& file) {
    if (file.stand_in->pMethods) file.stand_in->pMethods->xClose(file.stand_in);
    file.stand_in->pMethods = nullptr;
    if (file.stand_in_name) sqlite3_free_filename(file.stand_in_name);
    file.stand_in_name = nullptr;
    let_go_of_folder_index(file, false);  // its locks go with it
}

int file_close(sqlite3_file* file) {
    close_stand_in(*layer_file(file));
    return methods(file).xClose(real(file));
}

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

// The user's runtime folder (XDG_RUNTIME_DIR, a memory file system of the
// user's alone), else a folder of the user's own in /dev/shm: a folder
// found there that is not the user's own (made by another account first)
// or that is a link is not used.
std::optional<std::string> index_folder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat st {};
    std::string base;
    if (runtime && runtime[0] == '/' && ::lstat(runtime, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
        (st.st_mode & 077) == 0) {
        base = std::string(runtime) + "/kavero-zederarevo";
    } else {
        base = fmt::format("/dev/shm/kavero-zederarevo-{}", ::geteuid());
    }
    if (::mkdir(base.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
    if (::lstat(base.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
        (st.st_mode & 077) != 0) {
        return std::nullopt;
    }
    return base;
}

// Holds shared locks on the index bytes of "-shm" beside the database, made
// for the purpose when missing (empty, the user's alone). False when another
// program holds one of them alone: it uses the index there now. A folder
// that takes no file or no lock keeps nothing out, as before.
bool hold_folder_index(LayerFile& file) {
    const std::string path = std::string(file.name) + "-shm";
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return true;
    struct flock lock {};
    lock.l_type = F_RDLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = kFolderIndexLocks;
    lock.l_len = kFolderIndexLockBytes;
    if (::fcntl(fd, F_OFD_SETLK, &lock) != 0) {
        const int error = errno;
        ::close(fd);
        return error != EAGAIN && error != EACCES;
    }
    file.folder_index = fd;
    return true;
}

// Opens the stand-in on the database's first use of the index.
int open_stand_in(LayerFile& file) {
    if (file.stand_in->pMethods) return SQLITE_OK;
    struct stat st {};
    if (!file.name || ::stat(file.name, &st) != 0) return SQLITE_IOERR_SHMOPEN;
    const auto folder = index_folder();
    if (!folder) return SQLITE_IOERR_SHMOPEN;
    const std::string path = fmt::format("{}/index-{:x}-{:x}", *folder, static_cast<std::uint64_t>(st.st_dev),
                                         static_cast<std::uint64_t>(st.st_ino));
    // Named as the engine names a database, which its index code looks into.
    file.stand_in_name = sqlite3_create_filename(path.c_str(), "", "", 0, nullptr);
    if (!file.stand_in_name) return SQLITE_NOMEM;
    int out_flags = 0;
    const int code = underlying->xOpen(underlying, file.stand_in_name, file.stand_in,
                                       SQLITE_OPEN_MAIN_DB | SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, &out_flags);
    if (code != SQLITE_OK) {
        close_stand_in(file);
        return code == SQLITE_CANTOPEN ? SQLITE_IOERR_SHMOPEN : code;
    }
    return SQLITE_OK;
}

void let_go_of_folder_index(LayerFile& file, bool remove) {
    if (file.folder_index < 0) return;
    // Told to remove only by the last connection, which holds the database
    // file alone: none other has the index open or is opening it.
    if (remove) ::unlink((std::string(file.name) + "-shm").c_str());
    ::close(file.folder_index);
    file.folder_index = -1;
}

sqlite3_file* stand_in(sqlite3_file* file) { return layer_file(file)->stand_in; }

int file_shm_map(sqlite3_file* file, int region, int size, int extend, void volatile** out) {
    *out = nullptr;
    LayerFile& layered = *layer_file(file);
    if (const int opened = open_stand_in(layered); opened != SQLITE_OK) return opened;
    if (layered.folder_index < 0 && !hold_folder_index(layered)) return SQLITE_BUSY;
    return stand_in(file)->pMethods->xShmMap(stand_in(file), region, size, extend, out);
}

int file_shm_lock(sqlite3_file* file, int offset, int n, int flags) {
    if (!stand_in(file)->pMethods) return SQLITE_IOERR_SHMLOCK;
    return stand_in(file)->pMethods->xShmLock(stand_in(file), offset, n, flags);
}

void file_shm_barrier(sqlite3_file* file) {
    if (stand_in(file)->pMethods) stand_in(file)->pMethods->xShmBarrier(stand_in(file));
}

int file_shm_unmap(sqlite3_file* file, int remove) {
    if (!stand_in(file)->pMethods) return SQLITE_OK;
    const int code = stand_in(file)->pMethods->xShmUnmap(stand_in(file), remove);
    // The engine removed the stand-in's index; the stand-in goes with it.
    if (remove) ::unlink(layer_file(file)->stand_in_name);
    let_go_of_folder_index(*layer_file(file), remove != 0);
    return code;
}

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

// The underlying layer's files are laid out after ours, each at an offset
// any of its members may stand at.
constexpr std::size_t kAlign = alignof(std::max_align_t);
std::size_t aligned(std::size_t n) { return (n + kAlign - 1) / kAlign * kAlign; }

int layer_open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* out_flags) {
    auto* wrapper = new (file) LayerFile{};
    auto* bytes = reinterpret_cast<unsigned char*>(file);
    wrapper->real = reinterpret_cast<sqlite3_file*>(bytes + aligned(sizeof(LayerFile)));
    wrapper->stand_in = reinterpret_cast<sqlite3_file*>(bytes + aligned(sizeof(LayerFile)) +
                                                        aligned(static_cast<std::size_t>(underlying->szOsFile)));
    wrapper->stand_in->pMethods = nullptr;
    // The name stays the engine's until the file is closed.
    wrapper->name = (flags & SQLITE_OPEN_MAIN_DB) ? name : nullptr;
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
        layer.szOsFile =
            static_cast<int>(aligned(sizeof(LayerFile)) + 2 * aligned(static_cast<std::size_t>(underlying->szOsFile)));
        layer.pNext = nullptr;
        layer.xOpen = layer_open;
        if (sqlite3_vfs_register(&layer, 0) != SQLITE_OK) underlying = nullptr;
    });
    // Without it (an engine built without that form), opening fails with
    // the engine's "no such vfs".
    return underlying ? kName : kUnderlying;
}

}  // namespace kz
