// Every HTTPS request of the program goes through an HttpAgent: the
// Microsoft sign-in, the plugin library's catalogue and files, and plugin
// submissions. Each operation builds a fresh agent with one overall time
// limit and drops it afterwards, so nothing is shared between operations.
//
// What the agent guarantees whatever the caller asks:
// - https only; plain http only to this computer (a loopback address), so a
//   token or a plugin never crosses the network in the clear;
// - the server's certificate chain and host name are verified against
//   OpenSSL's default trust paths (SSL_CERT_FILE / SSL_CERT_DIR honoured);
// - no proxy is taken from the environment;
// - redirects are followed only when the request asks for it, and then only
//   to https: a request carrying a token or a code must not be replayed to
//   another address;
// - the reply body is read up to the request's cap and no further.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kz {

using HttpFields = std::vector<std::pair<std::string, std::string>>;

inline constexpr std::size_t kDefaultReplyCap = 1024 * 1024;

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    HttpFields headers;  // sent in this order
    std::string body;    // sent only by POST
    bool follow_redirects = false;
    std::size_t reply_cap = kDefaultReplyCap;

    static HttpRequest get(std::string url);
    static HttpRequest post(std::string url, std::string content_type, std::string body);
    // An "application/x-www-form-urlencoded" POST of the pairs, in order.
    static HttpRequest form(std::string url, const HttpFields& pairs);
};

struct HttpResponse {
    long status = 0;
    HttpFields headers;  // names as the server wrote them, of the final reply
    std::string body;

    // 400 and above: the server answered, but not with a success. The body
    // still comes whole; error replies often explain themselves in it.
    bool failed() const { return status >= 400; }
    // The first header of that name, compared without regard to case.
    std::string_view header(std::string_view name) const;
};

struct HttpFailure {
    enum class Kind {
        Transport,  // no reply: refused address, resolution, connection, TLS, time limit
        Body,       // the reply began but its body could not be read whole
    };
    Kind kind;
    std::string text;
    bool over_cap = false;  // the body went past the request's reply_cap
};

class HttpAgent {
public:
    HttpAgent(HttpAgent&&) noexcept;
    HttpAgent& operator=(HttpAgent&&) noexcept;
    ~HttpAgent();

    std::expected<HttpResponse, HttpFailure> send(const HttpRequest& request);

    std::uint64_t time_limit_seconds() const;

private:
    struct Impl;
    explicit HttpAgent(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
    friend std::expected<HttpAgent, std::string> http_agent(std::uint64_t);
};

// An agent whose every request, redirects and body included, ends within
// the given whole seconds. Fails with the TLS layer's own text when its
// connector can't be created.
std::expected<HttpAgent, std::string> http_agent(std::uint64_t time_limit_seconds);

// The standard form encoding: RFC 3986 unreserved bytes as they are, a blank
// as "+", everything else as %XX.
std::string form_encode(const HttpFields& pairs);

// Whether plain http may be used for this address: its host is a loopback
// address or "localhost".
bool is_loopback_url(std::string_view url);

struct UrlParts {
    std::string scheme;
    std::string host;
};

// The scheme and host of an absolute address as the HTTP client reads it
// (user information is not part of the host); none when it is no address
// of a scheme the client knows.
std::optional<UrlParts> url_parts(std::string_view url);

}  // namespace kz
