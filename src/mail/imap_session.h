// The program's IMAP session: implicit TLS, LOGIN or XOAUTH2, the mailbox
// opened read-only with EXAMINE, then UID SEARCH, UID FETCH of BODY.PEEK[]
// and LOGOUT. Nothing here can change mail: no command that sets flags,
// moves or deletes exists in this client.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/error.h"
#include "mail/imap_response.h"
#include "mail/tls_connection.h"

namespace kz {

// How to sign in: a password for LOGIN, or an OAuth access token for XOAUTH2.
struct LoginSecret {
    enum class Kind { Password, AccessToken };
    Kind kind = Kind::Password;
    std::string text;

    static LoginSecret password(std::string p) { return {Kind::Password, std::move(p)}; }
    static LoginSecret access_token(std::string t) { return {Kind::AccessToken, std::move(t)}; }
};

struct ImapTarget {
    LoginSecret secret;
    std::string host;  // used unchanged for the connection and as the TLS name
    std::string username;
    std::string mailbox;
    std::uint16_t port = 993;
};

// One message of a UID FETCH answer, as far as the server sent it: always
// one of the UIDs asked for, each at most once.
struct FetchedMessage {
    std::uint32_t uid = 0;
    // The index of the group it was asked for with (uid_fetch_groups).
    std::size_t group = 0;
    std::optional<std::string> body;
    // The size of a body too large to keep (ImapLimits::literal_cap); it was
    // read past and `body` is empty.
    std::uint64_t too_large = 0;
};

// One part of a search's criteria. A key (with its number or date) goes as
// written; a string from outside (an address, a subject) goes as a quoted
// string while it is 7-bit text, which is all RFC 3501 lets a quoted string
// hold, and else as a literal, the search then naming CHARSET UTF-8.
struct SearchTerm {
    std::string text;
    bool is_string = false;

    static SearchTerm key(std::string k) { return {std::move(k), false}; }
    static SearchTerm string(std::string s) { return {std::move(s), true}; }
};

// Receives each message as it arrives, so that one message is held at a
// time however many the server sends. A body the handler leaves in place
// is taken back once it returns, and the next message is read into its
// memory.
using FetchedMessageHandler = std::function<Result<void>(FetchedMessage&)>;

// The index of the next group a session is to fetch, asked for each time it
// has room for another command; none once no group is left for it.
using GroupSource = std::function<std::optional<std::size_t>()>;

// What the server said it can do, as it listed once signed in.
struct ServerOffers {
    bool literal_plus = false;  // literals without waiting for an invitation (RFC 7888)
    bool esearch = false;       // search answers that name their command's tag (RFC 4731)
};

class ImapSession {
public:
    ImapSession(ImapStream stream, std::uint32_t next_tag, ServerOffers offers = {})
        : stream_(std::move(stream)), next_tag_(next_tag), offers_(offers) {}

    // Strings holding CR, LF or NUL are refused before anything is sent.
    // More UIDs than ImapLimits::search_cap fail.
    Result<std::vector<std::uint32_t>> uid_search(std::span<const SearchTerm> criteria);
    // Criteria of keys only (no string from outside), sent as they stand.
    Result<std::vector<std::uint32_t>> uid_search(std::string_view keys);
    // Several searches, their UIDs in the same order. They go out at once
    // where the server tags its search answers and no literal has to wait
    // for its invitation, else one after the other; `on_begun` is told of
    // each whose answer is the next one read.
    Result<std::vector<std::vector<std::uint32_t>>> uid_search_each(
        std::span<const std::vector<SearchTerm>> searches, const std::function<void(std::size_t)>& on_begun = {});
    // BODY.PEEK[]: the messages stay unread. Responses for UIDs not asked
    // for, or for one already handed on, are dropped.
    Result<void> uid_fetch(std::span<const std::uint32_t> uids, const FetchedMessageHandler& on_message);
    // One UID FETCH a group, up to `depth` of them sent before their
    // answers are read, so that a distant server always has the next one.
    // A server may answer them side by side: the messages come in the
    // server's order. `on_group_end` is told of each group (its index)
    // once its command has ended: nothing more of that group comes.
    Result<void> uid_fetch_groups(std::span<const std::vector<std::uint32_t>> groups, std::size_t depth,
                                  const FetchedMessageHandler& on_message,
                                  const std::function<void(std::size_t)>& on_group_end = {});
    // The same for the groups `next` names, in the order it names them: a
    // session that shares the groups with another takes each as it can.
    Result<void> uid_fetch_groups(std::span<const std::vector<std::uint32_t>> groups, const GroupSource& next,
                                  std::size_t depth, const FetchedMessageHandler& on_message,
                                  const std::function<void(std::size_t)>& on_group_end = {});
    // BODY.PEEK[HEADER] of one message: its header block, or none when the
    // server sent none that could be kept.
    Result<std::optional<std::string>> uid_fetch_header(std::uint32_t uid);
    Result<void> logout();
    // LOGOUT sent, its answer not awaited: for the end of a session.
    void send_logout();
    // Told while an answer keeps the session waiting (see ImapStream).
    void set_wait_notice(WaitNotice on_wait) { stream_.set_wait_notice(std::move(on_wait)); }

private:
    Result<void> fetch_groups(std::span<const std::vector<std::uint32_t>> groups, const GroupSource& next,
                              std::string_view section, std::size_t depth, const FetchedMessageHandler& on_message,
                              const std::function<void(std::size_t)>& on_group_end = {});

    ImapStream stream_;
    std::uint32_t next_tag_;
    ServerOffers offers_;
};

struct OpenedSession {
    ImapSession session;
    std::uint32_t exists = 0;  // the last EXISTS of the EXAMINE reply; 0 without one
};

// Connects, signs in and opens `target.mailbox` read-only. Every failure is
// Mail with the layer's own text. `on_wait` is told of long waits from the
// greeting on. `stop`, raised from another thread, ends the opening, and
// every later wait of the session, at once (see TlsConnection::open).
Result<OpenedSession> open_imap_session(const ImapTarget& target, const ImapLimits& limits = {},
                                        const WaitNotice& on_wait = {}, const StopSignal* stop = nullptr);

// The connection test: open, log out (its failure ignored), the count.
Result<std::uint32_t> test_imap_login(const ImapTarget& target, const ImapLimits& limits = {});

}  // namespace kz
