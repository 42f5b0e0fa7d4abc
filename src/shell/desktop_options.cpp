/*
 * Turns the JSON arguments of a dialog call into option structs through three small readers. They
 * share one rule: an absent key, a null, or arguments that are no object give the default, while a
 * value of the wrong kind gives an error that names the key. The public functions apply the
 * readers one after another, so the order of the lines decides which of several errors is
 * reported.
 */
#include "shell/desktop.h"

namespace kz {
namespace {

using nlohmann::json;

// Reads an optional text; a value of another kind is refused by name.
Result<std::string> text_of(const json& args, const char* key, std::string fallback = {}) {
    // contains comes before the lookup because operator[] on a const json requires the key to
    // exist.
    if (!args.is_object() || !args.contains(key) || args[key].is_null()) return fallback;
    if (!args[key].is_string()) return std::unexpected(AppError::invalid("{} must be a text", key));
    return args[key].get<std::string>();
}

Result<bool> flag_of(const json& args, const char* key) {
    if (!args.is_object() || !args.contains(key) || args[key].is_null()) return false;
    if (!args[key].is_boolean()) return std::unexpected(AppError::invalid("{} must be true or false", key));
    return args[key].get<bool>();
}

// Names are checked more strictly than extensions: {"name": "PDF", "extensions": ["pdf", 7]} keeps
// just "pdf", while {"name": 7} is an error for the whole list. An entry that is no object becomes
// a filter without name or extensions.
Result<std::vector<FileFilter>> filters_of(const json& args) {
    std::vector<FileFilter> filters;
    if (!args.is_object() || !args.contains("filters") || args["filters"].is_null()) return filters;
    if (!args["filters"].is_array()) return std::unexpected(AppError::invalid("filters must be a list"));
    for (const auto& f : args["filters"]) {
        FileFilter filter;
        filter.name = TRY(text_of(f, "name"));
        if (f.is_object() && f.contains("extensions") && f["extensions"].is_array()) {
            for (const auto& e : f["extensions"]) {
                if (e.is_string()) filter.extensions.push_back(e.get<std::string>());
            }
        }
        filters.push_back(std::move(filter));
    }
    return filters;
}

}  // namespace

Result<OpenDialogOptions> open_dialog_options(const json& args) {
    OpenDialogOptions o;
    o.title = TRY(text_of(args, "title"));
    o.directory = TRY(flag_of(args, "directory"));
    o.multiple = TRY(flag_of(args, "multiple"));
    o.default_path = TRY(text_of(args, "defaultPath"));
    o.filters = TRY(filters_of(args));
    return o;
}

Result<SaveDialogOptions> save_dialog_options(const json& args) {
    SaveDialogOptions o;
    o.title = TRY(text_of(args, "title"));
    o.default_path = TRY(text_of(args, "defaultPath"));
    o.filters = TRY(filters_of(args));
    return o;
}

Result<MessageOptions> message_options(const json& args) {
    MessageOptions o;
    o.message = TRY(text_of(args, "message"));
    o.title = TRY(text_of(args, "title"));
    o.kind = TRY(text_of(args, "kind", "info"));
    // An absent kind has become "info" by now; an empty text is refused.
    if (o.kind != "info" && o.kind != "warning" && o.kind != "error") {
        return std::unexpected(AppError::invalid("unknown message kind {}", o.kind));
    }
    o.ok_label = TRY(text_of(args, "okLabel", "OK"));
    const std::string cancel = TRY(text_of(args, "cancelLabel"));
    // An empty label counts as no label, so the box keeps a single button.
    if (!cancel.empty()) o.cancel_label = cancel;
    return o;
}

}  // namespace kz
