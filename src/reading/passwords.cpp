/*
 * Turns the user's password choice into an ordered list of candidates, then tries that list on a
 * file. A visitor maps each kind of choice to its list, and the automatic kind gathers saved
 * passwords through the caller's secret reader. The list then goes either to a full read, which
 * returns the document or a failure text, or to a load-only check, which returns the candidate
 * that worked. Order matters in both, since the first success ends the search.
 */
#include "reading/passwords.h"

#include <fmt/format.h>

#include "reading/pdf.h"
#include "reading/utf8.h"

namespace kz {
namespace {

constexpr std::string_view none_opens =
    "none of the saved statement file passwords open this PDF; link its sender's password on "
    "Watched senders or type it";

// Invalid UTF-8 in the name becomes U+FFFD, as the prefixes are Unicode text.
std::string file_name_text(const std::filesystem::path& file) {
    const std::string name = file.filename().string();
    std::string text;
    std::size_t i = 0;
    while (i < name.size()) {
        const auto rest = std::string_view(name).substr(i);
        const auto bad = first_invalid_utf8(rest);
        if (!bad) {
            text += rest;
            break;
        }
        text += rest.substr(0, *bad);
        text += "\xEF\xBF\xBD";
        // Steps over the bad byte and any continuation bytes after it, so a broken run yields one
        // U+FFFD: "a\xFF\x80b" becomes "a", U+FFFD, "b".
        i += *bad + 1;
        while (i < name.size() && (static_cast<unsigned char>(name[i]) & 0xC0) == 0x80) ++i;
    }
    return text;
}

Result<PasswordCandidates> automatic_candidates(const std::vector<PasswordSender>& senders,
                                                const std::filesystem::path& file,
                                                const SecretReader& read_secret) {
    const std::string name = file_name_text(file);
    PasswordCandidates fitting;
    PasswordCandidates others;
    for (const PasswordSender& sender : senders) {
        if (!sender.has_file_password) continue;
        auto saved = TRY(read_secret(statement_password_user_name(sender.account_id, sender.sender_id)));
        // An absent candidate means "read without a password", so a sender with no store entry
        // must not add one here.
        if (!saved) continue;
        (name.starts_with(sender.file_prefix) ? fitting : others).push_back(std::move(saved));
    }
    PasswordCandidates list = std::move(fitting);
    // The attempt without a password sits between the two groups and keeps the list from being
    // empty when nothing is saved.
    list.push_back(std::nullopt);
    for (auto& other : others) list.push_back(std::move(other));
    PasswordCandidates unique;
    for (auto& candidate : list) {
        // Compares neighbours only: A, A, none, B becomes A, none, B.
        if (unique.empty() || unique.back() != candidate) unique.push_back(std::move(candidate));
    }
    return unique;
}

struct CandidateVisitor {
    const std::vector<PasswordSender>& senders;
    const std::filesystem::path& file;
    const SecretReader& read_secret;

    Result<PasswordCandidates> operator()(const PasswordNone&) const { return PasswordCandidates{std::nullopt}; }
    Result<PasswordCandidates> operator()(const PasswordTyped& typed) const {
        // Passed on as a text, an empty password would make a locked PDF report a wrong password
        // instead of a needed one.
        if (typed.password.empty()) return PasswordCandidates{std::nullopt};
        return PasswordCandidates{typed.password};
    }
    Result<PasswordCandidates> operator()(const PasswordFromSender& sender) const {
        auto saved = TRY(read_secret(statement_password_user_name(sender.account_id, sender.sender_id)));
        return PasswordCandidates{std::move(saved)};
    }
    Result<PasswordCandidates> operator()(const PasswordAuto&) const {
        return automatic_candidates(senders, file, read_secret);
    }
};

// Compares whole texts, so a password failure wrapped in further words would end the search at
// that candidate.
bool is_password_failure(const std::string& text) {
    return text == read_failure::password_needed || text == read_failure::wrong_password;
}

}  // namespace

std::string statement_password_user_name(std::string_view account_id, std::string_view sender_id) {
    return fmt::format("statement:{}:{}", account_id, sender_id);
}

Result<PasswordCandidates> candidate_passwords(const PasswordChoice& choice,
                                               const std::vector<PasswordSender>& senders,
                                               const std::filesystem::path& file,
                                               const SecretReader& read_secret) {
    return std::visit(CandidateVisitor{senders, file, read_secret}, choice);
}

ReadOutcome resolve_pdf_password(const std::filesystem::path& path, std::string_view bytes,
                                 const PasswordCandidates& candidates,
                                 const std::optional<std::string>& sheet) {
    std::string last_failure(read_failure::password_needed);
    for (const PasswordCandidate& candidate : candidates) {
        auto document = read_statement_file(path, bytes, candidate, sheet);
        if (document) return document;
        if (!is_password_failure(document.error())) return document;
        last_failure = std::move(document).error();
    }
    // A single candidate keeps its own failure, so an automatic choice with nothing saved still
    // reports that a password is needed.
    if (candidates.size() > 1) return std::unexpected(std::string(none_opens));
    return std::unexpected(std::move(last_failure));
}

std::optional<PasswordCandidate> first_opening_password(PasswordCandidates candidates,
                                                        std::string_view bytes) {
    for (PasswordCandidate& candidate : candidates) {
        // An absent candidate that opens the file comes back as a filled outer optional holding
        // none, distinct from the empty result below.
        if (pdf_opens_with(bytes, candidate)) return std::move(candidate);
    }
    return std::nullopt;
}

}  // namespace kz
