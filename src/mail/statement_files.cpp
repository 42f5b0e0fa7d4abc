#include "mail/statement_files.h"

#include <fmt/format.h>

#include <algorithm>
#include <system_error>
#include <vector>

#include "app/atomic_file.h"
#include "app/unicode_text.h"
#include "store/database.h"

namespace kz {
namespace fs = std::filesystem;

namespace {

// Decodes one UTF-8 character at `i`; a byte that starts no valid sequence
// stands for itself, so no input is lost.
std::size_t char_length(std::string_view text, std::size_t i, char32_t& c) {
    const auto b = static_cast<unsigned char>(text[i]);
    std::size_t n = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 1;
    if (i + n > text.size()) n = 1;
    if (n == 1) {
        c = b;
        return 1;
    }
    c = b & (0x7F >> n);
    for (std::size_t k = 1; k < n; ++k) {
        const auto cont = static_cast<unsigned char>(text[i + k]);
        if ((cont >> 6) != 0x2) {
            c = b;
            return 1;
        }
        c = (c << 6) | (cont & 0x3F);
    }
    return n;
}

bool forbidden_in_name(char32_t c) {
    if (c <= 0x1F || (c >= 0x7F && c <= 0x9F)) return true;
    switch (c) {
        case U'"': case U'*': case U'/': case U':': case U'<': case U'>': case U'?': case U'\\': case U'|':
            return true;
        default:
            return false;
    }
}

}  // namespace

void filter_file_name_chars(std::string& out, std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        char32_t c = 0;
        const std::size_t n = char_length(text, i, c);
        if (forbidden_in_name(c)) {
            out += '_';
        } else {
            out.append(text.substr(i, n));
        }
        i += n;
    }
}

std::string sanitize_file_name(std::string_view text) {
    std::string filtered;
    filter_file_name_chars(filtered, trim_white_space(text));
    std::string_view rest = filtered;
    while (!rest.empty() && (rest.front() == '.' || rest.front() == ' ')) rest.remove_prefix(1);
    while (!rest.empty() && (rest.back() == '.' || rest.back() == ' ')) rest.remove_suffix(1);
    return rest.empty() ? std::string("unnamed") : std::string(rest);
}

std::string sanitize_attachment_name(std::string_view text) { return sanitize_file_name(without_bidi_format(text)); }

std::string_view institution_or_address(const WatchedSender& sender) {
    return trim_white_space(sender.institution).empty() ? std::string_view(sender.address)
                                                         : std::string_view(sender.institution);
}

std::string statement_file_prefix(const EmailAccount& account, const WatchedSender& sender) {
    const std::string_view name = trim_white_space(account.label).empty() ? account.email : account.label;
    return fmt::format("{} - {} - ", sanitize_file_name(name), sanitize_file_name(institution_or_address(sender)));
}

fs::path sender_folder(const EmailAccount& account, const WatchedSender& sender) {
    return fs::path(std::string(trim_white_space(account.save_path))) /
           sanitize_file_name(institution_or_address(sender));
}

bool is_statement_file_name(std::string_view name) {
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos) return false;
    std::string ext(name.substr(dot + 1));
    for (char& ch : ext) {
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    }
    return ext == "pdf" || ext == "csv" || ext == "xls" || ext == "xlsx";
}

Result<SavedFile> AttachmentSaver::save(const fs::path& folder, std::string_view name, std::string_view bytes) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return std::unexpected(AppError::io(ec));
    const auto dot = name.rfind('.');
    const bool split = dot != std::string_view::npos && dot != 0;
    const std::string_view stem = split ? name.substr(0, dot) : name;
    const std::string_view ext = split ? name.substr(dot) : std::string_view();
    const auto candidate = [&](std::uint64_t n) {
        return folder / (n == 1 ? std::string(name) : fmt::format("{} ({}){}", stem, n, ext));
    };
    const std::hash<std::string_view> hash;
    Numbers& numbers = seen_[{folder, std::string(name)}];
    const std::size_t digest = hash(bytes);

    // An equal file among the numbers already looked at: the lowest one.
    std::vector<std::uint64_t> same;
    for (auto [it, end] = numbers.by_hash.equal_range(digest); it != end; ++it) same.push_back(it->second);
    std::sort(same.begin(), same.end());
    for (const auto n : same) {
        const auto held = file_holds(candidate(n), bytes);
        if (held && *held) return SavedFile{candidate(n), SaveOutcome::AlreadySaved};
    }

    for (;; ++numbers.next) {
        const std::uint64_t n = numbers.next;
        const fs::path path = candidate(n);
        if (!fs::exists(fs::symlink_status(path, ec))) {
            // Never replaces a file that appeared since the look: a name
            // taken in between moves on to the next number.
            auto written = write_new_file_leaving_folder_sync(path, bytes);
            if (!written) return std::unexpected(written.error());
            if (*written) {
                unsynced_.insert(folder);
                numbers.by_hash.emplace(digest, n);
                ++numbers.next;
                return SavedFile{path, SaveOutcome::Saved};
            }
        }
        // Compared a piece at a time: an equal file (the usual case once
        // saved) is never held in memory whole.
        const bool held = TRY(file_holds(path, bytes));
        if (held) {
            numbers.by_hash.emplace(digest, n);
            ++numbers.next;
            return SavedFile{path, SaveOutcome::AlreadySaved};
        }
        auto existing = read_file(path);
        if (!existing) return std::unexpected(existing.error());
        numbers.by_hash.emplace(hash(*existing), n);
    }
}

void AttachmentSaver::sync_folders() {
    for (const auto& folder : unsynced_) sync_folder(folder);
    unsynced_.clear();
}

Result<SavedFile> save_attachment(const fs::path& folder, std::string_view name, std::string_view bytes) {
    AttachmentSaver saver;
    auto saved = saver.save(folder, name, bytes);
    saver.sync_folders();
    return saved;
}

ReceivedFile import_statement_file(const EmailAccount& account, const WatchedSender& sender, std::string_view month,
                                   const fs::path& path) {
    ReceivedFile file;
    file.sender_id = sender.id;
    file.sender = sender.address;
    file.institution = std::string(institution_or_address(sender));
    file.file_name = path_text(path.filename());
    const std::string prefix = statement_file_prefix(account, sender);
    const std::string saved_name =
        file.file_name.starts_with(prefix) ? file.file_name : prefix + sanitize_attachment_name(file.file_name);
    const auto fail = [&](std::string message) {
        file.save = SaveOutcome::Failed;
        file.message = std::move(message);
        return file;
    };
    if (!is_statement_file_name(file.file_name)) return fail("Not a PDF, CSV or Excel file");
    auto bytes = read_file(path);
    if (!bytes) return fail(fmt::format("Could not read it: {}", bytes.error().cause().value_or(bytes.error().text())));
    auto saved = save_attachment(sender_folder(account, sender) / std::string(month), saved_name, *bytes);
    if (!saved) return fail(fmt::format("Could not save: {}", saved.error().cause().value_or(saved.error().text())));
    file.path = path_text(saved->first);
    file.save = saved->second;
    return file;
}

}  // namespace kz
