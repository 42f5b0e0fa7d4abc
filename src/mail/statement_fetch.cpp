#include "mail/statement_fetch.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>

#include "app/atomic_file.h"
#include "app/date_text.h"
#include "app/unicode_text.h"
#include "mail/login_secret.h"
#include "mail/mail_message.h"
#include "mail/statement_files.h"
#include "store/database.h"

namespace kz {
namespace fs = std::filesystem;

namespace {

constexpr std::size_t kGroupSize = 10;
// UID FETCH commands on their way at once: enough that a server a round
// trip away always has the next group to send while ours arrives.
constexpr std::size_t kGroupsAhead = 6;
// How much longer than the searches the second connection may take to
// open before the download goes ahead on the first alone.
constexpr std::chrono::milliseconds kSecondOpenGrace{2'000};
// The second connection's messages waiting to be filed, at most.
constexpr std::size_t kHandedOverCap = 2 * kGroupSize;

std::string month_text(const std::chrono::year_month_day& d) {
    return fmt::format("{:04}-{:02}", static_cast<int>(d.year()), static_cast<unsigned>(d.month()));
}

// The address as searched: blanks around it and leading "@" removed.
std::string_view search_address(std::string_view address) {
    std::string_view a = trim_white_space(address);
    while (!a.empty() && a.front() == '@') a.remove_prefix(1);
    return a;
}

std::vector<const WatchedSender*> select_senders(const EmailAccount& account, const std::vector<std::string>& ids) {
    std::vector<const WatchedSender*> out;
    for (const auto& s : account.senders) {
        if (ids.empty() || std::find(ids.begin(), ids.end(), s.id) != ids.end()) out.push_back(&s);
    }
    return out;
}

std::vector<SearchTerm> search_criteria(const FetchRequest& request, const WatchedSender& sender) {
    const auto day_after = std::chrono::year_month_day(std::chrono::sys_days(request.to) + std::chrono::days(1));
    std::vector<SearchTerm> criteria{
        SearchTerm::key(fmt::format("SINCE {} BEFORE {} FROM", imap_date(request.from), imap_date(day_after))),
        SearchTerm::string(std::string(search_address(sender.address)))};
    const std::string_view subject = trim_white_space(sender.subject_contains);
    if (!subject.empty()) {
        criteria.push_back(SearchTerm::key("SUBJECT"));
        criteria.push_back(SearchTerm::string(std::string(subject)));
    }
    return criteria;
}

// Messages already saved once, without the prefix, are taken over under
// their prefixed name instead of being written a second time.
void adopt_unprefixed(const fs::path& folder, const std::string& prefixed, const std::string& name,
                      std::string_view bytes) {
    std::error_code ec;
    (void)fs::symlink_status(folder / prefixed, ec);
    if (!ec) return;
    const auto held = file_holds(folder / name, bytes);
    if (!held || !*held) return;
    fs::rename(folder / name, folder / prefixed, ec);  // a failure leaves both names as they were
}

struct Download {
    const EmailAccount& account;
    const ImapLimits& limits;
    FetchResult& result;
    AttachmentSaver saver;
    std::uint64_t& saved;  // files newly written, counted as their saves are reported
};

ReceivedFile received_file(const WatchedSender& sender, const MailMessage& message, std::string file_name) {
    ReceivedFile file;
    if (message.received) file.received = date_text(*message.received);
    file.sender_id = sender.id;
    file.sender = sender.address;
    file.institution = std::string(institution_or_address(sender));
    file.subject = message.subject;
    file.file_name = std::move(file_name);
    return file;
}

void handle_attachment(Download& d, const WatchedSender& sender, const MailMessage& message,
                       const StatementAttachment& attachment) {
    const fs::path folder = sender_folder(d.account, sender) /
                            (message.received ? month_text(*message.received) : std::string("undated"));
    const std::string file_name = statement_file_name(statement_file_prefix(d.account, sender), attachment.name);
    d.saver.settle(folder, file_name);
    adopt_unprefixed(folder, file_name, attachment.name, attachment.bytes);
    const std::size_t at = d.result.files.size();
    d.result.files.push_back(received_file(sender, message, file_name));
    // Told when the group's files are on the disk and named.
    d.saver.save_later(folder, file_name, attachment.bytes,
                       [&files = d.result.files, &count = d.saved, at](Result<SavedFile> saved) {
        ReceivedFile& file = files[at];
        if (saved) {
            file.path = path_text(saved->first);
            file.save = saved->second;
            if (saved->second == SaveOutcome::Saved) ++count;
        } else {
            file.save = SaveOutcome::Failed;
            file.message = fmt::format("Could not save: {}", saved.error().cause().value_or(saved.error().text()));
        }
    });
}

std::string size_text(std::uint64_t bytes) {
    constexpr std::uint64_t mib = std::uint64_t{1} << 20;
    return bytes % mib == 0 ? fmt::format("{} MiB", bytes / mib) : fmt::format("{} bytes", bytes);
}

// A message too large to download is reported as one failed file, so the
// user learns of it and the later messages still arrive.
void report_too_large(Download& d, const WatchedSender& sender, const MailMessage& header, std::uint32_t uid) {
    ReceivedFile file =
        received_file(sender, header, fmt::format("{}message {}", statement_file_prefix(d.account, sender), uid));
    file.save = SaveOutcome::Failed;
    file.message = fmt::format("Could not save: the message is larger than {}", size_text(d.limits.literal_cap));
    d.result.files.push_back(std::move(file));
}

// What the second connection's reader hands to the thread that files the
// messages: each message, the end of each of its groups, its waits for the
// server, and its end. The reader waits while the messages not yet taken
// reach the cap.
class Handover {
public:
    struct Item {
        enum class Kind { Message, GroupEnd, Wait, End };
        Kind kind = Kind::Message;
        std::size_t group = 0;  // a message's, or the group that ended
        FetchedMessage message;
        bool waiting = false;
        std::optional<AppError> error;  // the end's, when the download failed
    };

    // False once the filing thread stopped taking.
    bool put(Item item) {
        std::unique_lock lock(mutex_);
        if (item.kind == Item::Kind::Message) {
            room_.wait(lock, [&] { return stopped_ || messages_ < kHandedOverCap; });
            ++messages_;
        }
        if (stopped_) return false;
        items_.push_back(std::move(item));
        ready_.notify_one();
        return true;
    }
    // The next item; none when `wait` is false and none has come.
    std::optional<Item> take(bool wait) {
        std::unique_lock lock(mutex_);
        if (wait) ready_.wait(lock, [&] { return !items_.empty(); });
        if (items_.empty()) return std::nullopt;
        Item item = std::move(items_.front());
        items_.pop_front();
        if (item.kind == Item::Kind::Message) {
            --messages_;
            room_.notify_one();
        }
        return item;
    }
    void stop() {
        std::lock_guard lock(mutex_);
        stopped_ = true;
        room_.notify_all();
    }
    // A filed message's body, its memory used again for a message to come.
    void give_back(std::optional<std::string> body) {
        if (!body) return;
        std::lock_guard lock(mutex_);
        if (spare_.size() < 2) spare_.push_back(std::move(*body));
    }
    std::optional<std::string> spare() {
        std::lock_guard lock(mutex_);
        if (spare_.empty()) return std::nullopt;
        std::string body = std::move(spare_.back());
        spare_.pop_back();
        return body;
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::condition_variable room_;
    std::deque<Item> items_;
    std::size_t messages_ = 0;
    bool stopped_ = false;
    std::vector<std::string> spare_;
};

// The second connection, opening in a thread of its own. Whatever becomes
// of the fetch, the opening is waited for and a session it opened is
// logged out; declared before the first session, so that the first is
// closed before (a server that serves one connection at a time then gets
// to the second).
class SecondConnection {
public:
    SecondConnection() = default;
    SecondConnection(const SecondConnection&) = delete;
    SecondConnection& operator=(const SecondConnection&) = delete;
    ~SecondConnection() { close(); }

    void open(ImapTarget target, const ImapLimits& limits) {
        opening_ = std::async(std::launch::async, [target = std::move(target), limits] {
            return open_imap_session(target, limits);
        });
    }
    // The session when it opened within `grace`; none else, the download
    // then going on without it.
    ImapSession* await(std::chrono::milliseconds grace) {
        if (!opening_.valid() || opening_.wait_for(grace) != std::future_status::ready) return nullptr;
        opened_ = opening_.get();
        return *opened_ ? &(*opened_)->session : nullptr;
    }
    // Its session broke: no LOGOUT goes to it.
    void broken() { opened_.reset(); }
    void close() {
        if (opening_.valid()) opened_ = opening_.get();
        if (opened_ && *opened_) (*opened_)->session.send_logout();
        opened_.reset();
    }

private:
    std::future<Result<OpenedSession>> opening_;
    std::optional<Result<OpenedSession>> opened_;
};

std::vector<MissingStatement> missing_statements(const std::vector<const WatchedSender*>& senders,
                                                 const FetchRequest& request, const std::vector<ReceivedFile>& files,
                                                 const std::chrono::year_month_day& today) {
    const std::string current = month_text(today);
    std::vector<MissingStatement> out;
    for (const auto* s : senders) {
        for (auto ym = request.from.year() / request.from.month();
             ym <= request.to.year() / request.to.month(); ym += std::chrono::months(1)) {
            const std::string month = month_text(ym / std::chrono::day(1));
            const bool present = std::any_of(files.begin(), files.end(), [&](const ReceivedFile& f) {
                return f.sender_id == s->id && f.save != SaveOutcome::Failed && f.received &&
                       f.received->starts_with(month);
            });
            if (present) continue;
            out.push_back({s->id, s->address, std::string(institution_or_address(*s)), month, month >= current});
        }
    }
    return out;
}

}  // namespace

std::string imap_date(const std::chrono::year_month_day& date) {
    static constexpr std::array<const char*, 12> months{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    return fmt::format("{:02}-{}-{:04}", static_cast<unsigned>(date.day()),
                       months[static_cast<unsigned>(date.month()) - 1], static_cast<int>(date.year()));
}

bool sent_by(const std::vector<std::string>& from, std::string_view address) {
    if (from.size() != 1) return false;  // no author, or several: none is the watched one
    const std::string_view addr = from.front();
    const std::string_view watched = trim_white_space(address);
    const bool whole_domain = watched.starts_with('@') || watched.find('@') == std::string_view::npos;
    if (!whole_domain) return ascii_iequals(addr, watched);
    const std::string_view domain = search_address(watched);
    const auto at = addr.rfind('@');
    if (at == std::string_view::npos || domain.empty()) return false;
    const std::string_view host = addr.substr(at + 1);
    if (ascii_iequals(host, domain)) return true;
    return host.size() > domain.size() && host[host.size() - domain.size() - 1] == '.' &&
           ascii_iequals(host.substr(host.size() - domain.size()), domain);
}

Result<FetchResult> fetch_statements_blocking(const FetchContext& context, const EmailAccount& account,
                                              const FetchRequest& request, const LoginSecretSource& login_secret) {
    const LoginSecret secret = TRY(login_secret(account));
    return fetch_account_statements(context, account, secret, request);
}

Result<FetchResult> fetch_account_statements(const FetchContext& context, const EmailAccount& account,
                                             const LoginSecret& secret, const FetchRequest& request) {
    const auto senders = select_senders(account, request.sender_ids);
    if (senders.empty()) return std::unexpected(AppError::invalid("No watched senders selected"));
    std::uint64_t saved = 0;
    FetchProgress last;
    const auto progress = [&](std::string message, std::uint64_t done, std::uint64_t total) {
        last = FetchProgress{std::move(message), done, total, saved, false};
        context.progress(last);
    };
    // A server that keeps the fetch waiting is said to, on the line the
    // window shows, until its bytes come again.
    const WaitNotice on_wait = [&](bool waiting) {
        FetchProgress now = last;
        now.saved = saved;
        now.waiting = waiting;
        context.progress(now);
    };

    progress(fmt::format("Connecting to {}…", account.imap_host), 0, 0);
    // Built as the connection test builds it, so an account that passes the
    // test connects here too (host, user name and mailbox trimmed).
    const ImapTarget target = account_imap_target(account, secret);
    SecondConnection second;
    auto opened = TRY(open_imap_session(target, context.limits, on_wait));
    ImapSession& session = opened.session;
    // The same account signed in again while the searches run, for the
    // download only.
    if (context.connections > 1) second.open(target, context.limits);

    // Every sender whose search found the UID, in the account's order: the
    // message goes to the first whose address its From header really holds.
    std::vector<std::vector<SearchTerm>> searches;
    for (const auto* sender : senders) searches.push_back(search_criteria(request, *sender));
    const auto searched = TRY(session.uid_search_each(searches, [&](std::size_t i) {
        progress(fmt::format("Searching for emails from {}…", senders[i]->address), 0, 0);
    }));
    std::map<std::uint32_t, std::vector<const WatchedSender*>> found;
    for (std::size_t i = 0; i < senders.size(); ++i) {
        for (const auto uid : searched[i]) found[uid].push_back(senders[i]);
    }

    FetchResult result;
    result.mailbox = account.mailbox;
    const std::uint64_t total = found.size();
    std::vector<std::vector<std::uint32_t>> groups;
    for (const auto& [uid, _] : found) {
        if (groups.empty() || groups.back().size() == kGroupSize) groups.emplace_back();
        groups.back().push_back(uid);
    }
    Download d{account, context.limits, result, {}, saved};
    // The watched sender whose address the From header really holds, or
    // none for a forged or look-alike sender (counted apart).
    const auto attributed = [&](std::uint32_t uid, const MailMessage& message) -> const WatchedSender* {
        const auto& candidates = found.at(uid);
        const auto sender = std::find_if(candidates.begin(), candidates.end(),
                                         [&](const WatchedSender* s) { return sent_by(message.from, s->address); });
        if (sender != candidates.end()) return *sender;
        ++result.not_from_sender;
        return nullptr;
    };
    std::vector<std::uint32_t> too_large;
    // A server may answer the groups side by side: the progress counts the
    // messages as they come, ten to a group as the window shows them.
    std::size_t looked_at = 0;
    MailMessageReader reader;
    const auto file = [&](FetchedMessage& fetched) {
        if (looked_at % kGroupSize == 0) {
            const std::size_t n = std::min<std::size_t>(kGroupSize, total - looked_at);
            progress(fmt::format("Downloading emails {}–{} of {}…", looked_at + 1, looked_at + n, total), looked_at,
                     total);
        }
        ++looked_at;
        // Named once on the disk, while the next group downloads.
        const auto group_done = [&] {
            if (looked_at % kGroupSize == 0) d.saver.flush_in_background();
        };
        if (fetched.too_large > 0) {
            too_large.push_back(fetched.uid);
            group_done();
            return;
        }
        // Each message is read and filed before the next arrives, which is
        // then read into its memory (the body's and the attachments').
        auto message = reader.read(*fetched.body, fetched.uid);
        if (message) {
            if (const WatchedSender* sender = attributed(fetched.uid, *message)) {
                if (message->attachments.empty()) ++result.emails_without_files;
                for (const auto& attachment : message->attachments) {
                    handle_attachment(d, *sender, *message, attachment);
                }
            }
            reader.recycle(std::move(*message));
        }
        group_done();
    };
    std::map<std::uint32_t, std::size_t> group_of;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        for (const auto uid : groups[g]) group_of.emplace(uid, g);
    }
    // With two connections the first takes the even groups and the second
    // the odd ones; the messages are filed in the groups' order all the
    // same, on this thread.
    ImapSession* other = groups.size() > 1 ? second.await(kSecondOpenGrace) : nullptr;
    std::vector<std::vector<std::uint32_t>> mine;
    std::vector<std::vector<std::uint32_t>> theirs;
    for (std::size_t g = 0; g < groups.size(); ++g) (other && g % 2 == 1 ? theirs : mine).push_back(groups[g]);
    Handover handover;
    std::deque<Handover::Item> held;  // the other's messages of groups still to come
    std::size_t other_next = 1;       // the other's first group not yet ended
    std::optional<AppError> other_failed;
    // Files the other connection's messages of the groups before `below`,
    // waiting for them unless `wait` is false.
    const auto file_other = [&](std::size_t below, bool wait) -> Result<void> {
        if (!other) return {};
        for (auto it = held.begin(); it != held.end();) {
            if (it->group >= below) {
                ++it;
                continue;
            }
            file(it->message);
            handover.give_back(std::move(it->message.body));
            it = held.erase(it);
        }
        while (!other_failed && other_next < below) {
            auto item = handover.take(wait);
            if (!item) break;
            switch (item->kind) {
            case Handover::Item::Kind::Message:
                if (item->group >= below) {
                    held.push_back(std::move(*item));
                    break;
                }
                file(item->message);
                handover.give_back(std::move(item->message.body));
                break;
            case Handover::Item::Kind::GroupEnd: other_next = item->group + 2; break;
            case Handover::Item::Kind::Wait: on_wait(item->waiting); break;
            case Handover::Item::Kind::End:
                if (item->error) other_failed = std::move(item->error);
                other_next = groups.size();
                break;
            }
        }
        if (other_failed) return std::unexpected(*other_failed);
        return {};
    };
    const auto global_group = [&](std::size_t mine_index) { return other ? 2 * mine_index : mine_index; };
    const auto on_message = [&](FetchedMessage& fetched) -> Result<void> {
        TRY(file_other(group_of.at(fetched.uid), true));
        file(fetched);
        return {};
    };
    // Once a group of this connection has ended, what the other brought of
    // the next is filed as far as it came.
    const auto on_group_end = [&](std::size_t i) { (void)file_other(global_group(i) + 2, false); };
    std::thread other_reader;
    if (other) {
        other->set_wait_notice([&handover](bool waiting) {
            Handover::Item item;
            item.kind = Handover::Item::Kind::Wait;
            item.waiting = waiting;
            (void)handover.put(std::move(item));
        });
        other_reader = std::thread([&] {
            const auto hand_on = [&](FetchedMessage& fetched) -> Result<void> {
                Handover::Item item;
                item.group = group_of.at(fetched.uid);
                item.message = std::move(fetched);
                fetched.body = handover.spare();
                if (!handover.put(std::move(item))) return std::unexpected(AppError::mail("the download stopped"));
                return {};
            };
            const auto group_end = [&](std::size_t i) {
                Handover::Item item;
                item.kind = Handover::Item::Kind::GroupEnd;
                item.group = 2 * i + 1;
                (void)handover.put(std::move(item));
            };
            const auto fetched = other->uid_fetch_groups(theirs, kGroupsAhead, hand_on, group_end);
            Handover::Item end;
            end.kind = Handover::Item::Kind::End;
            if (!fetched) end.error = fetched.error();
            (void)handover.put(std::move(end));
        });
    }
    const auto download = [&]() -> Result<void> {
        TRY(session.uid_fetch_groups(mine, kGroupsAhead, on_message, on_group_end));
        TRY(file_other(groups.size(), true));
        // Their headers still tell the sender, the date and the subject.
        for (const auto uid : too_large) {
            const auto header = TRY(session.uid_fetch_header(uid));
            const auto message = header ? read_mail_message(*header, uid) : std::nullopt;
            const WatchedSender* sender = message ? attributed(uid, *message) : found.at(uid).front();
            if (sender) report_too_large(d, *sender, message.value_or(MailMessage{}), uid);
        }
        return {};
    };
    const auto downloaded = download();
    if (other_reader.joinable()) {
        handover.stop();
        other_reader.join();
        if (other_failed) second.broken();
    }
    // Every file reported saved has its bytes and its name on the disk.
    d.saver.finish_writes();
    d.saver.sync_folders();
    // A fetch that stops part way still tells what it saved before: those
    // files are on the disk, and the next fetch finds them already saved.
    if (!downloaded) {
        // The connection that did not break is told goodbye.
        if (other_failed) session.send_logout();
        progress("Stopped", looked_at, total);
        return std::unexpected(downloaded.error());
    }
    session.send_logout();

    result.emails_found = total;
    result.missing = missing_statements(senders, request, result.files, context.today);
    progress("Done", total, total);
    return result;
}

}  // namespace kz
