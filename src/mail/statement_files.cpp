#include "mail/statement_files.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "app/path_error.h"
#include "app/atomic_file.h"
#include "app/list_files.h"
#include "app/private_folders.h"
#include "app/unicode_text.h"
#include "reading/statement_document.h"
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

std::string_view whole_characters_within(std::string_view text, std::size_t bytes) {
    std::size_t end = 0;
    for (std::size_t i = 0; i < text.size();) {
        char32_t c = 0;
        i += char_length(text, i, c);
        if (i > bytes) break;
        end = i;
    }
    return text.substr(0, end);
}

namespace {

// A sanitised name cut to `bytes`; the cut end loses its blanks and dots, as
// the ends of a sanitised name do.
std::string cut_name(std::string_view name, std::size_t bytes) {
    if (name.size() <= bytes) return std::string(name);
    std::string_view cut = whole_characters_within(name, bytes);
    while (!cut.empty() && (cut.back() == '.' || cut.back() == ' ')) cut.remove_suffix(1);
    return cut.empty() ? std::string("unnamed") : std::string(cut);
}

// A longer prefix leaves no room for even ".pdf": no file was ever saved
// with it, so cutting it changes no name already written.
constexpr std::size_t kMostPrefixBytes = kMostNameBytes - std::string_view(".pdf").size();
// Each part of a prefix cut short, which leaves most of a name to the file.
constexpr std::size_t kCutPrefixPartBytes = 96;

}  // namespace

std::pair<std::string_view, std::string_view> split_extension(std::string_view name) {
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {name, {}};
    return {name.substr(0, dot), name.substr(dot)};
}

std::string_view file_label_of(const EmailAccount& account) {
    if (!trim_white_space(account.file_label).empty()) return account.file_label;
    return trim_white_space(account.label).empty() ? std::string_view(account.email) : std::string_view(account.label);
}

std::string institution_folder_name(const WatchedSender& sender) {
    return cut_name(sanitize_file_name(institution_or_address(sender)), kMostNameBytes);
}

std::string statement_file_prefix(const EmailAccount& account, const WatchedSender& sender) {
    const std::string account_part = sanitize_file_name(file_label_of(account));
    const std::string institution_part = sanitize_file_name(institution_or_address(sender));
    std::string prefix = fmt::format("{} - {} - ", account_part, institution_part);
    if (prefix.size() <= kMostPrefixBytes) return prefix;
    return fmt::format("{} - {} - ", cut_name(account_part, kCutPrefixPartBytes),
                       cut_name(institution_part, kCutPrefixPartBytes));
}

std::string statement_file_name(std::string_view prefix, std::string_view name) {
    std::string whole = fmt::format("{}{}", prefix, name);
    const auto [stem, extension] = split_extension(name);
    if (whole.size() <= kMostNameBytes || prefix.size() + extension.size() > kMostNameBytes) return whole;
    return fmt::format("{}{}{}", prefix,
                       whole_characters_within(stem, kMostNameBytes - prefix.size() - extension.size()), extension);
}

fs::path sender_folder(const EmailAccount& account, const WatchedSender& sender) {
    return fs::path(std::string(trim_white_space(account.save_path))) / institution_folder_name(sender);
}

bool has_statement_files(const EmailAccount& account) {
    for (const auto& sender : account.senders) {
        const fs::path folder = sender_folder(account, sender);
        const std::string prefix = statement_file_prefix(account, sender);
        const auto months = list_folder(folder);
        if (!months) continue;
        for (const auto& month : months->folders) {
            const auto entries = list_folder(folder / month);
            if (!entries) continue;
            const auto named = [&](const std::string& name) { return name.starts_with(prefix); };
            if (std::any_of(entries->files.begin(), entries->files.end(), named) ||
                std::any_of(entries->folders.begin(), entries->folders.end(), named))
                return true;
        }
    }
    return false;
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

namespace {

// The name of number n: `name` itself for 1, "stem (n).ext" after it. A
// number that would make the name too long takes its room from the end of
// the stem, but never from before its last " - ": the statement prefix stays
// whole, so the file is still found.
fs::path candidate(const fs::path& folder, std::string_view name, std::uint64_t n) {
    if (n == 1) return folder / std::string(name);
    auto [stem, ext] = split_extension(name);
    const std::string number = fmt::format(" ({})", n);
    if (stem.size() + number.size() + ext.size() > kMostNameBytes && number.size() + ext.size() < kMostNameBytes) {
        const auto separator = stem.rfind(" - ");
        const std::size_t kept = separator == std::string_view::npos ? 0 : separator + 3;
        const std::size_t room = kMostNameBytes - number.size() - ext.size();
        if (room >= kept) stem = whole_characters_within(stem, room);
    }
    return folder / fmt::format("{}{}{}", stem, number, ext);
}

std::size_t bytes_hash(std::string_view bytes) { return std::hash<std::string_view>()(bytes); }

}  // namespace

AttachmentSaver::~AttachmentSaver() {
    // Nobody waits for the outcomes any more; the files still get their names.
    if (in_flight_flushed_.valid()) in_flight_flushed_.wait();
    for (auto& pending : pending_) pending.report = nullptr;
    for (auto& pending : in_flight_) pending.report = nullptr;
    finish_writes();
    sync_folders();
}

Result<std::optional<SavedFile>> AttachmentSaver::compare_taken(Numbers& numbers, const fs::path& path,
                                                                std::string_view bytes, std::size_t digest) {
    // Compared a piece at a time: an equal file (the usual case once saved)
    // is never held in memory whole.
    const bool held = TRY(file_holds(path, bytes));
    if (held) {
        numbers.by_hash.emplace(digest, numbers.next++);
        return SavedFile{path, SaveOutcome::AlreadySaved};
    }
    const auto existing = TRY(naming_path(read_statement_bytes(path), path.string()));
    numbers.by_hash.emplace(bytes_hash(existing), numbers.next++);
    return std::nullopt;
}

void AttachmentSaver::save_later(const fs::path& folder, std::string_view name, std::string_view bytes,
                                 Report report) {
    std::error_code ec;
    create_private_directories(folder, ec);
    if (ec) return report(std::unexpected(io_error_at(folder.string(), ec)));
    // Where the file system has no unnamed files, a writer killed mid-way
    // leaves its named temporary: the first save into a folder clears those.
    if (swept_.insert(folder).second) remove_stale_temporaries(folder);
    settle(folder, name);
    Key key{folder, std::string(name)};
    Numbers& numbers = seen_[key];
    const std::size_t digest = bytes_hash(bytes);

    // An equal file among the numbers already looked at: the lowest one.
    std::vector<std::uint64_t> same;
    for (auto [it, end] = numbers.by_hash.equal_range(digest); it != end; ++it) same.push_back(it->second);
    std::sort(same.begin(), same.end());
    for (const auto n : same) {
        const auto held = file_holds(candidate(folder, name, n), bytes);
        if (held && *held) return report(SavedFile{candidate(folder, name, n), SaveOutcome::AlreadySaved});
    }

    for (;;) {
        const fs::path path = candidate(folder, name, numbers.next);
        if (!fs::exists(fs::symlink_status(path, ec))) {
            auto file = UnnamedFile::write(path, bytes);
            if (!file) return report(std::unexpected(file.error()));
            pending_.push_back({std::move(key), digest, std::move(*file), std::move(report)});
            // Each file waiting for its name holds a descriptor: past a few,
            // the earlier ones are named and closed while these go to the
            // disk, so a message with hundreds of attachments never runs the
            // process out of descriptors. The fetch's groups stay below it.
            if (pending_.size() >= kMostPendingFiles) flush_in_background();
            return;
        }
        auto taken = compare_taken(numbers, path, bytes, digest);
        if (!taken) return report(std::unexpected(taken.error()));
        if (*taken) return report(std::move(**taken));
    }
}

Result<SavedFile> AttachmentSaver::name_pending(Pending& pending) {
    const auto& [folder, name] = pending.key;
    Numbers& numbers = seen_[pending.key];
    std::optional<std::string> bytes;  // read back only when a name was taken since the look
    for (;;) {
        const fs::path path = candidate(folder, name, numbers.next);
        // Never replaces a file that appeared since the look: a name taken
        // in between moves on to the next number.
        if (TRY(pending.file.link(path))) {
            unsynced_.insert(folder);
            numbers.by_hash.emplace(pending.digest, numbers.next++);
            return SavedFile{path, SaveOutcome::Saved};
        }
        if (!bytes) bytes = TRY(pending.file.read_back());
        if (auto same = TRY(compare_taken(numbers, path, *bytes, pending.digest))) return std::move(*same);
    }
}

void AttachmentSaver::settle(const fs::path& folder, std::string_view name) {
    const auto same = [&](const Key& key) { return key.second == name && key.first == folder; };
    const bool waiting = std::any_of(pending_.begin(), pending_.end(), [&](const Pending& p) { return same(p.key); }) ||
                         std::any_of(in_flight_keys_.begin(), in_flight_keys_.end(), same);
    if (waiting) finish_writes();
}

std::vector<Result<void>> AttachmentSaver::flush_each(std::vector<Pending>& batch) {
    std::vector<Result<void>> flushed;
    flushed.reserve(batch.size());
    // The disk has been writing all of them meanwhile: the later flushes
    // find little left to wait for.
    for (auto& pending : batch) flushed.push_back(pending.file.flush());
    return flushed;
}

void AttachmentSaver::name_flushed(std::vector<Pending>& batch, std::vector<Result<void>>& flushed) {
    for (std::size_t i = 0; i < batch.size(); ++i) {
        Result<SavedFile> outcome =
            flushed[i] ? name_pending(batch[i]) : Result<SavedFile>(std::unexpected(flushed[i].error()));
        if (batch[i].report) batch[i].report(std::move(outcome));
    }
}

void AttachmentSaver::name_in_flight() {
    if (!in_flight_flushed_.valid()) return;
    auto flushed = in_flight_flushed_.get();
    auto batch = std::exchange(in_flight_, {});
    in_flight_keys_.clear();
    name_flushed(batch, flushed);
}

void AttachmentSaver::finish_writes() {
    name_in_flight();
    auto batch = std::exchange(pending_, {});
    auto flushed = flush_each(batch);
    name_flushed(batch, flushed);
}

void AttachmentSaver::flush_in_background() {
    name_in_flight();
    if (pending_.empty()) return;
    in_flight_ = std::exchange(pending_, {});
    for (const auto& pending : in_flight_) in_flight_keys_.push_back(pending.key);
    try {
        in_flight_flushed_ = std::async(std::launch::async, [batch = &in_flight_] { return flush_each(*batch); });
    } catch (const std::system_error&) {
        // No thread to be had: flushed here instead.
        std::promise<std::vector<Result<void>>> now;
        now.set_value(flush_each(in_flight_));
        in_flight_flushed_ = now.get_future();
    }
}

Result<SavedFile> AttachmentSaver::save(const fs::path& folder, std::string_view name, std::string_view bytes) {
    std::optional<Result<SavedFile>> outcome;
    save_later(folder, name, bytes, [&](Result<SavedFile> saved) { outcome.emplace(std::move(saved)); });
    if (!outcome) finish_writes();
    return std::move(*outcome);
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
                                   const fs::path& path, const StoredStatementLookup& stored) {
    ReceivedFile file;
    file.sender_id = sender.id;
    file.sender = sender.address;
    file.institution = std::string(institution_or_address(sender));
    file.file_name = path_text(path.filename());
    const std::string prefix = statement_file_prefix(account, sender);
    const std::string saved_name = file.file_name.starts_with(prefix)
                                       ? file.file_name
                                       : statement_file_name(prefix, sanitize_attachment_name(file.file_name));
    const auto fail = [&](std::string message) {
        file.save = SaveOutcome::Failed;
        file.message = std::move(message);
        return file;
    };
    if (!is_statement_file_name(file.file_name)) return fail("Not a PDF, CSV or Excel file");
    auto bytes = read_statement_bytes(path);
    if (!bytes) return fail(fmt::format("Could not read it: {}", bytes.error().cause().value_or(bytes.error().text())));
    if (auto kept = stored ? stored(*bytes) : std::nullopt) {
        file.path = path_text(*kept);
        file.save = SaveOutcome::AlreadySaved;
        return file;
    }
    auto saved = save_attachment(sender_folder(account, sender) / std::string(month), saved_name, *bytes);
    if (!saved) return fail(fmt::format("Could not save: {}", saved.error().cause().value_or(saved.error().text())));
    file.path = path_text(saved->first);
    file.save = saved->second;
    return file;
}

}  // namespace kz
