#include "mail/imap_session.h"

#include <algorithm>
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

bool is_ascii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Whether `line` lists LITERAL+ among the server's capabilities: a
// "* CAPABILITY ..." response, or a status line with a [CAPABILITY ...]
// code. None when the line lists no capabilities.
std::optional<bool> offers_literal_plus(std::string_view line) {
    std::string_view list;
    if (line.size() > 13 && ascii_iequals(line.substr(0, 13), "* CAPABILITY ")) {
        list = line.substr(13);
    } else {
        // "<tag> <status> [CAPABILITY ...] text"
        const auto first = line.find(' ');
        const auto second = first == std::string_view::npos ? first : line.find(' ', first + 1);
        if (second == std::string_view::npos) return std::nullopt;
        std::string_view code = line.substr(second + 1);
        if (code.size() < 12 || !ascii_iequals(code.substr(0, 12), "[CAPABILITY ")) return std::nullopt;
        code.remove_prefix(12);
        list = code.substr(0, code.find(']'));
    }
    for (const std::string_view word : split_white_space(list)) {
        if (ascii_iequals(word, "LITERAL+")) return true;
    }
    return false;
}

// A search command in pieces: each piece but the last ends in a literal's
// "{n}" marker, and the literal's bytes start the next piece, sent once
// the server invites them. With LITERAL+ it is one piece ("{n+}").
Result<std::vector<std::string>> search_command(std::span<const SearchTerm> criteria, bool literal_plus) {
    std::vector<std::string> pieces{"UID SEARCH"};
    const bool wide =
        std::any_of(criteria.begin(), criteria.end(), [](const SearchTerm& t) { return t.is_string && !is_ascii(t.text); });
    if (wide) pieces.back() += " CHARSET UTF-8";
    for (const auto& term : criteria) {
        pieces.back() += ' ';
        if (!term.is_string) {
            pieces.back() += term.text;
            continue;
        }
        const std::string quoted = TRY(imap_quote(term.text));  // refuses CR, LF and NUL in either form
        if (is_ascii(term.text)) {
            pieces.back() += quoted;
            continue;
        }
        pieces.back() += "{" + std::to_string(term.text.size()) + (literal_plus ? "+}\r\n" : "}");
        if (literal_plus) {
            pieces.back() += term.text;
        } else {
            pieces.push_back(term.text);
        }
    }
    return pieces;
}

}  // namespace

// The command dialogue shared by the session and its opening: tags a1, a2,
// ... in the order sent; untagged data goes to the caller's handler.
class ImapOpener {
public:
    ImapOpener(ImapStream& stream, std::uint32_t& next_tag) : stream_(stream), next_tag_(next_tag) {}

    std::string next_tag() { return "a" + std::to_string(next_tag_++); }

    Result<void> run(std::string_view command, const UntaggedHandler& on_untagged = {}) {
        const std::string piece(command);
        return run(std::span(&piece, 1), on_untagged);
    }

    // A command whose pieces but the last end in a literal's marker: each
    // next piece goes once the server has invited it.
    Result<void> run(std::span<const std::string> pieces, const UntaggedHandler& on_untagged) {
        const std::string tag = next_tag();
        TRY(send(tag + " " + pieces.front()));
        for (const auto& piece : pieces.subspan(1)) {
            TRY(await_continuation(tag, on_untagged));
            TRY(send(piece));
        }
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
            observe(response.text);
            if (response.text.starts_with("* ")) {
                TRY(idle.step(on_untagged ? TRY(on_untagged(response)) : false));
                continue;
            }
            if (response.text.starts_with("+")) return std::unexpected(unexpected_data());
            return tagged_status(response.text, tag);
        }
    }

    // The server's invitation to send a literal's bytes. A tagged reply
    // instead refuses the command (or, as OK, ends it before it was whole).
    Result<void> await_continuation(std::string_view tag, const UntaggedHandler& on_untagged) {
        IdleCount idle(stream_.limits().idle_responses);
        for (;;) {
            ImapResponse response = TRY(stream_.read_response());
            if (response.text.starts_with("+")) return {};
            if (response.text.starts_with("* ")) {
                TRY(idle.step(on_untagged ? TRY(on_untagged(response)) : false));
                continue;
            }
            TRY(tagged_status(response.text, tag));
            return std::unexpected(unexpected_data());
        }
    }

    // LITERAL+ as the server last listed its capabilities; none while it
    // listed none.
    std::optional<bool> literal_plus() const { return literal_plus_; }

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
            observe(line);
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
    void observe(std::string_view line) {
        if (const auto offered = offers_literal_plus(line)) literal_plus_ = offered;
    }

    ImapStream& stream_;
    std::uint32_t& next_tag_;
    std::optional<bool> literal_plus_;
};

Result<std::vector<std::uint32_t>> ImapSession::uid_search(std::string_view keys) {
    const SearchTerm all_keys = SearchTerm::key(std::string(keys));
    return uid_search(std::span(&all_keys, 1));
}

Result<std::vector<std::uint32_t>> ImapSession::uid_search(std::span<const SearchTerm> criteria) {
    const auto command = TRY(search_command(criteria, literal_plus_));
    std::vector<std::uint32_t> uids;
    const std::size_t cap = stream_.limits().search_cap;
    ImapOpener dialogue(stream_, next_tag_);
    TRY(dialogue.run(command, [&](ImapResponse& r) -> Result<bool> {
        std::string_view text = r.text;
        if (!text.starts_with("* SEARCH")) return false;
        text.remove_prefix(8);
        // Only a line naming messages answers the search: an endless run of
        // empty "* SEARCH" lines is idle talk like any other.
        const std::size_t before = uids.size();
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
        return uids.size() > before;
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
    // Only what the server listed once signed in counts: capabilities
    // may change with the sign-in, and literals that wait for their
    // invitation work with every server.
    const bool literal_plus = dialogue.literal_plus().value_or(false);
    const std::uint32_t exists = TRY(dialogue.examine(target.mailbox));
    return OpenedSession{ImapSession(std::move(stream), next_tag, literal_plus), exists};
}

Result<std::uint32_t> test_imap_login(const ImapTarget& target, const ImapLimits& limits) {
    auto opened = TRY(open_imap_session(target, limits));
    (void)opened.session.logout();
    return opened.exists;
}

}  // namespace kz
