// Statement-file passwords: which saved or typed passwords to try on a file,
// and reading a file with them in turn. Passwords are held in memory for one
// call only and appear in no message.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/error.h"
#include "reading/statement_document.h"
#include "records/password_source.h"

namespace kz {

// An absent candidate reads without a password; a text is used as given.
using PasswordCandidate = std::optional<std::string>;
using PasswordCandidates = std::vector<PasswordCandidate>;

// Reads the saved secret of one credential-store user name; none when the
// store has no entry.
using SecretReader = std::function<Result<std::optional<std::string>>(std::string_view user_name)>;

// The user's choice of password for a file.
using PasswordChoice = PasswordSource;

// One watched sender as the automatic choice sees it, in configuration
// order (accounts in stored order, each account's senders in stored order).
// `file_prefix` is the name prefix the mail collection gives this sender's
// saved files.
struct PasswordSender {
    std::string account_id;
    std::string sender_id;
    bool has_file_password = false;
    std::string file_prefix;
};

// "statement:{account}:{sender}".
std::string statement_password_user_name(std::string_view account_id, std::string_view sender_id);

// Never empty. A credential-store failure is returned unchanged.
Result<PasswordCandidates> candidate_passwords(const PasswordChoice& choice,
                                               const std::vector<PasswordSender>& senders,
                                               const std::filesystem::path& file,
                                               const SecretReader& read_secret);

// Reads the file with each candidate until one opens it; only the two
// password failures move on to the next candidate.
ReadOutcome resolve_pdf_password(const std::filesystem::path& path, std::string_view bytes,
                                 const PasswordCandidates& candidates,
                                 const std::optional<std::string>& sheet);

// The first candidate that loads the bytes as a PDF (only the load is
// done); none when no candidate does. The outer optional is "found".
std::optional<PasswordCandidate> first_opening_password(PasswordCandidates candidates,
                                                        std::string_view bytes);

}  // namespace kz
