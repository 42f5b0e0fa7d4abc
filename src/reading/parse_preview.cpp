/*
 * Tries a plugin text on one statement file and turns the result into JSON. preview_parse_blocking
 * gathers password candidates, compiles the plugin, reads the bytes, opens the document and only
 * then runs the engine. Plugin problems and reading failures are collected in the FilePreview
 * instead of ending the call with an error, so both can be shown together. The write functions
 * then map that result to JSON.
 */
#include "reading/parse_preview.h"

#include <fmt/format.h>

#include <algorithm>

#include "reading/parser_engine.h"
#include "reading/parser_validation.h"
#include "reading/statement_document.h"

namespace kz {
namespace {

using json::Json;

Json number_or_null(const std::optional<double>& v) { return json::to_json(v); }

// Zero padding keeps the width fixed, so 5 March 2024 gives "2024-03-05".
std::string date_text(const Date& date) {
    return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                       static_cast<unsigned>(date.day()));
}

Json row_json(const ParsedRow& row) {
    Json out = Json::object();
    out["seq"] = row.seq;
    out["rowType"] = json::to_json(row.rowType);
    out["date"] = date_text(row.date);
    out["description"] = row.description;
    out["debit"] = number_or_null(row.debit);
    out["credit"] = number_or_null(row.credit);
    out["amount"] = json::to_json(row.amount);
    out["balance"] = number_or_null(row.balance);
    out["page"] = json::to_json(row.page);
    return out;
}

Json unmatched_json(const UnmatchedLine& line) {
    Json out = Json::object();
    out["page"] = json::to_json(line.page);
    out["text"] = line.text;
    out["reason"] = line.reason;
    return out;
}

// The reading failure of the file itself, as the operating system says it.
std::string read_failure_text(const AppError& error) { return error.cause().value_or(error.text()); }

}  // namespace

Json write_parse_output_json(const ParseOutput& output) {
    Json out = Json::object();
    Json fields = Json::array();
    // A field becomes a two-element array, not an object key, so the order of output.fields
    // survives in the JSON.
    for (const auto& [name, value] : output.fields) fields.push_back(Json::array({name, value}));
    out["fields"] = std::move(fields);
    Json rows = Json::array();
    for (const auto& row : output.rows) rows.push_back(row_json(row));
    out["rows"] = std::move(rows);
    Json unmatched = Json::array();
    for (const auto& line : output.unmatched) unmatched.push_back(unmatched_json(line));
    out["unmatched"] = std::move(unmatched);
    out["warnings"] = json::to_json(output.warnings);
    out["skipped"] = output.skipped;
    return out;
}

Json write_file_preview_json(const FilePreview& preview) {
    Json out = Json::object();
    out["fileType"] = json::to_json(preview.fileType);
    out["pages"] = json::to_json(preview.pages);
    out["rows"] = json::to_json(preview.rows);
    out["readError"] = json::to_json(preview.readError);
    out["pluginErrors"] = json::to_json(preview.pluginErrors);
    // Null means the engine did not run, because of plugin problems or an unreadable file; an
    // output with an empty rows array means it ran and found none.
    out["output"] = preview.output ? write_parse_output_json(*preview.output) : Json(nullptr);
    return out;
}

Result<FilePreview> preview_parse_blocking(const std::string& content, const std::string& file_path,
                                           const PasswordChoice& password, const std::vector<PasswordSender>& senders,
                                           const SecretReader& read_secret) {
    const std::filesystem::path path(file_path);
    const PasswordCandidates candidates = TRY(candidate_passwords(password, senders, path, read_secret));
    PluginCheck plugin = compile_parser_plugin(content);
    // Stays empty when the plugin has problems or no table section; the file is still opened then,
    // so its pages and rows can be shown.
    std::optional<std::string> sheet;
    if (plugin && plugin->plugin.table) sheet = plugin->plugin.table->sheet;

    FilePreview preview;
    preview.fileType = statement_file_type(path);
    if (!plugin) preview.pluginErrors = plugin.error();
    auto bytes = read_statement_bytes(path);
    if (!bytes) {
        preview.readError = read_failure_text(bytes.error());
        return preview;
    }
    ReadOutcome document = resolve_pdf_password(path, *bytes, candidates, sheet);
    if (!document) {
        preview.readError = std::move(document.error());
        return preview;
    }
    // The engine must run before the pages are moved out below, since it searches document->pages.
    // It also works on the whole document: the row cap limits only the copy for display.
    if (plugin) preview.output = run_parser_plugin(*plugin, *document);
    preview.rows = document->rows().copy_rows(0, kPreviewTableRowCap);
    preview.pages = std::move(document->pages);
    return preview;
}

}  // namespace kz
