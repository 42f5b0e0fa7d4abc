#include "store/process_statements.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <variant>

#include "app/atomic_file.h"
#include "app/list_files.h"
#include "app/ordered_work.h"
#include "app/unicode_text.h"
#include "mail/statement_files.h"
#include "reading/parser_engine.h"
#include "reading/parser_validation.h"
#include "reading/statement_document.h"
#include "rules/load_rule_plugins.h"
#include "library/plugin_files.h"
#include "store/apply_classification.h"
#include "store/database.h"
#include "store/read_failures.h"
#include "store/read_with_parser.h"
#include "store/statement_storage.h"
#include "store/statement_versions.h"

namespace kz {
namespace fs = std::filesystem;

namespace {

// A compiled parser plugin, or why it cannot be used.
using CachedParser = std::variant<LoadedParserPlugin, std::string>;

CachedParser load_parser(const fs::path& plugins_dir, const std::string& file_name) {
    if (auto checked = check_plugin_file_name(file_name); !checked) return checked.error().text();
    auto text = read_plugin_file(plugins_dir, file_name);
    if (!text) return fmt::format("can't read {}: {}", file_name, text.error().text());
    auto plugin = compile_parser_plugin(*text);
    if (!plugin) return fmt::format("{} has {} problem(s); fix it on the Parser page", file_name, plugin.error().size());
    return std::move(*plugin);
}

// A file with its sender and parser plugin; without a plugin it is not
// read, and `unusable` says why when that is worth a line of `errors`.
struct FileToRead {
    const ReceivedFile* file;
    const WatchedSender* sender = nullptr;
    const LoadedParserPlugin* plugin = nullptr;
    fs::path path;
    std::optional<std::string> unusable;
};

// What a worker made of a file: its identity and, once read, its statement
// or why it could not be read.
struct FileRead {
    std::string hash;
    bool read = false;  // false: only hashed, or its bytes unreadable
    std::optional<std::string> failure;
    StatementContent content;
    // The hashed bytes of a file that is to be parsed, kept from hashing to
    // parsing so that what is stored under the hash is what was hashed.
    std::optional<std::string> bytes;
};

// A stored statement whose counts join the summary once its batch commits;
// a replaced one is a file a later version of it is read in place of.
struct Pending {
    const ReceivedFile* file;
    fs::path path;
    std::string hash;
    StoredStatementCounts stored;
    bool replaced = false;
    std::vector<std::string> displaced;  // statements it took out
};

// Statements of one run share a commit while more are ready to be stored; a
// batch closes before the writer would wait for the readers, and never grows
// past this many statements.
constexpr std::size_t kBatchStatements = 256;

// The most bytes of files that wait, hashed, for their parsing.
constexpr std::size_t kKeptBytes = std::size_t{256} << 20;

// The state of one processing call: its connection, plugins and tallies.
// Files are read and parsed on worker threads; everything that touches the
// database, the failures map or the summary runs on the calling thread.
class Processing {
public:
    Processing(const Settings& settings, const EmailAccount& account, bool reread,
               const StatementPasswordReader& passwords, Connection connection)
        : settings_(settings),
          account_(account),
          reread_(reread),
          passwords_(passwords),
          connection_(std::move(connection)),
          rules_(load_rule_plugins(settings.plugins_dir)),
          failures_(load_read_failures(settings.database_path)),
          before_(failures_) {}

    void process(const std::vector<const ReceivedFile*>& files);

    ImportSummary finish() {
        // The statements are stored either way; only the record of which
        // files failed to read is behind, and the user is told why.
        if (auto stored = store_read_failures(settings_.database_path, before_, failures_); !stored) {
            summary_.errors.push_back(fmt::format("{}: {}", read_failures_file(settings_.database_path).filename().string(),
                                                         stored.error().text()));
        }
        for (auto& [hash, text] : not_read_) summary_.not_read.push_back(std::move(text));
        return std::move(summary_);
    }

private:
    const CachedParser& parser(const std::string& file_name) {
        auto it = parsers_.find(file_name);
        if (it == parsers_.end()) it = parsers_.emplace(file_name, load_parser(settings_.plugins_dir, file_name)).first;
        return it->second;
    }

    void fail(const ReceivedFile& file, const fs::path& path, std::string message) {
        summary_.errors.push_back(fmt::format("{}: {}", file.file_name, message));
        failures_[slash_path(path)] = std::move(message);
    }

    FileToRead prepare(const ReceivedFile& file);
    bool unmoved_since_start(const std::string& hash, const std::string& plugin_file, const fs::path& path) const;
    FileRead identify(const FileToRead& work, std::atomic<std::size_t>& keepable) const;
    bool stored_when_begun(const FileToRead& work, const std::string& hash) const;
    FileRead read(const FileToRead& work) const;
    FileRead parse(const FileToRead& work, FileRead identified) const;
    Result<std::optional<std::string>> password_of(const WatchedSender& sender) const;
    void store(const FileToRead& work, FileRead& read);
    void end_batch();

    const Settings& settings_;
    const EmailAccount& account_;
    bool reread_;
    const StatementPasswordReader& passwords_;
    Connection connection_;
    RulePluginSet rules_;
    ReadFailures failures_;
    const ReadFailures before_;
    std::map<std::string, CachedParser> parsers_;
    // The statements stored when the run began, so that their files are
    // only hashed. A file found there unmoved needs nothing more; any other
    // the writer looks up again before it decides.
    std::unordered_map<std::string, StoredStatementFile> stored_at_start_;
    // The same for the files that later versions of them are read in place of.
    std::unordered_map<std::string, ReplacedStatementFile> replaced_at_start_;
    mutable std::mutex passwords_lock_;
    mutable std::map<std::string, Result<std::optional<std::string>>> passwords_read_;
    std::optional<Transaction> batch_;
    std::vector<Pending> pending_;
    ImportSummary summary_;
    // The statements counted as read in this run, by identity.
    std::unordered_map<std::string, StoredStatementCounts> counted_;
    // Those of them with rows not read, in reading order: identity and text.
    std::vector<std::pair<std::string, std::string>> not_read_;

    void count(const Pending& p) {
        ++summary_.parsed;
        summary_.rows += p.stored.rows;
        summary_.categorised += p.stored.counts.categorised;
        summary_.networth += p.stored.counts.networth;
        counted_[p.hash] = p.stored;
        if (p.stored.not_read > 0) {
            not_read_.emplace_back(p.hash, fmt::format("{}: {} row{} not read, the first: {}", p.file->file_name,
                                                       p.stored.not_read, p.stored.not_read == 1 ? "" : "s",
                                                       p.stored.first_not_read));
        }
    }
    // A statement counted as read in this run that a later one of the run
    // took the place of is a copy, not read with its rows.
    void uncount(const std::string& hash) {
        const auto it = counted_.find(hash);
        if (it == counted_.end()) return;
        const StoredStatementCounts& stored = it->second;
        --summary_.parsed;
        summary_.rows -= stored.rows;
        summary_.categorised -= stored.counts.categorised;
        summary_.networth -= stored.counts.networth;
        ++summary_.already_parsed;
        counted_.erase(it);
        std::erase_if(not_read_, [&](const auto& entry) { return entry.first == hash; });
    }
};

// The checks that need no file: sender, parser plugin and file type.
FileToRead Processing::prepare(const ReceivedFile& file) {
    FileToRead out{&file};
    for (const auto& s : account_.senders) {
        if (s.id == file.sender_id) {
            out.sender = &s;
            break;
        }
    }
    if (!out.sender || !has_parser(*out.sender)) return out;
    const CachedParser& cached = parser(*out.sender->parser_plugin);
    if (const auto* message = std::get_if<std::string>(&cached)) {
        out.unusable = *message;
        return out;
    }
    const auto& plugin = std::get<LoadedParserPlugin>(cached);
    out.path = fs::path(*file.path);
    const auto type = statement_file_type(out.path);
    if (type && std::find(plugin.plugin.fileTypes.begin(), plugin.plugin.fileTypes.end(), *type) !=
                    plugin.plugin.fileTypes.end())
        out.plugin = &plugin;
    return out;
}

// A run over files that are all stored costs no query per file: a statement
// stored by another plugin is not touched, and one of this plugin only when
// its file moved.
bool Processing::unmoved_since_start(const std::string& hash, const std::string& plugin_file,
                                     const fs::path& path) const {
    const auto stored = stored_at_start_.find(hash);
    if (stored != stored_at_start_.end())
        return stored->second.plugin != plugin_file || stored->second.stored_at(path);
    const auto replaced = replaced_at_start_.find(hash);
    return replaced != replaced_at_start_.end() && replaced->second.file.plugin == plugin_file &&
           replaced->second.file.stored_at(path);
}

// The keyring is asked once per sender and run, by one thread at a time.
Result<std::optional<std::string>> Processing::password_of(const WatchedSender& sender) const {
    std::lock_guard lock(passwords_lock_);
    auto it = passwords_read_.find(sender.id);
    if (it == passwords_read_.end()) it = passwords_read_.emplace(sender.id, passwords_(account_.id, sender.id)).first;
    return it->second;
}

// The file's bytes, its identity put in `out`; none, with why in `out`,
// when it cannot be read.
std::optional<std::string> read_identified(const fs::path& path, FileRead& out) {
    auto bytes = read_statement_bytes(path);
    if (!bytes) {
        out.failure = bytes.error().text();
        return std::nullopt;
    }
    out.hash = file_hash(*bytes);
    return std::move(*bytes);
}

// Runs on a worker: touches only the file. The bytes of a file that was
// not stored when the run began are kept for parsing while `keepable`, the
// bytes still allowed to wait, holds them.
FileRead Processing::identify(const FileToRead& work, std::atomic<std::size_t>& keepable) const {
    FileRead out;
    auto bytes = read_identified(work.path, out);
    if (!bytes || stored_when_begun(work, out.hash)) return out;
    std::size_t left = keepable.load(std::memory_order_relaxed);
    while (left >= bytes->size()) {
        if (keepable.compare_exchange_weak(left, left - bytes->size(), std::memory_order_relaxed)) {
            out.bytes = std::move(bytes);
            break;
        }
    }
    return out;
}

// Such a file is not read again: it is stored, by this plugin unless
// re-reading, or by another plugin, whose statement is kept; or, unless
// re-reading, a later version of it is read in its place.
bool Processing::stored_when_begun(const FileToRead& work, const std::string& hash) const {
    const std::string& plugin_file = *work.sender->parser_plugin;
    const auto stored = stored_at_start_.find(hash);
    if (stored != stored_at_start_.end()) return stored->second.plugin != plugin_file || !reread_;
    const auto replaced = replaced_at_start_.find(hash);
    return replaced != replaced_at_start_.end() && replaced->second.file.plugin == plugin_file && !reread_;
}

// Runs on a worker: touches only the file, the plugin and the keyring.
FileRead Processing::read(const FileToRead& work) const {
    FileRead out;
    out.bytes = read_identified(work.path, out);
    return parse(work, std::move(out));
}

// Parses the bytes `identified` holds (none: it could not be read).
FileRead Processing::parse(const FileToRead& work, FileRead identified) const {
    FileRead out = std::move(identified);
    auto bytes = std::exchange(out.bytes, std::nullopt);
    if (!bytes) return out;
    out.read = true;
    std::optional<std::string> password;
    if (work.sender->has_file_password) {
        auto secret = password_of(*work.sender);
        if (!secret) {
            out.failure = secret.error().text();
            return out;
        }
        password = *secret;
    }
    auto document = read_statement_file(work.path, *bytes, password, plugin_sheet(*work.plugin));
    bytes->clear();
    bytes->shrink_to_fit();
    if (!document) {
        out.failure = document.error();
        return out;
    }
    const ParseOutput output = run_parser_plugin(*work.plugin, *document);
    if (output.rows.empty()) {
        out.failure = fmt::format("{} read no rows from it; nothing was stored", *work.sender->parser_plugin);
        return out;
    }
    out.content = statement_content(output);
    return out;
}

void Processing::store(const FileToRead& work, FileRead& read) {
    const ReceivedFile& file = *work.file;
    const fs::path& path = work.path;
    if (!work.sender || !has_parser(*work.sender)) {
        ++summary_.no_parser;
        return;
    }
    if (work.unusable) {
        summary_.errors.push_back(fmt::format("{}: {}", file.file_name, *work.unusable));
        return;
    }
    if (!work.plugin) return;  // a type the plugin does not read
    if (read.hash.empty()) return fail(file, path, *read.failure);
    const std::string& plugin_file = *work.sender->parser_plugin;
    if (!read.read && unmoved_since_start(read.hash, plugin_file, path)) {
        ++summary_.already_parsed;
        return;
    }
    if (!batch_) {
        auto begun = Transaction::begin(connection_);
        if (!begun) return fail(file, path, begun.error().text());
        batch_.emplace(std::move(*begun));
    }
    auto stored = stored_statement_file(connection_, read.hash);
    if (!stored) return fail(file, path, stored.error().text());
    if (*stored && ((*stored)->plugin != plugin_file || !reread_)) {
        // A statement follows its file when it moved, but not to a copy of
        // it under another name while its own file is still there: the two
        // would otherwise take the statement from each other at every run.
        if ((*stored)->plugin == plugin_file && !(*stored)->stored_at(path) &&
            !file_has_identity((*stored)->file_path, read.hash)) {
            if (auto moved = update_statement_path(connection_, read.hash, path); !moved)
                return fail(file, path, moved.error().text());
        }
        ++summary_.already_parsed;
        return;
    }
    if (!*stored && !reread_) {
        auto replaced = replaced_statement_file(connection_, read.hash);
        if (!replaced) return fail(file, path, replaced.error().text());
        if (*replaced && (*replaced)->file.plugin == plugin_file) {
            // Followed to a new path as a stored statement is.
            if (!(*replaced)->file.stored_at(path) && !file_has_identity((*replaced)->file.file_path, read.hash)) {
                if (auto moved = update_replaced_path(connection_, read.hash, path); !moved)
                    return fail(file, path, moved.error().text());
            }
            ++summary_.already_parsed;
            return;
        }
    }
    // Stored when the run began but gone since: read it now.
    if (!read.read) read = this->read(work);
    if (read.failure) return fail(file, path, *read.failure);
    // Rules that could not be listed are unknown: storing now would leave the
    // statement unclassified for good, as later runs count it as read.
    if (!rules_.folder_listed)
        return fail(file, path, rules_.problems.empty() ? std::string("the rule plugins could not be listed")
                                                        : rules_.problems.front());
    auto saved = store_statement_version(connection_, statement_file_prefix(account_, *work.sender), read.hash, path,
                                         plugin_file, read.content, rules_.loaded);
    if (!saved) return fail(file, path, saved.error().text());
    pending_.push_back({&file, path, read.hash, saved->stored, saved->replaced_by.has_value(), saved->displaced});
}

// Commits the batch; its statements count only once they are committed.
void Processing::end_batch() {
    if (!batch_) return;
    auto committed = batch_->commit();
    batch_.reset();
    for (const Pending& p : pending_) {
        if (!committed) {
            fail(*p.file, p.path, committed.error().text());
            continue;
        }
        failures_.erase(slash_path(p.path));
        if (p.replaced) {
            ++summary_.already_parsed;
            continue;
        }
        count(p);
    }
    if (committed) {
        for (const Pending& p : pending_) {
            for (const std::string& hash : p.displaced) uncount(hash);
        }
    }
    pending_.clear();
}

void Processing::process(const std::vector<const ReceivedFile*>& files) {
    std::vector<FileToRead> work;
    for (const ReceivedFile* f : files) work.push_back(prepare(*f));
    if (auto listed = stored_statement_files(connection_)) stored_at_start_ = std::move(*listed);
    if (auto listed = replaced_statement_files(connection_)) replaced_at_start_ = std::move(*listed);
    const unsigned workers = worker_count();
    // Every file is hashed first, all at once, and only those not stored are
    // then parsed in order: handing each file over to the writer on its own
    // costs several times its hashing, for nothing when it is stored. The
    // bytes of a file to be parsed are kept from its hashing, so that it is
    // read once and what is stored under the hash is what was hashed; past
    // the bound on kept bytes a file is read again when its turn comes.
    std::atomic<std::size_t> keepable{kKeptBytes};
    std::vector<FileRead> hashed(work.size());
    run_in_parallel(work.size(), workers, [&](std::size_t i) {
        if (work[i].plugin) hashed[i] = identify(work[i], keepable);
    });
    std::vector<std::size_t> to_read;
    for (std::size_t i = 0; i < work.size(); ++i) {
        if (work[i].plugin && !hashed[i].hash.empty() && !stored_when_begun(work[i], hashed[i].hash))
            to_read.push_back(i);
    }
    // The writer still takes the files in their own order.
    std::size_t next = 0;
    const auto store_hashed_until = [&](std::size_t end) {
        for (; next < end; ++next) store(work[next], hashed[next]);
    };
    run_in_order<FileRead>(
        to_read.size(), workers, 4 * static_cast<std::size_t>(workers),
        [&](std::size_t j) {
            FileRead& identified = hashed[to_read[j]];
            return identified.bytes ? parse(work[to_read[j]], std::move(identified)) : read(work[to_read[j]]);
        },
        [&](std::size_t j, FileRead& result, bool more_ready) {
            store_hashed_until(to_read[j]);
            store(work[next++], result);
            if (!more_ready || pending_.size() >= kBatchStatements) end_batch();
        });
    store_hashed_until(work.size());
    end_batch();
}

}  // namespace

bool has_parser(const WatchedSender& sender) { return sender.parser_plugin && !sender.parser_plugin->empty(); }

ImportSummary process_statement_files(const Settings& settings, const EmailAccount& account,
                                      const std::vector<ReceivedFile>& files, bool reread,
                                      const StatementPasswordReader& passwords) {
    std::vector<const ReceivedFile*> kept;
    for (const auto& f : files) {
        if (f.save != SaveOutcome::Failed && f.path) kept.push_back(&f);
    }
    if (kept.empty()) return {};
    auto connection = open_database(settings.database_path);
    if (!connection) {
        ImportSummary summary;
        summary.errors.push_back(database_error(connection.error()).text());
        return summary;
    }
    Processing processing(settings, account, reread, passwords, std::move(*connection));
    processing.process(kept);
    return processing.finish();
}

namespace {

// A sender's folder while its statement files are collected.
struct SenderFolder {
    const WatchedSender* sender;
    fs::path folder;
    std::string prefix;
    bool unreadable = false;
    std::vector<ReceivedFile> files;
};

struct MonthFolder {
    SenderFolder* sender;
    std::string month;
};

bool month_chosen(const std::string& month, const std::optional<MonthRange>& range,
                  const std::vector<std::string>& also) {
    if (!range || (range->first <= month && month <= range->second)) return true;
    return std::find(also.begin(), also.end(), month) != also.end();
}

std::vector<MonthFolder> month_folders(std::vector<SenderFolder>& senders, const std::optional<MonthRange>& range,
                                       const std::vector<std::string>& also) {
    std::vector<MonthFolder> months;
    for (SenderFolder& s : senders) {
        auto listed = list_folder(s.folder);
        if (!listed) {
            s.unreadable = true;
            continue;
        }
        for (std::string& month : listed->folders) {
            if (month_chosen(month, range, also)) months.push_back({&s, std::move(month)});
        }
    }
    return months;
}

void add_statement_files(const MonthFolder& month, const Result<FolderEntries>& listed) {
    SenderFolder& s = *month.sender;
    if (!listed) {
        s.unreadable = true;
        return;
    }
    for (const std::string& name : listed->files) {
        if (!name.starts_with(s.prefix)) continue;
        ReceivedFile file;
        file.sender_id = s.sender->id;
        file.sender = s.sender->address;
        file.institution = std::string(institution_or_address(*s.sender));
        file.file_name = path_text(name);
        file.path = path_text(s.folder / month.month / name);
        file.save = SaveOutcome::AlreadySaved;
        s.files.push_back(std::move(file));
    }
}

}  // namespace

// Statement files lie in month folders of each sender's folder. The month
// folders are listed on the worker pool: a run over files that are all
// stored otherwise spends as long listing folders as hashing the files.
std::vector<ReceivedFile> collect_statement_files(const EmailAccount& account, const std::optional<MonthRange>& range,
                                                  const std::vector<std::string>& also) {
    std::vector<SenderFolder> senders;
    for (const auto& sender : account.senders) {
        if (has_parser(sender))
            senders.push_back({&sender, sender_folder(account, sender), statement_file_prefix(account, sender)});
    }
    const std::vector<MonthFolder> months = month_folders(senders, range, also);
    std::vector<Result<FolderEntries>> listings(months.size());
    run_in_parallel(months.size(), worker_count(), [&](std::size_t i) {
        listings[i] = list_folder(months[i].sender->folder / months[i].month);
    });
    for (std::size_t i = 0; i < months.size(); ++i) add_statement_files(months[i], listings[i]);
    // A sender whose folders cannot all be listed is left out whole, as
    // reading only some of its months would look like a complete run.
    std::vector<ReceivedFile> files;
    for (SenderFolder& s : senders) {
        if (s.unreadable) continue;
        files.insert(files.end(), std::make_move_iterator(s.files.begin()), std::make_move_iterator(s.files.end()));
    }
    return files;
}

}  // namespace kz
