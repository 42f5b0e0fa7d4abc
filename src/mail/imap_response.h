// Reading IMAP server responses off a connection: lines, literals of any
// size up to a cap, and the parenthesised data of FETCH.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/error.h"
#include "mail/tls_connection.h"

namespace kz {

// Bounds on what a slow or hostile server can hold: time to connect, time
// between reads, the memory one answer may take, and the progress a
// command's answer must make. Whatever the server sends, the client holds
// at most one response (`response_cap`) and ends every command in bounded
// time.
struct ImapLimits {
    ConnectionLimits connection;
    // One literal kept (a message body); a larger one is read past and
    // dropped, so one oversized message does not stop the others.
    std::size_t literal_cap = std::size_t{64} << 20;
    // Everything one response holds: its text and the literals it keeps.
    std::size_t response_cap = (std::size_t{64} << 20) + (std::size_t{1} << 20);
    // The largest literal read past; a larger one fails the command.
    std::uint64_t skip_cap = std::uint64_t{1} << 30;
    // The UIDs one search answer may list.
    std::size_t search_cap = 100'000;
    // While an answer is awaited, each `progress_window` spent waiting for
    // the server must bring at least `progress_bytes` ...
    std::chrono::milliseconds progress_window{30'000};
    std::size_t progress_bytes = 1024;
    // ... and no more than this many untagged responses in a row may bring
    // nothing the command asked for.
    std::size_t idle_responses = 1000;
    // A wait for the server this long is told to the wait notice.
    std::chrono::milliseconds long_wait{4'000};
};

// Told `true` once a wait for the server has lasted `ImapLimits::long_wait`,
// and `false` when the server's bytes come again after such a wait.
using WaitNotice = std::function<void(bool waiting)>;

// One response as the server sent it: its text with every literal's bytes
// taken out (the "{n}" marker stays), and the literals in order. A literal
// that was too large to keep is empty, its size in `dropped` at its index.
struct ImapResponse {
    std::string text;
    std::vector<std::string> literals;
    std::vector<std::uint64_t> dropped;
};

// A buffered reader and writer over one connection.
class ImapStream {
public:
    ImapStream(TlsConnection connection, const ImapLimits& limits)
        : connection_(std::move(connection)), limits_(limits) {}

    // One line without its CR LF; "Connection Lost" when the peer closed.
    Result<std::string> read_line();
    // A line and the literals it announces.
    Result<ImapResponse> read_response();
    Result<void> write_line(std::string_view line);  // CR LF added, one write

    // A command was sent: the progress rule starts anew for its answer.
    void start_answer();
    // Takes back a literal handed on and done with: the next literal is
    // read into its memory. On a virtual machine the first touch of a fresh
    // page costs more than the bytes that fill it, so a fetch of many large
    // messages reads each into the memory of the one before.
    void reuse(std::string&& spent);
    void set_wait_notice(WaitNotice on_wait) { on_wait_ = std::move(on_wait); }
    const ImapLimits& limits() const { return limits_; }

private:
    Result<bool> fill();
    Result<std::size_t> receive(char* into, std::size_t size);
    Result<std::string> read_exact(std::size_t size);
    Result<void> skip_exact(std::uint64_t size);

    TlsConnection connection_;
    ImapLimits limits_;
    std::string buffer_;
    std::size_t start_ = 0;
    std::string spare_;  // the memory of a literal given back, for the next one
    // Time spent waiting for the server, and bytes it brought, in the
    // current progress window.
    std::chrono::steady_clock::duration waited_{};
    std::size_t received_ = 0;
    WaitNotice on_wait_;
};

// A parsed value of response data: an atom (numbers and NIL included), a
// string (quoted or literal) or a parenthesised list.
struct ImapValue {
    enum class Kind { Atom, String, List };
    Kind kind = Kind::Atom;
    std::string text;
    std::vector<ImapValue> items;
    std::uint64_t dropped = 0;  // a literal of this size, read and not kept

    bool is_atom(std::string_view word) const;
};

// The values of `text` from `offset` on, literals taken in order from
// `response.literals` (moved out). None when the data does not parse.
std::optional<std::vector<ImapValue>> parse_imap_values(ImapResponse& response, std::size_t offset);

// "a1 NO [CODE] text": the human-readable text after the status and its
// optional response code.
std::string_view status_text(std::string_view rest);

}  // namespace kz
