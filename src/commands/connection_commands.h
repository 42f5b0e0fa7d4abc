// The connection test and the two steps of the Microsoft sign-in, as the
// commands run them: their own checks, then the blocking job.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "commands/app_context.h"
#include "mail/microsoft_sign_in.h"

namespace kz {

// The identity platform's address: invoke-command may point it at a stand-in.
SignInEndpoint sign_in_endpoint(const AppContext& app);

Result<std::uint32_t> test_connection_command(AppContext& app, const EmailAccount& account,
                                              const std::optional<std::string>& password);
Result<DeviceCodeInfo> microsoft_sign_in_start_command(AppContext& app, const std::string& client_id);
Result<SignInPollResult> microsoft_sign_in_poll_command(AppContext& app, const std::string& client_id,
                                                        const std::string& device_code);

}  // namespace kz
