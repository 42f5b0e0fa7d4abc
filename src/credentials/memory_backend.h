// A credential store in memory that records every call, for tests of the
// code that uses secrets.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "credentials/credential_store.h"

namespace kz {

// Keeps entries in a map keyed by service and user, with its state public so that a test can seed,
// inspect and fail it.
class MemorySecretBackend final : public SecretBackend {
public:
    Result<std::optional<std::string>> read(std::string_view service, std::string_view user) override {
        // Logged before the failure check, so a call made to fail still appears in the list.
        calls.push_back(fmt::format("read {} {}", service, user));
        if (fail_next) return take_failure();
        auto it = entries.find({std::string(service), std::string(user)});
        if (it == entries.end()) return std::optional<std::string>{};
        return std::optional<std::string>(it->second);
    }
    Result<void> write(std::string_view service, std::string_view user, std::string_view secret) override {
        calls.push_back(fmt::format("write {} {}", service, user));  // never the secret itself
        if (fail_next) return take_failure();
        entries[{std::string(service), std::string(user)}] = std::string(secret);
        return {};
    }
    Result<void> remove(std::string_view service, std::string_view user) override {
        calls.push_back(fmt::format("remove {} {}", service, user));
        if (fail_next) return take_failure();
        // Erasing an absent key does nothing, which keeps the rule that removing a missing entry
        // succeeds.
        entries.erase({std::string(service), std::string(user)});
        return {};
    }

    std::map<std::pair<std::string, std::string>, std::string> entries;
    // In call order: get_secret on an entry held only by the older service leaves a read, a second
    // read and a write.
    std::vector<std::string> calls;
    bool fail_next = false;

private:
    // Clears the flag as it fails, so one setting of fail_next affects a single call.
    std::unexpected<AppError> take_failure() {
        fail_next = false;
        return std::unexpected(AppError::keyring("Platform secure storage failure: test failure"));
    }
};

}  // namespace kz
