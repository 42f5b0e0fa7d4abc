// The built-in list of well-known e-mail providers that the account set-up
// offers: their IMAP settings and how to get the password the app needs.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/error.h"
#include "records/enums.h"
#include "records/record.h"

namespace kz {

struct EmailProvider {
    std::string id;
    std::string name;
    std::vector<std::string> domains;
    std::string imap_host;
    std::uint16_t imap_port = 0;
    std::string username;
    std::string password_kind;
    std::optional<std::string> help_url;
    std::optional<std::string> password_url;
    std::vector<std::string> steps;
    std::optional<std::string> notes;
    SignIn sign_in = SignIn::Password;
};

template <>
struct RecordTraits<EmailProvider> {
    static constexpr std::string_view name = "EmailProvider";
    static constexpr auto fields = std::make_tuple(
        field("id", &EmailProvider::id, kRequired), field("name", &EmailProvider::name, kRequired),
        field("domains", &EmailProvider::domains, kRequired), field("imapHost", &EmailProvider::imap_host, kRequired),
        field("imapPort", &EmailProvider::imap_port, kRequired),
        field("username", &EmailProvider::username, kRequired),
        field("passwordKind", &EmailProvider::password_kind, kRequired),
        field("helpUrl", &EmailProvider::help_url), field("passwordUrl", &EmailProvider::password_url),
        field("steps", &EmailProvider::steps, kRequired), field("notes", &EmailProvider::notes),
        field("signIn", &EmailProvider::sign_in));
};

// Read afresh from the built-in text at every call.
Result<std::vector<EmailProvider>> load_email_providers();
std::string_view email_providers_text();

}  // namespace kz
