// Taking a command's arguments out of the call's JSON object, by key, with
// the messages the interface shows for an argument that does not decode.
#pragma once

#include <nlohmann/json.hpp>

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "commands/dispatch.h"
#include "library/parser_prompt.h"
#include "records/json_record.h"
#include "records/password_source.h"

namespace kz {

template <typename T>
struct ArgReader {
    static std::expected<T, std::string> read(const nlohmann::json& v) { return json::from_json<T>(v); }
};

template <>
struct ArgReader<PasswordSource> {
    static std::expected<PasswordSource, std::string> read(const nlohmann::json& v) {
        return read_password_source_json(v);
    }
};

template <>
struct ArgReader<PromptRequest> {
    static std::expected<PromptRequest, std::string> read(const nlohmann::json& v) {
        return read_prompt_request_json(v);
    }
};

std::string wrap_argument_failure(std::string_view key, std::string_view command, std::string_view message);

// Decodes one argument: a required one fails when its key is missing; an
// optional one (std::optional<T>) is none when missing or null.
template <typename T>
std::expected<T, std::string> decode_argument(const CommandCall& call, std::string_view key) {
    const auto failed = [&](const std::string& message) {
        return std::unexpected(wrap_argument_failure(key, call.name, message));
    };
    if (call.bytes_payload) {
        return failed(fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload",
                                  call.name, key));
    }
    const bool present = call.args.is_object() && call.args.contains(key);
    if constexpr (is_optional<T>::value) {
        if (!present || call.args.at(std::string(key)).is_null()) return T{};
        auto value = ArgReader<typename T::value_type>::read(call.args.at(std::string(key)));
        if (!value) return failed(value.error());
        return T(std::move(*value));
    } else {
        if (!present) return failed(fmt::format("command {} missing required key {}", call.name, key));
        auto value = ArgReader<T>::read(call.args.at(std::string(key)));
        if (!value) return failed(value.error());
        return std::move(*value);
    }
}

}  // namespace kz
