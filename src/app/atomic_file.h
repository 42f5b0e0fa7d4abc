// Files the program owns are replaced whole: the new content goes to a
// temporary file beside the target, is flushed to the disk, and is renamed
// over the target, so the target is always the old or the new complete file,
// even after a power cut.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "app/error.h"
#include "app/owned_fd.h"

namespace kz {

// The temporary file of one write: `stem` (beside the target) with
// "-{process id}-{random}" added, so that two writes, in one process or two,
// never share a temporary file. The process id lets a later start-up tell a
// dead writer's leftover from a live writer's file.
std::filesystem::path unique_temporary_path(const std::filesystem::path& stem);

// A new file for content written a piece at a time (an archive), named from
// `stem` by unique_temporary_path and created exclusively, never through a
// link, so nothing planted at a predictable name is written through. It is
// removed when the object goes, unless commit() gave it its name.
class PendingFile {
public:
    static Result<PendingFile> create(const std::filesystem::path& stem, unsigned mode = 0600);
    PendingFile(PendingFile&& other) noexcept;
    PendingFile& operator=(PendingFile&&) = delete;
    ~PendingFile();

    const std::filesystem::path& path() const { return path_; }
    // The open descriptor, handed to a writer that closes it.
    int release_descriptor();
    // Renames the finished file over `target` and makes the rename durable.
    Result<void> commit(const std::filesystem::path& target);

private:
    PendingFile(std::filesystem::path path, int fd) : path_(std::move(path)), fd_(fd) {}
    std::filesystem::path path_;
    int fd_ = -1;
};

// All of `bytes` to `fd`, through short writes and interruptions.
Result<void> write_all(int fd, std::string_view bytes);

// A temporary file written whole, and the lock its writer holds on it: a
// sweep leaves the file alone while the object lives, so the caller renames
// it before letting the object go.
struct HeldTemporary {
    std::filesystem::path path;
    OwnedFd lock;
};

// The whole content on the disk (flushed) under a fresh name made from `stem`
// by unique_temporary_path, created exclusively: never an existing path, never
// through a link. Nothing is left behind when this fails. `before_flush`, if
// given, is done with the written file's descriptor before it is flushed (to
// give it its owner's group and mode, which the flush then keeps too).
Result<HeldTemporary> write_temporary_file(const std::filesystem::path& stem, std::string_view bytes,
                                           unsigned mode = 0600,
                                           const std::function<void(int fd)>& before_flush = {});

// `mode` is for a new file, before the umask: the program's own files are
// private to the user; files saved for the user elsewhere pass 0666. The
// temporary file is named from `temporary_stem` by unique_temporary_path and
// is removed again when the write fails.
Result<void> write_file_atomically(const std::filesystem::path& target, std::string_view bytes,
                                   const std::filesystem::path& temporary_stem, unsigned mode = 0600);

// The temporary stem is `target` with ".tmp" added to its name.
Result<void> write_file_atomically(const std::filesystem::path& target, std::string_view bytes,
                                   unsigned mode = 0600);

// Removes the temporary files in `folder` (not below it) that writers which
// are no longer running left behind, as a kill does: each writer holds a
// lock on its temporary while it lives (own_files.h). Answers how many went.
std::size_t remove_stale_temporaries(const std::filesystem::path& folder);

// A new file's content on its way to the disk before it has a name. It is
// made unnamed in the target's folder (O_TMPFILE) where the file system
// allows it, so a kill leaves nothing behind, else under a temporary name
// from unique_temporary_path, removed when the object goes. The disk starts
// writing it at once, so a writer of many files can write them all, flush()
// each (the later flushes find their content already there) and only then
// link() each to its name: a name never shows content that is not whole.
class UnnamedFile {
public:
    // `target` names the folder and, where a temporary name is needed, its stem.
    static Result<UnnamedFile> write(const std::filesystem::path& target, std::string_view bytes);
    UnnamedFile(UnnamedFile&& other) noexcept;
    UnnamedFile& operator=(UnnamedFile&&) = delete;
    ~UnnamedFile();

    // Waits until the content is on the disk.
    Result<void> flush();
    // Gives the flushed content the name `target` (in the same folder), never
    // replacing anything: answers false, leaving what is there, when it exists.
    // The new name is durable once its folder is synced.
    Result<bool> link(const std::filesystem::path& target);
    // The content again, for a writer whose name was taken meanwhile.
    Result<std::string> read_back() const;

private:
    UnnamedFile(int fd, std::filesystem::path temporary) : fd_(fd), temporary_(std::move(temporary)) {}
    int fd_ = -1;
    std::filesystem::path temporary_;  // empty for an unnamed file
};

// Like write_file_atomically, but never replaces anything: answers false,
// leaving what is there, when `target` already exists.
Result<bool> write_new_file_atomically(const std::filesystem::path& target, std::string_view bytes);

// The same, without the folder sync that makes the new name durable: for a
// writer of many files, which syncs each folder once (sync_folder) before it
// tells anyone they are saved. The content is on the disk before the name
// exists, so a power cut in between loses at most the name, never bytes.
Result<bool> write_new_file_leaving_folder_sync(const std::filesystem::path& target, std::string_view bytes);

// Makes renames and new names in `folder` durable (an empty path: the
// working folder). A folder that cannot be opened, or whose flush fails, is
// an error: what was named there may not survive a power cut.
Result<void> sync_folder(const std::filesystem::path& folder);

// Flushes the open file's bytes to the disk.
Result<void> flush_file(int fd);

// The whole file as bytes.
Result<std::string> read_file(const std::filesystem::path& path);

// Whether the file holds exactly `bytes` (same length, same bytes), read a
// piece at a time and not at all when its length differs; it fails where
// read_file would.
Result<bool> file_holds(const std::filesystem::path& path, std::string_view bytes);

}  // namespace kz
