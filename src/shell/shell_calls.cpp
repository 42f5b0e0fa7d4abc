/*
 * Carries out the interface's calls to the shell and turns each outcome into one answer. A call
 * passes the window's permission check first, then is matched by its full name; its arguments are
 * read and checked before the desktop is asked for anything. Plain calls answer before the handler
 * returns, while a dialog answers from its callback, which may run later. Success without a value
 * is answered as JSON null, failure as an error text.
 */
#include "shell/shell_calls.h"

#include "app/identity.h"
#include "shell/permissions.h"

namespace kz {
namespace {

using nlohmann::json;

// Invalid UTF-8 in the value, such as in a window title, is replaced so that building the answer
// cannot throw over it.
CommandAnswer json_answer(const json& value) {
    return CommandAnswer::json(value.dump(-1, ' ', false, json::error_handler_t::replace));
}

void answer_result(const Responder& answer, const Result<void>& result) {
    answer(result ? json_answer(nullptr) : CommandAnswer::error(result.error().text()));
}

// A missing key, a value of another type and arguments that are no object all give the same error:
// {"url": 5} yields "url must be a text". An empty text passes.
Result<std::string> required_text(const json& args, const char* key) {
    if (!args.is_object() || !args.contains(key) || !args[key].is_string()) {
        return std::unexpected(AppError::invalid("{} must be a text", key));
    }
    return args[key].get<std::string>();
}

void open_url(ShellCallContext& c, const json& args, const Responder& answer) {
    auto url = required_text(args, "url");
    if (!url) return answer(CommandAnswer::error(url.error().text()));
    if (!opener_url_allowed(*url)) {
        return answer(CommandAnswer::error("Not allowed to open url " + *url));
    }
    answer_result(answer, c.desktop.open_url(*url));
}

void open_path(ShellCallContext& c, const json& args, const Responder& answer) {
    auto path = required_text(args, "path");
    if (!path) return answer(CommandAnswer::error(path.error().text()));
    if (!opener_path_allowed(*path, c.home)) {
        return answer(CommandAnswer::error("Not allowed to open path " + *path));
    }
    answer_result(answer, c.desktop.open_path(*path));
}

void reveal(ShellCallContext& c, const json& args, const Responder& answer) {
    std::vector<std::filesystem::path> paths;
    // Anything without "paths" becomes null here and so fails the list check below with the same
    // text.
    const json list = args.is_object() && args.contains("paths") ? args["paths"] : json();
    if (!list.is_array()) return answer(CommandAnswer::error("paths must be a list of texts"));
    for (const auto& p : list) {
        // One wrong item refuses the whole call: for ["/a", 3] nothing is revealed, since the
        // desktop is asked only after the loop.
        if (!p.is_string()) return answer(CommandAnswer::error("paths must be a list of texts"));
        paths.emplace_back(p.get<std::string>());
    }
    answer_result(answer, c.desktop.reveal_items(paths));
}

// Options cannot be deduced from the two callables, so callers name it. The options live only
// until show returns; a desktop that keeps its dialog open longer must copy what it still needs.
template <typename Options, typename Read, typename Show>
void dialog(const json& args, const Responder& answer, Read read, Show show) {
    Result<Options> options = read(args);
    if (!options) return answer(CommandAnswer::error(options.error().text()));
    // The responder is captured by copy, because the dialog may close after handle_shell_call has
    // returned and a reference would then dangle.
    show(*options, [answer](json value) { answer(json_answer(value)); });
}

}  // namespace

// Tests the prefix alone; a name accepted here may still be refused by handle_shell_call.
bool is_shell_call(std::string_view name) { return name.starts_with("plugin:"); }

void handle_shell_call(ShellCallContext& c, std::string_view call, const json& args,
                       const Responder& answer) {
    // Stays ahead of every branch, so a refused call has no effect and its arguments are never
    // read.
    if (!shell_call_allowed(c.window.label(), call)) {
        return answer(CommandAnswer::error(shell_call_refused_text(call)));
    }
    if (call == "plugin:app|version") return answer(json_answer(identity::kVersion));
    if (call == "plugin:app|name") return answer(json_answer(identity::kProductName));
    if (call == "plugin:app|identifier") return answer(json_answer(identity::kIdentifier));
    if (call == "plugin:window|title") return answer(json_answer(c.window.title()));
    if (call == "plugin:window|destroy") {
        c.window.destroy();
        return answer(json_answer(nullptr));
    }
    // Events reach the page as DOM events; listening needs nothing of the shell.
    if (call == "plugin:event|listen" || call == "plugin:event|unlisten") {
        return answer(json_answer(nullptr));
    }
    if (call == "plugin:opener|open_url") return open_url(c, args, answer);
    if (call == "plugin:opener|open_path") return open_path(c, args, answer);
    if (call == "plugin:opener|reveal_item_in_dir") return reveal(c, args, answer);
    if (call == "plugin:dialog|open") {
        return dialog<OpenDialogOptions>(args, answer, open_dialog_options,
                                         [&](const auto& o, auto d) { c.desktop.open_dialog(o, d); });
    }
    if (call == "plugin:dialog|save") {
        return dialog<SaveDialogOptions>(args, answer, save_dialog_options,
                                         [&](const auto& o, auto d) { c.desktop.save_dialog(o, d); });
    }
    if (call == "plugin:dialog|message") {
        return dialog<MessageOptions>(args, answer, message_options,
                                      [&](const auto& o, auto d) { c.desktop.message_box(o, d); });
    }
    // Reached by a call that is granted but has no branch above; without this answer the caller
    // would wait forever.
    answer(CommandAnswer::error(std::string(call) + " is not supported by this shell"));
}

}  // namespace kz
