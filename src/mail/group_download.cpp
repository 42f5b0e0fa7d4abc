#include "mail/group_download.h"

#include <cerrno>
#include <exception>
#include <new>
#include <system_error>
#include <utility>

namespace kz {

std::size_t GroupDealer::first_group_locked(std::size_t k) const {
    if (joined_at_ && k >= *joined_at_) k = *joined_at_ + 1 + 2 * (k - *joined_at_);
    return k < count_ ? k : count_;
}

std::optional<std::size_t> GroupDealer::deal_first() {
    std::lock_guard lock(mutex_);
    const std::size_t group = first_group_locked(first_dealt_);
    if (group == count_) return std::nullopt;
    ++first_dealt_;
    return group;
}

std::optional<std::size_t> GroupDealer::join() {
    std::lock_guard lock(mutex_);
    if (closed_ || joined_at_ || first_dealt_ >= count_) return std::nullopt;
    joined_at_ = first_dealt_;
    return joined_at_;
}

void GroupDealer::close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
}

std::size_t GroupDealer::first_group(std::size_t k) const {
    std::lock_guard lock(mutex_);
    return first_group_locked(k);
}

std::size_t GroupDealer::second_group(std::size_t k) const {
    std::lock_guard lock(mutex_);
    if (!joined_at_) return count_;
    const std::size_t group = *joined_at_ + 2 * k;
    return group < count_ ? group : count_;
}

std::size_t Handover::bytes_of(const Item& item) {
    return item.kind == Item::Kind::Message && item.message.body ? item.message.body->capacity() : 0;
}

bool Handover::put(Item item) {
    std::unique_lock lock(mutex_);
    if (stopped_) return false;
    const bool message = item.kind == Item::Kind::Message;
    bytes_ += bytes_of(item);
    items_.push_back(std::move(item));
    ready_.notify_one();
    // The message is in; the reader reads no other until there is room.
    if (message) room_.wait(lock, [&] { return stopped_ || bytes_ < cap_; });
    return !stopped_;
}

void Handover::finish(std::optional<AppError> failure) noexcept {
    std::lock_guard lock(mutex_);
    finished_ = true;
    failure_ = std::move(failure);
    ready_.notify_all();
}

std::optional<std::string> Handover::spare() {
    std::lock_guard lock(mutex_);
    return std::exchange(spare_, std::nullopt);
}

std::optional<Handover::Item> Handover::take(bool wait, std::size_t below) {
    std::unique_lock lock(mutex_);
    if (wait) ready_.wait(lock, [&] { return !items_.empty() || finished_; });
    if (items_.empty()) return std::nullopt;
    if (items_.front().kind == Item::Kind::Message && items_.front().group >= below) return std::nullopt;
    Item item = std::move(items_.front());
    items_.pop_front();
    bytes_ -= bytes_of(item);
    room_.notify_all();
    return item;
}

std::optional<AppError> Handover::failure() const {
    std::lock_guard lock(mutex_);
    return failure_;
}

void Handover::give_back(std::string body) {
    std::lock_guard lock(mutex_);
    if (!spare_ || body.capacity() > spare_->capacity()) spare_ = std::move(body);
}

void Handover::stop() {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    room_.notify_all();
}

AppError thrown_download_error() {
    try {
        throw;
    } catch (const std::bad_alloc&) {
        return AppError::mail(std::system_category().message(ENOMEM));
    } catch (const std::exception& e) {
        return AppError::mail(e.what());
    } catch (...) {
        return AppError::mail("The download failed unexpectedly");
    }
}

GroupDownload::GroupDownload(ImapSession& first, std::vector<std::vector<std::uint32_t>> groups, std::size_t depth,
                             std::size_t handover_bytes)
    : first_(first),
      groups_(std::move(groups)),
      depth_(depth),
      dealer_(groups_.size()),
      handover_(handover_bytes),
      out_of_memory_(AppError::mail(std::system_category().message(ENOMEM))) {
    for (const auto& group : groups_) second_left_.push_back(group.size());
}

GroupDownload::~GroupDownload() { end_second(); }

void GroupDownload::open_second(Opener open) {
    // Without a signal to abandon it, a second connection that never
    // answers could hold the fetch's answer up to its limits.
    if (second_.joinable() || !stop_.usable()) return;
    try {
        second_ = std::thread([this, open = std::move(open)] { second_connection(open); });
    } catch (...) {
        // No thread: the first connection downloads alone.
    }
}

// The second connection's thread. Whatever it meets ends in finish(), so
// the filing thread always learns of its end; nothing it throws leaves it.
void GroupDownload::second_connection(const Opener& open) {
    std::optional<AppError> failure;
    bool joined = false;
    try {
        auto opened = open(stop_);
        if (opened) {
            joined = dealer_.join().has_value();
            if (joined) {
                auto fetched = fetch_share(opened->session);
                if (!fetched) failure = std::move(fetched.error());
            }
            // A session that broke gets no goodbye; one stopped because
            // the download ended does.
            if (!failure || stop_.raised()) opened->session.send_logout();
        }
    } catch (...) {
        try {
            failure = thrown_download_error();
        } catch (...) {
            failure.reset();
            failure.emplace(std::move(*out_of_memory_));
        }
    }
    // Before it joined, its failure is only that of an opening that did not
    // come about: the first connection has every group.
    handover_.finish(joined ? std::move(failure) : std::nullopt);
}

Result<void> GroupDownload::fetch_share(ImapSession& session) {
    session.set_wait_notice([this](bool waiting) {
        Handover::Item item;
        item.kind = Handover::Item::Kind::Wait;
        item.waiting = waiting;
        (void)handover_.put(std::move(item));
    });
    std::size_t taken = 0;
    const GroupSource mine = [&]() -> std::optional<std::size_t> {
        const std::size_t group = dealer_.second_group(taken);
        if (group == dealer_.count()) return std::nullopt;
        ++taken;
        return group;
    };
    const auto hand_on = [&](FetchedMessage& fetched) -> Result<void> {
        Handover::Item item;
        item.group = fetched.group;
        item.message = std::move(fetched);
        if (!handover_.put(std::move(item))) return std::unexpected(AppError::mail("The download stopped"));
        // Asked once there is room again: by then the taker has filed a
        // message and left its body here, for the next one to be read into.
        fetched.body = handover_.spare();
        return {};
    };
    const auto group_end = [&](std::size_t group) {
        Handover::Item item;
        item.kind = Handover::Item::Kind::GroupEnd;
        item.group = group;
        (void)handover_.put(std::move(item));
    };
    return session.uid_fetch_groups(groups_, mine, depth_, hand_on, group_end);
}

void GroupDownload::handle(Handover::Item& item) {
    switch (item.kind) {
    case Handover::Item::Kind::Message:
        (*file_)(item.message);
        if (item.message.body) handover_.give_back(std::move(*item.message.body));
        if (second_left_[item.group] > 0) --second_left_[item.group];
        break;
    case Handover::Item::Kind::GroupEnd: second_left_[item.group] = 0; break;
    case Handover::Item::Kind::Wait:
        if (*on_wait_) (*on_wait_)(item.waiting);
        break;
    }
    for (std::size_t g; (g = dealer_.second_group(second_done_)) < groups_.size() && second_left_[g] == 0;) {
        ++second_done_;
    }
}

// The second's messages come in the order its server sent them. One that
// mixes the answers of its commands has a later group's messages filed as
// they come, before the first's group between: as one connection files them.
Result<void> GroupDownload::file_second_before(std::size_t group) {
    while (!second_failure_ && dealer_.second_group(second_done_) < group) {
        auto item = handover_.take(true);
        if (!item) {
            second_failure_ = handover_.failure().value_or(
                AppError::mail("The second connection ended before its messages came"));
            break;
        }
        handle(*item);
    }
    if (!second_failure_) return {};
    failed_on_second_ = true;
    return std::unexpected(*second_failure_);
}

// After a group of the first ended: the second's messages before the first's
// next group may be filed now, without waiting for the first's next message.
void GroupDownload::file_second_ready() {
    const std::size_t below = dealer_.first_group(first_ended_);
    while (auto item = handover_.take(false, below)) handle(*item);
}

Result<void> GroupDownload::run(const Filer& file, const WaitNotice& on_wait) {
    file_ = &file;
    on_wait_ = &on_wait;
    Result<void> done;
    try {
        done = first_.uid_fetch_groups(
            groups_, [this] { return dealer_.deal_first(); }, depth_,
            [&](FetchedMessage& fetched) -> Result<void> {
                TRY(file_second_before(fetched.group));
                file(fetched);
                return {};
            },
            [&](std::size_t) {
                ++first_ended_;
                file_second_ready();
            });
        if (done) {
            dealer_.close();
            done = file_second_before(groups_.size());
        }
    } catch (...) {
        failed_on_second_ = false;
        done = std::unexpected(thrown_download_error());
    }
    end_second();
    return done;
}

void GroupDownload::end_second() noexcept {
    if (!second_.joinable()) return;
    dealer_.close();
    handover_.stop();
    stop_.raise();
    second_.join();
}

}  // namespace kz
