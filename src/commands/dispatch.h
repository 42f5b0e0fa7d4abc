// The back end's one entry for the interface: a command called by name with a
// JSON object of named arguments, answered exactly once.
#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <string_view>

namespace kz {

struct AppContext;

struct CommandCall {
    std::string name;
    nlohmann::json args = nlohmann::json::object();
    // The shell delivered a raw byte payload instead of JSON; no command takes one.
    bool bytes_payload = false;
};

struct CommandAnswer {
    enum class Kind { Json, Bytes, Error };
    Kind kind = Kind::Json;
    // Json: the result's JSON text. Bytes: the raw body. Error: one JSON string.
    std::string body;

    static CommandAnswer json(std::string text) { return {Kind::Json, std::move(text)}; }
    static CommandAnswer bytes(std::string raw) { return {Kind::Bytes, std::move(raw)}; }
    static CommandAnswer error(std::string_view text);
    bool ok() const { return kind != Kind::Error; }
};

// May be called from any thread, exactly once per call.
using Responder = std::function<void(CommandAnswer)>;

// True when `call.name` is a command: it has been answered (inline and
// synchronous commands), or a job that will answer it has started. False when
// it is no command; nothing was answered and the caller answers with
// command_not_found_text.
bool dispatch_command(const CommandCall& call, const Responder& respond, AppContext& app);

// True for the commands that only read the statement database, each through
// a connection of its own: the shell may run them beside one another.
bool command_only_reads(std::string_view name);

// True for the commands a rule editor asks for while the user types (a
// preview and a parse per edit): the rows the rule preview keeps serve only
// such a run of calls. Any other command means the editor was left or acted
// on, and the rows, with the connection that read them, are let go.
bool command_keeps_preview_rows(std::string_view name);

// The shell's answer for a name that is no command.
std::string command_not_found_text(std::string_view name);

}  // namespace kz
