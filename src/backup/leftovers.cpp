#include "backup/leftovers.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <string>

namespace kz {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kNoteStem = "export-note.tmp";

// The writer's pid in "{stem}-{pid}-{random}", the names that
// unique_temporary_path gives; 0 when the name has none.
long writer_after(std::string_view name, std::string_view stem) {
    if (!name.starts_with(stem) || name.size() <= stem.size() + 1 || name[stem.size()] != '-') return 0;
    name.remove_prefix(stem.size() + 1);
    long pid = 0;
    const auto parsed = std::from_chars(name.data(), name.data() + name.size(), pid);
    if (parsed.ec != std::errc() || parsed.ptr == name.data() + name.size() || *parsed.ptr != '-') return 0;
    return pid;
}

bool is_running(long pid) { return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM; }

// The temporary a note names goes only when it is a regular file whose name
// carries the same dead writer: a note cannot be made to remove anything else.
void remove_noted_temporary(const fs::path& note, long pid) {
    const auto text = read_file(note);
    if (!text || text->empty() || text->size() > 4096) return;
    const fs::path temporary(*text);
    const std::string name = temporary.filename().string();
    const auto mark = name.rfind(".tmp-");
    struct stat info {};
    if (mark == std::string::npos || writer_after(name, name.substr(0, mark + 4)) != pid) return;
    if (::lstat(temporary.c_str(), &info) == 0 && S_ISREG(info.st_mode)) ::unlink(temporary.c_str());
}

}  // namespace

std::optional<PendingFile> leave_export_note(const fs::path& data_folder, const fs::path& temporary) {
    const fs::path backups = data_folder / ".backups";
    std::error_code ec;
    fs::create_directories(backups, ec);
    auto note = PendingFile::create(backups / std::string(kNoteStem));
    if (!note) return std::nullopt;
    const int fd = note->release_descriptor();
    const auto written = write_all(fd, fs::absolute(temporary, ec).native());
    const bool closed = ::close(fd) == 0;
    if (!written || !closed) return std::nullopt;
    return std::move(*note);
}

void remove_fixed_temporary(const fs::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) ::unlink(path.c_str());
}

void remove_backup_leftovers(const fs::path& data_folder) {
    std::error_code ec;
    for (fs::directory_iterator it(data_folder / ".backups", ec), end; !ec && it != end; it.increment(ec)) {
        const long pid = writer_after(it->path().filename().native(), kNoteStem);
        if (pid <= 0 || pid == ::getpid() || is_running(pid)) continue;
        remove_noted_temporary(it->path(), pid);
        ::unlink(it->path().c_str());
    }
    remove_stale_temporaries(data_folder / ".backups");  // a journal cut short while written
    remove_stale_temporaries(data_folder / "Statements" / "Archive");
}

}  // namespace kz
