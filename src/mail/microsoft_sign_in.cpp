/*
 * Runs a device-code sign-in as two separate form POSTs, one that asks for a code and one that
 * polls for the outcome, and turns each JSON reply into a record or an error text. Both go through
 * post_microsoft_form, which judges only transport and JSON; whether the sign-in itself succeeded
 * is read from the reply's members afterwards. Nothing is kept between calls, so the caller must
 * hand the device code from the start back to each poll. A finished poll yields the refresh token
 * and an address read from the ID token, and the codec at the end writes that result out.
 */
#include "mail/microsoft_sign_in.h"

#include <optional>

#include "app/base64.h"
#include "app/unicode_text.h"

namespace kz {

// Namespace-scope const would have internal linkage by itself; the extern declaration in the
// included header makes this visible to other files.
const std::string_view kBuiltinMicrosoftClientId = KZ_MICROSOFT_CLIENT_ID;

namespace {

// The pointer returned points into `reply` and is good only while that value lives unchanged. An
// array, string or null reply has no members and gives nullptr.
const nlohmann::json* member(const nlohmann::json& reply, std::string_view key) {
    if (!reply.is_object()) return nullptr;
    const auto it = reply.find(key);
    return it == reply.end() ? nullptr : &*it;
}

// A whole number written without fraction, exponent or sign.
std::uint64_t count_member(const nlohmann::json& reply, std::string_view key, std::uint64_t fallback) {
    const auto* v = member(reply, key);
    // A parsed 5 is unsigned and is taken; -5, 5.0 and "5" are not and give the fallback.
    return v != nullptr && v->is_number_unsigned() ? v->get<std::uint64_t>() : fallback;
}

// Base64url (RFC 4648 section 5), padded or not, read by the one base64
// decoder once its two symbols are the standard alphabet's again. "+" and "/"
// belong to that other alphabet and fail it, as do an "=" inside and stray
// bits at the end.
std::optional<std::string> base64url_decode(std::string_view text) {
    while (text.ends_with('=')) text.remove_suffix(1);
    std::string standard(text);
    for (char& c : standard) {
        if (c == '+' || c == '/') return std::nullopt;
        if (c == '-') c = '+';
        if (c == '_') c = '/';
    }
    // Restores the padding stripped above: 6 symbols get two "=", 7 get one. The outer % 4 turns
    // the 4 that a length of 8 would give into 0.
    standard.append((4 - standard.size() % 4) % 4, '=');
    return base64_decode(standard);
}

// Where Microsoft's trace lines begin: the first "Trace ID" with white space
// before it. The description puts CR LF there, not only a blank.
std::size_t trace_start(std::string_view description) {
    for (std::size_t at = description.find("Trace ID"); at != std::string_view::npos;
         at = description.find("Trace ID", at + 1)) {
        if (at > 0 && trim_white_space(description.substr(0, at)).size() < at) return at;
    }
    return std::string_view::npos;
}

}  // namespace

// An absent member, a null or a number reads the same as an empty string, so callers test only for
// empty.
std::string reply_string(const nlohmann::json& reply, std::string_view key) {
    const auto* v = member(reply, key);
    return v != nullptr && v->is_string() ? v->get<std::string>() : std::string();
}

std::string effective_client_id(std::string_view client_id) {
    const auto trimmed = trim_white_space(client_id);
    return std::string(trimmed.empty() ? kBuiltinMicrosoftClientId : trimmed);
}

bool sign_in_root_allowed(std::string_view root) {
    return root.starts_with("https://") || (root.starts_with("http://") && is_loopback_url(root));
}

Result<nlohmann::json> post_microsoft_form(const SignInEndpoint& endpoint, const std::string& url,
                                           const HttpFields& pairs) {
    auto agent = http_agent(endpoint.time_limit_seconds);
    if (!agent) return std::unexpected(AppError::mail(agent.error()));
    // The form carries a device code or a token: no redirect may replay it.
    auto reply = agent->send(HttpRequest::form(url, pairs));
    if (!reply) {
        if (reply.error().kind == HttpFailure::Kind::Body) return std::unexpected(AppError::mail(reply.error().text));
        return std::unexpected(AppError::mail(
            "couldn't reach Microsoft's sign-in ({}). Check your internet connection and try again.",
            reply.error().text));
    }
    // With false as the third argument the parser throws nothing and marks bad input as discarded,
    // so an HTML page from a proxy ends as an ordinary error.
    auto value = nlohmann::json::parse(reply->body, nullptr, false);
    if (value.is_discarded()) return std::unexpected(AppError::mail("unexpected reply from Microsoft's sign-in"));
    return value;
}

std::string microsoft_error_text(const nlohmann::json& reply) {
    const std::string description = reply_string(reply, "error_description");
    // For "Denied.\r\nTrace ID: 1" the trace starts at 9, and trimming the nine characters before
    // it leaves "Denied."; without a trace, npos keeps the whole text. The views point into
    // `description`, so it has to stay a named local.
    const std::string_view before_trace = std::string_view(description).substr(0, trace_start(description));
    const auto readable = trim_white_space(before_trace);
    if (!readable.empty()) return std::string(readable);
    return reply_string(reply, "error");
}

std::string id_token_email(std::string_view id_token) {
    const auto first_dot = id_token.find('.');
    if (first_dot == std::string_view::npos) return {};
    std::string_view segment = id_token.substr(first_dot + 1);
    // "a.b.c" has become "b.c" here and is cut to "b"; with no second dot, npos keeps all that is
    // left.
    segment = segment.substr(0, segment.find('.'));
    const auto decoded = base64url_decode(segment);
    // Any unreadable token gives an empty address instead of an error, so it can't undo a sign-in
    // that has succeeded.
    if (!decoded) return {};
    const auto claims = nlohmann::json::parse(*decoded, nullptr, false);
    if (claims.is_discarded()) return {};
    if (auto email = reply_string(claims, "email"); !email.empty()) return email;
    return reply_string(claims, "preferred_username");
}

Result<DeviceCodeInfo> device_code_start(const std::string& client_id, const SignInEndpoint& endpoint) {
    // The offline_access part of the scope asks for the refresh token that device_code_poll
    // insists on; openid and email ask for the ID token and its address.
    const auto reply = TRY(post_microsoft_form(endpoint, endpoint.device_code_url(),
                                               {{"client_id", client_id}, {"scope", std::string(kMicrosoftImapScope)}}));
    if (member(reply, "device_code") == nullptr) {
        return std::unexpected(AppError::mail("Microsoft didn't start the sign-in: {}", microsoft_error_text(reply)));
    }
    // Filled by position: the first three fields are all strings, so swapping two would still
    // compile. A reply without usable numbers gets 5 seconds between polls and 900 until expiry.
    return DeviceCodeInfo{reply_string(reply, "user_code"), reply_string(reply, "verification_uri"),
                          reply_string(reply, "device_code"), count_member(reply, "interval", 5),
                          count_member(reply, "expires_in", 900)};
}

Result<SignInPollResult> device_code_poll(const std::string& client_id, const std::string& device_code,
                                          const SignInEndpoint& endpoint) {
    const auto reply = TRY(post_microsoft_form(endpoint, endpoint.token_url(),
                                               {{"grant_type", "urn:ietf:params:oauth:grant-type:device_code"},
                                                {"client_id", client_id},
                                                {"device_code", device_code}}));
    // Errors are sorted out before any token is looked for, since a reply to an unfinished sign-in
    // is also an error reply and would otherwise end as a missing refresh token.
    if (const auto error = reply_string(reply, "error"); !error.empty()) {
        if (error == "authorization_pending" || error == "slow_down") return SignInPollResult{};
        if (error == "expired_token") {
            return std::unexpected(AppError::invalid("The code expired. Click Sign in with Microsoft again."));
        }
        if (error == "authorization_declined") {
            return std::unexpected(AppError::invalid("The sign-in was declined on Microsoft's page."));
        }
        return std::unexpected(AppError::mail("Microsoft sign-in failed: {}", microsoft_error_text(reply)));
    }
    auto refresh_token = reply_string(reply, "refresh_token");
    // The refresh token is the one credential passed on; an access token in the same reply is not
    // read.
    if (refresh_token.empty()) {
        return std::unexpected(
            AppError::mail("Microsoft signed you in but didn't allow staying signed in; try again."));
    }
    return SignInPollResult{true, std::move(refresh_token), id_token_email(reply_string(reply, "id_token"))};
}

Result<DeviceCodeInfo> microsoft_sign_in_start_blocking(std::string_view client_id, const SignInEndpoint& endpoint) {
    return device_code_start(effective_client_id(client_id), endpoint);
}

Result<SignInPollResult> microsoft_sign_in_poll_blocking(std::string_view client_id, const std::string& device_code,
                                                         const SignInEndpoint& endpoint) {
    // A device code belongs to the client id it was issued to, so start and poll must resolve the
    // id the same way, blank input included.
    return device_code_poll(effective_client_id(client_id), device_code, endpoint);
}

}  // namespace kz

namespace kz::json {

Json Codec<SignInPollResult>::write(const SignInPollResult& result) {
    Json out = Json::object();
    out["status"] = result.done ? "done" : "pending";
    // A pending answer leaves both keys out instead of sending them empty.
    if (result.done) {
        out["refreshToken"] = result.refresh_token;
        out["email"] = result.email;
    }
    return out;
}

}  // namespace kz::json
