/*
 * Finds the per-user base folders and copies what an older identifier left in them to the current
 * one. user_bases derives both bases from the lookup it is given, and
 * carry_over_older_user_folders runs copy_dir_recursive for each base that has an older folder but
 * no readable current one. A copy that fails is reported, and the next base is still tried.
 */
#include "app/user_folders.h"

#include <cstdlib>

#include "app/identity.h"
#include "app/path_error.h"
#include "app/private_folders.h"

namespace kz {

namespace fs = std::filesystem;

EnvLookup process_environment() {
    return [](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        if (!value) return std::nullopt;
        // Copied because a later change of the environment may invalidate getenv's pointer; a
        // variable set to nothing yields an empty string, not none.
        return std::string(value);
    };
}

UserBases user_bases(const EnvLookup& env) {
    const auto home = env("HOME");
    UserBases bases;
    if (auto v = env("XDG_CONFIG_HOME")) {
        bases.config = fs::path(*v);
    } else if (home) {
        bases.config = fs::path(*home) / ".config";
    }
    if (auto v = env("XDG_DATA_HOME")) {
        bases.data = fs::path(*v);
    } else if (home) {
        bases.data = fs::path(*home) / ".local/share";
    }
    return bases;
}

Result<void> copy_dir_recursive(const fs::path& source, const fs::path& target) {
    std::error_code ec;
    create_private_directories(target, ec);
    if (ec) return std::unexpected(io_error_at(target.string(), ec));
    fs::directory_iterator it(source, ec);
    if (ec) return std::unexpected(io_error_at(source.string(), ec));
    // A failed increment turns the iterator into the end one, so the loop stops and the check of
    // ec below it reports the error.
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        // The entry itself is examined, not what it points to, so a link to a folder above cannot
        // send the recursion round in circles.
        const fs::file_status status = it->symlink_status(ec);
        if (ec) return std::unexpected(io_error_at(it->path().string(), ec));
        const fs::path to = target / it->path().filename();
        if (fs::is_symlink(status)) continue;
        if (fs::is_directory(status)) {
            TRY(copy_dir_recursive(it->path(), to));
        } else if (fs::is_regular_file(status)) {
            fs::copy_file(it->path(), to, fs::copy_options::overwrite_existing, ec);
            if (ec) return std::unexpected(io_error_at(to.string(), ec));
        }
    }
    if (ec) return std::unexpected(io_error_at(source.string(), ec));
    return {};
}

void carry_over_older_user_folders(const EnvLookup& env,
                                   const std::function<void(const std::string&)>& diagnostics) {
    const UserBases bases = user_bases(env);
    for (const auto& base : {bases.config, bases.data}) {
        if (!base) continue;
        const fs::path older = *base / identity::kOlderIdentifier;
        const fs::path current = *base / identity::kIdentifier;
        std::error_code ec;
        if (!fs::is_directory(older, ec)) continue;
        // Whatever keeps the current folder's attributes from being read
        // counts as its absence.
        (void)fs::status(current, ec);
        if (!ec) continue;
        if (auto copied = copy_dir_recursive(older, current); !copied) {
            diagnostics(fmt::format("copying {} to {}: {}", older.string(), current.string(),
                                    copied.error().text()));
        }
    }
}

}  // namespace kz
