// delay_relay ROUND_TRIP_MS TARGET_HOST TARGET_PORT
//
// A TCP relay on loopback that delays every byte by half a round trip each
// way, so a server on this machine answers as one far away would. Prints
// {"port": N} and relays each connection to the target until standard input
// ends. Needs no privileges (the kernel's own delay tools would).
//
// It carries bytes as a link does: each direction has a thread that reads
// what the socket holds (up to 1 MiB a read) and stamps it with the time it
// may go on, and a thread that writes each piece whole once its time has
// come, its buffer then used again. Nothing is done per byte, so the relay
// carries close to a GB/s here (420 MB at 80 ms in about 0.6 s on a loaded
// machine), several times what the programs it sits between exchange, and
// they, not the relay, set the pace. Like a link with a window as wide as
// the bytes on their way, it takes whatever the sender sends: the
// receiver's reading alone slows the sender down.
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kMostRead = std::size_t{1} << 20;

struct Piece {
    Clock::time_point due;
    std::unique_ptr<char[]> bytes;
    std::size_t size = 0;  // 0: the sender's end of stream
};

// One direction of one connection: what was read and is not yet written.
class Pump {
public:
    Pump(int from, int to, Clock::duration delay) : from_(from), to_(to), delay_(delay) {}

    void run() {
        std::thread writer([this] { write_pieces(); });
        read_pieces();
        writer.join();
    }

private:
    // The buffers are used again once written: on a virtual machine the
    // first touch of a fresh page costs several microseconds, which for a
    // new megabyte a read would cap the relay at a few hundred MB/s.
    void read_pieces() {
        for (;;) {
            std::unique_ptr<char[]> bytes;
            {
                std::lock_guard lock(mutex_);
                if (!spare_.empty()) {
                    bytes = std::move(spare_.back());
                    spare_.pop_back();
                }
            }
            if (!bytes) bytes.reset(new char[kMostRead]);
            const ssize_t n = ::read(from_, bytes.get(), kMostRead);
            if (n < 0 && errno == EINTR) continue;
            const std::size_t size = n > 0 ? static_cast<std::size_t>(n) : 0;
            {
                std::lock_guard lock(mutex_);
                queue_.push_back({Clock::now() + delay_, std::move(bytes), size});
            }
            ready_.notify_one();
            if (size == 0) return;
        }
    }

    void write_pieces() {
        for (;;) {
            Piece piece;
            {
                std::unique_lock lock(mutex_);
                ready_.wait(lock, [&] { return !queue_.empty(); });
                piece = std::move(queue_.front());
                queue_.pop_front();
            }
            std::this_thread::sleep_until(piece.due);
            if (piece.size == 0) {
                ::shutdown(to_, SHUT_WR);
                return;
            }
            std::size_t at = 0;
            while (at < piece.size) {
                const ssize_t n = ::send(to_, piece.bytes.get() + at, piece.size - at, MSG_NOSIGNAL);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) {
                    // The receiver went: the sender is told by its own reads failing.
                    ::shutdown(from_, SHUT_RDWR);
                    discard_rest();
                    return;
                }
                at += static_cast<std::size_t>(n);
            }
            std::lock_guard lock(mutex_);
            spare_.push_back(std::move(piece.bytes));
        }
    }

    // Drops what still comes until the reader sees its end.
    void discard_rest() {
        for (;;) {
            std::unique_lock lock(mutex_);
            ready_.wait(lock, [&] { return !queue_.empty(); });
            const bool end = queue_.front().size == 0;
            queue_.pop_front();
            if (end) return;
        }
    }

    int from_, to_;
    Clock::duration delay_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<Piece> queue_;
    std::vector<std::unique_ptr<char[]>> spare_;
};

int connect_to(const char* host, const char* port) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host, port, &hints, &found) != 0) return -1;
    int fd = -1;
    for (addrinfo* a = found; a && fd < 0; a = a->ai_next) {
        fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd >= 0 && ::connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
            ::close(fd);
            fd = -1;
        }
    }
    ::freeaddrinfo(found);
    return fd;
}

void relay(int client, const char* host, const char* port, Clock::duration delay) {
    const int server = connect_to(host, port);
    if (server < 0) {
        ::close(client);
        return;
    }
    for (const int fd : {client, server}) {
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    Pump up(client, server, delay), down(server, client, delay);
    std::thread upward([&] { up.run(); });
    down.run();
    upward.join();
    ::close(server);
    ::close(client);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: delay_relay ROUND_TRIP_MS TARGET_HOST TARGET_PORT\n");
        return 2;
    }
    const auto delay = std::chrono::microseconds(std::atol(argv[1]) * 500);
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 16) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        std::perror("delay_relay");
        return 1;
    }
    std::printf("{\"port\": %d}\n", ntohs(address.sin_port));
    std::fflush(stdout);
    const std::string host = argv[2], port = argv[3];
    std::thread([&] {
        for (;;) {
            const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) {
                if (errno == EINTR || errno == ECONNABORTED) continue;
                return;
            }
            std::thread(relay, client, host.c_str(), port.c_str(), delay).detach();
        }
    }).detach();
    // Runs until standard input ends.
    char scratch[256];
    while (::read(0, scratch, sizeof scratch) > 0) {
    }
    std::_Exit(0);
}
