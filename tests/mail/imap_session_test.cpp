/*
 * Tests the IMAP client at three levels: the text helpers alone, whole sessions against the test
 * Dovecot, and sessions against a ScriptedPeer that misbehaves in a chosen way. A session test
 * builds an ImapTarget, opens it with open_imap_session, then searches and fetches by UID;
 * test_imap_login runs the short path that ends in a message count. Failures are compared by their
 * text, because that is what tells the causes apart. The trusted CA is a process-wide environment
 * variable that test_dovecot() sets again on each call, so the order of calls matters where a test
 * changes it.
 */
#include "mail/imap_session.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "app/base64.h"
#include "mail/dovecot_server.h"
#include "mail/fetched_messages.h"
#include "mail/imap_text.h"
#include "mail/scripted_peer.h"

namespace kz {
namespace {

using testing::DovecotServer;
using testing::test_dovecot;

// Calls test_dovecot(), so building a target also makes the server's own CA the trusted one again.
ImapTarget password_target(const std::string& mailbox = "INBOX") {
    const auto& server = test_dovecot();
    return ImapTarget{LoginSecret::password(server.password("kz")), server.host, "kz", mailbox, server.port};
}

// Takes any result type, and gives successes a text too, so that comparing a result that should
// have failed prints a mismatch instead of reading an error that is not there.
std::string error_text(const auto& result) { return result ? std::string("(no error)") : result.error().text(); }

TEST(ImapText, QuotingEscapesAndRefusesLineBreaksAndNul) {
    struct Case {
        std::string input;
        std::string expected;  // the quoted form, or the error text
        bool ok;
    };
    // Non-ASCII text passes unchanged, while quotes and backslashes gain a backslash. The first
    // offending character is the one reported: "x\ry\nz" names '\r'. The NUL case needs its
    // explicit length of 8, as the string would otherwise end after "nul".
    const Case cases[] = {
        {"INBOX", "\"INBOX\"", true},
        {"", "\"\"", true},
        {"a\"b\\c d", "\"a\\\"b\\\\c d\"", true},
        {"Entwürfe", "\"Entwürfe\"", true},
        {std::string("pass\nword"), "mail error: Invalid character in input: '\\n'", false},
        {std::string("x\ry\nz"), "mail error: Invalid character in input: '\\r'", false},
        {std::string("nul\0byte", 8), "mail error: Invalid character in input: '\\0'", false},
    };
    for (const auto& c : cases) {
        const auto quoted = imap_quote(c.input);
        EXPECT_EQ(quoted.has_value(), c.ok) << c.input;
        EXPECT_EQ(quoted ? *quoted : quoted.error().text(), c.expected) << c.input;
    }
}

TEST(ImapText, MailboxNamesInModifiedUtf7) {
    // Runs outside printable ASCII become base64 of their UTF-16 units: "ü" is 00FC, whose 16 bits
    // padded to 18 give "APw". A literal "&" is written "&-", and the last case shows that a name
    // which already looks encoded is treated as plain text and escaped once more.
    const std::pair<std::string, std::string> cases[] = {
        {"INBOX", "INBOX"},
        {"Entwürfe", "Entw&APw-rfe"},
        {"Tom & Jerry", "Tom &- Jerry"},
        {"日本語", "&ZeVnLIqe-"},
        {"Ünïcödé/Sub", "&ANw-n&AO8-c&APY-d&AOk-/Sub"},
        {"😀", "&2D3eAA-"},  // outside the BMP: a surrogate pair
        {"~peter/mail/&U,BTFw-", "~peter/mail/&-U,BTFw-"},
    };
    for (const auto& [name, wire] : cases) EXPECT_EQ(modified_utf7(name), wire) << name;
}

TEST(ImapText, Xoauth2ResponseAndBase64) {
    // The expected literal is split because a hex escape takes as many hex digits as follow: in
    // "\x01auth" the "a" would become part of the number.
    EXPECT_EQ(*base64_decode(xoauth2_response("kz", "tok")), "user=kz\x01" "auth=Bearer tok\x01\x01");
    const std::pair<std::string, std::string> round[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"},
                                                         {"\xff\xfe", "//4="}};
    for (const auto& [raw, text] : round) {
        EXPECT_EQ(base64_encode(raw), text);
        EXPECT_EQ(base64_decode(text), raw);
    }
    // The decoder is strict. "Zg=" lacks a padding sign, "Zg==Zg==" goes on after the padding, and
    // in "Zh==" the unused low bits of "h" (100001) are not zero, so two texts would otherwise
    // decode to the same byte.
    for (const char* bad : {"Zg=", "Zh==", "Z===", "Zg==Zg==", "Zm9v!", "=Zm9"}) {
        EXPECT_FALSE(base64_decode(bad)) << bad;
    }
}

TEST(ImapDovecot, LoginWithQuotesAndBackslashesAndExamineCounts) {
    const std::pair<std::string, std::uint32_t> boxes[] = {{"INBOX", 3}, {"Entwürfe", 2}, {"Empty", 0}};
    for (const auto& [box, count] : boxes) {
        auto opened = open_imap_session(password_target(box));
        ASSERT_TRUE(opened) << box << ": " << error_text(opened);
        EXPECT_EQ(opened->exists, count) << box;
        EXPECT_TRUE(opened->session.logout());
    }
    // Guards the fixture: the logins above exercise the quoting only as long as this password
    // holds a quote, a backslash and a blank.
    EXPECT_EQ(test_dovecot().password("kz"), "Pa\"ss\\word 1");
}

TEST(ImapDovecot, ServerRefusalsGiveTheirTexts) {
    // Each target starts from a working one and has a single part spoiled, so the refusal can come
    // from that part alone. Where just the prefix is expected, the server's wording is left open.
    auto wrong = password_target();
    wrong.secret = LoginSecret::password("not it");
    auto missing = password_target("Nowhere");
    auto empty_name = password_target("");
    auto bad_token = password_target();
    bad_token.secret = LoginSecret::access_token("forged");
    const std::pair<ImapTarget, std::string> cases[] = {
        {wrong, "mail error: No Response: Authentication failed."},
        {missing, "mail error: No Response: Mailbox doesn't exist: Nowhere"},
        {empty_name, "mail error: No Response: "},
        {bad_token, "mail error: No Response: "},
    };
    for (const auto& [target, expected] : cases) {
        const auto opened = open_imap_session(target);
        EXPECT_TRUE(error_text(opened).starts_with(expected)) << target.mailbox << ": " << error_text(opened);
    }
}

TEST(ImapDovecot, Xoauth2WithAGoodToken) {
    auto target = password_target();
    target.secret = LoginSecret::access_token(test_dovecot().token("kz"));
    const auto count = test_imap_login(target);
    ASSERT_TRUE(count) << error_text(count);
    EXPECT_EQ(*count, 3u);
}

TEST(ImapDovecot, CertificatesThatDoNotProveTheHostAreRefused) {
    // The CA is trusted in this half, so the refusal rests on the name alone; the "mismatch" check
    // keeps it apart from a failure of the chain.
    const auto& server = test_dovecot();
    auto by_address = password_target();
    by_address.host = "127.0.0.1";  // the certificate names localhost only
    const auto wrong_name = open_imap_session(by_address);
    EXPECT_NE(error_text(wrong_name).find("certificate verify failed"), std::string::npos) << error_text(wrong_name);
    EXPECT_NE(error_text(wrong_name).find("mismatch"), std::string::npos) << error_text(wrong_name);

    // Must be built before the trust is switched: password_target() calls test_dovecot(), which
    // would put the right CA back and let the connection succeed.
    const auto target = password_target();
    DovecotServer::trust(server.other_ca_file);
    const auto untrusted = open_imap_session(target);
    // Put back before the result is checked, so that later connections in this process do not
    // inherit the wrong CA.
    DovecotServer::trust(server.ca_file);
    EXPECT_NE(error_text(untrusted).find("certificate verify failed"), std::string::npos) << error_text(untrusted);
}

TEST(ImapDovecot, FetchLeavesMessagesUnread) {
    auto opened = open_imap_session(password_target("Fetch25"));
    ASSERT_TRUE(opened) << error_text(opened);
    const auto uids = opened->session.uid_search("FROM \"statements@bank.example\"");
    ASSERT_TRUE(uids) << error_text(uids);
    ASSERT_EQ(uids->size(), 25u);
    const auto messages = testing::fetch_all(opened->session, *uids);
    ASSERT_TRUE(messages) << error_text(messages);
    ASSERT_EQ(messages->size(), 25u);
    for (const auto& m : *messages) {
        ASSERT_TRUE(m.body);
        EXPECT_NE(m.body->find("X-Case: n"), std::string::npos);
    }
    EXPECT_TRUE(opened->session.logout());
    // The flags are read by a separate client after the logout, so they show what the server has
    // stored and not what this session believes.
    const auto flags = test_dovecot().flags("kz", "Fetch25");
    ASSERT_EQ(flags.size(), 25u) << flags.dump();
    for (const auto& [uid, list] : flags.items()) {
        for (const auto& f : list) EXPECT_NE(f, "\\Seen") << uid;
    }
}

// A body the handler leaves in place is the memory the next one is read
// into: each still arrives exactly as the server sent it, a short one
// after a long one too.
TEST(ImapDovecot, EachMessageIsReadIntoTheMemoryOfTheOneBefore) {
    auto opened = open_imap_session(password_target("Attachments"));
    ASSERT_TRUE(opened) << error_text(opened);
    const auto uids = opened->session.uid_search("ALL");
    ASSERT_TRUE(uids) << error_text(uids);
    // The reference copy: fetch_all moves each message into its list, so no body here depends on
    // memory that a later one is read into.
    const auto apart = testing::fetch_all(opened->session, *uids);
    ASSERT_TRUE(apart) << error_text(apart);
    ASSERT_GT(apart->size(), 2u);
    // The longest first, so that every later one fits in its memory.
    std::vector<std::uint32_t> order(*uids);
    const auto size_of = [&](std::uint32_t uid) {
        for (const auto& m : *apart) {
            if (m.uid == uid) return m.body->size();
        }
        return std::size_t{0};
    };
    // Descending by size; being stable, the sort leaves messages of equal size in the order in
    // which the search gave them.
    std::stable_sort(order.begin(), order.end(), [&](auto a, auto b) { return size_of(a) > size_of(b); });
    std::vector<std::vector<std::uint32_t>> groups;
    // One UID per group fixes the order of arrival, which a server may choose freely within a
    // single FETCH.
    for (const auto uid : order) groups.push_back({uid});
    std::vector<std::pair<std::uint32_t, std::string>> seen;
    std::size_t longest = 0, room_after_longest = 0;
    ASSERT_TRUE(opened->session.uid_fetch_groups(groups, 1, [&](FetchedMessage& m) -> Result<void> {
        // One message seen means that this is the second, whose body sits in the memory left by
        // the longest. Its capacity is taken now, before a later message could change it.
        if (seen.size() == 1) room_after_longest = m.body->capacity();
        longest = std::max(longest, m.body->size());
        seen.emplace_back(m.uid, *m.body);  // a copy: the body stays
        return {};
    }));
    ASSERT_EQ(seen.size(), order.size());
    for (std::size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].first, order[i]);
        EXPECT_EQ(seen[i].second.size(), size_of(order[i])) << order[i];
        for (const auto& m : *apart) {
            if (m.uid == seen[i].first) {
                EXPECT_EQ(seen[i].second, *m.body) << m.uid;
            }
        }
    }
    // Without a strictly longer first message the next check would prove nothing. With sizes of
    // 5000 and 800, say, a capacity of at least 5000 for the second body shows that the memory was
    // kept.
    EXPECT_GT(longest, size_of(order[1]));
    EXPECT_GE(room_after_longest, longest);
}

TEST(ImapDovecot, SearchAndFetchOfUidsNotThere) {
    auto opened = open_imap_session(password_target("Fetch25"));
    ASSERT_TRUE(opened) << error_text(opened);
    const auto none = opened->session.uid_search("FROM \"nobody@nowhere.example\"");
    ASSERT_TRUE(none) << error_text(none);
    EXPECT_TRUE(none->empty());
    // A UID that does not exist is no error in IMAP: the command completes without data, so the
    // list is empty. A search key the server does not know is answered with BAD instead.
    const std::uint32_t absent[] = {9999};
    const auto fetched = testing::fetch_all(opened->session, absent);
    ASSERT_TRUE(fetched) << error_text(fetched);
    EXPECT_TRUE(fetched->empty());
    const auto bad = opened->session.uid_search("NOSUCHKEY 1");
    EXPECT_TRUE(error_text(bad).starts_with("mail error: Bad Response: ")) << error_text(bad);
}

using testing::ScriptedPeer;

TEST(ImapScripted, LineBreaksInOperandsAreRefusedBeforeAnythingIsSent) {
    ScriptedPeer peer("listen");
    const auto in_password = open_imap_session(peer.target("line\nbreak"));
    EXPECT_EQ(error_text(in_password), "mail error: Invalid character in input: '\\n'");
    EXPECT_EQ(peer.received(), nlohmann::json::array());

    // The bad operand belongs to the second command, yet not even the LOGIN goes out, so operands
    // are checked before the first write. Sent as it stands, this mailbox name would have ended
    // its line and started a DELETE of its own.
    const auto in_mailbox = open_imap_session(peer.target("secret", "INBOX\r\na2 DELETE INBOX"));
    EXPECT_EQ(error_text(in_mailbox), "mail error: Invalid character in input: '\\r'");
    EXPECT_EQ(peer.received(), nlohmann::json::array());
}

// The connection test opens the mailbox in the round trip of the sign-in
// and does not wait for the goodbye: the peer answers the sign-in only once
// the EXAMINE has come too.
TEST(ImapScripted, TheConnectionTestSendsTheExamineWithTheSignIn) {
    ScriptedPeer peer("ahead");
    const auto count = test_imap_login(peer.target());
    ASSERT_TRUE(count) << error_text(count);
    EXPECT_EQ(*count, 25u);
    const auto sent = peer.received();
    ASSERT_EQ(sent.size(), 3u) << sent.dump();
    // The tags count up over the commands of one connection, which lets the answers be matched
    // although two commands are under way at once.
    EXPECT_EQ(sent[0], "a1 LOGIN \"kz\" \"secret\"");
    EXPECT_EQ(sent[1], "a2 EXAMINE \"INBOX\"");
    EXPECT_EQ(sent[2], "a3 LOGOUT");
}

TEST(ImapScripted, HostileOrBrokenServers) {
    ImapLimits short_limits;
    // The waits are short for the sake of the test's run time, and they show up in the expected
    // texts: 300 milliseconds reads as "0.3 seconds".
    short_limits.connection.connect = std::chrono::milliseconds(300);
    short_limits.connection.idle = std::chrono::milliseconds(300);
    short_limits.literal_cap = 1 << 20;
    short_limits.skip_cap = 1 << 20;
    const std::pair<std::string, std::string> cases[] = {
        {"bye", "mail error: Connection Lost"},
        {"drop", "mail error: Connection Lost"},
        {"stall", "mail error: The server did not answer within 0.3 seconds"},
        {"silent-tcp", "mail error: Could not connect to localhost within 0.3 seconds"},
    };
    for (const auto& [mode, expected] : cases) {
        ScriptedPeer peer(mode);
        EXPECT_EQ(error_text(open_imap_session(peer.target(), short_limits)), expected) << mode;
    }

    // Opening still succeeds; the failure belongs to the fetch. The announced 100000000 bytes are
    // compared with the cap of 1 << 20, or 1048576, so the peer cannot make the client take in a
    // body of that size.
    ScriptedPeer huge("huge-literal");
    auto opened = open_imap_session(huge.target(), short_limits);
    ASSERT_TRUE(opened) << error_text(opened);
    const std::uint32_t one[] = {1};
    EXPECT_EQ(error_text(testing::fetch_all(opened->session, one)),
              "mail error: The server sent 100000000 bytes in one piece, more than the limit of 1048576 bytes");
}

// Servers that keep a command's answer going without bringing it: each
// fails with its own text instead of holding the fetch for good.
TEST(ImapScripted, AnswersWithoutProgressEndTheCommand) {
    // Each block below runs into one of these limits. A count limit is the last number allowed:
    // with 50 idle responses, the 51st ends the command.
    ImapLimits limits;
    limits.progress_window = std::chrono::milliseconds(500);
    limits.progress_bytes = 1024;
    limits.idle_responses = 50;
    limits.search_cap = 1000;
    const std::uint32_t one[] = {1};
    {
        ScriptedPeer peer("trickle");
        auto opened = open_imap_session(peer.target(), limits);
        ASSERT_TRUE(opened) << error_text(opened);
        EXPECT_EQ(error_text(testing::fetch_all(opened->session, one)),
                  "mail error: The server sent less than 1024 bytes in 0.5 seconds");
    }
    {
        ScriptedPeer peer("chatter");
        auto opened = open_imap_session(peer.target(), limits);
        ASSERT_TRUE(opened) << error_text(opened);
        EXPECT_EQ(error_text(testing::fetch_all(opened->session, one)),
                  "mail error: The server sent 51 responses without answering the command");
    }
    {
        ScriptedPeer peer("search-flood");
        auto opened = open_imap_session(peer.target(), limits);
        ASSERT_TRUE(opened) << error_text(opened);
        EXPECT_EQ(error_text(opened->session.uid_search("ALL")),
                  "mail error: The search found more than 1000 messages; choose a shorter period");
    }
    {
        // Search answers that carry no number add nothing towards search_cap, so they have to
        // count as idle responses or this peer could go on without end.
        ScriptedPeer peer("empty-search");
        auto opened = open_imap_session(peer.target(), limits);
        ASSERT_TRUE(opened) << error_text(opened);
        EXPECT_EQ(error_text(opened->session.uid_search("ALL")),
                  "mail error: The server sent 51 responses without answering the command");
    }
}

// A mailbox whose size the server never states counts as empty and not as a failure. The count is
// already known when the LOGOUT is sent, so whatever the peer does with that command cannot spoil
// the result.
TEST(ImapScripted, ExamineWithoutExistsCountsZeroAndABadLogoutIsIgnored) {
    ScriptedPeer peer("no-exists");
    const auto count = test_imap_login(peer.target());
    ASSERT_TRUE(count) << error_text(count);
    EXPECT_EQ(*count, 0u);
    const auto sent = peer.received();
    ASSERT_EQ(sent.size(), 3u) << sent.dump();
    EXPECT_EQ(sent[1], "a2 EXAMINE \"INBOX\"");
    EXPECT_EQ(sent[2], "a3 LOGOUT");
}

}  // namespace
}  // namespace kz
