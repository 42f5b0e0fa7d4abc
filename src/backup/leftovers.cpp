#include "backup/leftovers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include <fmt/format.h>

#include "app/own_files.h"
#include "app/regular_file.h"

namespace kz {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kNoteStem = "export-note.tmp";
constexpr std::size_t kMaxNoteBytes = 4096;

// The temporary a note names goes only when it is a regular file whose name
// carries the same writer and whose own lock is free: a note cannot be made
// to remove anything else, nor a live export's file.
void remove_noted_temporary(const fs::path& temporary, pid_t writer) {
    const std::string name = temporary.filename().string();
    if (!temporary.is_absolute() || temporary_writer(name) != writer) return;
    const auto folder = open_folder_below(temporary.parent_path(), {});
    if (!folder) return;
    const auto file = open_own_file(folder->get(), name, SIZE_MAX);
    if (file && take_if_abandoned(file->get(), writer)) unlink_if_same(folder->get(), name, file->get());
}

// The notes of exports that no longer run, with the temporaries they name.
void remove_abandoned_notes(int backups, const fs::path& backups_path, const LeftoverReport& report) {
    for (const std::string& name : temporary_names(backups)) {
        if (!name.starts_with(kNoteStem)) continue;
        const pid_t writer = *temporary_writer(name);
        if (writer == ::getpid()) continue;
        auto note = open_own_file(backups, name, kMaxNoteBytes);
        if (!note) {
            report(fmt::format("{} {}", (backups_path / name).string(), note.error().text()));
            continue;
        }
        if (!take_if_abandoned(note->get(), writer)) continue;
        if (const auto text = read_open_regular_file(note->get(), kMaxNoteBytes); text && !text->empty()) {
            remove_noted_temporary(fs::path(*text), writer);
        }
        unlink_if_same(backups, name, note->get());
    }
}

}  // namespace

std::optional<PendingFile> leave_export_note(const fs::path& data_folder, const fs::path& temporary) {
    const fs::path backups = data_folder / ".backups";
    ::mkdir(backups.c_str(), 0700);
    if (!is_real_folder(backups)) return std::nullopt;
    // Its lock, held while the object lives, tells a later start that the
    // export still runs.
    auto note = PendingFile::create(backups / std::string(kNoteStem));
    if (!note) return std::nullopt;
    const int fd = note->release_descriptor();
    std::error_code ec;
    const auto written = write_all(fd, fs::absolute(temporary, ec).native());
    const bool closed = ::close(fd) == 0;
    if (!written || !closed) return std::nullopt;
    return std::move(*note);
}

void remove_fixed_temporary(const fs::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) ::unlink(path.c_str());
}

void remove_backup_leftovers(const fs::path& data_folder, const LeftoverReport& report) {
    // Never through a link: a .backups or Archive that is one is passed over.
    if (const auto backups = open_folder_below(data_folder, ".backups")) {
        remove_abandoned_notes(backups->get(), data_folder / ".backups", report);
        remove_abandoned_temporaries(backups->get());  // a journal cut short while written
    }
    if (const auto archive = open_folder_below(data_folder, "Statements/Archive")) {
        remove_abandoned_temporaries(archive->get());
    }
}

}  // namespace kz
