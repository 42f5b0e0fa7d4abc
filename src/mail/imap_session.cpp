#include "mail/imap_session.h"

#include <charconv>
#include <functional>

#include "app/base64.h"
#include "app/unicode_text.h"
#include "mail/imap_text.h"
#include "reading/utf8.h"

namespace kz {
namespace {

using UntaggedHandler = std::function<Result<void>(ImapResponse&)>;

AppError unparsable() { return AppError::mail("Unable to parse status response"); }
AppError unexpected_data() { return AppError::mail("Encountered unexpected parse response"); }

std::optional<std::uint32_t> parse_number(std::string_view text) {
    std::uint32_t n = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return n;
}

// The tagged status line `line` of the command tagged `tag`: OK, or the
// server's NO or BAD with its text.
Result<void> tagged_status(std::string_view line, std::string_view tag) {
    if (!line.starts_with(tag) || line.size() <= tag.size() || line[tag.size()] != ' ') {
        // Another command's tag: the server answers something never asked.
        if (!line.empty() && line[0] != '*' && line[0] != '+' && line.find(' ') != std::string_view::npos) {
            return std::unexpected(unexpected_data());
        }
        return std::unexpected(unparsable());
    }
    std::string_view rest = line.substr(tag.size() + 1);
    const auto space = rest.find(' ');
    const std::string_view word = rest.substr(0, space);
    std::string_view text = status_text(space == std::string_view::npos ? std::string_view() : rest.substr(space));
    if (text.empty()) text = "no explanation given";
    if (ascii_iequals(word, "OK")) return {};
    if (ascii_iequals(word, "NO")) return std::unexpected(AppError::mail("No Response: {}", text));
    if (ascii_iequals(word, "BAD")) return std::unexpected(AppError::mail("Bad Response: {}", text));
    return std::unexpected(unparsable());
}

// "* 12 EXISTS" and the like: the number and the word after it.
std::optional<std::pair<std::uint32_t, std::string_view>> numbered_untagged(std::string_view text) {
    if (!text.starts_with("* ")) return std::nullopt;
    text.remove_prefix(2);
    const auto space = text.find(' ');
    if (space == std::string_view::npos) return std::nullopt;
    const auto n = parse_number(text.substr(0, space));
    if (!n) return std::nullopt;
    std::string_view word = text.substr(space + 1);
    word = word.substr(0, word.find(' '));
    return std::pair{*n, word};
}

}  // namespace

// The command dialogue shared by the session and its opening: tags a1, a2,
// ... in the order sent; untagged data goes to the caller's handler.
class ImapOpener {
public:
    ImapOpener(ImapStream& stream, std::uint32_t& next_tag) : stream_(stream), next_tag_(next_tag) {}

    std::string next_tag() { return "a" + std::to_string(next_tag_++); }

    Result<void> run(std::string_view command, const UntaggedHandler& on_untagged = {}) {
        const std::string tag = next_tag();
        TRY(stream_.write_line(tag + " " + std::string(command)));
        return finish(tag, on_untagged);
    }

    Result<void> finish(std::string_view tag, const UntaggedHandler& on_untagged) {
        for (;;) {
            ImapResponse response = TRY(stream_.read_response());
            if (response.text.starts_with("* ")) {
                if (on_untagged) TRY(on_untagged(response));
                continue;
            }
            if (response.text.starts_with("+")) return std::unexpected(unexpected_data());
            return tagged_status(response.text, tag);
        }
    }

    Result<void> login(std::string_view username, std::string_view password) {
        const std::string user = TRY(imap_quote(username));
        const std::string secret = TRY(imap_quote(password));
        return run("LOGIN " + user + " " + secret);
    }

    // Every continuation is answered with the same response, so a server
    // that rejects the token with an error challenge gets it again and then
    // ends the exchange with its tagged NO or BAD.
    Result<void> xoauth2(std::string_view username, std::string_view access_token) {
        const std::string tag = next_tag();
        TRY(stream_.write_line(tag + " AUTHENTICATE XOAUTH2"));
        const std::string response = xoauth2_response(username, access_token);
        for (;;) {
            const std::string line = TRY(stream_.read_line());
            if (line.starts_with("* ")) continue;
            if (line == "+" || line.starts_with("+ ")) {
                const std::string_view challenge = line.size() > 2 ? std::string_view(line).substr(2) : "";
                if (first_invalid_utf8(challenge)) {
                    return std::unexpected(AppError::mail("Unable to parse data as UTF-8 text"));
                }
                if (!base64_decode(challenge)) {
                    return std::unexpected(AppError::mail("Unable to parse authentication response"));
                }
                TRY(stream_.write_line(response));
                continue;
            }
            if (line.starts_with("+")) return std::unexpected(AppError::mail("Unable to parse authentication response"));
            return tagged_status(line, tag);
        }
    }

    Result<std::uint32_t> examine(std::string_view mailbox) {
        TRY(imap_quote(mailbox));  // refuses CR, LF and NUL as typed, before the encoding hides them
        const std::string name = TRY(imap_quote(modified_utf7(mailbox)));
        std::uint32_t exists = 0;
        TRY(run("EXAMINE " + name, [&](ImapResponse& r) -> Result<void> {
            const auto numbered = numbered_untagged(r.text);
            if (numbered && ascii_iequals(numbered->second, "EXISTS")) exists = numbered->first;
            return {};
        }));
        return exists;
    }

private:
    ImapStream& stream_;
    std::uint32_t& next_tag_;
};

Result<std::vector<std::uint32_t>> ImapSession::uid_search(std::string_view criteria) {
    std::vector<std::uint32_t> uids;
    ImapOpener dialogue(stream_, next_tag_);
    TRY(dialogue.run("UID SEARCH " + std::string(criteria), [&](ImapResponse& r) -> Result<void> {
        std::string_view text = r.text;
        if (!text.starts_with("* SEARCH")) return {};
        text.remove_prefix(8);
        while (!text.empty()) {
            while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
            const auto word = text.substr(0, text.find(' '));
            if (word.empty()) break;
            const auto n = parse_number(word);
            if (!n) return std::unexpected(unparsable());
            uids.push_back(*n);
            text.remove_prefix(word.size());
        }
        return {};
    }));
    return uids;
}

Result<std::vector<FetchedMessage>> ImapSession::uid_fetch(std::span<const std::uint32_t> uids) {
    std::string set;
    for (const auto uid : uids) {
        if (!set.empty()) set += ',';
        set += std::to_string(uid);
    }
    std::vector<FetchedMessage> messages;
    ImapOpener dialogue(stream_, next_tag_);
    TRY(dialogue.run("UID FETCH " + set + " (UID BODY.PEEK[])", [&](ImapResponse& r) -> Result<void> {
        const auto numbered = numbered_untagged(r.text);
        if (!numbered || !ascii_iequals(numbered->second, "FETCH")) return {};
        auto values = parse_imap_values(r, 2);
        if (!values || values->size() != 3 || (*values)[2].kind != ImapValue::Kind::List) {
            return std::unexpected(unparsable());
        }
        FetchedMessage message;
        auto& items = (*values)[2].items;
        for (std::size_t i = 0; i + 1 < items.size(); i += 2) {
            if (items[i].is_atom("UID") && items[i + 1].kind == ImapValue::Kind::Atom) {
                message.uid = parse_number(items[i + 1].text);
            } else if (items[i].is_atom("BODY[]") && items[i + 1].kind == ImapValue::Kind::String) {
                message.body = std::move(items[i + 1].text);
            }
        }
        messages.push_back(std::move(message));
        return {};
    }));
    return messages;
}

Result<void> ImapSession::logout() {
    ImapOpener dialogue(stream_, next_tag_);
    return dialogue.run("LOGOUT");
}

Result<OpenedSession> open_imap_session(const ImapTarget& target, const ImapLimits& limits) {
    auto connection = TRY(TlsConnection::open(target.host, target.port, limits.connection));
    ImapStream stream(std::move(connection), limits.literal_cap);
    TRY(stream.read_line());  // the greeting, whatever it says
    std::uint32_t next_tag = 1;
    ImapOpener dialogue(stream, next_tag);
    if (target.secret.kind == LoginSecret::Kind::Password) {
        TRY(dialogue.login(target.username, target.secret.text));
    } else {
        TRY(dialogue.xoauth2(target.username, target.secret.text));
    }
    const std::uint32_t exists = TRY(dialogue.examine(target.mailbox));
    return OpenedSession{ImapSession(std::move(stream), next_tag), exists};
}

Result<std::uint32_t> test_imap_login(const ImapTarget& target, const ImapLimits& limits) {
    auto opened = TRY(open_imap_session(target, limits));
    (void)opened.session.logout();
    return opened.exists;
}

}  // namespace kz
