#include "commands/connection_commands.h"

namespace kz {
namespace {

SignInEndpoint sign_in_endpoint(const AppContext& app) {
    SignInEndpoint endpoint;
    if (!app.sign_in_root.empty()) endpoint.root = app.sign_in_root;
    return endpoint;
}

}  // namespace

Result<DeviceCodeInfo> microsoft_sign_in_start_command(AppContext& app, const std::string& client_id) {
    return microsoft_sign_in_start_blocking(client_id, sign_in_endpoint(app));
}

Result<SignInPollResult> microsoft_sign_in_poll_command(AppContext& app, const std::string& client_id,
                                                        const std::string& device_code) {
    return microsoft_sign_in_poll_blocking(client_id, device_code, sign_in_endpoint(app));
}

}  // namespace kz
