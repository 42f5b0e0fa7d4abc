// Submitting a prepared plugin to the public library's submission endpoint
// and remembering the review it opened. Nothing is sent while the share
// check lists a problem.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "app/error.h"
#include "config/store.h"
#include "library/library_info.h"
#include "library/share_check.h"
#include "records/record.h"

namespace kz {

struct ShareResult {
    std::string url;
    std::uint64_t number = 0;

    bool operator==(const ShareResult&) const = default;
};

template <>
struct RecordTraits<ShareResult> {
    static constexpr std::string_view name = "ShareResult";
    static constexpr auto fields = std::make_tuple(field("url", &ShareResult::url, kRequired),
                                                   field("number", &ShareResult::number, kRequired));
};

struct SharePayload {
    std::string path;
    std::string content;
    std::string name;
    std::uint32_t version = 1;
    std::string author;
    std::string appVersion;
};

template <>
struct RecordTraits<SharePayload> {
    static constexpr std::string_view name = "SharePayload";
    static constexpr auto fields = std::make_tuple(
        field("path", &SharePayload::path), field("content", &SharePayload::content),
        field("name", &SharePayload::name), field("version", &SharePayload::version),
        field("author", &SharePayload::author), field("appVersion", &SharePayload::appVersion));
};

// The submission endpoint's reply is read up to this size.
inline constexpr std::size_t kShareReplyCap = 1024 * 1024;
inline constexpr long kShareTimeoutSeconds = 45;

// Either the endpoint's answer or a failure text meant for the user.
using ShareOutcome = std::expected<ShareResult, std::string>;

// Sends the JSON body to the address and reads the reply (send_share).
using ShareSender = std::function<ShareOutcome(const std::string& address, const std::string& body)>;

SharePayload share_payload_of(const ShareCheck& check);

// Compact JSON, keys in declaration order.
std::string write_share_payload_json(const SharePayload& payload);

// KVR_SHARE_URL when set and valid UTF-8, unchanged; else the built-in one.
std::string share_endpoint_address();

// The host a review link must name: the library site's, or, when
// KVR_SHARE_URL replaces the endpoint, that address's host.
std::string review_host();

// Whether `url` is an https address on `host` (ASCII case ignored) that a
// browser reads as libcurl does: no user information, no backslash, no
// blank, control or non-ASCII character, no "%" that starts no escape.
// The only review links recorded and handed to the interface, which opens
// them as they stand.
bool is_review_link(std::string_view url, std::string_view host);

// A ShareResult whose `url` is a review link on `host`, or the reply's own
// `error` text, or a fixed text. A field given twice reads as no result.
ShareOutcome read_share_reply(std::string_view body, std::string_view host = review_host());

// The first white-space-separated word holding "/pull/" and the number
// after its last "/"; none when that word does not end in a number.
std::optional<std::pair<std::string, std::uint64_t>> pull_request_number(std::string_view text);

// One POST of the body to the address on an agent limited to 45 seconds,
// with the reply read up to its cap (share_send_blocking).
ShareOutcome send_share(const std::string& address, const std::string& body);

// The body of share_send, with the network exchange given as `send`.
Result<ShareResult> share_plugin(Store& store, std::string_view file_name, const LibraryInfo& details,
                                 bool save_details, const ShareSender& send);

}  // namespace kz
