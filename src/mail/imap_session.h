// The program's IMAP session: implicit TLS, LOGIN or XOAUTH2, the mailbox
// opened read-only with EXAMINE, then UID SEARCH, UID FETCH of BODY.PEEK[]
// and LOGOUT. Nothing here can change mail: no command that sets flags,
// moves or deletes exists in this client.
#pragma once

#include <cstddef>
#include <cstdint>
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

// Bounds on what a slow or hostile server can hold: time to connect, time
// between reads, and the size of one literal (a message body).
struct ImapLimits {
    ConnectionLimits connection;
    std::size_t literal_cap = 64u << 20;
};

// One message of a UID FETCH answer, as far as the server sent it.
struct FetchedMessage {
    std::optional<std::uint32_t> uid;
    std::optional<std::string> body;
};

class ImapSession {
public:
    ImapSession(ImapStream stream, std::uint32_t next_tag) : stream_(std::move(stream)), next_tag_(next_tag) {}

    // `criteria` is sent as it stands: operands from outside must already
    // be in imap_quote form.
    Result<std::vector<std::uint32_t>> uid_search(std::string_view criteria);
    // BODY.PEEK[]: the messages stay unread.
    Result<std::vector<FetchedMessage>> uid_fetch(std::span<const std::uint32_t> uids);
    Result<void> logout();

private:
    ImapStream stream_;
    std::uint32_t next_tag_;
};

struct OpenedSession {
    ImapSession session;
    std::uint32_t exists = 0;  // the last EXISTS of the EXAMINE reply; 0 without one
};

// Connects, signs in and opens `target.mailbox` read-only. Every failure is
// Mail with the layer's own text.
Result<OpenedSession> open_imap_session(const ImapTarget& target, const ImapLimits& limits = {});

// The connection test: open, log out (its failure ignored), the count.
Result<std::uint32_t> test_imap_login(const ImapTarget& target, const ImapLimits& limits = {});

}  // namespace kz
