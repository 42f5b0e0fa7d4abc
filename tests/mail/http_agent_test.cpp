/*
 * Drives the HTTP client over real sockets, with a LoopbackHttps fake in the test's own temporary
 * folder as the other end, and checks its address and form helpers without a network. A send ends
 * either in a reply, whose status may well be an error, or in a failure of kind Transport or Body.
 * Where a request must not go out, the fake's list of received requests serves as proof, since an
 * error alone would not show what had been sent.
 */
#include "mail/http_agent.h"

#include <gtest/gtest.h>

#include "mail/loopback_https.h"
#include "temp_folder.h"

namespace kz {
namespace {

using testing::LoopbackHttps;
using testing::TempFolder;
using Kind = HttpFailure::Kind;

// The expectation does not stop the helper, but it prints the reason before the value is taken.
// The long default leaves the time limit out of play except where a test passes its own.
HttpAgent agent(std::uint64_t seconds = 20) {
    auto a = http_agent(seconds);
    EXPECT_TRUE(a.has_value()) << a.error();
    return std::move(*a);
}

TEST(HttpAgent, GetsAJsonReplyWithItsStatusAndHeaders) {
    TempFolder tmp;
    LoopbackHttps server(tmp / "fake");
    auto reply = agent().send(HttpRequest::get(server.url("/json")));
    ASSERT_TRUE(reply.has_value()) << reply.error().text;
    EXPECT_EQ(reply->status, 200);
    EXPECT_FALSE(reply->failed());
    EXPECT_EQ(reply->body, R"({"ok": true})");
    EXPECT_EQ(reply->header("content-type"), "application/json");
}

TEST(HttpAgent, PostsAFormInOrderWithTheCallersHeaders) {
    TempFolder tmp;
    LoopbackHttps server(tmp / "fake");
    auto request = HttpRequest::form(server.url("/echo"), {{"grant_type", "refresh_token"},
                                                           {"scope", "a b/c"},
                                                           {"token", "x&y=z+"}});
    request.headers.emplace_back("X-App-Version", "1.0.8");
    auto reply = agent().send(request);
    ASSERT_TRUE(reply.has_value()) << reply.error().text;
    const auto seen = nlohmann::json::parse(reply->body);
    EXPECT_EQ(seen["method"], "POST");
    // The pairs keep the caller's order. In the values a blank becomes "+", so a real "+" must
    // become %2B to stay distinct; likewise "&" and "=" turn into %26 and %3D, or the token would
    // split into further fields.
    EXPECT_EQ(seen["body"], "grant_type=refresh_token&scope=a+b%2Fc&token=x%26y%3Dz%2B");
    EXPECT_EQ(seen["headers"]["Content-Type"], "application/x-www-form-urlencoded");
    EXPECT_EQ(seen["headers"]["X-App-Version"], "1.0.8");
    EXPECT_TRUE(seen["headers"]["User-Agent"].get<std::string>().starts_with("libcurl/"));
    // libcurl can add "Expect: 100-continue" to a POST and hold the body back until the server
    // agrees, which costs time with servers that never do.
    EXPECT_FALSE(seen["headers"].contains("Expect"));
}

TEST(HttpAgent, ErrorStatusesComeWithTheirBodyIntact) {
    TempFolder tmp;
    LoopbackHttps server(tmp / "fake");
    auto a = agent();
    for (const int code : {400, 401, 503}) {
        auto reply = a.send(HttpRequest::get(server.url("/status?code=" + std::to_string(code))));
        // A 4xx or 5xx is still a reply: send() succeeds and failed() tells the caller, who can
        // then read the error details in the body.
        ASSERT_TRUE(reply.has_value()) << code << ": " << reply.error().text;
        EXPECT_EQ(reply->status, code);
        EXPECT_TRUE(reply->failed());
        EXPECT_EQ(nlohmann::json::parse(reply->body)["code"], code);
    }
}

TEST(HttpAgent, FollowsRedirectsOnlyWhenAskedAndOnlyToHttps) {
    TempFolder tmp;
    LoopbackHttps server(tmp / "fake");
    LoopbackHttps plain(tmp / "plain", {.plain = true});
    auto a = agent();

    auto kept = a.send(HttpRequest::get(server.url("/redirect")));
    ASSERT_TRUE(kept.has_value()) << kept.error().text;
    EXPECT_EQ(kept->status, 302);  // the caller sees the redirect; nothing is replayed
    // One request means that the redirect's target was not fetched behind the caller's back.
    EXPECT_EQ(server.requests().size(), 1u);

    auto follow = HttpRequest::get(server.url("/redirect"));
    follow.follow_redirects = true;
    auto followed = a.send(follow);
    ASSERT_TRUE(followed.has_value()) << followed.error().text;
    EXPECT_EQ(followed->status, 200);
    EXPECT_EQ(followed->body, R"({"ok": true})");

    // The first hop is https and following is switched on, so just the scheme of the target can
    // stop this one. The empty request list at the end shows that the refusal came before anything
    // reached the plain server.
    auto to_plain = HttpRequest::get(server.url("/redirect?to=" + plain.url("/json")));
    to_plain.follow_redirects = true;
    auto refused = a.send(to_plain);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind, Kind::Transport);
    EXPECT_TRUE(plain.requests().empty());
}

TEST(HttpAgent, PlainHttpOnlyToThisComputer) {
    TempFolder tmp;
    LoopbackHttps plain(tmp / "plain", {.plain = true});
    auto a = agent();
    for (const auto* host : {"127.0.0.1", "localhost"}) {
        auto reply = a.send(HttpRequest::get(plain.url("/json", host)));
        ASSERT_TRUE(reply.has_value()) << host << ": " << reply.error().text;
        EXPECT_EQ(reply->status, 200);
    }
    for (const auto* url : {"http://example.com/token", "http://10.0.0.1:8080/x", "ftp://127.0.0.1/x",
                            "file:///etc/passwd", "not a url", "http://127.0.0.1.example.com/"}) {
        auto reply = a.send(HttpRequest::get(url));
        ASSERT_FALSE(reply.has_value()) << url;
        EXPECT_EQ(reply.error().kind, Kind::Transport);
        EXPECT_EQ(reply.error().text, "only https addresses may be used (plain http only to this computer)");
    }
}

TEST(HttpAgent, LoopbackAddresses) {
    struct Case {
        const char* url;
        bool loopback;
    };
    for (const auto& c : std::initializer_list<Case>{{"http://127.0.0.1:80/", true},
                                                     {"http://127.1.2.3/", true},
                                                     {"http://LOCALHOST/", true},
                                                     {"http://[::1]:8080/", true},
                                                     {"http://128.0.0.1/", false},
                                                     {"http://127.0.0.256/", false},
                                                     {"http://localhost.example/", false},
                                                     {"http://user@example.com/", false}}) {
        EXPECT_EQ(is_loopback_url(c.url), c.loopback) << c.url;
    }
}

TEST(HttpAgent, RefusesAnUntrustedCertificateAndAWrongName) {
    TempFolder tmp;
    {
        LoopbackHttps untrusted(tmp / "untrusted", {.trust = false});
        auto reply = agent().send(HttpRequest::get(untrusted.url("/json")));
        ASSERT_FALSE(reply.has_value());
        EXPECT_EQ(reply.error().kind, Kind::Transport);
        EXPECT_NE(reply.error().text.find("certificate"), std::string::npos) << reply.error().text;
        // The handshake fails before the request is written, so no path, header or body has
        // reached the unverified server.
        EXPECT_TRUE(untrusted.requests().empty());
    }
    {
        // The certificate is issued for another name than the one in the URL, so a valid chain is
        // not enough. The separate scope ends the first fake before this one starts.
        LoopbackHttps elsewhere(tmp / "elsewhere", {.cert_name = "elsewhere.test"});
        auto reply = agent().send(HttpRequest::get(elsewhere.url("/json")));
        ASSERT_FALSE(reply.has_value());
        EXPECT_EQ(reply.error().kind, Kind::Transport);
        EXPECT_TRUE(elsewhere.requests().empty());
    }
}

TEST(HttpAgent, ReadsTheBodyUpToItsCap) {
    TempFolder tmp;
    LoopbackHttps server(tmp / "fake");
    auto a = agent();
    struct Case {
        const char* path;
        bool fits;
    };
    // The cap is inclusive: 1000 bytes pass and 1001 fail. A reply over it becomes a Body failure
    // instead of a shortened body that a caller could take for the whole.
    for (const auto& c : std::initializer_list<Case>{{"/big?n=1000", true},
                                                     {"/big?n=1001", false},
                                                     {"/big-unsized?n=1000", true},
                                                     {"/big-unsized?n=5000", false}}) {
        auto request = HttpRequest::get(server.url(c.path));
        request.reply_cap = 1000;
        auto reply = a.send(request);
        if (c.fits) {
            ASSERT_TRUE(reply.has_value()) << c.path << ": " << reply.error().text;
            EXPECT_EQ(reply->body.size(), 1000u) << c.path;
        } else {
            ASSERT_FALSE(reply.has_value()) << c.path;
            EXPECT_EQ(reply.error().kind, Kind::Body) << c.path;
            EXPECT_EQ(reply.error().text, "the reply is larger than 1000 bytes");
        }
    }
}

TEST(HttpAgent, ABodyCutShortIsAReadFailure) {
    TempFolder tmp;
    LoopbackHttps server(tmp / "fake");
    auto reply = agent().send(HttpRequest::get(server.url("/cut")));
    ASSERT_FALSE(reply.has_value());
    // The kind is Body and not Transport because the exchange broke off while the reply was being
    // read. The part that did arrive is not handed out as a success.
    EXPECT_EQ(reply.error().kind, Kind::Body);
    EXPECT_FALSE(reply.error().text.empty());
}

TEST(HttpAgent, AServerThatNeverAnswersEndsAtTheTimeLimit) {
    TempFolder tmp;
    LoopbackHttps server(tmp / "fake");
    // One second keeps the test short; the limit covers a server that accepts the request and then
    // stays silent.
    auto a = agent(1);
    EXPECT_EQ(a.time_limit_seconds(), 1u);
    auto reply = a.send(HttpRequest::get(server.url("/slow")));
    ASSERT_FALSE(reply.has_value());
    EXPECT_EQ(reply.error().kind, Kind::Transport);
    EXPECT_NE(reply.error().text.find("timed out"), std::string::npos) << reply.error().text;
}

TEST(HttpAgent, NoConnectionIsATransportFailure) {
    // Relies on nothing listening on port 1 of the machine that runs the tests.
    auto reply = agent().send(HttpRequest::get("https://127.0.0.1:1/json"));
    ASSERT_FALSE(reply.has_value());
    EXPECT_EQ(reply.error().kind, Kind::Transport);
    EXPECT_FALSE(reply.error().text.empty());
}

TEST(HttpAgent, FormEncoding) {
    struct Case {
        HttpFields pairs;
        const char* encoded;
    };
    // An empty name or value keeps its "=", so both halves of a pair can be told apart. Encoding
    // works on bytes, not characters: "é" is C3 A9 in UTF-8 and gives %C3%A9.
    for (const auto& c : std::initializer_list<Case>{
             {{{"a", "b"}}, "a=b"},
             {{{"k", ""}, {"", "v"}}, "k=&=v"},
             {{{"scope", "x/y offline_access"}}, "scope=x%2Fy+offline_access"},
             {{{"unreserved", "AZaz09-._~"}}, "unreserved=AZaz09-._~"},
             {{{"utf8", "\xC3\xA9"}, {"nl", "\r\n"}}, "utf8=%C3%A9&nl=%0D%0A"},
         }) {
        EXPECT_EQ(form_encode(c.pairs), c.encoded);
    }
}

}  // namespace
}  // namespace kz
