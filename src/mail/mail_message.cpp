#include "mail/mail_message.h"

#include <gmime/gmime.h>

#include <fmt/format.h>

#include <array>
#include <charconv>
#include <memory>
#include <mutex>

#include "app/unicode_text.h"
#include "mail/statement_files.h"

namespace kz {
namespace {

void init_gmime() {
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
}

template <typename T>
struct GObjectUnref {
    void operator()(T* p) const {
        if (p) g_object_unref(p);
    }
};
template <typename T>
using GPtr = std::unique_ptr<T, GObjectUnref<T>>;

// GMime's media types may be missing (null) and come in any letter case.
bool word_is(const char* a, std::string_view b) { return a && ascii_iequals(a, b); }

// A part whose text is the message's own body is no attachment: a text or
// HTML part that is not marked as one and carries no file name.
bool is_attachment_part(GMimeObject* object) {
    if (!GMIME_IS_PART(object)) return false;
    GMimeContentType* type = g_mime_object_get_content_type(object);
    const bool body_text = type && word_is(g_mime_content_type_get_media_type(type), "text") &&
                           (word_is(g_mime_content_type_get_media_subtype(type), "plain") ||
                            word_is(g_mime_content_type_get_media_subtype(type), "html"));
    if (!body_text) return true;
    return g_mime_part_is_attachment(GMIME_PART(object)) || g_mime_part_get_filename(GMIME_PART(object));
}

constexpr std::size_t kEncodedChunk = std::size_t{64} << 10;

// The part's content with its transfer encoding undone, into `out`, whose
// memory is used again. Base64, the encoding of nearly every attachment,
// goes through GMime's own decoder, run over the content in the steps its
// filter takes but without the filter's copies and without a buffer that
// grows by doubling; any other encoding goes through GMime's filter.
void decode_contents(GMimePart* part, std::string& out, std::string& chunk) {
    out.clear();
    GMimeDataWrapper* content = g_mime_part_get_content(part);
    if (!content) return;
    if (g_mime_data_wrapper_get_encoding(content) != GMIME_CONTENT_ENCODING_BASE64) {
        GPtr<GMimeStream> stream(g_mime_stream_mem_new());
        g_mime_data_wrapper_write_to_stream(content, stream.get());
        GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(stream.get()));
        out.assign(reinterpret_cast<const char*>(bytes->data), bytes->len);
        return;
    }
    GMimeStream* encoded = g_mime_data_wrapper_get_stream(content);  // the wrapper's own
    if (!encoded) return;
    GMimeEncoding state;
    g_mime_encoding_init_decode(&state, GMIME_CONTENT_ENCODING_BASE64);
    // Four letters give three bytes: room for the whole content at once.
    const gint64 length = g_mime_stream_length(encoded);
    if (length > 0) out.reserve(static_cast<std::size_t>(length) / 4 * 3 + 64);
    chunk.resize(kEncodedChunk);
    const auto decode = [&](std::size_t n, bool last) {
        const std::size_t at = out.size();
        out.resize_and_overwrite(at + g_mime_encoding_outlen(&state, n), [&](char* into, std::size_t) {
            return at + (last ? g_mime_encoding_flush(&state, chunk.data(), n, into + at)
                              : g_mime_encoding_step(&state, chunk.data(), n, into + at));
        });
    };
    g_mime_stream_reset(encoded);
    for (;;) {
        const ssize_t n = g_mime_stream_read(encoded, chunk.data(), chunk.size());
        if (n <= 0) break;
        decode(static_cast<std::size_t>(n), false);
    }
    decode(0, true);
    g_mime_stream_reset(encoded);
}

struct Walk {
    std::uint32_t uid;
    std::size_t index = 0;
    std::vector<StatementAttachment>* out;
    std::vector<std::string>* spare;
    std::string* chunk;

    std::string buffer() {
        if (spare->empty()) return {};
        std::string taken = std::move(spare->back());
        spare->pop_back();
        return taken;
    }
};

// The statement file of one attachment part, or none when it is none. The
// file name (Content-Disposition filename, else Content-Type name, decoded
// by GMime from RFC 2231 and RFC 2047) decides; only a PDF may go without.
std::optional<StatementAttachment> attachment_file_name(Walk& walk, std::size_t index, GMimePart* part) {
    GMimeContentType* type = g_mime_object_get_content_type(GMIME_OBJECT(part));
    const char* given = g_mime_part_get_filename(part);
    std::string name;
    if (given) {
        name = sanitize_attachment_name(given);
        if (!is_statement_file_name(name)) return std::nullopt;
    } else if (type && word_is(g_mime_content_type_get_media_type(type), "application") &&
               word_is(g_mime_content_type_get_media_subtype(type), "pdf")) {
        name = fmt::format("attachment-{}-{}.pdf", walk.uid, index);
    } else {
        return std::nullopt;
    }
    StatementAttachment file{std::move(name), walk.buffer()};
    decode_contents(part, file.bytes, *walk.chunk);
    return file;
}

void visit_part(GMimeObject* /*parent*/, GMimeObject* object, gpointer data) {
    auto& walk = *static_cast<Walk*>(data);
    if (!is_attachment_part(object)) return;
    const std::size_t index = walk.index++;
    GMimeContentType* type = g_mime_object_get_content_type(object);
    if (type && word_is(g_mime_content_type_get_media_type(type), "image")) return;
    if (auto file = attachment_file_name(walk, index, GMIME_PART(object))) walk.out->push_back(std::move(*file));
}

std::vector<std::string> from_addresses(GMimeMessage* message) {
    std::vector<std::string> out;
    InternetAddressList* list = g_mime_message_get_from(message);
    const int n = list ? internet_address_list_length(list) : 0;
    for (int i = 0; i < n; ++i) {
        InternetAddress* a = internet_address_list_get_address(list, i);
        if (INTERNET_ADDRESS_IS_MAILBOX(a)) {
            const char* addr = internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(a));
            out.emplace_back(addr ? addr : "");
        } else {
            out.emplace_back();  // a group: never a single sender
        }
    }
    return out;
}

// Words of a date header, comments dropped.
std::vector<std::string_view> date_words(std::string_view value) {
    std::vector<std::string_view> words;
    int depth = 0;
    std::size_t start = std::string_view::npos;
    const auto end_word = [&](std::size_t at) {
        if (start != std::string_view::npos) words.push_back(value.substr(start, at - start));
        start = std::string_view::npos;
    };
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (c == '(') {
            end_word(i);
            ++depth;
        } else if (c == ')') {
            if (depth > 0) --depth;
        } else if (depth == 0 && (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ',')) {
            end_word(i);
            if (c == ',') words.emplace_back(",");
        } else if (depth == 0 && start == std::string_view::npos) {
            start = i;
        }
    }
    end_word(value.size());
    return words;
}

std::optional<int> number(std::string_view text) {
    int n = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return n;
}

}  // namespace

std::optional<std::chrono::year_month_day> header_calendar_date(std::string_view value) {
    auto words = date_words(value);
    std::size_t i = 0;
    if (words.size() > 1 && words[1] == ",") i = 2;  // the day of the week
    if (words.size() < i + 3) return std::nullopt;
    static constexpr std::array<std::string_view, 12> months{"jan", "feb", "mar", "apr", "may", "jun",
                                                            "jul", "aug", "sep", "oct", "nov", "dec"};
    const auto day = number(words[i]);
    auto year = number(words[i + 2]);
    unsigned month = 0;
    for (unsigned m = 0; m < months.size(); ++m) {
        if (words[i + 1].size() == 3 && g_ascii_strncasecmp(words[i + 1].data(), months[m].data(), 3) == 0) month = m + 1;
    }
    if (!day || !year || month == 0 || *day < 1) return std::nullopt;
    // Obsolete two- and three-digit years (RFC 5322 4.3).
    if (words[i + 2].size() == 2) *year += *year < 50 ? 2000 : 1900;
    else if (words[i + 2].size() == 3) *year += 1900;
    // A year outside 1970-9999 is no date a statement was sent: it would
    // file the message under a month folder like "-2026-03" or "99999-03".
    if (*year < 1970 || *year > 9999) return std::nullopt;
    const std::chrono::year_month_day date{std::chrono::year(*year), std::chrono::month(month),
                                           std::chrono::day(static_cast<unsigned>(*day))};
    if (!date.ok()) return std::nullopt;
    return date;
}

std::optional<MailMessage> read_mail_message(std::string_view bytes, std::uint32_t uid) {
    MailMessageReader reader;
    return reader.read(bytes, uid);
}

MailMessageReader::MailMessageReader() : input_(g_byte_array_new()) {}

MailMessageReader::~MailMessageReader() { g_byte_array_unref(input_); }

std::optional<MailMessage> MailMessageReader::read(std::string_view bytes, std::uint32_t uid) {
    init_gmime();
    // The parser's stream reads from memory kept here, which outlives the
    // message: the parts' contents are windows on it, not copies.
    g_byte_array_set_size(input_, 0);
    g_byte_array_append(input_, reinterpret_cast<const guint8*>(bytes.data()), static_cast<guint>(bytes.size()));
    GPtr<GMimeStream> stream(g_mime_stream_mem_new_with_byte_array(input_));
    g_mime_stream_mem_set_owner(GMIME_STREAM_MEM(stream.get()), FALSE);
    GPtr<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
    GPtr<GMimeMessage> message(g_mime_parser_construct_message(parser.get(), nullptr));
    if (!message) return std::nullopt;
    MailMessage out;
    if (const char* date = g_mime_object_get_header(GMIME_OBJECT(message.get()), "Date")) {
        out.received = header_calendar_date(date);
    }
    if (const char* subject = g_mime_message_get_subject(message.get())) out.subject = subject;
    out.from = from_addresses(message.get());
    Walk walk{uid, 0, &out.attachments, &spare_, &chunk_};
    GMimeObject* root = g_mime_message_get_mime_part(message.get());
    if (root && GMIME_IS_MULTIPART(root)) {
        g_mime_multipart_foreach(GMIME_MULTIPART(root), visit_part, &walk);
    } else if (root) {
        visit_part(nullptr, root, &walk);
    }
    return out;
}

void MailMessageReader::recycle(MailMessage&& message) {
    // A few are enough: a statement message carries one or two files.
    constexpr std::size_t kMostSpare = 4;
    for (auto& attachment : message.attachments) {
        if (spare_.size() == kMostSpare) break;
        spare_.push_back(std::move(attachment.bytes));
    }
}

}  // namespace kz
