// The texts the program puts into IMAP commands.
#pragma once

#include <string>
#include <string_view>

#include "app/error.h"

namespace kz {

// The quoted-string form: backslashes doubled, double quotes escaped, in
// double quotes. CR, LF and NUL are refused (Mail "Invalid character in
// input: '\r'"): inside a command line they would end it and start another,
// so a text from outside could send commands of its own.
Result<std::string> imap_quote(std::string_view text);

// A mailbox name as IMAP writes it on the wire: modified UTF-7 (RFC 3501
// 5.1.3). Printable ASCII stays, "&" becomes "&-", every other run of
// characters goes as base64 of its UTF-16 between "&" and "-".
std::string modified_utf7(std::string_view utf8_name);

// The XOAUTH2 initial response: base64 of
// "user=" user ^A "auth=Bearer " token ^A ^A.
std::string xoauth2_response(std::string_view user, std::string_view access_token);

}  // namespace kz
