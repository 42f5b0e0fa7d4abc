#include "commands/dispatch.h"

#include <fmt/format.h>

#include "app/folder_lock.h"
#include "commands/command_table.h"
#include "commands/task_runtime.h"

namespace kz {

CommandAnswer CommandAnswer::error(std::string_view text) {
    return {Kind::Error, nlohmann::json(std::string(text))
                             .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)};
}

std::string command_not_found_text(std::string_view name) {
    return fmt::format("Command {} not found", name);
}

bool command_only_reads(std::string_view name) {
    return name == "data_rows" || name == "ignored_rows" || name == "unclassified_months";
}

namespace {

// No command may end the process: whatever escapes a body becomes its answer.
CommandAnswer run_guarded(const CommandSpec& spec, const CommandCall& call, AppContext& app, std::uint64_t task) {
    std::string failure;
    bool has_message = false;
    try {
        return spec.handler(call, app);
    } catch (const std::exception& e) {
        failure = e.what();
        has_message = true;
    } catch (...) {
    }
    const std::string text = panic_text(task, has_message ? &failure : nullptr);
    return CommandAnswer::error(spec.join_failure == ErrorKind::Mail ? AppError::mail(text).text() : text);
}

}  // namespace

bool command_keeps_preview_rows(std::string_view name) {
    return name == "rule_preview" || name == "parse_rule_plugin";
}

bool dispatch_command(const CommandCall& call, const Responder& respond, AppContext& app) {
    const CommandSpec* spec = find_command(call.name);
    if (!spec) return false;
    if (!command_keeps_preview_rows(call.name)) app.preview_rows->drop();
    if (spec->writes_long) {
        // Off the thread that delivers every page's commands, so that they
        // go on meanwhile. The waits for a folder's lock stay as short as
        // on that thread: the user is told at once that another holds it.
        // An import closes the folder gate itself, for its move alone.
        app.runtime.spawn_in_turn([spec, call, respond, &app](std::uint64_t task) {
            const WindowCommandWaits short_waits;
            respond(run_guarded(*spec, call, app, task));
        });
        return true;
    }
    if (spec->runs != Runs::Async) {
        // This thread delivers every page's commands: none of them may wait
        // long for a folder that an export or another window holds.
        const WindowCommandWaits short_waits;
        const auto pass = app.folder_gate->enter_command();
        respond(run_guarded(*spec, call, app, 0));
        return true;
    }
    app.runtime.spawn([spec, call, respond, &app](std::uint64_t task) {
        const auto pass = app.folder_gate->enter_job();
        respond(run_guarded(*spec, call, app, task));
    });
    return true;
}

}  // namespace kz
