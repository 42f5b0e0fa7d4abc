// A TLS client connection over TCP with the system's trust store, SNI and a
// host-name check, and limits on connecting and on waiting for the peer.
// The trust store is OpenSSL's default (SSL_CERT_FILE and SSL_CERT_DIR
// apply), so a test trusts its own CA without any switch in the program.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "app/error.h"
#include "mail/stop_signal.h"

namespace kz {

struct ConnectionLimits {
    // Name resolution aside, the TCP connect and the TLS handshake together.
    std::chrono::milliseconds connect{30'000};
    // The longest wait for one read or write once connected.
    std::chrono::milliseconds idle{30'000};
};

// Told once when one wait for the peer has lasted `after`: the wait goes on
// up to the idle limit.
struct LongWait {
    std::chrono::milliseconds after;
    std::function<void()> notice;
};

// "30 seconds", "1.5 seconds": for the messages of the limits.
std::string duration_text(std::chrono::milliseconds limit);

class TlsConnection {
public:
    // Every failure is Mail with the resolver's, the system's or the TLS
    // layer's own text. Once `stop` is raised, every wait of the connection
    // (connecting, the handshake, reads and writes) fails at once with the
    // system's text for a cancelled operation; name resolution is not a
    // wait it can end.
    static Result<TlsConnection> open(const std::string& host, std::uint16_t port, const ConnectionLimits& limits,
                                      const StopSignal* stop = nullptr);

    TlsConnection(TlsConnection&&) noexcept;
    TlsConnection& operator=(TlsConnection&&) noexcept;
    ~TlsConnection();

    Result<void> write_all(std::string_view bytes);
    // Up to `size` bytes; 0 when the peer closed the connection.
    Result<std::size_t> read_some(char* into, std::size_t size, const LongWait* long_wait = nullptr);

private:
    struct Impl;
    explicit TlsConnection(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace kz
