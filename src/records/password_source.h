// The statement-file password a command should use, sent by the interface as
// a JSON object whose `kind` names the choice. It lives only for the command
// that received it: it is never written anywhere.
#pragma once

#include <nlohmann/json.hpp>

#include <expected>
#include <string>
#include <variant>

namespace kz {

struct PasswordNone {};
struct PasswordAuto {};
struct PasswordFromSender {
    std::string account_id;
    std::string sender_id;
};
struct PasswordTyped {
    std::string password;
};

using PasswordSource = std::variant<PasswordNone, PasswordAuto, PasswordFromSender, PasswordTyped>;

// The JSON reader's message on failure ("missing field `kind`", ...).
std::expected<PasswordSource, std::string> read_password_source_json(const nlohmann::json& value);

}  // namespace kz
