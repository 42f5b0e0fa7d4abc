// The one step of a backup import that changes the data folder: what it held
// (config.yaml, Plugins, Statements) moves into a safety folder and the
// staged copies take its place. A small journal in .backups, written before
// the first move and removed after the last, names every move, so a swap
// that fails, or that a crash cuts short, is put back from the file system
// as it stands: by the import itself, or at the next start.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/error.h"
#include "app/own_files.h"
#include "records/record.h"

namespace kz {

inline constexpr std::string_view kImportJournalName = ".import-journal.yaml";
inline constexpr std::string_view kStagingPrefix = ".restore-";

// One item of a swap as it was before the first move: renames keep the
// identity, so the undo can tell the very item from anything put at its name.
struct SwapItem {
    std::string name;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
};

template <>
struct RecordTraits<SwapItem> {
    static constexpr std::string_view name = "SwapItem";
    static constexpr auto fields =
        std::make_tuple(field("name", &SwapItem::name, kRequired), field("device", &SwapItem::device, kRequired),
                        field("inode", &SwapItem::inode, kRequired));
};

// Folder names are inside .backups; item names are top-level names of the
// data folder. The moves run in this order: each of `moved` from the data
// folder into the safety folder, then each of `placed` from the staging
// folder into the data folder. Whether the import still runs is told by its
// lock (lock_imports), not by `pid`, which is kept for the reader.
struct ImportJournal {
    std::int64_t pid = 0;
    std::string staging;
    std::string safety;
    std::vector<std::string> moved;
    std::vector<std::string> placed;
    std::vector<SwapItem> moved_items;   // the data folder's originals
    std::vector<SwapItem> placed_items;  // the staged copies
};

template <>
struct RecordTraits<ImportJournal> {
    static constexpr std::string_view name = "ImportJournal";
    static constexpr auto fields = std::make_tuple(
        field("pid", &ImportJournal::pid, kRequired), field("staging", &ImportJournal::staging, kRequired),
        field("safety", &ImportJournal::safety, kRequired), field("moved", &ImportJournal::moved, kRequired),
        field("placed", &ImportJournal::placed, kRequired), field("movedItems", &ImportJournal::moved_items),
        field("placedItems", &ImportJournal::placed_items));
};

// The lock of one data folder's imports: a flock on its .backups folder,
// held by an import from before its staging folder is made until it is
// gone, and by the start while it undoes what a dead import left. The
// kernel drops it when its holder dies, whatever process later has its pid.
// Where the file system has no such locks, `folder` is open but unlocked.
struct ImportLock {
    OwnedFd folder;
    bool created = false;  // .backups was made for this lock
};

// None while another holds the lock. .backups is made when missing only
// with `create`; without it a missing .backups is an Io error (ENOENT).
// A .backups that is not a real folder (a link) is refused. Where its file
// system refuses locks (a network folder), the pids an import leaves
// (import_told_by_pid) tell whether another runs.
Result<std::optional<ImportLock>> lock_imports(const std::filesystem::path& data_folder, bool create);

// Where .backups refuses locks: the process id of another process's import
// there that seems to run, told by the pid its staging folder's name or its
// journal carries; 0 for none, or where locks tell.
pid_t import_told_by_pid(const std::filesystem::path& data_folder);

// The journal's items as they stand now: the identity of each name of
// `moved` in the data folder and of each of `placed` in the staging folder.
void record_identities(const std::filesystem::path& data_folder, ImportJournal& journal);

std::filesystem::path import_journal_path(const std::filesystem::path& data_folder);

// Writes the journal, creates the safety folder it names, then makes the
// moves. On a failed move every move made
// is put back and the journal removed. On success the journal stays until
// finish_import_swap: the caller may still find the result wanting and call
// undo_import_swap.
Result<void> swap_into_place(const std::filesystem::path& data_folder, const ImportJournal& journal);

// The swap stands: the journal goes, its removal on the disk before this
// answers (else the next start would undo the swap).
Result<void> finish_import_swap(const std::filesystem::path& data_folder);

// Puts back what the journal's moves changed, however far they got, then
// removes the journal, the staging folder and the safety folder if empty.
// Only what still is the item the journal recorded moves: a staged copy
// found in the data folder goes into a new folder of .backups, kept (named
// after the safety folder with "-undone"), and an original comes back only
// to a name nothing else took meanwhile. A staged copy is told by its
// recorded identity and by the staging folder it left, still there. The
// caller holds lock_imports. Answers each move made (and each original
// kept where it was), in words for the user.
Result<std::vector<std::string>> undo_import_swap(const std::filesystem::path& data_folder,
                                                  const ImportJournal& journal);

// At start-up, before config.yaml is read, unless an import runs (holds
// lock_imports): a swap it left unfinished is undone, and the staging
// folders of imports that no longer run are removed.
// Failures go to `report`; the start goes on with what there is.
// The same for a caller that holds the lock: an import, before it stages
// anything, so it never starts on a swap a killed import left. Only the
// undone swap is reported; a journal that cannot be read or undone is the
// error, everything left as it is.
Result<void> recover_under_lock(const std::filesystem::path& data_folder, const ImportLock& lock,
                                const std::function<void(const std::string&)>& report);

void recover_interrupted_import(const std::filesystem::path& data_folder,
                                const std::function<void(const std::string&)>& report);

}  // namespace kz
