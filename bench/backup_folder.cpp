// backup_folder [MEGABYTES]
//
// export_backup and import_backup of an application folder whose statements
// folder holds MEGABYTES (default 2048) of statement files: 10 years of 8
// institutions, files of 0.5 to 4 MiB that compress like PDFs (a third
// incompressible streams, the rest text). Printed beside `zip -r -6` and
// `unzip` over the same folder; the goal is at most 1.5 times theirs.
#include <fmt/format.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "app/atomic_file.h"
#include "backup/backup_export.h"
#include "backup/backup_import.h"
#include "credentials/memory_backend.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Builds an application folder of made-up statements, exports it to a zip and imports that zip
// into a second folder, timing each step beside a command-line tool. make_folder fills source with
// the output of statement_bytes. The store loaded from source goes to write_backup_zip, and
// restore_backup_zip then reads ours.zip into a store loaded from restored. The order matters:
// unzip reads theirs.zip, which the timed zip command has to write first. All of it lives under
// one temporary root named after the process id.
std::string statement_bytes(std::mt19937_64& random, std::size_t size) {
    static const std::string line = "2024-03-14  CARD PAYMENT GROCERY STORE 1234 LONDON        -42.17   1,204.33\n";
    std::string out;
    out.reserve(size);
    while (out.size() < size) {
        // One pass in three adds 4,096 random bytes, the others 50 copies of the line, about 3,800
        // bytes. The passes are near in size, so about a third of the bytes are random too.
        if (random() % 3 == 0) {
            for (int i = 0; i < 4096 && out.size() < size; i += 8) {
                const auto v = random();
                out.append(reinterpret_cast<const char*>(&v), 8);
            }
        } else {
            for (int i = 0; i < 50 && out.size() < size; ++i) out += line;
        }
    }
    // Both branches add whole units, 8 bytes or a full line, so the last one can run past size.
    out.resize(size);
    return out;
}

// Returns the bytes of the statement files alone; the config and the plugin are not counted.
std::uint64_t make_folder(const fs::path& data, std::uint64_t total) {
    fs::create_directories(data / "Plugins");
    kz::write_file_atomically(data / "config.yaml", "accounts: []\n").value();
    kz::write_file_atomically(data / "Plugins" / "bank-parser.yaml", "name: Bank\n").value();
    // The fixed seed gives the same sizes and contents on every run with the same total.
    std::mt19937_64 random(7);
    std::uint64_t written = 0;
    for (int n = 0; written < total; ++n) {
        // The institution changes fastest, then the month, then the year: n = 100 gives Bank 4 and
        // 2016-01, as 100 / 96 is 1 and 100 / 8 % 12 is 0.
        const fs::path folder =
            data / "Statements" / fmt::format("Bank {}", n % 8) / fmt::format("{}-{:02}", 2015 + n / 96, n / 8 % 12 + 1);
        fs::create_directories(folder);
        // The last file is cut to what remains, so written ends exactly at total, and that file
        // may be smaller than 512 KiB.
        const std::size_t size = std::min<std::uint64_t>(total - written, (512 << 10) + random() % (3584 << 10));
        kz::write_file_atomically(folder / fmt::format("statement-{}.pdf", n), statement_bytes(random, size)).value();
        written += size;
    }
    return written;
}

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A failing command is reported but does not end the run. The time includes starting the shell.
double timed_shell(const std::string& command) {
    const auto start = Clock::now();
    if (std::system(command.c_str()) != 0) fmt::print("command failed: {}\n", command);
    return seconds_since(start);
}

}  // namespace

int main(int argc, char** argv) {
    const std::uint64_t megabytes = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 2048;
    const fs::path root = fs::temp_directory_path() / fmt::format("kz-bench-backup-{}", ::getpid());
    const fs::path source = root / "source", restored = root / "restored", unzipped = root / "unzipped";
    const std::uint64_t bytes = make_folder(source, megabytes << 20);
    // Flushes the new files to disk first, so that writing them back does not overlap the timed
    // export.
    std::system(fmt::format("sync").c_str());

    kz::MemorySecretBackend secrets;
    kz::Credentials credentials(secrets);
    kz::Store store(kz::load_store(source / "config.yaml").value());
    const fs::path ours = root / "ours.zip";
    auto start = Clock::now();
    const auto exported = kz::write_backup_zip(store, credentials, ours.string(), true, std::nullopt);
    const double export_seconds = seconds_since(start);
    if (!exported) {
        fmt::print("export failed: {}\n", exported.error().text());
        return 1;
    }

    const fs::path theirs = root / "theirs.zip";
    // Changing into the folder first keeps the entry names relative to it.
    const double zip_seconds = timed_shell(
        fmt::format("cd '{}' && zip -r -6 -q '{}' config.yaml Plugins Statements", source.string(), theirs.string()));

    fs::create_directories(restored);
    // The target store is loaded from a config file, so one without accounts has to be there
    // first.
    kz::write_file_atomically(restored / "config.yaml", "accounts: []\n").value();
    kz::Store target(kz::load_store(restored / "config.yaml").value());
    start = Clock::now();
    const auto imported = kz::restore_backup_zip(target, credentials, ours.string(), std::nullopt);
    const double import_seconds = seconds_since(start);
    if (!imported) {
        fmt::print("import failed: {}\n", imported.error().text());
        return 1;
    }
    fs::create_directories(unzipped);
    const double unzip_seconds =
        timed_shell(fmt::format("unzip -q '{}' -d '{}'", theirs.string(), unzipped.string()));

    fmt::print("statement files: {} files, {:.0f} MiB\n", exported->files, bytes / 1048576.0);
    fmt::print("archive: ours {:.0f} MiB, zip -r -6 {:.0f} MiB\n", fs::file_size(ours) / 1048576.0,
               fs::file_size(theirs) / 1048576.0);
    fmt::print("export_backup  {:7.2f} s   zip -r -6  {:7.2f} s   ratio {:.2f} (goal <= 1.5)\n", export_seconds,
               zip_seconds, export_seconds / zip_seconds);
    fmt::print("import_backup  {:7.2f} s   unzip      {:7.2f} s   ratio {:.2f} (goal <= 1.5)\n", import_seconds,
               unzip_seconds, import_seconds / unzip_seconds);
    // With an error code, a failed clean-up does not throw after the results are printed.
    std::error_code ignored;
    fs::remove_all(root, ignored);
    return 0;
}
