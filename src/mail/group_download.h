// The download of a fetch's messages in groups: over the session that
// searched, and over a second session of the same mailbox once that one has
// opened, when there are groups enough for two. Every message is handed on
// on the calling thread, in the groups' order, so that the files, their
// numbered names, the counts and the progress are those of one connection.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/error.h"
#include "mail/imap_session.h"
#include "mail/stop_signal.h"

namespace kz {

// Which connection downloads which group. The first takes the groups in
// order from the start, each as it has room for it. A second connection that
// joins takes every other one of the groups not yet taken, from the first of
// them on, and the first those in between. Called from both connections'
// threads.
class GroupDealer {
public:
    explicit GroupDealer(std::size_t groups) : count_(groups) {}

    // The first connection's next group; none once none is left for it.
    std::optional<std::size_t> deal_first();
    // The second connection's first group (its others follow two apart);
    // none when no group is left or the dealing was closed.
    std::optional<std::size_t> join();
    // No connection joins from now on.
    void close();

    // The k-th group of each connection in its own order (both ascending);
    // count() when that connection has, or will get, fewer.
    std::size_t first_group(std::size_t k) const;
    std::size_t second_group(std::size_t k) const;
    std::size_t count() const { return count_; }

private:
    std::size_t first_group_locked(std::size_t k) const;

    mutable std::mutex mutex_;
    const std::size_t count_;
    std::size_t first_dealt_ = 0;
    std::optional<std::size_t> joined_at_;
    bool closed_ = false;
};

// What the second connection's reader hands to the thread that files the
// messages, in the order it came: each message, the end of each group, and
// the reader's waits for its server. What waits is bounded by its bytes:
// once the bodies not yet taken reach the cap, the reader stops, before it
// reads another message, until some are taken.
class Handover {
public:
    struct Item {
        enum class Kind { Message, GroupEnd, Wait };
        Kind kind = Kind::Message;
        std::size_t group = 0;  // the message's group, or the group that ended
        FetchedMessage message;
        bool waiting = false;
    };

    explicit Handover(std::size_t cap) : cap_(cap) {}

    // The reader's side. False once the taker stopped taking.
    bool put(Item item);
    // The reader's end, with its failure when it failed.
    void finish(std::optional<AppError> failure) noexcept;
    // The memory of a message already filed, to read the next one into.
    std::optional<std::string> spare();

    // The taker's side: the next item. None when `wait` is false and none
    // has come, when the next is a message of a group from `below` on (it
    // stays), or once the reader has finished and every item was taken.
    std::optional<Item> take(bool wait, std::size_t below = std::numeric_limits<std::size_t>::max());
    // Once the reader finished: its failure, if it failed.
    std::optional<AppError> failure() const;
    // A filed message's body, its memory kept for the reader (one at most).
    void give_back(std::string body);
    // No more is taken: a reader waiting for room gives up.
    void stop();

private:
    static std::size_t bytes_of(const Item& item);

    const std::size_t cap_;
    mutable std::mutex mutex_;
    std::condition_variable ready_;
    std::condition_variable room_;
    std::deque<Item> items_;
    std::size_t bytes_ = 0;
    bool stopped_ = false;
    bool finished_ = false;
    std::optional<AppError> failure_;
    std::optional<std::string> spare_;
};

// One download of `groups` (UIDs in ascending order, group after group).
class GroupDownload {
public:
    // Opens the second connection; every wait of it ends once `stop` is raised.
    using Opener = std::function<Result<OpenedSession>(const StopSignal& stop)>;
    // Files one message; the messages come in the groups' order.
    using Filer = std::function<void(FetchedMessage&)>;

    GroupDownload(ImapSession& first, std::vector<std::vector<std::uint32_t>> groups, std::size_t depth,
                  std::size_t handover_bytes);
    GroupDownload(const GroupDownload&) = delete;
    GroupDownload& operator=(const GroupDownload&) = delete;
    // The second connection abandoned if still opening, its thread ended.
    ~GroupDownload();

    // Opens a second connection on a thread of its own; it takes part from
    // when it is open, if groups are left by then. One that cannot be opened
    // leaves the download to the first without a word.
    void open_second(Opener open);

    // Downloads every group, handing each message to `file` on this thread.
    // The servers' long waits are told to `on_wait`. A failure of either
    // connection, or anything thrown, ends the download with that error; the
    // second connection's thread has ended when this returns.
    Result<void> run(const Filer& file, const WaitNotice& on_wait);

    // After a failed run: the failure was the second connection's, and the
    // first still stands.
    bool failed_on_second() const { return failed_on_second_; }

private:
    void second_connection(const Opener& open);
    Result<void> fetch_share(ImapSession& session);
    // Files what the second connection brought of its groups before
    // `group`, waiting for them to end.
    Result<void> file_second_before(std::size_t group);
    // Files what the second connection brought as far as the first's
    // messages allow, without waiting.
    void file_second_ready();
    void handle(Handover::Item& item);
    void end_second() noexcept;

    ImapSession& first_;
    const std::vector<std::vector<std::uint32_t>> groups_;
    const std::size_t depth_;
    GroupDealer dealer_;
    Handover handover_;
    StopSignal stop_;
    std::thread second_;
    // Kept for a failure that leaves no memory to describe it.
    std::optional<AppError> out_of_memory_;

    // The filing thread's own.
    const Filer* file_ = nullptr;
    const WaitNotice* on_wait_ = nullptr;
    std::size_t first_ended_ = 0;  // groups of the first whose command ended
    // A server may end a command only after it has sent the next one's
    // messages: a group of the second is whole once every message it asked
    // for has been filed, or its command has ended short of some.
    std::vector<std::size_t> second_left_;  // messages not yet filed, a group
    std::size_t second_done_ = 0;           // the second's groups whole, in its order
    std::optional<AppError> second_failure_;
    bool failed_on_second_ = false;
};

// An exception being handled, as a download's error: running out of memory
// is told in the system's words.
AppError thrown_download_error();

}  // namespace kz
