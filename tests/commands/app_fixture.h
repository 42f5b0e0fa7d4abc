// A complete command context on a temporary data root, with the credential
// store in memory.
#pragma once

#include <future>

#include "commands/app_context.h"
#include "commands/dispatch.h"
#include "commands/task_runtime.h"
#include "credentials/memory_backend.h"
#include "temp_folder.h"

namespace kz::testing {

class AppFixture {
public:
    AppFixture()
        : store_(StoreData{folder_ / "Kavero Zederarevo/config.yaml", {}}),
          credentials_(secrets_),
          app_{store_, credentials_, runtime_, [this](std::string_view name, const nlohmann::ordered_json& payload) {
                   events_.emplace_back(std::string(name), payload);
               }} {}
    // Jobs leave the context's folder gate and may send events after
    // answering: they have ended before the gate goes. The runtime's own end
    // waits for them only briefly.
    ~AppFixture() { runtime_.wait_idle(std::chrono::seconds(30)); }
    AppFixture(const AppFixture&) = delete;
    AppFixture& operator=(const AppFixture&) = delete;

    struct Answer {
        bool known = false;
        CommandAnswer answer;
        nlohmann::json value() const { return nlohmann::json::parse(answer.body); }
    };

    Answer call(const std::string& name, nlohmann::json args = nlohmann::json::object()) {
        auto promise = std::make_shared<std::promise<CommandAnswer>>();
        auto answers = std::make_shared<int>(0);
        CommandCall c{name, std::move(args), false};
        const bool known = dispatch_command(c, [promise, answers](CommandAnswer a) {
            if ((*answers)++ == 0) promise->set_value(std::move(a));
        }, app_);
        if (!known) return {false, {}};
        return {true, promise->get_future().get()};
    }

    TempFolder folder_;
    MemorySecretBackend secrets_;
    Store store_;
    Credentials credentials_;
    AppContext app_;
    std::vector<std::pair<std::string, nlohmann::ordered_json>> events_;
    // Last, so that it goes first, before the gate and the events its jobs
    // use; app_ only keeps a reference to it until then.
    TaskRuntime runtime_;
};

}  // namespace kz::testing
