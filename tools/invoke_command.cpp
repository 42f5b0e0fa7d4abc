// invoke-command [--sign-in-root URL] NAME [JSON-ARGS]
// invoke-command [--sign-in-root URL] --lines   (reads "NAME JSON" lines from standard input)
//
// Test and benchmark tooling: calls the back end's command dispatcher the way
// the window does, without the window, and prints each answer. Single call:
// the answer on standard output; exit 0 for a result, 1 for an error answer,
// 2 for a name that is no command. With --lines every input line is answered
// on one output line, "ok JSON", "bytes BASE64", "error JSON" or
// "unknown JSON", in one process so state carries from call to call; events
// the commands send to the window come as "event NAME JSON" lines before the
// answer of the call that sent them (a single call prints them on standard
// error).
// --sign-in-root sends the Microsoft sign-in to a stand-in of the identity
// platform (https, or plain http on this computer); the application itself
// has no such switch.
#include <cstdio>
#include <future>
#include <iostream>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "app/setup.h"
#include "app/user_folders.h"
#include "commands/app_context.h"
#include "commands/dispatch.h"
#include "commands/task_runtime.h"
#include "mail/microsoft_sign_in.h"

namespace {

enum class Outcome { Result, Error, Unknown };

struct Reply {
    Outcome outcome;
    kz::CommandAnswer answer;
};

kz::AppContext* g_app = nullptr;  // the tool's one context, set up in main
bool g_event_lines = false;       // --lines: events on standard output
std::mutex g_output;              // events come from job threads

void print_event(std::string_view name, const nlohmann::ordered_json& payload) {
    const std::string text = payload.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    std::lock_guard lock(g_output);
    if (g_event_lines) {
        std::cout << "event " << name << " " << text << "\n" << std::flush;
    } else {
        std::fprintf(stderr, "event %.*s %s\n", static_cast<int>(name.size()), name.data(), text.c_str());
    }
}

Reply call_command(const std::string& name, nlohmann::json args) {
    std::promise<kz::CommandAnswer> promise;
    auto future = promise.get_future();
    kz::CommandCall call{name, std::move(args), false};
    const bool known = kz::dispatch_command(call, [&promise](kz::CommandAnswer a) {
        promise.set_value(std::move(a));
    }, *g_app);
    if (!known) {
        return {Outcome::Unknown, kz::CommandAnswer::error(kz::command_not_found_text(name))};
    }
    auto answer = future.get();
    return {answer.ok() ? Outcome::Result : Outcome::Error, std::move(answer)};
}

std::string base64(const std::string& bytes) {
    static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const unsigned n = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8 |
                           (unsigned char)bytes[i + 2];
        for (int s = 18; s >= 0; s -= 6) out += digits[(n >> s) & 63];
    }
    if (i < bytes.size()) {
        unsigned n = (unsigned char)bytes[i] << 16;
        if (i + 1 < bytes.size()) n |= (unsigned char)bytes[i + 1] << 8;
        out += digits[(n >> 18) & 63];
        out += digits[(n >> 12) & 63];
        out += i + 1 < bytes.size() ? digits[(n >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

bool parse_args(const std::string& text, nlohmann::json& args) {
    args = nlohmann::json::parse(text.empty() ? "{}" : text, nullptr, false);
    return !args.is_discarded();
}

int run_lines() {
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line.empty()) continue;
        const auto space = line.find(' ');
        const std::string name = line.substr(0, space);
        nlohmann::json args;
        if (!parse_args(space == std::string::npos ? "" : line.substr(space + 1), args)) {
            std::cout << "error " << kz::CommandAnswer::error("invalid JSON arguments").body << "\n"
                      << std::flush;
            continue;
        }
        const Reply reply = call_command(name, std::move(args));
        std::lock_guard lock(g_output);
        switch (reply.outcome) {
            case Outcome::Unknown: std::cout << "unknown " << reply.answer.body; break;
            case Outcome::Error: std::cout << "error " << reply.answer.body; break;
            case Outcome::Result:
                if (reply.answer.kind == kz::CommandAnswer::Kind::Bytes) {
                    std::cout << "bytes " << base64(reply.answer.body);
                } else {
                    std::cout << "ok " << reply.answer.body;
                }
                break;
        }
        std::cout << "\n" << std::flush;
    }
    return 0;
}

int run_single(const std::string& name, const std::string& json_args) {
    nlohmann::json args;
    if (!parse_args(json_args, args)) {
        std::fprintf(stderr, "invoke-command: the arguments are not JSON\n");
        return 64;
    }
    const Reply reply = call_command(name, std::move(args));
    std::cout << reply.answer.body;
    if (reply.answer.kind != kz::CommandAnswer::Kind::Bytes) std::cout << "\n";
    std::cout << std::flush;
    switch (reply.outcome) {
        case Outcome::Result: return 0;
        case Outcome::Error: return 1;
        case Outcome::Unknown: return 2;
    }
    return 1;
}

}  // namespace

// The application's start-up without the window: the same folders, found
// from HOME and the XDG variables, and the same Store.
std::unique_ptr<kz::Store> start_up() {
    const kz::EnvLookup env = kz::process_environment();
    const auto diagnostics = [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); };
    kz::carry_over_older_user_folders(env, diagnostics);
    auto folders = kz::standard_folders(env);
    auto store = folders ? kz::setup_app(*folders, diagnostics) : std::unexpected(folders.error());
    if (!store) {
        std::fprintf(stderr, "Failed to setup app: error encountered during setup hook: %s\n",
                     store.error().text().c_str());
        std::exit(70);
    }
    return std::move(*store);
}

int main(int argc, char** argv) {
    const auto store = start_up();
    const auto secrets = kz::make_secret_service_backend();
    kz::Credentials credentials(*secrets);
    kz::TaskRuntime runtime;
    kz::AppContext app{*store, credentials, runtime, print_event};
    g_app = &app;
    int first = 1;
    if (argc >= 3 && std::string(argv[1]) == "--sign-in-root") {
        const std::string root = argv[2];
        if (!kz::sign_in_root_allowed(root)) {
            std::fprintf(stderr, "invoke-command: --sign-in-root takes an https address (http only on this computer)\n");
            return 64;
        }
        app.sign_in_root = root;
        first = 3;
    }
    const int rest = argc - first;
    if (rest == 1 && std::string(argv[first]) == "--lines") {
        g_event_lines = true;
        return run_lines();
    }
    if (rest == 1 || rest == 2) return run_single(argv[first], rest == 2 ? argv[first + 1] : "");
    std::fprintf(stderr,
                 "usage: invoke-command [--sign-in-root URL] NAME [JSON-ARGS] | "
                 "invoke-command [--sign-in-root URL] --lines\n");
    return 64;
}
