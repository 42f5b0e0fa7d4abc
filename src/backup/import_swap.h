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
#include <string>
#include <vector>

#include "app/error.h"
#include "records/record.h"

namespace kz {

inline constexpr std::string_view kImportJournalName = ".import-journal.yaml";
inline constexpr std::string_view kStagingPrefix = ".restore-";

// Folder names are inside .backups; item names are top-level names of the
// data folder. The moves run in this order: each of `moved` from the data
// folder into the safety folder, then each of `placed` from the staging
// folder into the data folder.
struct ImportJournal {
    std::int64_t pid = 0;  // the importing process: a live one's swap is left alone
    std::string staging;
    std::string safety;
    std::vector<std::string> moved;
    std::vector<std::string> placed;
};

template <>
struct RecordTraits<ImportJournal> {
    static constexpr std::string_view name = "ImportJournal";
    static constexpr auto fields = std::make_tuple(
        field("pid", &ImportJournal::pid, kRequired), field("staging", &ImportJournal::staging, kRequired),
        field("safety", &ImportJournal::safety, kRequired), field("moved", &ImportJournal::moved, kRequired),
        field("placed", &ImportJournal::placed, kRequired));
};

std::filesystem::path import_journal_path(const std::filesystem::path& data_folder);

// Writes the journal, creates the safety folder it names, then makes the
// moves. On a failed move every move made
// is put back and the journal removed. On success the journal stays until
// finish_import_swap: the caller may still find the result wanting and call
// undo_import_swap.
Result<void> swap_into_place(const std::filesystem::path& data_folder, const ImportJournal& journal);

// The swap stands: the journal goes.
void finish_import_swap(const std::filesystem::path& data_folder);

// Puts back what the journal's moves changed, however far they got, then
// removes the journal, the staging folder and the safety folder if empty.
Result<void> undo_import_swap(const std::filesystem::path& data_folder, const ImportJournal& journal);

// At start-up, before config.yaml is read: a swap a dead process left
// unfinished is undone, and staging folders of dead imports are removed.
// Failures go to `report`; the start goes on with what there is.
void recover_interrupted_import(const std::filesystem::path& data_folder,
                                const std::function<void(const std::string&)>& report);

}  // namespace kz
