// What every command may reach besides its arguments: the one Store, the
// credential store, the asynchronous runtime and the channel for events to
// the interface. Built once at start-up; commands never keep it.
#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "commands/data_folder_gate.h"
#include "config/store.h"
#include "credentials/credential_store.h"
#include "rules/preview_rows.h"

namespace kz {

class TaskRuntime;

// Payloads keep their keys in the order the record declares them.
using EventSink = std::function<void(std::string_view name, const nlohmann::ordered_json& payload)>;

struct AppContext {
    Store& store;
    Credentials& credentials;
    TaskRuntime& runtime;
    EventSink emit;
    // Where the Microsoft sign-in is sent; empty for the identity platform
    // itself. Only test tooling points it elsewhere.
    std::string sign_in_root = {};
    // The stored rows the rule preview read last, kept while the user types
    // (each keystroke asks for a preview); read again after any write.
    std::shared_ptr<PreviewRows> preview_rows = std::make_shared<PreviewRows>();
    // Passed by every command while it runs; closed by a backup import while
    // it moves the imported files into the data folder.
    std::shared_ptr<DataFolderGate> folder_gate = std::make_shared<DataFolderGate>();
};

}  // namespace kz
