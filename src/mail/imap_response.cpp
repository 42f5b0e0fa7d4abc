/*
 * Turns the bytes of an IMAP connection into whole responses, and a response's text into a tree of
 * values. read_response() alternates between read_line() and the literal that a line announces,
 * which read_exact() keeps or skip_exact() discards. All three use up the buffer before asking
 * receive(), which also measures how long the server keeps us waiting. Literals are stored beside
 * the text while their "{n}" markers stay in it; ValueParser later joins the two by counting
 * markers in order.
 */
#include "mail/imap_response.h"

#include <charconv>
#include <optional>
#include <utility>

#include "app/unicode_text.h"

namespace kz {
namespace {

constexpr std::size_t kReadBuffer = 8192;

// "{123}" or "{123+}" at the end of a line: the literal's size.
std::optional<std::size_t> literal_size(std::string_view line) {
    if (line.empty() || line.back() != '}') return std::nullopt;
    const auto open = line.rfind('{');
    if (open == std::string_view::npos) return std::nullopt;
    // Cuts off both braces: for "BODY[] {42+}" this leaves "42+", and the next line drops the
    // plus.
    std::string_view digits = line.substr(open + 1, line.size() - open - 2);
    if (!digits.empty() && digits.back() == '+') digits.remove_suffix(1);
    std::size_t n = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    // An empty, partly numeric or overflowing size is no literal, so the line then counts as
    // ordinary text that ends the response.
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return n;
}

// A backslash passes, so a flag such as \Seen comes as one atom.
bool is_atom_char(char c) {
    return c > ' ' && c != '(' && c != ')' && c != '{' && c != '"' && c != '\x7f';
}

// A recursive descent over the response's text in which at_ moves forward only. Literals are moved
// out of the response as they are met, so a response can be parsed for its literals once.
class ValueParser {
public:
    ValueParser(ImapResponse& response, std::size_t offset) : r_(response), at_(offset) {}

    // One malformed value fails the whole parse; text with nothing but blanks gives an empty list.
    std::optional<std::vector<ImapValue>> all() {
        std::vector<ImapValue> out;
        for (;;) {
            skip_blanks();
            if (at_ >= r_.text.size()) return out;
            auto v = value();
            if (!v) return std::nullopt;
            out.push_back(std::move(*v));
        }
    }

private:
    void skip_blanks() {
        while (at_ < r_.text.size() && r_.text[at_] == ' ') ++at_;
    }

    // Needs at_ to be inside the text; both callers check that after skipping blanks.
    std::optional<ImapValue> value() {
        const char c = r_.text[at_];
        if (c == '(') return list();
        if (c == '"') return quoted();
        if (c == '{') return literal();
        return atom();
    }

    // "(FLAGS (\Seen) UID 7)" gives four items, the second itself a list. Text that ends before
    // the closing parenthesis fails.
    std::optional<ImapValue> list() {
        ImapValue v{ImapValue::Kind::List, {}, {}};
        ++at_;
        for (;;) {
            skip_blanks();
            if (at_ >= r_.text.size()) return std::nullopt;
            if (r_.text[at_] == ')') {
                ++at_;
                return v;
            }
            auto item = value();
            if (!item) return std::nullopt;
            v.items.push_back(std::move(*item));
        }
    }

    std::optional<ImapValue> quoted() {
        ImapValue v{ImapValue::Kind::String, {}, {}};
        for (++at_; at_ < r_.text.size(); ++at_) {
            char c = r_.text[at_];
            if (c == '"') {
                ++at_;
                return v;
            }
            // The escaped character is added without being tested as the closing quote, so "a\"b"
            // yields a"b.
            if (c == '\\' && at_ + 1 < r_.text.size()) c = r_.text[++at_];
            v.text += c;
        }
        return std::nullopt;
    }

    std::optional<ImapValue> literal() {
        const auto close = r_.text.find('}', at_);
        if (close == std::string::npos || next_literal_ >= r_.literals.size()) return std::nullopt;
        at_ = close + 1;
        const std::size_t i = next_literal_++;
        // The dropped sizes reach only as far as the last literal skipped, so an index past their
        // end means that literal was kept.
        const std::uint64_t dropped = i < r_.dropped.size() ? r_.dropped[i] : 0;
        return ImapValue{ImapValue::Kind::String, std::move(r_.literals[i]), {}, dropped};
    }

    // An atom; a "[" opens a section (BODY[HEADER.FIELDS (DATE)]) that runs
    // to its "]" whatever it holds.
    std::optional<ImapValue> atom() {
        const std::size_t begin = at_;
        while (at_ < r_.text.size()) {
            const char c = r_.text[at_];
            if (c == '[') {
                const auto close = r_.text.find(']', at_);
                if (close == std::string::npos) return std::nullopt;
                at_ = close + 1;
            } else if (is_atom_char(c)) {
                ++at_;
            } else {
                break;
            }
        }
        // Refuses a stray ")" or a control character. Without this an empty atom would leave at_
        // where it is, and all() would never end.
        if (at_ == begin) return std::nullopt;
        return ImapValue{ImapValue::Kind::Atom, r_.text.substr(begin, at_ - begin), {}};
    }

    ImapResponse& r_;
    std::size_t at_;
    std::size_t next_literal_ = 0;
};

}  // namespace

// Starts the progress window afresh; receive() also calls it whenever a window has passed with
// enough bytes.
void ImapStream::start_answer() {
    waited_ = {};
    received_ = 0;
}

// Every read from the server goes through here: only the time spent waiting
// for it counts, so a slow disk on our side never looks like a slow server.
Result<std::size_t> ImapStream::receive(char* into, std::size_t size) {
    const auto began = std::chrono::steady_clock::now();
    bool told = false;
    const LongWait long_wait{limits_.long_wait, [&] {
        told = true;
        on_wait_(true);
    }};
    // Without a listener no wait notice is passed, since calling an empty on_wait_ would throw.
    auto got = connection_.read_some(into, size, on_wait_ ? &long_wait : nullptr);
    waited_ += std::chrono::steady_clock::now() - began;
    // The end of a wait is told only if its start was, and only when the read succeeded.
    if (told && got) on_wait_(false);
    if (!got) return got;
    received_ += *got;
    // The window is made of added-up waits, not elapsed time. With 60 seconds and 1000 bytes, say,
    // 999 bytes fail once the waits reach 60 seconds, while 1000 begin a new window.
    if (waited_ >= limits_.progress_window) {
        if (received_ < limits_.progress_bytes) {
            return std::unexpected(AppError::mail("The server sent less than {} bytes in {}", limits_.progress_bytes,
                                                  duration_text(limits_.progress_window)));
        }
        start_answer();
    }
    return got;
}

// Adds one read's bytes behind the unread ones, which run from start_ to the buffer's end. False
// means the server closed the connection.
Result<bool> ImapStream::fill() {
    if (start_ > 0 && start_ == buffer_.size()) {
        buffer_.clear();
        start_ = 0;
    }
    const std::size_t old = buffer_.size();
    buffer_.resize(old + kReadBuffer);
    auto got = receive(buffer_.data() + old, kReadBuffer);
    // Cuts away the unused room, after a failure too, or its zero bytes would pass for data.
    buffer_.resize(old + (got ? *got : 0));
    if (!got) return std::unexpected(got.error());
    return *got > 0;
}

Result<std::string> ImapStream::read_line() {
    std::size_t searched = start_;
    for (;;) {
        const auto lf = buffer_.find('\n', searched);
        if (lf != std::string::npos) {
            std::size_t end = lf;
            // The test against start_ keeps the step back inside this line; a line ended by a bare
            // LF is accepted.
            if (end > start_ && buffer_[end - 1] == '\r') --end;
            std::string line = buffer_.substr(start_, end - start_);
            start_ = lf + 1;
            return line;
        }
        // The next search begins at the new bytes, so a long line isn't scanned again after each
        // read.
        searched = buffer_.size();
        if (buffer_.size() - start_ > limits_.literal_cap) {
            return std::unexpected(AppError::mail("The server sent a line longer than {} bytes", limits_.literal_cap));
        }
        if (start_ > 0) {
            buffer_.erase(0, start_);
            // Both positions shift with the erased bytes: with start_ at 100 and searched at 150,
            // they become 0 and 50.
            searched -= start_;
            start_ = 0;
        }
        if (!TRY(fill())) return std::unexpected(AppError::mail("Connection Lost"));
    }
}

Result<std::string> ImapStream::read_exact(std::size_t size) {
    // Takes over the memory handed in through reuse(), so a large literal may need no new
    // allocation.
    std::string out = std::exchange(spare_, {});
    out.clear();
    out.reserve(size);
    const std::size_t buffered = std::min(size, buffer_.size() - start_);
    out.append(buffer_, start_, buffered);
    start_ += buffered;
    // The rest goes straight into place, without passing through the buffer
    // and without first being cleared.
    std::optional<AppError> failed;
    out.resize_and_overwrite(size, [&](char* into, std::size_t n) {
        // The bytes from the buffer are already in place, so writing goes on behind them. An error
        // can't leave the outer function from in here, so it is stored, and the length returned
        // covers just what arrived.
        std::size_t at = buffered;
        while (at < n) {
            auto got = receive(into + at, n - at);
            if (!got) {
                failed = std::move(got.error());
                break;
            }
            if (*got == 0) {
                failed = AppError::mail("Connection Lost");
                break;
            }
            at += *got;
        }
        return at;
    });
    if (failed) return std::unexpected(std::move(*failed));
    return out;
}

void ImapStream::reuse(std::string&& spent) {
    // Keeps the larger of the two memories; a smaller one stays with the caller.
    if (spent.capacity() > spare_.capacity()) spare_ = std::move(spent);
}

// Reads past the bytes without keeping them, 64 KiB at most at a time. With 200,000 to skip and
// 8,000 buffered, 192,000 remain, which takes at least three reads.
Result<void> ImapStream::skip_exact(std::uint64_t size) {
    const std::size_t buffered = static_cast<std::size_t>(std::min<std::uint64_t>(size, buffer_.size() - start_));
    start_ += buffered;
    size -= buffered;
    std::string scratch(std::size_t{64} << 10, '\0');
    while (size > 0) {
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(size, scratch.size()));
        const std::size_t got = TRY(receive(scratch.data(), want));
        if (got == 0) return std::unexpected(AppError::mail("Connection Lost"));
        size -= got;
    }
    return {};
}

Result<ImapResponse> ImapStream::read_response() {
    ImapResponse response;
    // Counts the lines and the literals kept, but not those skipped, against the response's cap.
    std::size_t held = 0;
    for (;;) {
        std::string line = TRY(read_line());
        held += line.size();
        if (held > limits_.response_cap) {
            return std::unexpected(
                AppError::mail("The server sent a response larger than {} bytes", limits_.response_cap));
        }
        response.text += line;
        // A line that ends in a literal's size isn't the last. "* 1 FETCH (BODY[] {5}", then
        // "hello", then ")" gives the text "* 1 FETCH (BODY[] {5})" and one literal.
        const auto size = literal_size(line);
        if (!size) return response;
        if (*size > limits_.skip_cap) {
            return std::unexpected(
                AppError::mail("The server sent {} bytes in one piece, more than the limit of {} bytes", *size,
                               limits_.skip_cap));
        }
        // Too large to keep: read past it, so the answer goes on.
        if (*size > limits_.literal_cap || held + *size > limits_.response_cap) {
            TRY(skip_exact(*size));
            // An empty entry keeps the later literals in step with their markers. The dropped
            // sizes grow to the same length, with 0 for earlier literals that were kept.
            response.literals.emplace_back();
            response.dropped.resize(response.literals.size());
            response.dropped.back() = *size;
            continue;
        }
        held += *size;
        response.literals.push_back(TRY(read_exact(*size)));
    }
}

Result<void> ImapStream::write_line(std::string_view line) {
    // The line and its ending go out in a single write.
    std::string out;
    out.reserve(line.size() + 2);
    out += line;
    out += "\r\n";
    return connection_.write_all(out);
}

// The kind is checked as well, so a quoted "NIL" isn't taken for the atom NIL.
bool ImapValue::is_atom(std::string_view word) const { return kind == Kind::Atom && ascii_iequals(text, word); }

// Literals are counted from the response's first whatever the offset, so the offset must not lie
// behind a literal's marker.
std::optional<std::vector<ImapValue>> parse_imap_values(ImapResponse& response, std::size_t offset) {
    return ValueParser(response, offset).all();
}

// "[UIDNEXT 5] Done" gives "Done"; a bracket never closed gives an empty text. The view points
// into the caller's text.
std::string_view status_text(std::string_view rest) {
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    if (!rest.empty() && rest.front() == '[') {
        const auto close = rest.find(']');
        rest.remove_prefix(close == std::string_view::npos ? rest.size() : close + 1);
        while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    }
    return rest;
}

}  // namespace kz
