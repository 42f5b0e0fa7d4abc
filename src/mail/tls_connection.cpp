#include "mail/tls_connection.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <csignal>
#include <cerrno>
#include <mutex>
#include <system_error>

namespace kz {
namespace {

using Clock = std::chrono::steady_clock;

std::string system_text(int error_number) { return std::system_category().message(error_number); }

// The reason of OpenSSL's oldest queued error, the queue then cleared.
std::string tls_text(std::string_view fallback) {
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0) return std::string(fallback);
    const char* reason = ERR_reason_error_string(code);
    return reason ? std::string(reason) : fmt::format("TLS error {:#x}", code);
}

struct SslCtxFree {
    void operator()(SSL_CTX* c) const { SSL_CTX_free(c); }
};
struct SslFree {
    void operator()(SSL* s) const { SSL_free(s); }
};

class Socket {
public:
    explicit Socket(int fd = -1) : fd_(fd) {}
    Socket(Socket&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
    Socket& operator=(Socket&& o) noexcept {
        std::swap(fd_, o.fd_);
        return *this;
    }
    ~Socket() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }

private:
    int fd_;
};

int remaining_ms(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 1 << 30));
}

enum class Readiness { Ready, Late, Stopped };

// Whether `fd` became ready before the deadline, or `stop` was raised first.
Readiness wait_ready(int fd, short events, Clock::time_point deadline, const StopSignal* stop) {
    for (;;) {
        pollfd p[2] = {{fd, events, 0}, {stop ? stop->fd() : -1, POLLIN, 0}};
        const int n = ::poll(p, 2, remaining_ms(deadline));
        if (n > 0 && (p[1].revents & POLLIN) != 0) return Readiness::Stopped;
        if (n > 0) return Readiness::Ready;
        if (n == 0) return Readiness::Late;
        if (errno != EINTR) return Readiness::Ready;  // the following call reports the failure
    }
}

// One non-blocking connect; 0 on success, else the errno, ETIMEDOUT at the
// deadline, ECANCELED once `stop` was raised.
int connect_one(const addrinfo& a, Clock::time_point deadline, const StopSignal* stop, Socket& out) {
    Socket s(::socket(a.ai_family, a.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a.ai_protocol));
    if (s.get() < 0) return errno;
    if (::connect(s.get(), a.ai_addr, a.ai_addrlen) != 0) {
        if (errno != EINPROGRESS) return errno;
        const Readiness ready = wait_ready(s.get(), POLLOUT, deadline, stop);
        if (ready == Readiness::Stopped) return ECANCELED;
        if (ready == Readiness::Late) return ETIMEDOUT;
        int error = 0;
        socklen_t length = sizeof error;
        if (::getsockopt(s.get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0) return errno;
        if (error != 0) return error;
    }
    out = std::move(s);
    return 0;
}

// A write to a connection the peer has closed must fail with EPIPE, not end
// the process with SIGPIPE; a handler someone installed is left alone.
void ignore_sigpipe() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction current {};
        if (::sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
            struct sigaction ignore {};
            ignore.sa_handler = SIG_IGN;
            ::sigaction(SIGPIPE, &ignore, nullptr);
        }
    });
}

bool is_ip_literal(const std::string& host) {
    in6_addr v6;
    in_addr v4;
    return ::inet_pton(AF_INET, host.c_str(), &v4) == 1 || ::inet_pton(AF_INET6, host.c_str(), &v6) == 1;
}

}  // namespace

std::string duration_text(std::chrono::milliseconds limit) {
    const auto ms = limit.count();
    if (ms % 1000 == 0) return fmt::format("{} second{}", ms / 1000, ms == 1000 ? "" : "s");
    return fmt::format("{:g} seconds", static_cast<double>(ms) / 1000.0);
}

struct TlsConnection::Impl {
    std::unique_ptr<SSL_CTX, SslCtxFree> context;
    Socket socket;
    std::unique_ptr<SSL, SslFree> ssl;
    ConnectionLimits limits;
    const StopSignal* stop = nullptr;

    // Waits as OpenSSL asks after a call that could not finish: true when
    // the socket became ready, false when the deadline passed, an error when
    // the call failed for good or the wait was stopped.
    std::expected<bool, std::string> wait_for(int result, Clock::time_point deadline) {
        const int error = SSL_get_error(ssl.get(), result);
        if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
            const Readiness ready =
                wait_ready(socket.get(), error == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, deadline, stop);
            if (ready == Readiness::Stopped) return std::unexpected(system_text(ECANCELED));
            return ready == Readiness::Ready;
        }
        if (error == SSL_ERROR_SYSCALL && errno != 0) {
            const int e = errno;
            ERR_clear_error();
            return std::unexpected(system_text(e));
        }
        return std::unexpected(tls_text("the TLS connection failed"));
    }

    // After connecting, a peer that stays silent past the idle limit.
    Result<void> wait_idle(int result, const LongWait* long_wait = nullptr) {
        const auto deadline = Clock::now() + limits.idle;
        if (long_wait && long_wait->after < limits.idle) {
            const auto early = wait_for(result, Clock::now() + long_wait->after);
            if (!early) return std::unexpected(AppError::mail(early.error()));
            if (*early) return {};
            long_wait->notice();
        }
        const auto ready = wait_for(result, deadline);
        if (!ready) return std::unexpected(AppError::mail(ready.error()));
        if (*ready) return {};
        return std::unexpected(AppError::mail("The server did not answer within {}", duration_text(limits.idle)));
    }
};

TlsConnection::TlsConnection(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
TlsConnection::TlsConnection(TlsConnection&&) noexcept = default;
TlsConnection& TlsConnection::operator=(TlsConnection&&) noexcept = default;
TlsConnection::~TlsConnection() = default;

Result<TlsConnection> TlsConnection::open(const std::string& host, std::uint16_t port,
                                          const ConnectionLimits& limits, const StopSignal* stop) {
    ignore_sigpipe();
    auto impl = std::make_unique<Impl>();
    impl->limits = limits;
    impl->stop = stop;
    impl->context.reset(SSL_CTX_new(TLS_client_method()));
    if (!impl->context || SSL_CTX_set_default_verify_paths(impl->context.get()) != 1) {
        return std::unexpected(AppError::mail(tls_text("could not set up TLS")));
    }
    SSL_CTX_set_verify(impl->context.get(), SSL_VERIFY_PEER, nullptr);
    // IMAP frames its own data, so a peer that closes without a TLS
    // close_notify is a lost connection, not a TLS failure.
    SSL_CTX_set_options(impl->context.get(), SSL_OP_IGNORE_UNEXPECTED_EOF);
    // Each read takes what the socket holds, up to 64 KiB, instead of a
    // record's header and then its body: a few reads for a message of many
    // records. Reads go to OpenSSL before any wait, so buffered data is
    // never waited for.
    SSL_CTX_set_read_ahead(impl->context.get(), 1);
    SSL_CTX_set_default_read_buffer_len(impl->context.get(), std::size_t{64} << 10);

    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found); rc != 0) {
        return std::unexpected(AppError::mail(rc == EAI_SYSTEM ? system_text(errno) : ::gai_strerror(rc)));
    }
    std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> addresses(found, ::freeaddrinfo);
    if (!found) return std::unexpected(AppError::mail("could not resolve to any addresses"));

    const auto deadline = Clock::now() + limits.connect;
    int last_error = 0;
    for (const addrinfo* a = found; a; a = a->ai_next) {
        last_error = connect_one(*a, deadline, stop, impl->socket);
        if (last_error == 0 || last_error == ETIMEDOUT || last_error == ECANCELED) break;
    }
    if (last_error == ETIMEDOUT) {
        return std::unexpected(
            AppError::mail("Could not connect to {} within {}", host, duration_text(limits.connect)));
    }
    if (last_error != 0) return std::unexpected(AppError::mail(system_text(last_error)));

    impl->ssl.reset(SSL_new(impl->context.get()));
    if (!impl->ssl || SSL_set_fd(impl->ssl.get(), impl->socket.get()) != 1) {
        return std::unexpected(AppError::mail(tls_text("could not set up TLS")));
    }
    if (is_ip_literal(host)) {
        X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(impl->ssl.get()), host.c_str());
    } else {
        SSL_set_tlsext_host_name(impl->ssl.get(), host.c_str());
        SSL_set1_host(impl->ssl.get(), host.c_str());
    }
    for (;;) {
        ERR_clear_error();
        errno = 0;
        const int rc = SSL_connect(impl->ssl.get());
        if (rc == 1) break;
        const long verify = SSL_get_verify_result(impl->ssl.get());
        auto ready = impl->wait_for(rc, deadline);
        if (!ready && verify != X509_V_OK) {
            // "certificate verify failed: hostname mismatch"
            return std::unexpected(AppError::mail("{}: {}", ready.error(), X509_verify_cert_error_string(verify)));
        }
        if (!ready) return std::unexpected(AppError::mail(ready.error()));
        if (!*ready) {
            return std::unexpected(
                AppError::mail("Could not connect to {} within {}", host, duration_text(limits.connect)));
        }
    }
    return TlsConnection(std::move(impl));
}

Result<void> TlsConnection::write_all(std::string_view bytes) {
    while (!bytes.empty()) {
        ERR_clear_error();
        errno = 0;
        std::size_t written = 0;
        const int rc = SSL_write_ex(impl_->ssl.get(), bytes.data(), bytes.size(), &written);
        if (rc == 1) {
            bytes.remove_prefix(written);
            continue;
        }
        TRY(impl_->wait_idle(rc));
    }
    return {};
}

Result<std::size_t> TlsConnection::read_some(char* into, std::size_t size, const LongWait* long_wait) {
    for (;;) {
        ERR_clear_error();
        errno = 0;
        std::size_t got = 0;
        const int rc = SSL_read_ex(impl_->ssl.get(), into, size, &got);
        if (rc == 1) return got;
        const int error = SSL_get_error(impl_->ssl.get(), rc);
        // A reset while reading is the peer closing the connection, like an end of file.
        if (error == SSL_ERROR_ZERO_RETURN || (error == SSL_ERROR_SYSCALL && errno == ECONNRESET)) {
            ERR_clear_error();
            return 0;
        }
        TRY(impl_->wait_idle(rc, long_wait));
    }
}

}  // namespace kz
