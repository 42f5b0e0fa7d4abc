/*
 * Reads the password choice of a command from a tagged JSON object. One pass over the object
 * separates the tag from the other entries, and the tag then decides which of those entries are
 * looked up and must be strings. Entries the chosen variant does not use are ignored, and the
 * first problem met is returned as the error text.
 */
#include "records/password_source.h"

#include <fmt/format.h>

#include <vector>

#include "records/json_record.h"

namespace kz {
namespace {

// A key that is present with the wrong type, null included, is reported as an invalid type; only
// an absent key counts as missing.
std::expected<std::string, std::string> text_field(const std::vector<std::pair<std::string, const nlohmann::json*>>& entries,
                                                   std::string_view key) {
    for (const auto& [k, v] : entries) {
        if (k != key) continue;
        if (!v->is_string()) return json::invalid_type(*v, "a string");
        return v->get<std::string>();
    }
    return std::unexpected(fmt::format("missing field `{}`", key));
}

}  // namespace

std::expected<PasswordSource, std::string> read_password_source_json(const nlohmann::json& value) {
    if (!value.is_object()) return json::invalid_type(value, "internally tagged enum PasswordSource");
    // The tag may stand anywhere among the entries; the others are kept for the variant.
    std::optional<std::string> tag;
    // These pointers refer into the caller's value, so they hold only while it lives; the strings
    // are copied out before returning.
    std::vector<std::pair<std::string, const nlohmann::json*>> entries;
    for (const auto& [key, v] : value.items()) {
        if (key == "kind" && !tag) {
            if (!v.is_string()) return json::invalid_type(v, "variant identifier");
            tag = v.get<std::string>();
        } else {
            entries.emplace_back(key, &v);
        }
    }
    if (!tag) return std::unexpected("missing field `kind`");
    if (*tag == "none") return PasswordNone{};
    if (*tag == "auto") return PasswordAuto{};
    if (*tag == "sender") {
        // The account is checked first, so when both ids are missing the message names accountId.
        auto account = text_field(entries, "accountId");
        if (!account) return std::unexpected(account.error());
        auto sender = text_field(entries, "senderId");
        if (!sender) return std::unexpected(sender.error());
        return PasswordFromSender{*account, *sender};
    }
    if (*tag == "typed") {
        auto password = text_field(entries, "password");
        if (!password) return std::unexpected(password.error());
        return PasswordTyped{*password};
    }
    return std::unexpected(fmt::format("unknown variant `{}`, expected {}", *tag,
                                       json::expected_words({"none", "auto", "sender", "typed"})));
}

}  // namespace kz
