/*
 * Binds each command name to its argument keys, the way it runs and a handler that does the work,
 * and finds commands by name. build_table collects the entries and sorts them, command_table
 * builds that list once and keeps it, and find_command relies on the order for its binary search.
 * The handlers are thin: they take paths and accounts from the store, call a function declared
 * elsewhere, and shape its result as a typed value, parsed JSON or ready JSON text. In an entry
 * the keys stand in the order of the handler's parameters after the context, so the two lists must
 * be changed together.
 */
#include "commands/command_table.h"

#include <algorithm>

#include "app/typed_path.h"
#include "backup/backup_commands.h"
#include "commands/connection_commands.h"
#include "commands/file_commands.h"
#include "commands/mail_commands.h"
#include "commands/password_senders.h"
#include "commands/plugin_commands.h"
#include "commands/prompt_commands.h"
#include "commands/statement_files.h"
#include "mail/statement_files.h"
#include "config/account_commands.h"
#include "config/save_account_request.h"
#include "config/settings_commands.h"
#include "kvr/kvr_commands.h"
#include "kvr/page_edits.h"
#include "library/ai_reply.h"
#include "library/installed_status.h"
#include "library/plugin_install.h"
#include "library/share_check.h"
#include "library/share_submission.h"
#include "manual/manual_info.h"
#include "manual/starting_file.h"
#include "reading/parse_preview.h"
#include "records/enums.h"
#include "library/format_guides.h"
#include "rules/rule_plugin.h"
#include "rules/rule_preview.h"
#include "store/apply_rules.h"
#include "store/parser_run.h"
#include "store/commands.h"
#include "store/local_time.h"
#include "store/result_json.h"
#include "store/statement_jobs.h"
#include "store/statement_overview.h"
#include "store/transactions_csv.h"

namespace kz {
namespace {

using Text = std::string;
using OptText = std::optional<std::string>;
using Texts = std::vector<std::string>;
using Ids = std::vector<std::int64_t>;
using Json = json::Json;

// The array's length comes from the number of arguments: keys("from", "to") is an array of two,
// and keys() an empty one for commands that take nothing.
template <typename... K>
constexpr std::array<std::string_view, sizeof...(K)> keys(K... k) {
    return {std::string_view(k)...};
}

constexpr Runs Inline = Runs::Inline;
constexpr Runs Sync = Runs::Sync;
constexpr Runs Async = Runs::Async;

// Answered from a job of its own, in turn with the other such commands
// (CommandSpec::writes_long).
CommandSpec writing_long(CommandSpec spec) {
    spec.writes_long = true;
    return spec;
}

// The database commands answer with the store's own writers.
Result<Json> raw_json(const std::string& text) { return Json::parse(text); }

// Asked of the store on each call and kept nowhere in this table, so a handler works with the path
// the store gives at that moment.
std::filesystem::path database_of(AppContext& app) { return app_paths(app.store).database_path; }

// The folder of the config.yaml in use, which holds the export history.
std::filesystem::path config_folder_of(AppContext& app) { return app.store.lock()->config_path.parent_path(); }

// Statement files are only ever deleted inside the accounts' statements folders.
std::vector<std::filesystem::path> statement_folders(AppContext& app) {
    // Held while the account list is walked. The folders returned are copies, so they stay good
    // after the lock is gone.
    auto locked = app.store.lock();
    std::vector<std::filesystem::path> folders;
    // Stored as typed: a blank around the path would name another folder.
    for (const auto& a : locked->config.accounts) {
        // An account with a blank path adds nothing, which keeps an empty path out of the list
        // that bounds deletions. A path typed as " /data/bank " goes in as /data/bank.
        if (!is_blank(a.save_path)) folders.emplace_back(trim_unicode(a.save_path));
    }
    return folders;
}

// The accounts, copied whole under the store's lock, for a job that must
// never touch the store.
std::vector<EmailAccount> clone_accounts(AppContext& app) { return app.store.lock()->config.accounts; }

// The secret is looked up when the reader is called, not when it is made. The reader holds the
// context by reference, so it must not outlive it.
SecretReader secret_reader(AppContext& app) {
    return [&app](std::string_view user) { return app.credentials.get_secret(user); };
}

// The capture binds to the credential store itself and not to the context. The reader therefore
// depends on the credential store's lifetime alone, and offers its holder no way to the rest of
// the context.
StatementPasswordReader statement_passwords(AppContext& app) {
    return [&credentials = app.credentials](std::string_view account_id, std::string_view sender_id) {
        return credentials.get_statement_password(account_id, sender_id);
    };
}

// Checks what the request alone can show first, the month and the paths, then looks up the mailbox
// and the institution among the saved accounts. The blocking work starts only when all four hold,
// so each refusal has its own message and comes before that work.
Result<AddStatementsResult> add_statements_command(AppContext& app, const Text& account_id, const Text& sender_id,
                                                   const Text& month, const Texts& paths) {
    // Only a calendar month may become a folder name below the statements folder.
    if (!is_calendar_month(month)) return std::unexpected(AppError::invalid("Choose a month"));
    if (paths.empty()) return std::unexpected(AppError::invalid("Choose at least one statement file"));
    // Taken before the block below, so that app_paths is not called on the store while this
    // function already holds its lock.
    const Settings settings = app_paths(app.store);
    std::optional<EmailAccount> account;
    {
        // The matching account is copied out under the lock. A pointer into the list could dangle
        // once the lock is released and another command changes the accounts, and the copy lets
        // the long work below run without holding the store.
        auto locked = app.store.lock();
        for (const auto& a : locked->config.accounts) {
            if (a.id == account_id) {
                account = a;
                break;
            }
        }
    }
    if (!account) return std::unexpected(AppError::invalid("That mailbox no longer exists"));
    // Points into the local copy, so the sender passed on below stays valid for the whole blocking
    // call.
    const auto sender = std::find_if(account->senders.begin(), account->senders.end(),
                                     [&](const WatchedSender& s) { return s.id == sender_id; });
    if (sender == account->senders.end()) return std::unexpected(AppError::invalid("That institution no longer exists"));
    return add_statements_blocking(paths, *account, *sender, month, settings, statement_passwords(app));
}

// Entries may be added in any place, since the sort at the end sets the order lookups need. Names
// must be distinct: of two entries with one name, find_command would reach only the first.
std::vector<CommandSpec> build_table() {
    std::vector<CommandSpec> t;
    // Configuration.
    t.push_back(command("list_accounts", Inline, keys(),
                        [](AppContext& app) -> Result<std::vector<EmailAccount>> { return copy_accounts(app.store); }));
    // Handlers take their arguments by value, so they own them and may move them on, as here.
    t.push_back(command("save_account", Inline, keys("req"), [](AppContext& app, SaveAccountRequest req) {
        return save_email_account(app.store, app.credentials, std::move(req));
    }));
    // TRY leaves the handler with the error. On success there is no value to hand back, so Nothing
    // stands in as the answer, as it does for the other commands that only act.
    t.push_back(command("delete_account", Inline, keys("id"), [](AppContext& app, Text id) -> Result<Nothing> {
        TRY(remove_email_account(app.store, app.credentials, id));
        return Nothing{};
    }));
    t.push_back(command("default_save_path", Inline, keys(),
                        [](AppContext& app) -> Result<Text> { return default_statements_folder(app.store); }));
    // filePassword is optional: a missing key and null both arrive as none, while an empty string
    // arrives as text. The handler passes that difference on unchanged.
    t.push_back(command("save_sender", Inline, keys("accountId", "sender", "filePassword"),
                        [](AppContext& app, Text account_id, WatchedSender sender, OptText file_password) {
                            return save_watched_sender(app.store, app.credentials, account_id, std::move(sender),
                                                       std::move(file_password));
                        }));
    t.push_back(command("delete_sender", Sync, keys("accountId", "senderId"),
                        [](AppContext& app, Text account_id, Text sender_id) -> Result<Nothing> {
                            TRY(remove_watched_sender(app.store, app.credentials, account_id, sender_id));
                            return Nothing{};
                        }));
    t.push_back(command("list_email_providers", Inline, keys(),
                        [](AppContext&) -> Result<std::vector<EmailProvider>> { return load_email_providers(); }));
    t.push_back(command("get_settings", Sync, keys(),
                        [](AppContext& app) -> Result<Settings> { return app_paths(app.store); }));
    t.push_back(command("save_settings", Sync, keys("settings"), [](AppContext& app, Settings s) -> Result<Nothing> {
        TRY(set_folder_settings(app.store, s));
        return Nothing{};
    }));
    t.push_back(command("set_auto_fetch", Sync, keys("enabled"), [](AppContext& app, bool on) -> Result<Nothing> {
        TRY(set_auto_fetch_setting(app.store, on));
        return Nothing{};
    }));
    t.push_back(command("set_auto_export", Sync, keys("enabled"), [](AppContext& app, bool on) -> Result<Nothing> {
        TRY(set_auto_export_setting(app.store, on));
        return Nothing{};
    }));
    t.push_back(command("set_kvr_folder", Sync, keys("folder"), [](AppContext& app, Text folder) -> Result<Nothing> {
        TRY(set_kvr_folder_setting(app.store, folder));
        return Nothing{};
    }));

    // Files the user chose in a dialog.
    t.push_back(command("read_file_bytes", Sync, keys("path"), [](AppContext&, Text path) -> Result<RawBytes> {
        return RawBytes{TRY(read_file_bytes(path))};
    }));
    t.push_back(command("save_text_file", Sync, keys("path", "text"),
                        [](AppContext&, Text path, Text text) -> Result<Nothing> {
                            // The inner TRY runs first, so a path that typed_path refuses ends the
                            // command before anything is saved.
                            TRY(save_text_file(TRY(typed_path(path, "export file")), text));
                            return Nothing{};
                        }));

    // The statement database.
    t.push_back(command("stored_statements", Sync, keys(), [](AppContext& app) -> Result<Json> {
        // Read from the inside out: the statements are fetched, TRY stops at a failure, the
        // store's writer makes JSON text, and raw_json parses that text into the value the command
        // answers with.
        return raw_json(write_stored_statements_json(TRY(stored_statements_for_store(database_of(app)))));
    }));
    t.push_back(command("unclassified_months", Inline, keys(), [](AppContext& app) -> Result<Texts> {
        return unclassified_months_for_store(database_of(app));
    }));
    t.push_back(command("list_db_backups", Sync, keys(), [](AppContext& app) -> Result<Json> {
        return raw_json(write_db_backups_json(TRY(list_db_backups_for_store(database_of(app)))));
    }));
    // The Sync mark stays on the entry; the flag that writing_long adds is what puts it in turn
    // with the other long writers, such as apply_rules and import_backup.
    t.push_back(writing_long(command("restore_db_backup", Sync, keys("path"), [](AppContext& app, Text path) -> Result<Text> {
        return restore_db_backup_for_store(database_of(app), path);
    })));
    t.push_back(command("remove_statements", Sync, keys("ids", "deleteFiles", "paths"),
                        [](AppContext& app, Ids ids, bool delete_files, std::optional<Texts> paths) -> Result<Json> {
                            // The folders that bound deletion come from the saved accounts and not
                            // from the call, and are passed beside the paths the call names.
                            const auto folders = statement_folders(app);
                            std::vector<std::filesystem::path> files;
                            // A missing list and an empty one have the same effect: files stays
                            // empty.
                            if (paths) files.assign(paths->begin(), paths->end());
                            return raw_json(write_remove_statements_result_json(TRY(
                                remove_statements_by_id(database_of(app), ids, delete_files, folders, files))));
                        }));
    // Chooses statements by month where remove_statements goes by id. Both pass the same folder
    // bounds and use the same result writer, so the page reads one shape of answer from either.
    t.push_back(command("remove_statement_months", Inline, keys("months", "deleteFiles"),
                        [](AppContext& app, Texts months, bool delete_files) -> Result<Json> {
                            const auto folders = statement_folders(app);
                            return raw_json(write_remove_statements_result_json(
                                TRY(remove_statements_of_months(database_of(app), months, delete_files, folders))));
                        }));

    t.push_back(writing_long(command("apply_rules", Sync, keys(), [](AppContext& app) -> Result<ApplyRulesSummary> {
        // One copy of the settings supplies both paths. Two separate calls could fall on either
        // side of a settings change and pair the database of one setup with the plugins of
        // another.
        const Settings paths = app_paths(app.store);
        return apply_rules_to_database(paths.database_path, paths.plugins_dir);
    })));
    // Three failures are kept apart: one from opening the database goes through database_error, a
    // refused path passes on as it is, and an exporter failure becomes Invalid with its text. The
    // database is opened first, so its error wins when outPath is bad as well.
    t.push_back(command("export_csv", Sync, keys("outPath"), [](AppContext& app, Text out_path) -> Result<std::uint64_t> {
        auto connection = open_database(database_of(app));
        if (!connection) return std::unexpected(database_error(connection.error()));
        const std::string target = TRY(typed_path(out_path, "export file"));
        auto written = export_transactions_csv(*connection, target);
        if (!written) return std::unexpected(AppError::invalid(written.error()));
        return *written;
    }));

    // Plugin formats.
    t.push_back(command("plugin_format", Sync, keys(), [](AppContext&) -> Result<Text> { return parser_format_guide(); }));
    t.push_back(command("rule_format", Sync, keys(), [](AppContext&) -> Result<Text> { return rule_format_guide(); }));
    // Works on the text alone, with the context left unnamed, so a rule can be decoded before it
    // is saved. A parse failure becomes Invalid with the parser's own message.
    t.push_back(command("parse_rule_plugin", Sync, keys("content"), [](AppContext&, Text content) -> Result<Json> {
        auto plugin = rule_plugin_from_yaml(content);
        if (!plugin) return std::unexpected(AppError::invalid(plugin.error()));
        return Json::parse(write_rule_plugin_json(*plugin));
    }));

    t.push_back(command("yaml_from_ai_reply", Inline, keys("reply"),
                        [](AppContext&, Text reply) -> Result<Text> { return extract_fenced_yaml(reply); }));

    // Plugin files.
    t.push_back(command("list_plugins", Sync, keys(), [](AppContext& app) {
        return list_plugins_for_store(app_paths(app.store).plugins_dir);
    }));
    t.push_back(command("read_plugin", Sync, keys("fileName"), [](AppContext& app, Text file_name) {
        return read_plugin_text(app_paths(app.store).plugins_dir, file_name);
    }));
    // fileName may be none here, whereas read_plugin and delete_plugin fail when the key is
    // missing.
    t.push_back(command("save_plugin", Sync, keys("fileName", "content", "kind"),
                        [](AppContext& app, OptText file_name, Text content, PluginKind kind) {
                            return save_plugin_file(app_paths(app.store).plugins_dir, file_name, content, kind);
                        }));
    t.push_back(command("delete_plugin", Sync, keys("fileName"), [](AppContext& app, Text file_name) {
        return move_plugin_to_deleted(app_paths(app.store).plugins_dir, file_name);
    }));
    // The problems found are the answer and not an error, so a plugin with faults still gets a
    // successful reply that lists them.
    t.push_back(command("validate_plugin", Sync, keys("content", "kind", "fileName"),
                        [](AppContext&, Text content, PluginKind kind, OptText file_name) -> Result<Texts> {
                            return plugin_problems_of_text(content, kind, file_name);
                        }));
    t.push_back(command("rule_preview", Sync, keys("fileName", "content"),
                        [](AppContext& app, Text file_name, Text content) -> Result<RulePreviewResult> {
                            const Settings paths = app_paths(app.store);
                            // preview_rows is dereferenced here and so must not be null; the
                            // context's default member value creates one. It goes by reference, so
                            // rows read for one preview can serve the next.
                            return preview_rule_plugin(paths.plugins_dir, paths.database_path, file_name, content,
                                                       *app.preview_rows);
                        }));
    t.push_back(command("preview_parse", Async, keys("content", "filePath", "password"),
                        [](AppContext& app, Text content, Text file_path, PasswordSource password) -> Result<Json> {
                            // The senders are made from a copy of the accounts, so the preview
                            // below does not read the live configuration while another command may
                            // be changing it.
                            const auto senders = password_senders(clone_accounts(app), statement_file_prefix);
                            return write_file_preview_json(
                                TRY(preview_parse_blocking(content, file_path, password, senders, secret_reader(app))));
                        }));
    t.push_back(command("list_statement_files", Sync, keys("path"), [](AppContext&, Text path) {
        return list_statement_files_under(path);
    }));

    // Manual items.
    t.push_back(command("manual_items_info", Sync, keys(), [](AppContext& app) -> Result<ManualItemsInfo> {
        // The month is that of the local clock, written like 2024-05.
        return manual_items_info_for_store(app_paths(app.store).plugins_dir, local_time_text("%Y-%m"));
    }));
    t.push_back(command("create_manual_items_file", Inline, keys(), [](AppContext& app) -> Result<Text> {
        // write_format_guides is handed over as a function and is not run by this handler.
        return create_manual_items_template(app_paths(app.store).plugins_dir, write_format_guides);
    }));

    // Kavero's data folder and the rows staged for it.
    // Optional: the months from `from` to `to`, a `search` term (lower-cased
    // by the page) with the page's amount `grouping` and a `limit` of the
    // rows it finds, and `summary` for the list's months and sources instead
    // of its rows.
    t.push_back(command("data_rows", Inline, keys("table", "from", "to", "summary", "search", "grouping", "limit"),
                        [](AppContext& app, Table table, OptText from, OptText to, std::optional<bool> summary,
                           OptText search, OptText grouping, std::optional<std::int64_t> limit) -> Result<JsonText> {
                            // Braced values are evaluated from left to right, so a refused search
                            // is reported before a refused limit, and both before the rows are
                            // asked for. A call with only a table gives a request with no months
                            // set and summary false, which asks for rows.
                            const ListRequest request{std::move(from), std::move(to), summary.value_or(false),
                                                      TRY(list_search(std::move(search), grouping)),
                                                      TRY(list_limit(limit))};
                            // JsonText carries the store's text on as it is, without the parse
                            // that raw_json would add for what can be a long list.
                            return JsonText{TRY(staged_rows_for_store(database_of(app), table, request))};
                        }));
    // Takes the same request as data_rows but for the table. Both build it in the same way, so a
    // search term or a limit is accepted or refused alike in the two lists; a change to one
    // belongs in the other.
    t.push_back(command("ignored_rows", Sync, keys("from", "to", "summary", "search", "grouping", "limit"),
                        [](AppContext& app, OptText from, OptText to, std::optional<bool> summary, OptText search,
                           OptText grouping, std::optional<std::int64_t> limit) -> Result<JsonText> {
                            const ListRequest request{std::move(from), std::move(to), summary.value_or(false),
                                                      TRY(list_search(std::move(search), grouping)),
                                                      TRY(list_limit(limit))};
                            return JsonText{TRY(ignored_rows_for_store(database_of(app), request))};
                        }));
    t.push_back(command("export_info", Sync, keys(), [](AppContext& app) -> Result<ExportHistory> {
        return export_info_for_store(app_paths(app.store), config_folder_of(app));
    }));
    t.push_back(command("kvr_files", Sync, keys(),
                        [](AppContext& app) { return kvr_data_sets_for_store(app_paths(app.store)); }));
    t.push_back(command("kvr_write", Sync, keys("suffix", "writes"),
                        [](AppContext& app, Text suffix, std::vector<KvrWrite> writes) {
                            // The clock goes in as a function, so the writer can read it again
                            // whenever it needs the time. A steady clock never runs backwards when
                            // the system time is set, which suits measuring a span but gives no
                            // date.
                            return write_kvr_tables(app_paths(app.store).kvr_folder, suffix, writes,
                                                    [] { return std::chrono::steady_clock::now(); });
                        }));
    t.push_back(writing_long(command("restore_kvr_backup", Sync, keys("backup"), [](AppContext& app, Text backup) {
        return restore_kvr_backup_for_store(app_paths(app.store), backup);
    })));

    // The application folder, backups, prompts, the plugin library and passwords.
    t.push_back(command("app_folder_info", Sync, keys(), [](AppContext& app) -> Result<Json> {
        return raw_json(TRY(app_folder_info_command(app)));
    }));
    t.push_back(writing_long(command("archive_statement_year", Sync, keys("year"), [](AppContext& app, Text year) -> Result<Json> {
        return raw_json(TRY(archive_statement_year_command(app, year)));
    })));
    t.push_back(command("build_rule_prompt", Sync, keys("req"), [](AppContext& app, RulePromptRequest req) {
        return prepare_rule_prompt(app.store, std::move(req));
    }));
    t.push_back(writing_long(command("export_backup", Sync, keys("dest", "includeStatements", "passphrase"),
                        [](AppContext& app, Text dest, bool statements, OptText passphrase) -> Result<Json> {
                            // The destination is settled before the export begins, so a path that
                            // typed_path refuses costs no packing.
                            const std::string target = TRY(typed_path(dest, "backup file"));
                            return raw_json(TRY(export_backup_command(app, target, statements, passphrase)));
                        })));
    t.push_back(writing_long(command("import_backup", Sync, keys("path", "passphrase"),
                        [](AppContext& app, Text path, OptText passphrase) -> Result<Json> {
                            return raw_json(TRY(import_backup_command(app, path, passphrase)));
                        })));
    // The context is left unnamed: a backup is looked into by its path alone, with no use of the
    // store or the credentials.
    t.push_back(command("inspect_backup", Sync, keys("path"), [](AppContext&, Text path) -> Result<Json> {
        return raw_json(TRY(inspect_backup_command(path)));
    }));
    t.push_back(command("library_installed", Sync, keys(), [](AppContext& app) -> Result<InstalledPlugins> {
        return list_installed_plugins(app_paths(app.store).plugins_dir);
    }));
    // filePath is optional, so a missing one reaches the resolver as none and does not fail the
    // call.
    t.push_back(command("resolve_password", Sync, keys("source", "filePath"),
                        [](AppContext& app, PasswordSource source, OptText file_path) {
                            return resolve_statement_password(app.store, source, file_path, secret_reader(app));
                        }));
    // details may be left out here, while share_send requires them.
    t.push_back(command("share_prepare", Sync, keys("fileName", "details"),
                        [](AppContext& app, Text file_name, std::optional<LibraryInfo> details) {
                            return check_share_plugin(app.store, file_name, details);
                        }));

    // Long-running work, answered from a job of its own.
    t.push_back(command("add_statements", Async, keys("accountId", "senderId", "month", "paths"),
                        [](AppContext& app, Text account_id, Text sender_id, Text month, Texts paths) {
                            return add_statements_command(app, account_id, sender_id, month, paths);
                        }));
    t.push_back(command("build_prompt", Async, keys("req"), [](AppContext& app, PromptRequest req) -> Result<Text> {
        // Works in two steps: the first takes what the prompt needs from the store, and the
        // second, the blocking one, is given only that prepared value and a reader for secrets. A
        // refusal in the first step means the second never starts.
        return build_prompt_blocking(TRY(prepare_parser_prompt(app.store, std::move(req))), secret_reader(app));
    }));
    // The mail and sign-in commands name ErrorKind::Mail as their last argument; the other entries
    // leave it out.
    t.push_back(command("fetch_statements", Async, keys("req"),
                        [](AppContext& app, FetchRequest req) { return fetch_statements_command(app, req); },
                        ErrorKind::Mail));
    t.push_back(command("kvr_export", Async, keys("write"), [](AppContext& app, bool write) -> Result<KvrExportResult> {
        const Settings settings = app_paths(app.store);
        // Runs whether or not write is set. It checks the same settings copy the export then uses,
        // so a change of folders in between cannot make the two disagree.
        TRY(check_kvr_export(settings));
        return kvr_export_blocking(settings, write, config_folder_of(app));
    }));
    t.push_back(command("library_check", Async, keys(), [](AppContext& app) {
        return library_check_blocking(app_paths(app.store).plugins_dir);
    }));
    t.push_back(command("library_install", Async, keys("path"), [](AppContext& app, Text path) {
        // The path comes before the plugins folder here, the other way round from library_suggest
        // and the plugin file commands.
        return library_install_blocking(path, app_paths(app.store).plugins_dir);
    }));
    t.push_back(command("library_suggest", Async, keys("address", "institution"),
                        [](AppContext& app, Text address, Text institution) -> Result<Json> {
                            return write_library_suggestions_json(TRY(
                                library_suggest_blocking(app_paths(app.store).plugins_dir, address, institution)));
                        }));
    t.push_back(command("microsoft_sign_in_poll", Async, keys("clientId", "deviceCode"),
                        [](AppContext& app, Text client_id, Text device_code) {
                            return microsoft_sign_in_poll_command(app, client_id, device_code);
                        },
                        ErrorKind::Mail));
    t.push_back(command("microsoft_sign_in_start", Async, keys("clientId"),
                        [](AppContext& app, Text client_id) { return microsoft_sign_in_start_command(app, client_id); },
                        ErrorKind::Mail));
    // Both months are required here; update_data takes the same two keys as optional.
    t.push_back(command("reread_statements", Async, keys("from", "to"),
                        [](AppContext& app, Text from, Text to) -> Result<std::vector<AccountSummary>> {
                            const Settings settings = app_paths(app.store);
                            return reread_statements_blocking(settings, clone_accounts(app), from, to,
                                                              statement_passwords(app));
                        }));
    t.push_back(command("run_plugin", Async, keys("fileName", "statementsPath", "password", "replaceOther"),
                        [](AppContext& app, Text file_name, Text statements_path, PasswordSource password,
                           std::optional<bool> replace_other) -> Result<ParseRunResult> {
                            const Settings paths = app_paths(app.store);
                            // The plugin is read and compiled before the inputs are put together,
                            // so one that does not compile stops the command before the run
                            // begins. Its problems are joined into a single Invalid message.
                            const auto text = TRY(read_plugin_text(paths.plugins_dir, file_name));
                            auto plugin = compile_parser_plugin(text);
                            if (!plugin) return std::unexpected(AppError::invalid(join_lines(plugin.error())));
                            // The values are matched to the fields by position, so their order
                            // must follow the struct. The compiled plugin and the password are
                            // moved in, the senders come from a copy of the accounts, and a
                            // missing replaceOther counts as false.
                            ParserRunInputs inputs{statements_path, std::move(*plugin), paths.plugins_dir,
                                                   paths.database_path,
                                                   password_senders(clone_accounts(app), statement_file_prefix),
                                                   file_name, std::move(password), replace_other.value_or(false)};
                            return run_plugin_blocking(inputs, secret_reader(app));
                        }));
    t.push_back(command("share_send", Async, keys("fileName", "details", "saveDetails"),
                        [](AppContext& app, Text file_name, LibraryInfo details, bool save_details) {
                            // send_share is handed over as a function, which leaves it to
                            // share_plugin to decide whether and when it is called.
                            return share_plugin(app.store, file_name, details, save_details, send_share);
                        }));
    t.push_back(command("statement_overview", Async, keys(),
                        [](AppContext& app) -> Result<std::vector<StatementOverviewRow>> {
                            const Settings settings = app_paths(app.store);
                            return statement_overview_blocking(clone_accounts(app), settings);
                        }));
    // The account comes whole with the call and is not looked up among the saved ones, so details
    // that were never saved can be tried.
    t.push_back(command("test_connection", Async, keys("account", "password"),
                        [](AppContext& app, EmailAccount account, OptText password) {
                            return test_connection_command(app, account, password);
                        },
                        ErrorKind::Mail));
    // `months`: month folders read besides the range, where a sync's fetch
    // saved files outside its window.
    t.push_back(command("update_data", Async, keys("from", "to", "months"),
                        [](AppContext& app, OptText from, OptText to,
                           std::optional<Texts> months) -> Result<std::vector<AccountSummary>> {
                            const Settings settings = app_paths(app.store);
                            // Missing from and to are passed on as none, for the callee to settle,
                            // while missing months become an empty list, which adds no folders to
                            // the range.
                            return update_data_blocking(clone_accounts(app), settings, from, to,
                                                        statement_passwords(app), months.value_or(Texts{}));
                        }));

    // Must be the same byte-wise order that find_command compares by; with another order the
    // binary search would miss commands that are in the table.
    std::sort(t.begin(), t.end(), [](const CommandSpec& a, const CommandSpec& b) { return a.name < b.name; });
    return t;
}

}  // namespace

// The table is built on the first call, and the language guarantees a single build even when
// several threads arrive at once. The vector is const and lives until the program ends, so the
// span, and the pointers find_command takes from it, stay valid.
std::span<const CommandSpec> command_table() {
    static const std::vector<CommandSpec> table = build_table();
    return table;
}

// Returns null for an unknown name. The search lands on the first name not less than the one asked
// for, which need not be equal: "save" lands on save_account, so the names are compared once more.
const CommandSpec* find_command(std::string_view name) {
    const auto table = command_table();
    const auto it = std::lower_bound(table.begin(), table.end(), name,
                                     [](const CommandSpec& c, std::string_view n) { return c.name < n; });
    // The end is tested first because it cannot be dereferenced: a name such as "zoom", past the
    // last entry, lands there.
    if (it == table.end() || it->name != name) return nullptr;
    return &*it;
}

}  // namespace kz
