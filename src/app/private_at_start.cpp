#include "app/private_at_start.h"

#include <fcntl.h>
#include <sys/stat.h>

#include "app/own_files.h"
#include "app/private_folders.h"
#include "config/settings_commands.h"
#include "store/backups.h"
#include "store/path_within.h"

namespace kz {
namespace fs = std::filesystem;

namespace {

bool every_name(std::string_view) { return true; }

// What start-up may narrow: a folder of the program's that holds none of
// the folders the user keeps for others (it may be one of them).
struct Narrowing {
    std::vector<fs::path> kept_for_others;

    bool may_narrow(const fs::path& folder) const {
        for (const fs::path& kept : kept_for_others) {
            if (lies_within(kept, folder)) return false;
        }
        return true;
    }

    void narrow(const fs::path& folder) const {
        if (may_narrow(folder)) narrow_to_owner(folder);
    }
};

// The folders `depth` levels below the open folder at `path`, each opened
// without following a link.
void narrow_folders_below(const Narrowing& narrowing, int folder, const fs::path& path, int depth) {
    for (const std::string& name : names_in_folder(folder, every_name)) {
        OwnedFd child(::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!child || !narrowing.may_narrow(path / name)) continue;
        narrow_to_owner(folder, name.c_str());
        if (depth > 1) narrow_folders_below(narrowing, child.get(), path / name, depth - 1);
    }
}

// The database's files and its backups are the program's wherever the
// settings put them; the folder that holds them there is the user's choice.
void narrow_database(const fs::path& database_path) {
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        const fs::path file = database_path.native() + suffix;
        struct stat info {};
        if (::lstat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode)) narrow_to_owner(file);
    }
    const fs::path backups = backup_folder_of(database_path);
    narrow_to_owner(backups);
    auto opened = open_folder_below(backups.parent_path(), backups.filename());
    if (!opened) return;
    for (const std::string& name : names_in_folder(opened->get(), every_name)) narrow_to_owner(opened->get(), name.c_str());
}

}  // namespace

void narrow_own_folders(const StoreData& data, const fs::path& config_folder,
                        const std::vector<fs::path>& shared_folders) {
    narrow_own_folders_but_months(data, config_folder, shared_folders)();
}

std::function<void()> narrow_own_folders_but_months(const StoreData& data, const fs::path& config_folder,
                                                    const std::vector<fs::path>& shared_folders) {
    const Settings settings = effective_settings(data);
    Narrowing narrowing{shared_folders};
    if (!settings.kvr_folder.empty()) narrowing.kept_for_others.push_back(settings.kvr_folder);
    narrowing.narrow(config_folder);
    // The application folder is the program's once it holds the program's
    // config.yaml; before that it may be any folder location.yaml named.
    const fs::path data_folder = data.config_path.parent_path();
    narrow_database(settings.database_path);
    if (data_folder.empty() || !exists_here(data.config_path)) return [] {};
    narrowing.narrow(data_folder);
    for (const char* name : {"Plugins", ".backups", "Statements"}) narrowing.narrow(data_folder / name);
    return [narrowing = std::move(narrowing), data_folder] {
        if (auto statements = open_folder_below(data_folder, "Statements")) {
            narrow_folders_below(narrowing, statements->get(), data_folder / "Statements", 2);
        }
    };
}

}  // namespace kz
