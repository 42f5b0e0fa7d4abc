#include "mail/imap_session.h"

#include <algorithm>
#include <charconv>
#include <deque>
#include <functional>
#include <map>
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

// What `line` lists among the server's capabilities: a "* CAPABILITY ..."
// response, or a status line with a [CAPABILITY ...] code. None when the
// line lists no capabilities.
std::optional<ServerOffers> offered(std::string_view line) {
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
    ServerOffers offers;
    for (const std::string_view word : split_white_space(list)) {
        if (ascii_iequals(word, "LITERAL+")) offers.literal_plus = true;
        if (ascii_iequals(word, "ESEARCH")) offers.esearch = true;
    }
    return offers;
}

// A search command in pieces: each piece but the last ends in a literal's
// "{n}" marker, and the literal's bytes start the next piece, sent once
// the server invites them. With LITERAL+ it is one piece ("{n+}").
Result<std::vector<std::string>> search_command(std::span<const SearchTerm> criteria, bool literal_plus,
                                               bool tagged_answer) {
    std::vector<std::string> pieces{tagged_answer ? "UID SEARCH RETURN (ALL)" : "UID SEARCH"};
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

// The UIDs of one "* SEARCH" line added to `uids`: true when it named any.
// Only a line naming messages answers the search: an endless run of empty
// "* SEARCH" lines is idle talk like any other.
Result<bool> take_search_uids(std::string_view text, std::vector<std::uint32_t>& uids, std::size_t cap) {
    if (!text.starts_with("* SEARCH")) return false;
    text.remove_prefix(8);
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
}

// The UIDs of a sequence set ("1,6:8") added to `uids`.
Result<void> take_uid_set(std::string_view set, std::vector<std::uint32_t>& uids, std::size_t cap) {
    const auto too_many = [cap] {
        return AppError::mail("The search found more than {} messages; choose a shorter period", cap);
    };
    while (!set.empty()) {
        const auto comma = set.find(',');
        const std::string_view range = set.substr(0, comma);
        set = comma == std::string_view::npos ? std::string_view() : set.substr(comma + 1);
        const auto colon = range.find(':');
        const auto low = parse_number(range.substr(0, colon));
        const auto high = colon == std::string_view::npos ? low : parse_number(range.substr(colon + 1));
        if (!low || !high) return std::unexpected(unparsable());
        const auto [from, to] = std::minmax(*low, *high);
        if (to - from >= cap || uids.size() + (to - from) >= cap) return std::unexpected(too_many());
        for (std::uint64_t uid = from; uid <= to; ++uid) uids.push_back(static_cast<std::uint32_t>(uid));
    }
    return {};
}

// A search answer that names its command: `* ESEARCH (TAG "a3") UID ALL
// 1,6:8`, or without ALL when nothing was found. True when it was the
// answer of the command tagged `tag`; its UIDs added to `uids`.
Result<bool> take_tagged_search(std::string_view text, std::string_view tag, std::vector<std::uint32_t>& uids,
                                std::size_t cap) {
    if (text.size() < 10 || !ascii_iequals(text.substr(0, 10), "* ESEARCH ")) return false;
    text.remove_prefix(10);
    const std::string opening = "(TAG \"" + std::string(tag) + "\")";
    if (text.size() < opening.size() || !ascii_iequals(text.substr(0, opening.size()), opening)) return false;
    text.remove_prefix(opening.size());
    const auto words = split_white_space(text);
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (ascii_iequals(words[i], "ALL")) {
            if (i + 1 == words.size()) return std::unexpected(unparsable());
            TRY(take_uid_set(words[i + 1], uids, cap));
            ++i;
        }
    }
    return true;
}

std::string uid_set(std::span<const std::uint32_t> uids) {
    std::string set;
    for (const auto uid : uids) {
        if (!set.empty()) set += ',';
        set += std::to_string(uid);
    }
    return set;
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
        const std::string tag = TRY(send_command(pieces.front()));
        for (const auto& piece : pieces.subspan(1)) {
            TRY(await_continuation(tag, on_untagged));
            TRY(send(piece));
        }
        return finish(tag, on_untagged);
    }

    // A command sent with a tag of its own, its answer read later by
    // `finish`: several can be on their way at once.
    Result<std::string> send_command(std::string_view command) {
        std::string tag = next_tag();
        TRY(send(tag + " " + std::string(command)));
        return tag;
    }

    // A command sent behind others whose answers are still to come. A
    // server that closed the connection fails the write; that is told when
    // this command's own answer is awaited, so the answers before it, or
    // the lost connection, are what the caller hears first.
    std::string send_ahead(std::string_view command) {
        std::string tag = next_tag();
        if (!unsent_) {
            if (auto sent = send(tag + " " + std::string(command)); !sent) unsent_.emplace(sent.error());
        }
        if (unsent_) unsent_tags_.push_back(tag);
        return tag;
    }

    Result<void> send(const std::string& line) {
        TRY(stream_.write_line(line));
        stream_.start_answer();
        return {};
    }

    // Reads the answer of the command tagged `tag`. `other_tag` is shown
    // any other tagged line first and takes it (true) when it ends another
    // command on its way.
    Result<void> finish(std::string_view tag, const UntaggedHandler& on_untagged,
                        const std::function<Result<bool>(std::string_view)>& other_tag = {}) {
        if (std::find(unsent_tags_.begin(), unsent_tags_.end(), tag) != unsent_tags_.end()) {
            return std::unexpected(*unsent_);
        }
        IdleCount idle(stream_.limits().idle_responses);
        for (;;) {
            ImapResponse response = TRY(stream_.read_response());
            observe(response.text);
            if (response.text.starts_with("* ")) {
                TRY(idle.step(on_untagged ? TRY(on_untagged(response)) : false));
                continue;
            }
            if (response.text.starts_with("+")) return std::unexpected(unexpected_data());
            if (!response.text.starts_with(std::string(tag) + " ") && other_tag && TRY(other_tag(response.text))) {
                continue;
            }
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

    // The capabilities the server listed last; none while it listed none.
    std::optional<ServerOffers> offers() const { return offers_; }

    static Result<std::string> login_command(std::string_view username, std::string_view password) {
        const std::string user = TRY(imap_quote(username));
        const std::string secret = TRY(imap_quote(password));
        return "LOGIN " + user + " " + secret;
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

    static Result<std::string> examine_command(std::string_view mailbox) {
        TRY(imap_quote(mailbox));  // refuses CR, LF and NUL as typed, before the encoding hides them
        return "EXAMINE " + TRY(imap_quote(modified_utf7(mailbox)));
    }

    // The answer of an EXAMINE sent as `tag`: the mailbox's message count.
    Result<std::uint32_t> examined(std::string_view tag) {
        std::uint32_t exists = 0;
        TRY(finish(tag, [&](ImapResponse& r) -> Result<bool> {
            const auto numbered = numbered_untagged(r.text);
            if (numbered && ascii_iequals(numbered->second, "EXISTS")) exists = numbered->first;
            return false;  // a handful of status lines; none is awaited
        }));
        return exists;
    }

private:
    void observe(std::string_view line) {
        if (auto listed = offered(line)) offers_ = listed;
    }

    ImapStream& stream_;
    std::uint32_t& next_tag_;
    std::optional<ServerOffers> offers_;
    // The first failed write of `send_ahead`, and the commands it and every
    // later one left unsent.
    std::optional<AppError> unsent_;
    std::vector<std::string> unsent_tags_;
};

Result<std::vector<std::uint32_t>> ImapSession::uid_search(std::string_view keys) {
    const SearchTerm all_keys = SearchTerm::key(std::string(keys));
    return uid_search(std::span(&all_keys, 1));
}

Result<std::vector<std::uint32_t>> ImapSession::uid_search(std::span<const SearchTerm> criteria) {
    const std::vector<SearchTerm> one(criteria.begin(), criteria.end());
    auto found = TRY(uid_search_each(std::span(&one, 1)));
    return std::move(found.front());
}

Result<std::vector<std::vector<std::uint32_t>>> ImapSession::uid_search_each(
    std::span<const std::vector<SearchTerm>> searches, const std::function<void(std::size_t)>& on_begun) {
    const auto begun = [&](std::size_t i) {
        if (on_begun) on_begun(i);
    };
    // Several searches go out at once only where each answer names its
    // command: a server may run them side by side, and plain "* SEARCH"
    // lines could not be told apart.
    const bool tagged = offers_.esearch && searches.size() > 1;
    std::vector<std::vector<std::string>> commands;
    for (const auto& criteria : searches) {
        commands.push_back(TRY(search_command(criteria, offers_.literal_plus, tagged)));
    }
    std::vector<std::vector<std::uint32_t>> found(searches.size());
    const std::size_t cap = stream_.limits().search_cap;
    ImapOpener dialogue(stream_, next_tag_);
    // A command that waits for the server's invitation to send a literal
    // cannot be sent ahead either.
    const bool one_piece_each =
        std::all_of(commands.begin(), commands.end(), [](const auto& pieces) { return pieces.size() == 1; });
    if (!tagged || !one_piece_each) {
        for (std::size_t i = 0; i < commands.size(); ++i) {
            begun(i);
            TRY(dialogue.run(commands[i], [&uids = found[i], cap](ImapResponse& r) -> Result<bool> {
                return take_search_uids(r.text, uids, cap);
            }));
        }
        return found;
    }
    std::vector<std::string> tags;
    for (const auto& pieces : commands) tags.push_back(dialogue.send_ahead(pieces.front()));
    // Each answer goes to the search it names, whichever comes first.
    const auto take = [&](ImapResponse& r) -> Result<bool> {
        for (std::size_t i = 0; i < tags.size(); ++i) {
            if (TRY(take_tagged_search(r.text, tags[i], found[i], cap))) return true;
        }
        return false;
    };
    std::vector<bool> ended(tags.size(), false);
    const auto other_tag = [&](std::string_view line) -> Result<bool> {
        for (std::size_t i = 0; i < tags.size(); ++i) {
            if (!ended[i] && line.starts_with(tags[i] + " ")) {
                TRY(tagged_status(line, tags[i]));
                ended[i] = true;
                return true;
            }
        }
        return false;
    };
    for (std::size_t i = 0; i < tags.size(); ++i) {
        if (ended[i]) continue;
        begun(i);
        TRY(dialogue.finish(tags[i], take, other_tag));
        ended[i] = true;
    }
    return found;
}

namespace {

// One FETCH answer, the message handed on when it is one of `awaited`
// (then taken out of it): true when it was. Anything else the server sends
// is dropped and counts as no progress.
Result<bool> take_fetched(ImapStream& stream, ImapResponse& r, std::string_view item,
                          std::map<std::uint32_t, std::size_t>& awaited, const FetchedMessageHandler& on_message) {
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
    // A response without the body (an unsolicited FLAGS update) is no
    // answer yet: the message may still come.
    const auto asked = uid ? awaited.find(*uid) : awaited.end();
    if (asked == awaited.end() || (!message.body && message.too_large == 0)) return false;
    message.uid = *uid;
    message.group = asked->second;
    awaited.erase(asked);
    TRY(on_message(message));
    // The handler is done with the body: the next message is read into it.
    if (message.body) stream.reuse(std::move(*message.body));
    return true;
}

}  // namespace

Result<void> ImapSession::fetch_groups(std::span<const std::vector<std::uint32_t>> groups, const GroupSource& next_group,
                                       std::string_view section, std::size_t depth,
                                       const FetchedMessageHandler& on_message,
                                       const std::function<void(std::size_t)>& on_group_end) {
    const std::string item = "BODY[" + std::string(section) + "]";
    ImapOpener dialogue(stream_, next_tag_);
    // Each UID asked for is handed on once, whichever of the commands on
    // their way its answer comes with; the group each belongs to.
    std::map<std::uint32_t, std::size_t> awaited;
    std::deque<std::pair<std::string, std::size_t>> in_flight;  // tag, group, in the order sent
    std::set<std::string> ended_early;  // answered before a command sent ahead of them
    // A group is asked for only once there is room to send it: one taken
    // and held back would keep another session from it.
    bool more = true;
    const auto send_next = [&] {
        const auto next = more ? next_group() : std::nullopt;
        more = next.has_value();
        if (!more) return;
        const auto& uids = groups[*next];
        in_flight.emplace_back(
            dialogue.send_ahead("UID FETCH " + uid_set(uids) + " (UID BODY.PEEK[" + std::string(section) + "])"),
            *next);
        for (const auto uid : uids) awaited.emplace(uid, *next);
    };
    const auto take = [&](ImapResponse& r) { return take_fetched(stream_, r, item, awaited, on_message); };
    const auto other_tag = [&](std::string_view line) -> Result<bool> {
        for (const auto& [tag, _] : in_flight) {
            if (!ended_early.contains(tag) && line.starts_with(tag + " ")) {
                TRY(tagged_status(line, tag));
                ended_early.insert(tag);
                return true;
            }
        }
        return false;
    };
    const std::size_t ahead = std::max<std::size_t>(depth, 1);
    while (more && in_flight.size() < ahead) send_next();
    while (!in_flight.empty()) {
        const auto [tag, group] = in_flight.front();
        if (!ended_early.erase(tag)) TRY(dialogue.finish(tag, take, other_tag));
        in_flight.pop_front();
        // What the server left out of its answer does not come later.
        std::erase_if(awaited, [&](const auto& entry) { return entry.second == group; });
        if (on_group_end) on_group_end(group);
        send_next();
    }
    return {};
}

namespace {

// Every group in turn.
GroupSource each_group(std::size_t count) {
    return [count, next = std::size_t{0}]() mutable -> std::optional<std::size_t> {
        if (next == count) return std::nullopt;
        return next++;
    };
}

}  // namespace

Result<void> ImapSession::uid_fetch(std::span<const std::uint32_t> uids, const FetchedMessageHandler& on_message) {
    const std::vector<std::uint32_t> one(uids.begin(), uids.end());
    return fetch_groups(std::span(&one, 1), each_group(1), "", 1, on_message);
}

Result<void> ImapSession::uid_fetch_groups(std::span<const std::vector<std::uint32_t>> groups, std::size_t depth,
                                           const FetchedMessageHandler& on_message,
                                           const std::function<void(std::size_t)>& on_group_end) {
    return fetch_groups(groups, each_group(groups.size()), "", depth, on_message, on_group_end);
}

Result<void> ImapSession::uid_fetch_groups(std::span<const std::vector<std::uint32_t>> groups, const GroupSource& next,
                                           std::size_t depth, const FetchedMessageHandler& on_message,
                                           const std::function<void(std::size_t)>& on_group_end) {
    return fetch_groups(groups, next, "", depth, on_message, on_group_end);
}

Result<std::optional<std::string>> ImapSession::uid_fetch_header(std::uint32_t uid) {
    std::optional<std::string> header;
    const std::vector<std::uint32_t> one{uid};
    const auto keep = [&](FetchedMessage& m) -> Result<void> {
        header = std::move(m.body);
        return {};
    };
    TRY(fetch_groups(std::span(&one, 1), each_group(1), "HEADER", 1, keep));
    return header;
}

Result<void> ImapSession::logout() {
    ImapOpener dialogue(stream_, next_tag_);
    return dialogue.run("LOGOUT");
}

void ImapSession::send_logout() {
    ImapOpener dialogue(stream_, next_tag_);
    (void)dialogue.send_ahead("LOGOUT");
}

Result<OpenedSession> open_imap_session(const ImapTarget& target, const ImapLimits& limits,
                                        const WaitNotice& on_wait, const StopSignal* stop) {
    auto connection = TRY(TlsConnection::open(target.host, target.port, limits.connection, stop));
    // Every operand is checked before anything goes out.
    const bool password = target.secret.kind == LoginSecret::Kind::Password;
    const std::string login = password ? TRY(ImapOpener::login_command(target.username, target.secret.text)) : "";
    const std::string examine = TRY(ImapOpener::examine_command(target.mailbox));
    ImapStream stream(std::move(connection), limits);
    stream.set_wait_notice(on_wait);
    TRY(stream.read_line());  // the greeting, whatever it says
    std::uint32_t next_tag = 1;
    ImapOpener dialogue(stream, next_tag);
    std::string examine_tag;
    if (password) {
        // The mailbox is opened in the same round trip as the sign-in: a
        // refused sign-in is reported as such, and the server refuses the
        // EXAMINE behind it unanswered.
        const std::string login_tag = TRY(dialogue.send_command(login));
        examine_tag = dialogue.send_ahead(examine);
        TRY(dialogue.finish(login_tag, {}));
    } else {
        TRY(dialogue.xoauth2(target.username, target.secret.text));
        examine_tag = TRY(dialogue.send_command(examine));
    }
    // Only what the server listed once signed in counts: capabilities
    // may change with the sign-in, and literals that wait for their
    // invitation work with every server.
    const ServerOffers offers = dialogue.offers().value_or(ServerOffers{});
    const std::uint32_t exists = TRY(dialogue.examined(examine_tag));
    return OpenedSession{ImapSession(std::move(stream), next_tag, offers), exists};
}

Result<std::uint32_t> test_imap_login(const ImapTarget& target, const ImapLimits& limits) {
    auto opened = TRY(open_imap_session(target, limits));
    // Nothing more is asked of the server, so its goodbye is not waited for.
    opened.session.send_logout();
    return opened.exists;
}

}  // namespace kz
