#include "mail/statement_fetch.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <map>
#include <system_error>

#include "app/atomic_file.h"
#include "app/date_text.h"
#include "app/unicode_text.h"
#include "mail/group_download.h"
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
// What the second connection's messages may hold while they wait to be
// filed (and the one that reached it): two connections take about the
// memory of one and a message more, whatever the messages' size.
constexpr std::size_t kHandedOverBytes = std::size_t{16} << 20;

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

// The progress the window shows: each step's line with the files saved so
// far, and a server that keeps the fetch waiting said to on the line shown,
// until its bytes come again.
class ProgressLine {
public:
    explicit ProgressLine(const FetchContext& context) : context_(context) {}

    void tell(std::string message, std::uint64_t done, std::uint64_t total) {
        last_ = FetchProgress{std::move(message), done, total, saved, false};
        context_.progress(last_);
    }
    void tell_waiting(bool waiting) {
        FetchProgress now = last_;
        now.saved = saved;
        now.waiting = waiting;
        context_.progress(now);
    }

    std::uint64_t saved = 0;  // files newly written, counted as their saves are reported

private:
    const FetchContext& context_;
    FetchProgress last_;
};

// Every sender whose search found the UID, in the account's order: the
// message goes to the first whose address its From header really holds.
using FoundMessages = std::map<std::uint32_t, std::vector<const WatchedSender*>>;

Result<FoundMessages> search_senders(ImapSession& session, const FetchRequest& request,
                                     const std::vector<const WatchedSender*>& senders, ProgressLine& progress) {
    std::vector<std::vector<SearchTerm>> searches;
    for (const auto* sender : senders) searches.push_back(search_criteria(request, *sender));
    const auto searched = TRY(session.uid_search_each(searches, [&](std::size_t i) {
        progress.tell(fmt::format("Searching for emails from {}…", senders[i]->address), 0, 0);
    }));
    FoundMessages found;
    for (std::size_t i = 0; i < senders.size(); ++i) {
        for (const auto uid : searched[i]) found[uid].push_back(senders[i]);
    }
    return found;
}

// The UIDs in ascending order, ten to a group.
std::vector<std::vector<std::uint32_t>> uid_groups(const FoundMessages& found) {
    std::vector<std::vector<std::uint32_t>> groups;
    for (const auto& [uid, _] : found) {
        if (groups.empty() || groups.back().size() == kGroupSize) groups.emplace_back();
        groups.back().push_back(uid);
    }
    return groups;
}

// Files the downloaded messages one after another, in the order they come:
// each attributed to its sender, its statement attachments saved, and the
// progress told ten messages to a group as the window shows them (a server
// may answer the groups side by side).
class MessageFiling {
public:
    MessageFiling(const EmailAccount& account, const ImapLimits& limits, const FoundMessages& found,
                  FetchResult& result, ProgressLine& progress)
        : d_{account, limits, result, {}, progress.saved}, found_(found), progress_(progress) {}

    void file(FetchedMessage& fetched) {
        const std::size_t total = found_.size();
        if (looked_at_ % kGroupSize == 0) {
            const std::size_t n = std::min<std::size_t>(kGroupSize, total - looked_at_);
            progress_.tell(fmt::format("Downloading emails {}–{} of {}…", looked_at_ + 1, looked_at_ + n, total),
                           looked_at_, total);
        }
        ++looked_at_;
        if (fetched.too_large > 0) {
            too_large_.push_back(fetched.uid);
        } else if (auto message = reader_.read(*fetched.body, fetched.uid)) {
            // Each message is read and filed before the next arrives, which
            // is then read into its memory (the body's and the attachments').
            if (const WatchedSender* sender = attributed(fetched.uid, *message)) {
                if (message->attachments.empty()) ++d_.result.emails_without_files;
                for (const auto& attachment : message->attachments) {
                    handle_attachment(d_, *sender, *message, attachment);
                }
            }
            reader_.recycle(std::move(*message));
        }
        // Named once on the disk, while the next group downloads.
        if (looked_at_ % kGroupSize == 0) d_.saver.flush_in_background();
    }

    // The messages too large to download: their headers still tell the
    // sender, the date and the subject.
    Result<void> report_too_large_messages(ImapSession& session) {
        for (const auto uid : too_large_) {
            const auto header = TRY(session.uid_fetch_header(uid));
            const auto message = header ? read_mail_message(*header, uid) : std::nullopt;
            const WatchedSender* sender = message ? attributed(uid, *message) : found_.at(uid).front();
            if (sender) report_too_large(d_, *sender, message.value_or(MailMessage{}), uid);
        }
        return {};
    }

    // Every file reported saved has its bytes and its name on the disk.
    void finish() {
        d_.saver.finish_writes();
        d_.saver.sync_folders();
    }

    std::size_t looked_at() const { return looked_at_; }

private:
    // The watched sender whose address the From header really holds, or
    // none for a forged or look-alike sender (counted apart).
    const WatchedSender* attributed(std::uint32_t uid, const MailMessage& message) {
        const auto& candidates = found_.at(uid);
        const auto sender = std::find_if(candidates.begin(), candidates.end(),
                                         [&](const WatchedSender* s) { return sent_by(message.from, s->address); });
        if (sender != candidates.end()) return *sender;
        ++d_.result.not_from_sender;
        return nullptr;
    }

    Download d_;
    const FoundMessages& found_;
    ProgressLine& progress_;
    MailMessageReader reader_;
    std::size_t looked_at_ = 0;
    std::vector<std::uint32_t> too_large_;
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
    ProgressLine progress(context);
    const WaitNotice on_wait = [&](bool waiting) { progress.tell_waiting(waiting); };

    progress.tell(fmt::format("Connecting to {}…", account.imap_host), 0, 0);
    // Built as the connection test builds it, so an account that passes the
    // test connects here too (host, user name and mailbox trimmed).
    const ImapTarget target = account_imap_target(account, secret);
    auto opened = TRY(open_imap_session(target, context.limits, on_wait));
    ImapSession& session = opened.session;
    const auto found = TRY(search_senders(session, request, senders, progress));

    FetchResult result;
    result.mailbox = account.mailbox;
    const std::uint64_t total = found.size();
    MessageFiling filing(account, context.limits, found, result, progress);
    auto groups = uid_groups(found);
    // The first connection asks for its first groups at once; a second one,
    // the same account signed in again, is worth its sign-in only when
    // groups are left beyond those.
    const bool two = context.connections > 1 && groups.size() > kGroupsAhead;
    GroupDownload download(session, std::move(groups), kGroupsAhead, kHandedOverBytes);
    if (two) {
        download.open_second([&](const StopSignal& stop) { return open_imap_session(target, context.limits, {}, &stop); });
    }
    auto downloaded = download.run([&](FetchedMessage& fetched) { filing.file(fetched); }, on_wait);
    if (downloaded) downloaded = filing.report_too_large_messages(session);
    filing.finish();
    // A fetch that stops part way still tells what it saved before: those
    // files are on the disk, and the next fetch finds them already saved.
    if (!downloaded) {
        // The connection that did not break is told goodbye.
        if (download.failed_on_second()) session.send_logout();
        progress.tell("Stopped", filing.looked_at(), total);
        return std::unexpected(downloaded.error());
    }
    session.send_logout();

    result.emails_found = total;
    result.missing = missing_statements(senders, request, result.files, context.today);
    progress.tell("Done", total, total);
    return result;
}

}  // namespace kz
