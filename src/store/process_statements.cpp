#include "store/process_statements.h"

#include <fmt/format.h>

#include <map>
#include <variant>

#include "app/atomic_file.h"
#include "app/list_files.h"
#include "app/unicode_text.h"
#include "mail/statement_files.h"
#include "reading/parser_engine.h"
#include "reading/parser_validation.h"
#include "reading/statement_document.h"
#include "rules/load_rule_plugins.h"
#include "rules/plugin_files.h"
#include "store/apply_classification.h"
#include "store/database.h"
#include "store/read_failures.h"
#include "store/read_with_parser.h"
#include "store/statement_storage.h"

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

// The state of one processing call: its connection, plugins and tallies.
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

    void process(const ReceivedFile& file);

    ImportSummary finish() {
        store_read_failures(settings_.database_path, before_, failures_);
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

    // A failure is recorded before returning.
    void read_and_store(const ReceivedFile& file, const fs::path& path, const WatchedSender& sender,
                        const LoadedParserPlugin& plugin, const std::string& bytes, const std::string& hash);

    const Settings& settings_;
    const EmailAccount& account_;
    bool reread_;
    const StatementPasswordReader& passwords_;
    Connection connection_;
    RulePluginSet rules_;
    ReadFailures failures_;
    const ReadFailures before_;
    std::map<std::string, CachedParser> parsers_;
    ImportSummary summary_;
};

void Processing::process(const ReceivedFile& file) {
    const WatchedSender* sender = nullptr;
    for (const auto& s : account_.senders) {
        if (s.id == file.sender_id) {
            sender = &s;
            break;
        }
    }
    if (!sender || !has_parser(*sender)) {
        ++summary_.no_parser;
        return;
    }
    const std::string& plugin_file = *sender->parser_plugin;
    const CachedParser& cached = parser(plugin_file);
    if (const auto* message = std::get_if<std::string>(&cached)) {
        summary_.errors.push_back(fmt::format("{}: {}", file.file_name, *message));
        return;
    }
    const auto& plugin = std::get<LoadedParserPlugin>(cached);
    const fs::path path(*file.path);
    const auto type = statement_file_type(path);
    if (!type || std::find(plugin.plugin.fileTypes.begin(), plugin.plugin.fileTypes.end(), *type) ==
                     plugin.plugin.fileTypes.end())
        return;
    auto bytes = read_file(path);
    if (!bytes) return fail(file, path, bytes.error().text());
    const std::string hash = file_hash(*bytes);
    auto stored = plugin_of_statement(connection_, hash);
    if (!stored) return fail(file, path, stored.error().text());
    if (*stored && (**stored != plugin_file || !reread_)) {
        if (**stored == plugin_file) {
            if (auto moved = update_statement_path(connection_, hash, path); !moved)
                return fail(file, path, moved.error().text());
        }
        ++summary_.already_parsed;
        return;
    }
    read_and_store(file, path, *sender, plugin, *bytes, hash);
}

void Processing::read_and_store(const ReceivedFile& file, const fs::path& path, const WatchedSender& sender,
                                const LoadedParserPlugin& plugin, const std::string& bytes,
                                const std::string& hash) {
    const std::string& plugin_file = *sender.parser_plugin;
    std::optional<std::string> password;
    if (sender.has_file_password) {
        auto secret = passwords_(account_.id, sender.id);
        if (!secret) return fail(file, path, secret.error().text());
        password = std::move(*secret);
    }
    auto document = read_statement_file(path, bytes, password, plugin_sheet(plugin));
    if (!document) return fail(file, path, document.error());
    const ParseOutput output = run_parser_plugin(plugin, *document);
    if (output.rows.empty())
        return fail(file, path, fmt::format("{} read no rows from it; nothing was stored", plugin_file));
    // Rules that could not be listed are unknown: storing now would leave the
    // statement unclassified for good, as later runs count it as read.
    if (!rules_.folder_listed)
        return fail(file, path, rules_.problems.empty() ? std::string("the rule plugins could not be listed")
                                                        : rules_.problems.front());
    auto rows = save_statement(connection_, hash, path, plugin_file, statement_content(output));
    if (!rows) return fail(file, path, rows.error().text());
    auto counts = apply_classification(connection_, rules_.loaded, hash);
    if (!counts) return fail(file, path, counts.error().text());
    failures_.erase(slash_path(path));
    ++summary_.parsed;
    summary_.rows += *rows;
    summary_.categorised += counts->categorised;
    summary_.networth += counts->networth;
}

bool month_in_range(const std::string& month, const std::optional<MonthRange>& range) {
    return !range || (range->first <= month && month <= range->second);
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
    for (const ReceivedFile* f : kept) processing.process(*f);
    return processing.finish();
}

std::vector<ReceivedFile> collect_statement_files(const EmailAccount& account, const std::optional<MonthRange>& range) {
    std::vector<ReceivedFile> files;
    for (const auto& sender : account.senders) {
        if (!has_parser(sender)) continue;
        const fs::path folder = sender_folder(account, sender);
        const std::string prefix = statement_file_prefix(account, sender);
        auto listed = list_files_recursive(folder);
        if (!listed) continue;
        for (const fs::path& relative : *listed) {
            std::vector<fs::path> parts(relative.begin(), relative.end());
            if (parts.size() != 2) continue;
            const std::string name = parts[1].string();
            if (!name.starts_with(prefix) || !month_in_range(parts[0].string(), range)) continue;
            ReceivedFile file;
            file.sender_id = sender.id;
            file.sender = sender.address;
            file.institution = std::string(institution_or_address(sender));
            file.file_name = path_text(parts[1]);
            file.path = path_text(folder / relative);
            file.save = SaveOutcome::AlreadySaved;
            files.push_back(std::move(file));
        }
    }
    return files;
}

}  // namespace kz
