/*
 * Gathers what a prompt about a parser or rule plugin has to say and hands it to the prompt
 * builders as a layout. Both kinds start in plugin_draft, which settles the file name, the path
 * and the draft text. The parser kind then takes two steps: prepare_parser_prompt reads the store
 * into a ParserPromptInput, and build_prompt_blocking works from that input without the store. The
 * rule kind does everything in one call, including classifying the stored rows.
 * resolve_statement_password stands apart and shares only the search for password candidates with
 * the text sample.
 */
#include "commands/prompt_commands.h"

#include <map>

#include "app/atomic_file.h"
#include "app/regular_file.h"
#include "app/unicode_text.h"
#include "commands/password_senders.h"
#include "commands/statement_files.h"
#include "config/settings_commands.h"
#include "mail/statement_files.h"
#include "reading/parser_text_check.h"
#include "reading/parser_validation.h"
#include "reading/statement_document.h"
#include "rules/classify.h"
#include "library/format_guides.h"
#include "rules/load_rule_plugins.h"
#include "library/plugin_files.h"
#include "rules/prefilter.h"
#include "rules/rule_preview.h"
#include "store/database.h"

namespace kz {
namespace {

// No text and text of white space alone count the same, so plugin_draft falls back to the saved
// file for both.
bool is_blank_text(const std::optional<std::string>& text) { return !text || trim_white_space(*text).empty(); }

// What both prompt commands settle about the plugin file before the layout.
struct PluginDraft {
    std::string file_name;
    std::filesystem::path path;
    // None when there is no text at all, or when a new plugin's text lacks the line starts that
    // plugin_draft asks for.
    std::optional<std::string> draft;
    // True only when the request named a file and that file could be read. A name derived from the
    // new plugin's name leaves it false even if such a file exists.
    bool updating = false;
};

// The text in the editor wins over the saved file, which stands in when the editor's text is
// blank. An update keeps the chosen text as it is, even without any rules; a new plugin's text
// must first pass the line-start test for its kind.
Result<PluginDraft> plugin_draft(const std::filesystem::path& plugins_dir, const std::optional<std::string>& file_name,
                                 const std::string& new_name, const std::optional<std::string>& current_yaml,
                                 PluginKind kind) {
    TRY(write_format_guides(plugins_dir));
    PluginDraft out;
    out.file_name = file_name ? *file_name
                              : plugin_file_name(trim_white_space(new_name).empty() ? "new" : new_name, kind);
    // Checked before the join below, because a name from the request goes into the path as it is,
    // and operator/ drops its left side when the right side is absolute.
    TRY(check_plugin_file_name(out.file_name));
    out.path = plugins_dir / out.file_name;
    // A failed read is not passed on but counts as no saved text, so a named file that cannot be
    // read is treated as a new plugin.
    auto saved_text = read_plugin_file(plugins_dir, out.file_name);
    const std::optional<std::string> saved =
        saved_text ? std::optional<std::string>(std::move(*saved_text)) : std::nullopt;
    out.updating = file_name.has_value() && saved.has_value();
    std::optional<std::string> candidate = is_blank_text(current_yaml) ? saved : current_yaml;
    if (out.updating) {
        out.draft = std::move(candidate);
    } else if (kind == PluginKind::Parser) {
        out.draft = draft_with_reading_rules(candidate);
    } else {
        out.draft = draft_with_line_start(candidate, {"rules:"});
    }
    return out;
}

std::string path_text_of(const std::filesystem::path& path) { return file_name_text(path); }

// Uses the given sample file or else the first one found by relative path: of "b/1.pdf" and
// "a.csv" it takes "a.csv". The choice comes before the password lookup, which needs to know the
// file.
Result<PromptSample> read_sample(const ParserPromptInput& in, const SecretReader& read_secret) {
    std::filesystem::path file;
    if (in.sampleFile) {
        file = *in.sampleFile;
    } else {
        const auto files = TRY(list_statement_files_under(in.statementsPath));
        if (files.empty()) return std::unexpected(AppError::invalid("No PDF, CSV or Excel files found for the text sample"));
        file = files.front().path;
    }
    const auto senders = password_senders(in.accounts, statement_file_prefix);
    const PasswordCandidates candidates = TRY(candidate_passwords(in.password, senders, file, read_secret));
    auto read = read_statement_bytes(file);
    if (!read) return std::unexpected(file_error_at(read.error(), file));
    const std::string bytes = std::move(*read);
    auto document = resolve_pdf_password(file, bytes, candidates, std::nullopt);
    if (!document) return std::unexpected(AppError::invalid(document.error()));
    PromptSample sample;
    // A path ending in a slash has no file name, so the whole path names the sample instead.
    sample.name = file.has_filename() ? path_text_of(file.filename()) : path_text_of(file);
    for (std::size_t i = 0; i < document->pages.size(); ++i) {
        if (i > 0) sample.text += '\n';
        sample.text += document->pages[i];
    }
    return sample;
}

std::string label_of(const Classification& c) {
    return classification_label(std::string(word_of(c.kind)), c.type, c.category, c.subcategory);
}

}  // namespace

// Returns the whole text, not the matching line. With "rules:" as the word, "# x" followed by a
// line "rules:" qualifies, while an indented "  rules:" or a commented "# rules:" does not.
std::optional<std::string> draft_with_line_start(const std::optional<std::string>& text,
                                                 std::initializer_list<std::string_view> words) {
    if (!text) return std::nullopt;
    std::string_view rest = *text;
    while (true) {
        const std::size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        for (std::string_view word : words) {
            if (line.starts_with(word)) return text;
        }
        // The line just tested was the last one. This must come before remove_prefix: npos + 1
        // wraps to 0, nothing would be removed and the loop would never end.
        if (end == std::string_view::npos) return std::nullopt;
        rest.remove_prefix(end + 1);
    }
}

std::optional<std::string> draft_with_reading_rules(const std::optional<std::string>& text) {
    return draft_with_line_start(text, {"pdf:", "table:"});
}

bool any_sender_has_file_password(const std::vector<EmailAccount>& accounts) {
    for (const auto& account : accounts) {
        for (const auto& sender : account.senders) {
            if (sender.has_file_password) return true;
        }
    }
    return false;
}

Result<ParserPromptInput> prepare_parser_prompt(Store& store, PromptRequest req) {
    const Settings settings = app_paths(store);
    const PluginDraft plugin =
        TRY(plugin_draft(settings.plugins_dir, req.fileName, req.newName, req.currentYaml, PluginKind::Parser));
    ParserPromptInput in;
    if (plugin.draft) {
        // A draft that does not compile is no failure of the command: its problems go into the
        // prompt, and a successful result is dropped.
        auto compiled = compile_parser_plugin(*plugin.draft);
        if (!compiled) in.problems = std::move(compiled.error());
    }
    // Copied, so that the job can read the accounts later without the store. The visit below needs
    // them too, so they must be filled in first.
    in.accounts = store.lock()->config.accounts;
    in.mentionPassword = std::visit(
        [&](const auto& choice) {
            using C = std::decay_t<decltype(choice)>;
            if constexpr (std::is_same_v<C, PasswordNone>) return false;
            else if constexpr (std::is_same_v<C, PasswordAuto>) return any_sender_has_file_password(in.accounts);
            else if constexpr (std::is_same_v<C, PasswordFromSender>) return true;
            else return !choice.password.empty();
        },
        req.password);
    // req is emptied only from here on, because plugin_draft and the password visit above still
    // read it.
    in.newName = std::move(req.newName);
    in.statementsPath = std::move(req.statementsPath);
    in.request = std::move(req.request);
    in.pluginPath = path_text_of(plugin.path);
    in.sampleFile = std::move(req.sampleFile);
    in.previewResults = std::move(req.previewResults);
    in.draft = plugin.draft;
    in.password = std::move(req.password);
    in.includeSample = req.includeSample;
    in.updating = plugin.updating;
    return in;
}

Result<std::string> build_prompt_blocking(ParserPromptInput in, const SecretReader& read_secret) {
    ParserPromptLayout layout;
    // Without a wanted sample, no statement file is opened and no secret is read here. A sample
    // that fails ends the whole prompt instead of being left out.
    if (in.includeSample) layout.sample = TRY(read_sample(in, read_secret));
    layout.current_text = std::move(in.draft);
    layout.new_name = std::move(in.newName);
    layout.plugin_path = std::move(in.pluginPath);
    layout.statements_path = std::string(trim_white_space(in.statementsPath));
    layout.request = std::move(in.request);
    layout.problems = std::move(in.problems);
    layout.preview = std::move(in.previewResults);
    layout.updating = in.updating;
    layout.mention_password = in.mentionPassword;
    return build_parser_prompt(layout);
}

// Gives one entry per row in the order of the rows, since collect_rule_prompt_rows pairs the two
// lists by index.
std::vector<std::optional<std::string>> classify_rows_for_prompt(const StoredRows& rows,
                                                                 const RulePlugins& plugins) {
    const Classifier classifier(plugins);
    std::vector<std::optional<std::string>> labels;
    labels.reserve(rows.size());
    for (const auto& row : rows) {
        // Manual items too go through the rules here, not their own classification.
        const auto c = classifier.match(rule_input_of(row));
        labels.push_back(c ? std::optional<std::string>(label_of(*c)) : std::nullopt);
    }
    return labels;
}

std::vector<RulePromptRow> collect_rule_prompt_rows(const StoredRows& rows,
                                                    const std::vector<std::optional<std::string>>& labels) {
    std::vector<RulePromptRow> out;
    out.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size() && i < labels.size(); ++i) {
        const auto& row = rows[i];
        const bool balance = row.row_type == RowType::Balance;
        // A balance row shows its balance in place of its amount, and 0 when it has none.
        out.push_back({std::string(row.description), balance ? row.balance.value_or(0) : row.amount, labels[i], balance});
    }
    return out;
}

Result<std::string> prepare_rule_prompt(Store& store, RulePromptRequest req) {
    const Settings settings = app_paths(store);
    const PluginDraft plugin =
        TRY(plugin_draft(settings.plugins_dir, req.fileName, req.newName, req.currentYaml, PluginKind::Rule));
    RulePromptLayout layout;
    if (plugin.draft) {
        auto compiled = compile_rule_plugin(plugin.file_name, *plugin.draft);
        if (!compiled) layout.problems = std::move(compiled.error());
    }
    for (const auto& info : TRY(list_plugin_files(settings.plugins_dir, parser_text_check()))) {
        if (info.kind == PluginKind::Parser) layout.parser_files.push_back(info.file_name);
    }
    // The draft serves twice: compiled alone above for its problems, and here given to the loader
    // under the same file name, together with the plugins folder.
    std::optional<UnsavedRulePlugin> unsaved;
    if (plugin.draft) unsaved = UnsavedRulePlugin{plugin.file_name, *plugin.draft};
    const RulePluginSet rules = load_rule_plugins(settings.plugins_dir, unsaved);

    StoredRows rows;
    // No connection is not an error: the rows stay empty, and the prompt is built with a stored
    // count of 0 and no label counts.
    if (auto connection = TRY(open_existing_database(settings.database_path))) {
        auto loaded = load_transactions(*connection, std::nullopt);
        if (!loaded) return std::unexpected(database_error(loaded.error()));
        rows = std::move(*loaded);
    }
    const auto labels = classify_rows_for_prompt(rows, rules.loaded);
    // The map puts the labels in a fixed order. Rows without a label still count as stored: the
    // labels A, none, A give A a count of 2 and a stored count of 3.
    std::map<std::string, std::size_t> counts;
    for (const auto& label : labels) {
        if (label) ++counts[*label];
    }
    layout.label_counts.assign(counts.begin(), counts.end());
    layout.stored_count = rows.size();
    if (req.includeTransactions) layout.rows = collect_rule_prompt_rows(rows, labels);
    layout.new_name = std::move(req.newName);
    layout.plugin_path = path_text_of(plugin.path);
    layout.request = std::move(req.request);
    layout.current_text = plugin.draft;
    layout.updating = plugin.updating;
    return build_rule_plugin_prompt(layout);
}

Result<std::optional<std::string>> resolve_statement_password(Store& store, const PasswordSource& source,
                                                              const std::optional<std::string>& file_path,
                                                              const SecretReader& read_secret) {
    const std::vector<EmailAccount> accounts = store.lock()->config.accounts;
    const std::filesystem::path file = file_path.value_or(std::string());
    const auto senders = password_senders(accounts, statement_file_prefix);
    PasswordCandidates candidates = TRY(candidate_passwords(source, senders, file, read_secret));
    // A lone candidate is returned untested; with none or several, the file has to decide.
    if (candidates.size() == 1) return candidates.front();
    auto bytes = read_statement_bytes(file);
    // An unreadable file gives the same answer as one that no candidate opens: none, not an error.
    // Only the candidate lookup can make this call fail.
    if (!bytes) return std::optional<std::string>{};
    auto found = first_opening_password(std::move(candidates), *bytes);
    if (!found) return std::optional<std::string>{};
    return *found;
}

}  // namespace kz
