/*
 * Checks how a raw mail becomes a MailMessage: the calendar date, the subject and sender, and the
 * attachments that count as statements, with their decoded bytes. The first tests feed in
 * hand-written headers and messages. The decoding test builds one message per transfer encoding
 * and compares the reader's bytes with those of GMime's own filter, while one MailMessageReader is
 * reused throughout. The last test fetches sample messages from the test Dovecot over IMAP and
 * matches each to its expected result by its X-Case header.
 */
#include "mail/mail_message.h"

#include <fmt/format.h>
#include <gmime/gmime.h>
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "app/base64.h"
#include "app/date_text.h"
#include "mail/dovecot_server.h"
#include "mail/fetched_messages.h"
#include "mail/imap_session.h"

namespace kz {
namespace {

using namespace std::chrono;

std::string date_or_none(const std::optional<year_month_day>& d) { return d ? date_text(*d) : "none"; }

// The date is taken as the sender wrote it and never moved to another time zone: 23:30 at -0800 on
// 31 January is 07:30 UTC on 1 February, yet the result stays 2026-01-31. A day the month doesn't
// have, such as 30 February, gives no date instead of rolling over into March. Years from 1970 to
// 9999 are kept, with both ends tested, and "99" is read as 1999.
TEST(MailMessage, DateHeaderGivesTheCalendarDateAsWritten) {
    const std::pair<const char*, const char*> cases[] = {
        {"Sat, 31 Jan 2026 23:30:00 -0800", "2026-01-31"},  // already February in UTC
        {"Sun, 01 Feb 2026 00:10:00 +1400", "2026-02-01"},
        {"5 Jan 2026 10:00:00 +0000", "2026-01-05"},
        {"Tue, 3 (the third) Mar 2026 10:00 +0100", "2026-03-03"},
        {"Fri, 1 jan 99 10:00:00 GMT", "1999-01-01"},
        {"Mon, 30 Feb 2026 10:00:00 +0000", "none"},
        {"Mon, 0 Feb 2026 10:00:00 +0000", "none"},
        // Years no statement was sent in: undated, not a folder "-2026-03".
        {"Thu, 15 Jan 99999 09:30:00 +0000", "none"},
        {"Thu, 15 Mar -2026 09:30:00 +0000", "none"},
        {"Wed, 31 Dec 1969 23:59:59 +0000", "none"},
        {"Thu, 01 Jan 1970 00:00:00 +0000", "1970-01-01"},
        {"Fri, 31 Dec 9999 10:00:00 +0000", "9999-12-31"},
        {"yesterday", "none"},
        {"", "none"},
    };
    for (const auto& [header, expected] : cases) EXPECT_EQ(date_or_none(header_calendar_date(header)), expected) << header;
}

TEST(MailMessage, PartWithoutContentTypeNamedCsvIsAStatement) {
    // The second part has no Content-Type, which MIME reads as text/plain, the same type as the
    // body part. Only the file name "rows.csv" sets it apart as a statement.
    const std::string raw =
        "From: a@b.example\r\nSubject: x\r\nMIME-Version: 1.0\r\n"
        "Content-Type: multipart/mixed; boundary=\"q\"\r\n\r\n"
        "--q\r\nContent-Type: text/plain\r\n\r\nbody\r\n"
        "--q\r\nContent-Disposition: attachment; filename=\"rows.csv\"\r\n\r\na,b\r\n"
        "--q--\r\n";
    const auto message = read_mail_message(raw, 7);
    ASSERT_TRUE(message);
    ASSERT_EQ(message->attachments.size(), 1u);
    EXPECT_EQ(message->attachments[0].name, "rows.csv");
    // No line break at the end: the CR LF before a boundary line belongs to the boundary, not to
    // the part.
    EXPECT_EQ(message->attachments[0].bytes, "a,b");
    // The message has no Date header.
    EXPECT_FALSE(message->received);
    EXPECT_EQ(message->from, std::vector<std::string>{"a@b.example"});
}

// A message of one PDF part whose body is `content` as written, in `encoding`.
std::string message_with_part(std::string_view encoding, std::string_view content) {
    // The CR LF after the content belongs to the closing boundary, so the part's body is exactly
    // the content passed in. The content must not hold a line that begins with "--q".
    return fmt::format(
        "From: a@b.example\r\nSubject: x\r\nMIME-Version: 1.0\r\n"
        "Content-Type: multipart/mixed; boundary=\"q\"\r\n\r\n"
        "--q\r\nContent-Type: text/plain\r\n\r\nbody\r\n"
        "--q\r\nContent-Type: application/pdf\r\nContent-Disposition: attachment; filename=\"s.pdf\"\r\n"
        "Content-Transfer-Encoding: {}\r\n\r\n{}\r\n--q--\r\n",
        encoding, content);
}

// The attachment's bytes as GMime's own filter gives them.
std::string filtered_by_gmime(const std::string& raw) {
    g_mime_init();
    GMimeStream* stream = g_mime_stream_mem_new_with_buffer(raw.data(), raw.size());
    GMimeParser* parser = g_mime_parser_new_with_stream(stream);
    GMimeMessage* message = g_mime_parser_construct_message(parser, nullptr);
    // Stays in place if parsing fails or the message isn't built as expected, so the comparison
    // fails instead of passing on two empty texts.
    std::string out = "(no message)";
    GMimeObject* root = message ? g_mime_message_get_mime_part(message) : nullptr;
    if (root && GMIME_IS_MULTIPART(root) && g_mime_multipart_get_count(GMIME_MULTIPART(root)) == 2) {
        // Part 0 is the text body, part 1 the attachment.
        GMimePart* part = GMIME_PART(g_mime_multipart_get_part(GMIME_MULTIPART(root), 1));
        GMimeStream* decoded = g_mime_stream_mem_new();
        // Writing the wrapper out undoes the transfer encoding on the way.
        g_mime_data_wrapper_write_to_stream(g_mime_part_get_content(part), decoded);
        GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(decoded));
        // The byte array belongs to the stream, so its bytes are copied before the stream is
        // released.
        out.assign(reinterpret_cast<const char*>(bytes->data), bytes->len);
        g_object_unref(decoded);
    }
    // Only the message is released: the root and its parts are borrowed from it.
    if (message) g_object_unref(message);
    g_object_unref(parser);
    g_object_unref(stream);
    return out;
}

// One reader reads message after message in the memory of the ones before:
// each attachment comes out as GMime's filter decodes it, however large
// the one before it was, and whatever its base64 holds beside the letters.
TEST(MailMessage, OneReaderDecodesEachAttachmentAsGMimesFilterDoes) {
    // A fixed seed gives the same bytes on every run.
    std::mt19937 random(5);
    std::string big;
    for (int i = 0; i < 300'000; ++i) big += static_cast<char>(random());
    std::string big_base64;
    {
        const std::string encoded = base64_encode(big);
        // Lines of 76 letters, the longest MIME allows for base64. The 300,000 bytes become
        // 400,000 letters on 5,264 lines.
        for (std::size_t at = 0; at < encoded.size(); at += 76) big_base64 += encoded.substr(at, 76) + "\r\n";
    }
    // The order counts: the big attachment comes first, so the short ones are read into memory
    // that held far more, and leftover bytes would show. The cut at 70,001 characters leaves 897
    // whole lines of 78 characters and 35 letters more. That makes 68,207 letters, three beyond a
    // multiple of four, so the last group is incomplete.
    const std::pair<const char*, std::string> cases[] = {
        {"base64", big_base64},
        {"base64", "JVBERi0xLjQK"},                            // one line, no padding needed
        {"base64", "JVBERi0xLjQKJQ=="},                        // padded
        {"base64", "JVBERi0x\r\nLjQKJQ"},                     // padding left out
        {"base64", "JVBE*Ri0x LjQ\tKJQ==\r\n!!"},            // blanks and signs among the letters
        {"base64", "JVBERi0x=LjQKJQ==JVBERi0x"},               // padding in the middle, letters after it
        {"base64", ""},
        {"base64", big_base64.substr(0, 70'001)},             // cut in the middle of a group
        {"BASE64", "JVBERi0xLjQKJQ=="},
        {"quoted-printable", "%PDF-1.4=0A=E4=\r\nsoft break"},
        {"7bit", "%PDF-1.4\r\nplain"},
        {"x-unknown", "%PDF as it stands"},
    };
    // A reference dropped twice shows only as GLib's complaint.
    int complaints = 0;
    // Captures nothing, so it converts to the plain function pointer GLib takes; the counter comes
    // in through the user data pointer.
    const auto count = [](const gchar*, GLogLevelFlags, const gchar*, gpointer n) { ++*static_cast<int*>(n); };
    const auto levels = static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING);
    std::vector<std::pair<const char*, guint>> handlers;
    for (const char* domain : {"GLib-GObject", "GLib", "gmime"}) {
        handlers.emplace_back(domain, g_log_set_handler(domain, levels, count, &complaints));
    }
    // Lives outside the loop: its reused memory is what this test is about.
    MailMessageReader reader;
    for (const auto& [encoding, content] : cases) {
        const std::string raw = message_with_part(encoding, content);
        auto message = reader.read(raw, 3);
        ASSERT_TRUE(message) << encoding;
        ASSERT_EQ(message->attachments.size(), 1u) << encoding;
        const std::string& bytes = message->attachments[0].bytes;
        EXPECT_EQ(bytes, filtered_by_gmime(raw)) << encoding << " " << content.substr(0, 40);
        // Checks against the original bytes too, so the big case doesn't rest on GMime alone.
        if (content == big_base64) {
            EXPECT_EQ(bytes, big);
        }
        // Gives the message's memory back for the next read. The reference bytes points into that
        // message and must not be used after this.
        reader.recycle(std::move(*message));
    }
    // GLib keeps handlers per domain, so the id alone isn't enough to remove one.
    for (const auto& [domain, id] : handlers) g_log_remove_handler(domain, id);
    EXPECT_EQ(complaints, 0);
}

// The attachment cases of mail_samples.py, fetched from the test Dovecot.
TEST(MailMessageDovecot, StatementAttachmentsOfTheSampleMessages) {
    const auto& server = testing::test_dovecot();
    auto opened = open_imap_session(
        ImapTarget{LoginSecret::password(server.password("kz")), server.host, "kz", "Attachments", server.port});
    ASSERT_TRUE(opened) << opened.error().text();
    const auto uids = opened->session.uid_search("ALL");
    ASSERT_TRUE(uids);
    auto messages = testing::fetch_all(opened->session, *uids);
    ASSERT_TRUE(messages);

    struct Expected {
        std::string received;
        std::string subject;
        std::vector<std::string> names;  // "{uid}" stands for the message's UID
    };
    // Keyed by the X-Case value. An empty list of names means the message is read but holds no
    // attachment that counts as a statement.
    const std::map<std::string, Expected> expected{
        {"rfc2231", {"2026-01-15", "Your statement", {"Kontoauszug März.pdf", "movements.csv"}}},
        {"rfc2047", {"2026-01-15", "Kontoauszug für Jänner", {"Jahresübersicht 2025.pdf"}}},
        {"image", {"2026-01-15", "Your statement", {}}},
        {"undated", {"none", "Your statement", {"undated.pdf"}}},
        {"late-offset", {"2026-01-31", "Your statement", {"january.pdf"}}},
        {"unnamed-pdf", {"2026-01-15", "Your statement", {"attachment-{uid}-1.pdf"}}},
        {"txt-filename", {"2026-01-15", "Your statement", {}}},
    };
    std::size_t seen = 0;
    for (auto& fetched : *messages) {
        ASSERT_TRUE(fetched.body);
        const auto at = fetched.body->find("X-Case: ");
        ASSERT_NE(at, std::string::npos);
        // "X-Case: " is 8 characters long and the value ends at the CR. With the header at 100 and
        // the CR at 113, 113 - 100 - 8 gives the 5 letters of "image".
        const std::string name = fetched.body->substr(at + 8, fetched.body->find('\r', at) - at - 8);
        const auto want = expected.find(name);
        ASSERT_NE(want, expected.end()) << name;
        const auto message = read_mail_message(*fetched.body, fetched.uid);
        ASSERT_TRUE(message) << name;
        EXPECT_EQ(date_or_none(message->received), want->second.received) << name;
        EXPECT_EQ(message->subject, want->second.subject) << name;
        std::vector<std::string> names;
        for (const auto& a : message->attachments) names.push_back(a.name);
        std::vector<std::string> wanted;
        // A copy, since the table is const and the placeholder is replaced in place: for UID 12
        // the name becomes "attachment-12-1.pdf".
        for (auto n : want->second.names) {
            if (const auto p = n.find("{uid}"); p != std::string::npos) n.replace(p, 5, std::to_string(fetched.uid));
            wanted.push_back(n);
        }
        EXPECT_EQ(names, wanted) << name;
        if (name == "rfc2047") {
            // at() throws if the attachment is missing; the EXPECT_EQ on the names doesn't stop
            // the test.
            EXPECT_EQ(message->attachments.at(0).bytes, "%PDF-1.4\n% encoded\n");
        }
        if (name == "rfc2231") {
            EXPECT_EQ(message->attachments.at(1).bytes, "date,amount\n2026-01-02,5.00\n");
        }
        ++seen;
    }
    // A name that isn't in the table has already failed above; this catches samples that never
    // arrived.
    EXPECT_EQ(seen, expected.size());
}

}  // namespace
}  // namespace kz
