/*
 * Sends one HTTP request at a time through a libcurl handle and gives back either the final reply
 * or the stage at which it failed. http_agent() checks that OpenSSL can make a TLS context, then
 * builds the agent around a fresh handle. send() checks the address through url_parts(), applies
 * its settings anew and runs the transfer on the calling thread. During that transfer on_header()
 * and on_body() fill a Transfer on send()'s stack, whose flags later tell a failure in the body
 * from one before it. The rest builds requests, encodes forms and looks up headers, without
 * touching the handle.
 */
#include "mail/http_agent.h"

#include <curl/curl.h>
#include <fmt/format.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <mutex>
#include <optional>

#include "app/unicode_text.h"

namespace kz {
namespace {

// Up to five redirects are followed; a sixth ends the transfer with an error, which send() reports
// as Transport.
constexpr long kMaxRedirects = 5;
// Covers the connection phase alone. The agent's overall limit runs at the same time, so a shorter
// one ends the attempt first.
constexpr long kConnectLimitSeconds = 30;
const char* const kRefusedAddress = "only https addresses may be used (plain http only to this computer)";

// call_once makes threads that build agents at the same moment wait until the one initialization
// has ended, so none creates a handle on a half-initialized library.
void global_init_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Takes the oldest error of this thread's OpenSSL queue and then empties the queue, so that
// leftovers are not read as the cause of a later failure. The fixed text covers a failure that
// queued nothing.
std::string openssl_error_text() {
    const unsigned long code = ERR_get_error();
    if (code == 0) return "the TLS layer could not be started";
    char buffer[256];
    // Writes at most the buffer's size, terminator included; a longer text is cut.
    ERR_error_string_n(code, buffer, sizeof buffer);
    ERR_clear_error();
    return buffer;
}

// The TLS connector the requests will use, made once here so that a broken
// TLS layer shows before any request is sent.
std::expected<void, std::string> probe_tls_connector() {
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    if (ctx == nullptr) return std::unexpected(openssl_error_text());
    SSL_CTX_free(ctx);
    return {};
}

// libcurl would load its own compiled-in CA bundle; the program trusts what
// OpenSSL's default paths say instead, the same roots as the IMAP client.
CURLcode use_default_verify_paths(CURL*, void* ssl_ctx, void*) {
    SSL_CTX_set_default_verify_paths(static_cast<SSL_CTX*>(ssl_ctx));
    return CURLE_OK;
}

}  // namespace

// Uses libcurl's own parser, so the host checked here is read by the same rules as the one the
// transfer connects to.
std::optional<UrlParts> url_parts(std::string_view url) {
    CURLU* handle = curl_url();
    if (handle == nullptr) return std::nullopt;
    std::optional<UrlParts> parts;
    if (curl_url_set(handle, CURLUPART_URL, std::string(url).c_str(), 0) == CURLUE_OK) {
        // Both start as null because either lookup may fail, and curl_free() accepts null; the two
        // calls below then serve all outcomes.
        char* scheme = nullptr;
        char* host = nullptr;
        if (curl_url_get(handle, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
            curl_url_get(handle, CURLUPART_HOST, &host, 0) == CURLUE_OK) {
            // Copies both texts into strings, which must happen before libcurl's memory is freed
            // below.
            parts = UrlParts{scheme, host};
        }
        curl_free(scheme);
        curl_free(host);
    }
    curl_url_cleanup(handle);
    return parts;
}

namespace {

// Expects the host as url_parts() gives it: no port, and an IPv6 address in its brackets.
bool is_loopback_host(std::string host) {
    host = ascii_lower(host);
    if (host == "localhost" || host == "[::1]") return true;
    unsigned a, b, c, d;
    char extra;
    return std::sscanf(host.c_str(), "%u.%u.%u.%u%c", &a, &b, &c, &d, &extra) == 4 && a == 127 && b < 256 &&
           c < 256 && d < 256;
}

// The result is a view into the argument, so it lives no longer than that text. A text of blanks
// alone gives an empty view.
std::string_view trim_blanks(std::string_view s) {
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

// What one transfer collects through libcurl's callbacks.
struct Transfer {
    std::size_t cap;
    HttpResponse response;
    bool over_cap = false;
    bool headers_done = false;  // of the latest reply: its body is under way
};

// Appends a block whole or not at all. The body never exceeds the cap, so the subtraction can't
// wrap below zero: with a cap of 10 and 8 bytes held, a block of 2 fits and a block of 3 stops the
// transfer.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    if (n > t.cap - t.response.body.size()) {
        t.over_cap = true;
        return 0;  // libcurl stops the transfer
    }
    t.response.body.append(data, n);
    return n;
}

// libcurl passes one header line a call, without a terminating zero, hence the view with an
// explicit length.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
        // Each reply (an interim one, a redirect) starts its headers afresh.
        t.response.headers.clear();
        t.headers_done = false;
    } else if (trim_blanks(line).empty()) {
        // The blank line closes the headers. After an interim reply or a redirect, the next status
        // line sets this back to false.
        t.headers_done = true;
    } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
        t.response.headers.emplace_back(std::string(trim_blanks(line.substr(0, colon))),
                                        std::string(trim_blanks(line.substr(colon + 1))));
    }
    // Any other number would make libcurl abort the transfer.
    return size * count;
}

// libcurl keeps just the pointer to this list, so the object must outlive the transfer; the
// destructor then frees all entries together.
struct HeaderList {
    curl_slist* list = nullptr;
    ~HeaderList() { curl_slist_free_all(list); }
    void add(const std::string& line) { list = curl_slist_append(list, line.c_str()); }
};

std::string user_agent() { return fmt::format("libcurl/{}", curl_version_info(CURLVERSION_NOW)->version); }

}  // namespace

struct HttpAgent::Impl {
    CURL* curl = nullptr;
    std::uint64_t seconds = 0;
    // Closes the connections the handle kept open. The handle is null when curl_easy_init()
    // failed.
    ~Impl() {
        if (curl != nullptr) curl_easy_cleanup(curl);
    }
};

HttpAgent::HttpAgent(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// The moves and the destructor are defined here because Impl is incomplete in the header. A
// moved-from agent holds no Impl: it may be assigned to or destroyed, but not used to send.
HttpAgent::HttpAgent(HttpAgent&&) noexcept = default;
HttpAgent& HttpAgent::operator=(HttpAgent&&) noexcept = default;
HttpAgent::~HttpAgent() = default;

std::uint64_t HttpAgent::time_limit_seconds() const { return impl_->seconds; }

// The order matters: libcurl's global state must be ready before a handle is made, and the TLS
// check comes first so that its own error text reaches the caller.
std::expected<HttpAgent, std::string> http_agent(std::uint64_t time_limit_seconds) {
    global_init_once();
    if (auto probe = probe_tls_connector(); !probe) return std::unexpected(probe.error());
    auto impl = std::make_unique<HttpAgent::Impl>();
    impl->curl = curl_easy_init();
    if (impl->curl == nullptr) return std::unexpected(std::string("the HTTP client could not be started"));
    impl->seconds = time_limit_seconds;
    return HttpAgent(std::move(impl));
}

std::expected<HttpResponse, HttpFailure> HttpAgent::send(const HttpRequest& request) {
    using Kind = HttpFailure::Kind;
    const auto parts = url_parts(request.url);
    const bool plain = parts && ascii_iequals(parts->scheme, "http");
    if (!parts || !(ascii_iequals(parts->scheme, "https") || (plain && is_loopback_host(parts->host)))) {
        return std::unexpected(HttpFailure{Kind::Transport, kRefusedAddress});
    }

    CURL* curl = impl_->curl;
    curl_easy_reset(curl);  // keeps the agent's open connections
    Transfer transfer{request.reply_cap, {}, false, false};
    char error_text[CURL_ERROR_SIZE] = {};
    HeaderList headers;
    for (const auto& [name, value] : request.headers) headers.add(name + ": " + value);
    headers.add("Expect:");  // no 100-continue round trip before a body

    // A whole second is the smallest limit; 0 must not mean "no limit".
    const std::uint64_t limit_ms = std::max<std::uint64_t>(impl_->seconds, 1) * 1000;
    const long timeout_ms = limit_ms > static_cast<std::uint64_t>(LONG_MAX) ? LONG_MAX : static_cast<long>(limit_ms);

    // The chain stops at the first setting refused, so no request goes out with, say, certificate
    // checks left unset. libcurl copies the string options, which is why the temporary user agent
    // text may vanish at once; the header list, the Transfer and the error buffer are kept as
    // pointers.
    const bool configured =
        curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str()) == CURLE_OK &&
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, plain ? "http" : "https") == CURLE_OK &&
        curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https") == CURLE_OK &&
        curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, request.follow_redirects ? 1L : 0L) == CURLE_OK &&
        curl_easy_setopt(curl, CURLOPT_MAXREDIRS, kMaxRedirects) == CURLE_OK &&
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, timeout_ms) == CURLE_OK &&
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, kConnectLimitSeconds) == CURLE_OK &&
        curl_easy_setopt(curl, CURLOPT_PROXY, "") == CURLE_OK &&
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK &&
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK &&
        curl_easy_setopt(curl, CURLOPT_CAINFO, nullptr) == CURLE_OK &&
        curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr) == CURLE_OK &&
        curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, use_default_verify_paths) == CURLE_OK &&
        curl_easy_setopt(curl, CURLOPT_USERAGENT, user_agent().c_str()) == CURLE_OK &&
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.list) == CURLE_OK &&
        curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.reply_cap)) == CURLE_OK &&
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body) == CURLE_OK &&
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer) == CURLE_OK &&
        curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header) == CURLE_OK &&
        curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer) == CURLE_OK &&
        curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_text) == CURLE_OK;
    if (!configured) return std::unexpected(HttpFailure{Kind::Transport, "the HTTP client refused its settings"});

    bool method_set = false;
    // The comparison is exact, so "post" or "PUT" ends in the unsupported method error. The body's
    // size is given explicitly because it may hold zero bytes, and libcurl reads it from the
    // request without copying it.
    if (request.method == "POST") {
        method_set = curl_easy_setopt(curl, CURLOPT_POST, 1L) == CURLE_OK &&
                     curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                                      static_cast<curl_off_t>(request.body.size())) == CURLE_OK &&
                     curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data()) == CURLE_OK;
    } else if (request.method == "GET") {
        method_set = curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L) == CURLE_OK;
    }
    if (!method_set) {
        return std::unexpected(HttpFailure{Kind::Transport, fmt::format("unsupported method {}", request.method)});
    }

    // Blocks until the transfer ends; the callbacks run inside this call, so the Transfer needs no
    // lock.
    const CURLcode code = curl_easy_perform(curl);
    // Read after a failure too, since the redirect test below needs it. It stays 0 when no reply
    // came.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &transfer.response.status);
    // The settings point at this call's buffers: clear them before they go.
    curl_easy_reset(curl);
    // Checked before the general failure: a stop from on_body() reaches here as a mere write
    // error, while a length announced above the cap gives the file size code.
    if (transfer.over_cap || code == CURLE_FILESIZE_EXCEEDED) {
        return std::unexpected(
            HttpFailure{Kind::Body, fmt::format("the reply is larger than {} bytes", request.reply_cap), true});
    }
    if (code != CURLE_OK) {
        // The error buffer usually says more than the code's general text, but libcurl may leave
        // it empty.
        std::string text = error_text[0] != '\0' ? error_text : curl_easy_strerror(code);
        // A reply whose headers had arrived failed while its body was read;
        // a redirect that could not be followed never gave a reply.
        const bool redirect =
            request.follow_redirects && transfer.response.status >= 300 && transfer.response.status < 400;
        // A 200 reply cut off halfway is a Body failure. A refused redirect also has complete
        // headers, yet its 3xx status makes it Transport.
        const bool body_started = transfer.headers_done && !redirect;
        return std::unexpected(HttpFailure{body_started ? Kind::Body : Kind::Transport, std::move(text)});
    }
    // Statuses such as 404 arrive here as well, because no setting asks libcurl to treat them as
    // failures. The explicit move avoids copying the body out of a member.
    return std::move(transfer.response);
}

// The defaults stay in force: GET, redirects not followed and the default reply cap.
HttpRequest HttpRequest::get(std::string url) {
    HttpRequest r;
    r.url = std::move(url);
    return r;
}

HttpRequest HttpRequest::post(std::string url, std::string content_type, std::string body) {
    HttpRequest r;
    r.method = "POST";
    r.url = std::move(url);
    r.headers.emplace_back("Content-Type", std::move(content_type));
    r.body = std::move(body);
    return r;
}

HttpRequest HttpRequest::form(std::string url, const HttpFields& pairs) {
    return post(std::move(url), "application/x-www-form-urlencoded", form_encode(pairs));
}

// The view points into this response and ends with it. A missing header and one with an empty
// value look alike.
std::string_view HttpResponse::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (ascii_iequals(key, name)) return value;
    }
    return {};
}

// Keys and values are encoded alike, so a separator inside them can't split a pair: {"q", "a b&c"}
// becomes "q=a+b%26c".
std::string form_encode(const HttpFields& pairs) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    const auto encode = [&](std::string_view text) {
        // Bytes are taken as unsigned, since a negative char would index outside the digits. The
        // two UTF-8 bytes of "é" become "%C3%A9".
        for (const unsigned char c : text) {
            const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                                    c == '-' || c == '.' || c == '_' || c == '~';
            if (unreserved) {
                out += static_cast<char>(c);
            } else if (c == ' ') {
                out += '+';
            } else {
                out += '%';
                out += hex[c >> 4];
                out += hex[c & 15];
            }
        }
    };
    for (const auto& [key, value] : pairs) {
        // Even a pair with an empty key writes "=", so the output is empty here just before the
        // first pair.
        if (!out.empty()) out += '&';
        encode(key);
        out += '=';
        encode(value);
    }
    return out;
}

// Looks at the host alone, so an https address on localhost counts too; text that doesn't parse
// gives false.
bool is_loopback_url(std::string_view url) {
    const auto parts = url_parts(url);
    return parts && is_loopback_host(parts->host);
}

}  // namespace kz
