// The Microsoft identity platform's device-code sign-in (RFC 8628) and the
// token exchange behind every Microsoft account's IMAP session.
//
// The back end keeps no sign-in state: the interface starts a sign-in, shows
// the user code, and polls with the device code until the user has approved
// on Microsoft's page. Tokens never reach a log, an error text or
// config.yaml; the only answer that carries one is a finished poll's.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "app/error.h"
#include "mail/http_agent.h"
#include "records/json_record.h"

namespace kz {

// The OAuth 2.0 v2.0 endpoints for the common tenant.
inline constexpr std::string_view kMicrosoftAuthRoot = "https://login.microsoftonline.com/common/oauth2/v2.0";
inline constexpr std::string_view kMicrosoftImapScope =
    "https://outlook.office.com/IMAP.AccessAsUser.All offline_access openid email";
// The program's own registration with the identity platform, a GUID set
// when the program is built (KZ_MICROSOFT_CLIENT_ID).
extern const std::string_view kBuiltinMicrosoftClientId;
inline constexpr std::uint64_t kSignInTimeLimitSeconds = 30;

// Where the sign-in talks to: the real identity platform unless a test
// points it at a loopback fake.
struct SignInEndpoint {
    std::string root = std::string(kMicrosoftAuthRoot);
    std::uint64_t time_limit_seconds = kSignInTimeLimitSeconds;

    std::string device_code_url() const { return root + "/devicecode"; }
    std::string token_url() const { return root + "/token"; }
};

// Whether a stand-in's root may take the sign-in's place: https anywhere,
// plain http only on this computer.
bool sign_in_root_allowed(std::string_view root);

struct DeviceCodeInfo {
    std::string user_code;
    std::string verification_uri;
    std::string device_code;
    std::uint64_t interval = 5;
    std::uint64_t expires_in = 900;
};

struct SignInPollResult {
    bool done = false;  // false: the user hasn't finished; poll again
    std::string refresh_token;
    std::string email;
};

// The client id given, trimmed; the built-in one when nothing is left.
std::string effective_client_id(std::string_view client_id);

// The one HTTP exchange of the sign-in: a form POST whose reply, whatever
// its status, must be JSON.
Result<nlohmann::json> post_microsoft_form(const SignInEndpoint& endpoint, const std::string& url,
                                           const HttpFields& pairs);

// The readable part of an error reply: the description up to Microsoft's
// trace lines, or else the error code.
std::string microsoft_error_text(const nlohmann::json& reply);

// A top-level member of a reply when it is a string, else the empty text.
std::string reply_string(const nlohmann::json& reply, std::string_view key);

// The e-mail address in an ID token's claims (unverified: it only fills in
// the account form), or empty.
std::string id_token_email(std::string_view id_token);

Result<DeviceCodeInfo> device_code_start(const std::string& client_id, const SignInEndpoint& endpoint = {});
Result<SignInPollResult> device_code_poll(const std::string& client_id, const std::string& device_code,
                                          const SignInEndpoint& endpoint = {});

Result<DeviceCodeInfo> microsoft_sign_in_start_blocking(std::string_view client_id,
                                                        const SignInEndpoint& endpoint = {});
Result<SignInPollResult> microsoft_sign_in_poll_blocking(std::string_view client_id, const std::string& device_code,
                                                         const SignInEndpoint& endpoint = {});

template <>
struct RecordTraits<DeviceCodeInfo> {
    static constexpr std::string_view name = "DeviceCodeInfo";
    static constexpr auto fields = std::make_tuple(field("userCode", &DeviceCodeInfo::user_code),
                                                   field("verificationUri", &DeviceCodeInfo::verification_uri),
                                                   field("deviceCode", &DeviceCodeInfo::device_code),
                                                   field("interval", &DeviceCodeInfo::interval),
                                                   field("expiresIn", &DeviceCodeInfo::expires_in));
};

}  // namespace kz

namespace kz::json {

// Tagged by `status`, which comes first: {"status":"pending"} or
// {"status":"done","refreshToken":...,"email":...}.
template <>
struct Codec<SignInPollResult> {
    static Json write(const SignInPollResult& result);
};

}  // namespace kz::json
