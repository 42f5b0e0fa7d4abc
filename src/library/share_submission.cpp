/*
 * Turns a share check into one JSON request, hands it to the given sender and decides which link
 * in the answer may be kept. share_plugin sets the order: prepare, stop at problems, build the
 * body, send, record, then save the plugin text if asked. A link can come from a parsed result or
 * from inside an error text. The error-text link is tested with is_review_link before it is
 * recorded; read_share_reply tests the other in the same way.
 */
#include "library/share_submission.h"

#include <algorithm>
#include <cstdlib>

#include "app/atomic_file.h"
#include "app/identity.h"
#include "app/unicode_text.h"
#include "library/library_settings.h"
#include "library/shared_plugins.h"
#include "library/strict_json.h"
#include "mail/http_agent.h"
#include "reading/utf8.h"
#include "records/json_record.h"

namespace kz {
namespace {

// Reads the whole text or nothing: "17" and "+17" give 17, while "", "+", "-1" and "17." give
// none.
std::optional<std::uint64_t> decimal_number(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tested before the multiplication, because unsigned overflow would wrap silently. For the
        // digit 6 the limit is 1844674407370955160, so 18446744073709551616, one above the
        // maximum, is refused while the same number ending in 5 passes.
        if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

// Path and version come from the check that was sent, link and number from `result`, so a review
// found in an error text is stored like an ordinary one.
void record_share(Store& store, const PreparedShare& prepared, std::string_view file_name, const ShareResult& result) {
    record_shared_plugin(store, prepared.plugin_path,
                         ShareRecord{std::string(file_name), prepared.check.version, prepared.check.path, result.url,
                                     result.number});
}

}  // namespace

// `content` is the check's complete text, and a plugin without an author gets an empty author
// name.
SharePayload share_payload_of(const ShareCheck& check) {
    return SharePayload{check.path,
                        check.yaml,
                        check.pluginName,
                        check.version,
                        check.library.author ? check.library.author->name : std::string(),
                        identity::kVersion};
}

std::string write_share_payload_json(const SharePayload& payload) { return json::to_json_text(payload); }

std::string share_endpoint_address() {
    if (const char* value = std::getenv(library_settings::kShareUrlVariable)) {
        const std::string_view text(value);
        if (!first_invalid_utf8(text)) return std::string(text);
    }
    return std::string(library_settings::kShareEndpoint);
}

std::string review_host() {
    // The variable only selects the branch; the address itself comes from share_endpoint_address,
    // so a value that is not UTF-8 yields the built-in endpoint's host. An address that url_parts
    // cannot split falls back to the site's host.
    if (std::getenv(library_settings::kShareUrlVariable)) {
        if (const auto parts = url_parts(share_endpoint_address())) return parts->host;
    }
    return std::string(library_settings::kSiteHost);
}

namespace {

bool is_host_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
}

bool is_hex_digit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Path, query and fragment characters read alike everywhere: RFC 3986's
// unreserved and sub-delimiters, ":", "/", "?", "#" and "%" (checked apart).
// Left out: "@" (user information to a reader that ends the host later),
// the backslash (a "/" to a browser), blanks and controls (dropped by a
// browser), and everything beyond ASCII.
bool is_path_char(char c) {
    return is_host_char(c) || std::string_view("_~!$&'()*+,;=:/?#%").find(c) != std::string_view::npos;
}

// "host" or "host:port", the host in letters, digits, dots and hyphens or
// a bracketed IPv6 address.
bool plain_authority(std::string_view authority) {
    std::string_view host = authority;
    if (host.starts_with('[')) {
        const auto close = host.find(']');
        // "[]" has its closing bracket at index 1 and is refused as an empty host. For
        // "[::1]:8443" the inside is "::1" and ":8443" is left for the port test.
        if (close == std::string_view::npos || close == 1) return false;
        const auto inside = host.substr(1, close - 1);
        if (!std::all_of(inside.begin(), inside.end(), [](char c) { return is_hex_digit(c) || c == ':' || c == '.'; })) {
            return false;
        }
        host = host.substr(close + 1);
    } else {
        // Stops at the first character that cannot be in a host. In "user@host" that is "@", which
        // the port test below then refuses because it is not ":".
        const auto end = std::find_if_not(host.begin(), host.end(), is_host_char);
        if (end == host.begin()) return false;
        host = host.substr(static_cast<std::size_t>(end - host.begin()));
    }
    if (host.empty()) return true;
    const auto port = host.substr(1);
    // "host:443" passes; "host:" fails because a colon must be followed by one to five digits.
    return host.front() == ':' && !port.empty() && port.size() <= 5 &&
           std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Whether `url` is one that libcurl (RFC 3986) and a browser (WHATWG) can
// only read alike, so the host checked is the host the browser opens:
// "https://", a plain authority without user information, then path
// characters only, each "%" starting an escape.
bool read_alike(std::string_view url) {
    constexpr std::string_view scheme = "https://";
    if (url.size() <= scheme.size() || !ascii_iequals(url.substr(0, scheme.size()), scheme)) return false;
    url.remove_prefix(scheme.size());
    // A query or fragment may follow the host directly, so all three delimiters end the authority.
    // Without any of them substr takes the whole remainder.
    const auto authority_end = url.find_first_of("/?#");
    if (!plain_authority(url.substr(0, authority_end))) return false;
    if (authority_end == std::string_view::npos) return true;
    const std::string_view rest = url.substr(authority_end);
    for (std::size_t i = 0; i < rest.size(); ++i) {
        if (!is_path_char(rest[i])) return false;
        // The bounds test comes first so that neither digit is read past the end: "/%4" has length
        // 3 and fails at i = 1, while "/%41" passes.
        if (rest[i] == '%' && (i + 2 >= rest.size() || !is_hex_digit(rest[i + 1]) || !is_hex_digit(rest[i + 2]))) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool is_review_link(std::string_view url, std::string_view host) {
    // Must come before url_parts, so that the host is taken only from text that has one reading.
    if (!read_alike(url)) return false;
    const auto parts = url_parts(url);
    return parts && ascii_iequals(parts->scheme, "https") && ascii_iequals(parts->host, host);
}

ShareOutcome read_share_reply(std::string_view body, std::string_view host) {
    const auto parsed = parse_json_refusing_duplicates(body);
    if (!parsed) return std::unexpected("unexpected reply from the website");
    const nlohmann::json& reply = *parsed;
    // A link elsewhere (javascript:, file:, another site) would be kept in
    // the shared list and offered to the user as the review.
    if (auto result = json::from_json<ShareResult>(reply); result && is_review_link(result->url, host)) {
        return *result;
    }
    if (reply.is_object()) {
        const auto error = reply.find("error");
        // An `error` that is not a string is passed over, since get<std::string> would throw on
        // it.
        if (error != reply.end() && error->is_string()) return std::unexpected(error->get<std::string>());
    }
    return std::unexpected("unexpected reply from the website");
}

std::optional<std::pair<std::string, std::uint64_t>> pull_request_number(std::string_view text) {
    for (const std::string_view word : split_white_space(text)) {
        if (word.find("/pull/") == std::string_view::npos) continue;
        // The word holds "/pull/", so rfind finds a slash. "host/pull/12" gives 12;
        // "host/pull/12/files" gives none, and later words are not tried.
        const auto number = decimal_number(word.substr(word.rfind('/') + 1));
        if (!number) return std::nullopt;
        return std::pair{std::string(word), *number};
    }
    return std::nullopt;
}

ShareOutcome send_share(const std::string& address, const std::string& body) {
    auto agent = http_agent(static_cast<std::uint64_t>(kShareTimeoutSeconds));
    if (!agent) return std::unexpected(agent.error());
    HttpRequest request = HttpRequest::post(address, "application/json", body);
    request.headers.emplace_back("X-KVR-App", identity::kVersion);
    request.reply_cap = kShareReplyCap;
    auto reply = agent->send(request);
    if (!reply) {
        const HttpFailure& failure = reply.error();
        if (failure.kind == HttpFailure::Kind::Body) {
            return std::unexpected(fmt::format("couldn't read the website's reply: {}", failure.text));
        }
        return std::unexpected(fmt::format("couldn't reach {} ({}). Check your internet connection and try again.",
                                           library_settings::kSiteHost, failure.text));
    }
    // The body is read before the status is considered, so an error text sent with a failing
    // status reaches the user and share_plugin can search it for a link. Only a failing status
    // with an otherwise valid result is replaced by the status text.
    ShareOutcome outcome = read_share_reply(reply->body);
    if (reply->failed() && outcome) return std::unexpected(fmt::format("the website answered {}", reply->status));
    return outcome;
}

Result<ShareResult> share_plugin(Store& store, std::string_view file_name, const LibraryInfo& details,
                                 bool save_details, const ShareSender& send) {
    const PreparedShare prepared = TRY(prepare_share(store, file_name, details));
    const ShareCheck& check = prepared.check;
    if (!check.problems.empty()) {
        std::string joined;
        for (const auto& p : check.problems) {
            if (!joined.empty()) joined += '\n';
            joined += p;
        }
        return std::unexpected(AppError::invalid("Fix these first:\n{}", joined));
    }
    const std::string body = write_share_payload_json(share_payload_of(check));
    const ShareOutcome outcome = send(share_endpoint_address(), body);
    if (!outcome) {
        // A refusal can still name a review on the expected host. It is recorded, yet the caller
        // gets the error all the same.
        if (const auto review = pull_request_number(outcome.error());
            review && is_review_link(review->first, review_host())) {
            record_share(store, prepared, file_name, ShareResult{review->first, review->second});
        }
        return std::unexpected(AppError::invalid(outcome.error()));
    }
    // Recorded before the plugin file is touched, so the share stays listed even when saving the
    // details fails and that error is returned.
    record_share(store, prepared, file_name, *outcome);
    // The user's own plugin file: replaced whole, so a failed write leaves it as it was.
    if (save_details) TRY(write_file_atomically(prepared.plugin_path, check.yaml));
    return *outcome;
}

}  // namespace kz
