// Reading IMAP server responses off a connection: lines, literals of any
// size up to a cap, and the parenthesised data of FETCH.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/error.h"
#include "mail/tls_connection.h"

namespace kz {

// One response as the server sent it: its text with every literal's bytes
// taken out (the "{n}" marker stays), and the literals in order.
struct ImapResponse {
    std::string text;
    std::vector<std::string> literals;
};

// A buffered reader and writer over one connection.
class ImapStream {
public:
    ImapStream(TlsConnection connection, std::size_t literal_cap)
        : connection_(std::move(connection)), literal_cap_(literal_cap) {}

    // One line without its CR LF; "Connection Lost" when the peer closed.
    Result<std::string> read_line();
    // A line and the literals it announces.
    Result<ImapResponse> read_response();
    Result<void> write_line(std::string_view line);  // CR LF added, one write

private:
    Result<bool> fill();
    Result<std::string> read_exact(std::size_t size);

    TlsConnection connection_;
    std::size_t literal_cap_;
    std::string buffer_;
    std::size_t start_ = 0;
};

// A parsed value of response data: an atom (numbers and NIL included), a
// string (quoted or literal) or a parenthesised list.
struct ImapValue {
    enum class Kind { Atom, String, List };
    Kind kind = Kind::Atom;
    std::string text;
    std::vector<ImapValue> items;

    bool is_atom(std::string_view word) const;
};

// The values of `text` from `offset` on, literals taken in order from
// `response.literals` (moved out). None when the data does not parse.
std::optional<std::vector<ImapValue>> parse_imap_values(ImapResponse& response, std::size_t offset);

// "a1 NO [CODE] text": the human-readable text after the status and its
// optional response code.
std::string_view status_text(std::string_view rest);

}  // namespace kz
