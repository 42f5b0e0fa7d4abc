#include "mail/imap_session.h"

#include <charconv>
#include <functional>
#include <set>

#include "app/base64.h"
#include "app/unicode_text.h"
#include "mail/imap_text.h"
#include "reading/utf8.h"

namespace kz {
namespace {

// Handles one untagged response of a command's answer; true when it brought
// something the command asked for (progress).
using UntaggedHandler = std::function<Result<bool>(ImapResponse&)>;

AppError unparsable() { return AppError::mail("Unable to parse status response"); }
AppError unexpected_data() { return AppError::mail("Encountered unexpected parse response"); }

// A server that keeps talking without answering: endless "* OK still here"
// lines, or FETCH responses for messages never asked for.
class IdleCount {
public:
    explicit IdleCount(std::size_t limit) : limit_(limit) {}
    Result<void> step(bool progress) {
        idle_ = progress ? 0 : idle_ + 1;
        if (idle_ > limit_) {
            return std::unexpected(AppError::mail("The server sent {} responses without answering the command", idle_));
        }
        return {};
    }

private:
    std::size_t limit_;
    std::size_t idle_ = 0;
};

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
        TRY(send(tag + " " + std::string(command)));
        return finish(tag, on_untagged);
    }

    Result<void> send(const std::string& line) {
        TRY(stream_.write_line(line));
        stream_.start_answer();
        return {};
    }

    Result<void> finish(std::string_view tag, const UntaggedHandler& on_untagged) {
        IdleCount idle(stream_.limits().idle_responses);
        for (;;) {
            ImapResponse response = TRY(stream_.read_response());
            if (response.text.starts_with("* ")) {
                TRY(idle.step(on_untagged ? TRY(on_untagged(response)) : false));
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
        TRY(send(tag + " AUTHENTICATE XOAUTH2"));
        const std::string response = xoauth2_response(username, access_token);
        IdleCount idle(stream_.limits().idle_responses);
        for (;;) {
            const std::string line = TRY(stream_.read_line());
            TRY(idle.step(false));
            if (line.starts_with("* ")) continue;
            if (line == "+" || line.starts_with("+ ")) {
                const std::string_view challenge = line.size() > 2 ? std::string_view(line).substr(2) : "";
                if (first_invalid_utf8(challenge)) {
                    return std::unexpected(AppError::mail("Unable to parse data as UTF-8 text"));
                }
                if (!base64_decode(challenge)) {
                    return std::unexpected(AppError::mail("Unable to parse authentication response"));
                }
                TRY(send(response));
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
        TRY(run("EXAMINE " + name, [&](ImapResponse& r) -> Result<bool> {
            const auto numbered = numbered_untagged(r.text);
            if (numbered && ascii_iequals(numbered->second, "EXISTS")) exists = numbered->first;
            return false;  // a handful of status lines; none is awaited
        }));
        return exists;
    }

private:
    ImapStream& stream_;
    std::uint32_t& next_tag_;
};

Result<std::vector<std::uint32_t>> ImapSession::uid_search(std::string_view criteria) {
    std::vector<std::uint32_t> uids;
    const std::size_t cap = stream_.limits().search_cap;
    ImapOpener dialogue(stream_, next_tag_);
    TRY(dialogue.run("UID SEARCH " + std::string(criteria), [&](ImapResponse& r) -> Result<bool> {
        std::string_view text = r.text;
        if (!text.starts_with("* SEARCH")) return false;
        text.remove_prefix(8);
        while (!text.empty()) {
            while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
            const auto word = text.substr(0, text.find(' '));
            if (word.empty()) break;
            const auto n = parse_number(word);
            if (!n) return std::unexpected(unparsable());
            if (uids.size() == cap) {
                return std::unexpected(
                    AppError::mail("The search found more than {} messages; choose a shorter period", cap));
            }
            uids.push_back(*n);
            text.remove_prefix(word.size());
        }
        return true;
    }));
    return uids;
}

Result<void> ImapSession::fetch_section(std::span<const std::uint32_t> uids, std::string_view section,
                                        const FetchedMessageHandler& on_message) {
    std::string set;
    for (const auto uid : uids) {
        if (!set.empty()) set += ',';
        set += std::to_string(uid);
    }
    // Each UID asked for is handed on once; anything else the server sends
    // is dropped and counts as no progress.
    std::set<std::uint32_t> awaited(uids.begin(), uids.end());
    const std::string item = "BODY[" + std::string(section) + "]";
    ImapOpener dialogue(stream_, next_tag_);
    return dialogue.run(
        "UID FETCH " + set + " (UID BODY.PEEK[" + std::string(section) + "])", [&](ImapResponse& r) -> Result<bool> {
            const auto numbered = numbered_untagged(r.text);
            if (!numbered || !ascii_iequals(numbered->second, "FETCH")) return false;
            auto values = parse_imap_values(r, 2);
            if (!values || values->size() != 3 || (*values)[2].kind != ImapValue::Kind::List) {
                return std::unexpected(unparsable());
            }
            std::optional<std::uint32_t> uid;
            FetchedMessage message;
            auto& items = (*values)[2].items;
            for (std::size_t i = 0; i + 1 < items.size(); i += 2) {
                if (items[i].is_atom("UID") && items[i + 1].kind == ImapValue::Kind::Atom) {
                    uid = parse_number(items[i + 1].text);
                } else if (items[i].is_atom(item) && items[i + 1].kind == ImapValue::Kind::String) {
                    message.too_large = items[i + 1].dropped;
                    if (message.too_large == 0) message.body = std::move(items[i + 1].text);
                }
            }
            // A response without the body (an unsolicited FLAGS update) is
            // no answer yet: the message may still come.
            if (!uid || !awaited.contains(*uid) || (!message.body && message.too_large == 0)) return false;
            awaited.erase(*uid);
            message.uid = *uid;
            TRY(on_message(message));
            return true;
        });
}

Result<void> ImapSession::uid_fetch(std::span<const std::uint32_t> uids, const FetchedMessageHandler& on_message) {
    return fetch_section(uids, "", on_message);
}

Result<std::optional<std::string>> ImapSession::uid_fetch_header(std::uint32_t uid) {
    std::optional<std::string> header;
    const std::uint32_t one[] = {uid};
    TRY(fetch_section(one, "HEADER", [&](FetchedMessage& m) -> Result<void> {
        header = std::move(m.body);
        return {};
    }));
    return header;
}

Result<void> ImapSession::logout() {
    ImapOpener dialogue(stream_, next_tag_);
    return dialogue.run("LOGOUT");
}

Result<OpenedSession> open_imap_session(const ImapTarget& target, const ImapLimits& limits) {
    auto connection = TRY(TlsConnection::open(target.host, target.port, limits.connection));
    ImapStream stream(std::move(connection), limits);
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
