#include "mail/statement_fetch.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <expected>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>

#include "app/list_files.h"
#include "mail/dovecot_server.h"
#include "mail/scripted_peer.h"
#include "mail/statement_files.h"
#include "records/json_record.h"
#include "preloaded_run.h"
#include "store/statement_overview.h"
#include "temp_folder.h"

namespace kz {
namespace {

using namespace std::chrono;
namespace fs = std::filesystem;

constexpr year_month_day day(int y, unsigned m, unsigned d) { return year(y) / month(m) / std::chrono::day(d); }

// What `body` answers when run in a child process after `limit` (a
// resource limit set there), so a fetch that runs out of it fails in the
// child and not in the test; the child's wait status when it ends otherwise.
std::expected<std::string, int> answer_in_child(const std::function<void()>& limit,
                                                const std::function<std::string()>& body) {
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) return std::unexpected(-1);
    const pid_t pid = ::fork();
    if (pid < 0) return std::unexpected(-1);
    if (pid == 0) {
        ::close(pipe_fds[0]);
        limit();
        const std::string out = body();
        (void)!::write(pipe_fds[1], out.data(), out.size());
        ::_exit(0);
    }
    ::close(pipe_fds[1]);
    std::string out;
    char chunk[4096];
    for (ssize_t n; (n = ::read(pipe_fds[0], chunk, sizeof chunk)) > 0;) out.append(chunk, static_cast<std::size_t>(n));
    ::close(pipe_fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::unexpected(status);
    return out;
}

// What /proc/self/status says of `key` ("VmSize:" for the address space
// mapped, "VmHWM:" for the peak resident memory), in bytes.
std::uint64_t status_bytes(std::string_view key) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with(key)) return std::stoull(line.substr(key.size())) * 1024;
    }
    return 0;
}

// A fetch's answer and every file it left (path and bytes), as texts that
// compare between runs: the folder's own path taken out.
std::vector<std::string> fetch_outcome(const Result<FetchResult>& r, const fs::path& folder) {
    std::string text = r ? json::to_json_text(*r) : "error: " + r.error().text();
    for (std::size_t at; (at = text.find(folder.string())) != std::string::npos;) {
        text.replace(at, folder.string().size(), "<folder>");
    }
    // A line a file, so that a difference shows where it is.
    for (std::size_t at; (at = text.find("},{")) != std::string::npos;) text.replace(at, 3, "},\n{");
    std::vector<std::string> disk;
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
        if (!e.is_regular_file()) continue;
        std::ifstream in(e.path(), std::ios::binary);
        disk.push_back(fs::relative(e.path(), folder).string() + ": " + std::string(std::istreambuf_iterator<char>(in), {}));
    }
    std::sort(disk.begin(), disk.end());
    std::vector<std::string> out;
    for (std::size_t begin = 0, end; begin <= text.size(); begin = end + 1) {
        end = std::min(text.find('\n', begin), text.size());
        out.push_back(text.substr(begin, end - begin));
    }
    out.insert(out.end(), disk.begin(), disk.end());
    return out;
}

// Where two runs' texts part, for a failure that says no more than that;
// empty when they are the same.
std::string first_difference(const std::vector<std::string>& got, const std::vector<std::string>& expected) {
    const auto [a, b] = std::mismatch(got.begin(), got.end(), expected.begin(), expected.end());
    if (a == got.end() && b == expected.end()) return "";
    return fmt::format("line {}: {}\ninstead of {}", a - got.begin(), a == got.end() ? "(none)" : *a,
                       b == expected.end() ? "(none)" : *b);
}

// The progress as the window goes through it, step by step: without the
// notices of the server's long waits, which come where the server's pace
// and the machine's load put them. A notice that a wait is over repeats the
// step shown; no step follows one of the same text.
std::vector<std::string> progress_steps(const std::vector<FetchProgress>& events) {
    std::vector<std::string> steps;
    std::string shown;
    for (const auto& e : events) {
        if (e.waiting || (!steps.empty() && e.message == shown)) continue;
        shown = e.message;
        steps.push_back(fmt::format("{} {} {} {}", e.message, e.done, e.total, e.saved));
    }
    return steps;
}

TEST(StatementFetch, SentByComparesTheAddressItself) {
    struct Case {
        std::vector<std::string> from;
        const char* watched;
        bool expected;
    };
    const Case cases[] = {
        {{"statements@bank.example"}, "statements@bank.example", true},
        {{"Statements@BANK.example"}, "  statements@bank.example ", true},
        {{"mallory@evil.example"}, "statements@bank.example", false},
        {{"statements@bank.example.evil.example"}, "statements@bank.example", false},
        {{"x.statements@bank.example"}, "statements@bank.example", false},
        {{"alerts@card.example"}, "@card.example", true},
        {{"news@mail.CARD.example"}, "@@card.example", true},
        {{"x@notcard.example"}, "@card.example", false},
        {{"x@card.example.evil"}, "@card.example", false},
        {{"x@card.example"}, "card.example", true},
        {{}, "@card.example", false},
        {{"a@card.example", "b@card.example"}, "@card.example", false},
        {{"card.example"}, "@card.example", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sent_by(c.from, c.watched), c.expected) << (c.from.empty() ? "" : c.from[0]) << " / " << c.watched;
    }
}

TEST(StatementFetch, ImapDates) {
    EXPECT_EQ(imap_date(day(2026, 1, 5)), "05-Jan-2026");
    EXPECT_EQ(imap_date(day(2025, 12, 31)), "31-Dec-2025");
}

class FetchDovecot : public ::testing::Test {
protected:
    EmailAccount account(const std::string& mailbox, std::vector<WatchedSender> senders) const {
        return testing::dovecot_account(mailbox, folder_.path().string(), std::move(senders));
    }

    Result<FetchResult> fetch(const EmailAccount& a, year_month_day from, year_month_day to,
                              std::vector<std::string> ids = {}, year_month_day today = day(2026, 6, 1)) {
        events_.clear();
        FetchContext context;
        context.progress = [this](const FetchProgress& p) { events_.push_back(p); };
        context.today = today;
        context.connections = connections_;
        context.limits = limits_;
        const auto secret = LoginSecret::password(testing::test_dovecot().password("kz"));
        return fetch_account_statements(context, a, secret, FetchRequest{a.id, from, to, std::move(ids)});
    }

    std::vector<std::string> files() const {
        std::vector<std::string> out;
        for (const auto& e : fs::recursive_directory_iterator(folder_.path())) {
            if (e.is_regular_file()) out.push_back(fs::relative(e.path(), folder_.path()).string());
        }
        std::sort(out.begin(), out.end());
        return out;
    }

    testing::TempFolder folder_;
    std::vector<FetchProgress> events_;
    std::size_t connections_ = 2;
    ImapLimits limits_;
};

// The download shared by two connections files what one connection files:
// the same files under the same numbered names (155 attachments of one
// name, 16 groups), the same results and counts, the same steps of
// progress, first and again with every file saved. The server's waits are
// told from the first millisecond on, wherever they fall, and leave the
// steps as they are.
TEST_F(FetchDovecot, TwoConnectionsFileWhatOneFiles) {
    const auto run = [&](std::size_t connections) {
        connections_ = connections;
        limits_.long_wait = milliseconds(1);
        testing::TempFolder folder;
        const auto a = testing::dovecot_account("One name each", folder.path().string(),
                                                {{"s1", "statements@bank.example", "Bank", "", false, ""}});
        std::vector<std::string> out;
        for (int pass = 0; pass < 2; ++pass) {
            const auto r = fetch(a, day(2026, 5, 1), day(2026, 5, 31));
            const auto outcome = fetch_outcome(r, folder.path());
            const auto steps = progress_steps(events_);
            out.insert(out.end(), outcome.begin(), outcome.end());
            out.insert(out.end(), steps.begin(), steps.end());
        }
        return out;
    };
    const auto one = run(1);
    const auto two = run(2);
    EXPECT_EQ(first_difference(two, one), "");
    const auto holds = [&](std::string_view part) {
        return std::any_of(one.begin(), one.end(), [&](const std::string& line) { return line.contains(part); });
    };
    EXPECT_TRUE(holds("Personal - Bank - statement (131).pdf"));
    EXPECT_TRUE(holds("Downloading emails 151–155 of 155… 150 155"));
    EXPECT_TRUE(holds("\"notFromSender\":1"));
}

TEST_F(FetchDovecot, TwentyFiveMessagesInGroupsOfTenThenAllAlreadySaved) {
    const auto a = account("Fetch25", {{"s1", "statements@bank.example", "Example Bank", "", false, ""}});
    const auto first = fetch(a, day(2026, 1, 1), day(2026, 2, 28));
    ASSERT_TRUE(first) << first.error().text();
    // Files count as saved once they are named on the disk, which happens a
    // group behind the downloads; by "Done" every one is.
    using Event = std::tuple<std::string, std::uint64_t, std::uint64_t, std::uint64_t>;
    const std::vector<Event> expected{{"Connecting to localhost…", 0, 0, 0},
                                      {"Searching for emails from statements@bank.example…", 0, 0, 0},
                                      {"Downloading emails 1–10 of 25…", 0, 25, 0},
                                      {"Downloading emails 11–20 of 25…", 10, 25, 0},
                                      {"Downloading emails 21–25 of 25…", 20, 25, 10},
                                      {"Done", 25, 25, 25}};
    const auto events = [this] {
        std::vector<Event> got;
        for (const auto& e : events_) got.emplace_back(e.message, e.done, e.total, e.saved);
        return got;
    };
    EXPECT_EQ(events(), expected);
    EXPECT_EQ(first->emails_found, 25u);
    EXPECT_EQ(first->emails_without_files, 0u);
    ASSERT_EQ(first->files.size(), 25u);
    for (const auto& f : first->files) EXPECT_EQ(f.save, SaveOutcome::Saved) << f.file_name;
    EXPECT_EQ(first->files[0].file_name, "Personal - Example Bank - statement-01.pdf");
    EXPECT_EQ(first->files[0].received, "2026-01-01");
    EXPECT_EQ(*first->files[0].path,
              (folder_.path() / "Example Bank/2026-01/Personal - Example Bank - statement-01.pdf").string());
    EXPECT_TRUE(first->missing.empty());
    const auto written = files();
    EXPECT_EQ(written.size(), 25u);

    const auto mtime = fs::last_write_time(*first->files[0].path);
    const auto second = fetch(a, day(2026, 1, 1), day(2026, 2, 28));
    ASSERT_TRUE(second) << second.error().text();
    ASSERT_EQ(second->files.size(), 25u);
    for (std::size_t i = 0; i < 25; ++i) {
        EXPECT_EQ(second->files[i].save, SaveOutcome::AlreadySaved);
        EXPECT_EQ(second->files[i].path, first->files[i].path);
    }
    EXPECT_EQ(files(), written);
    EXPECT_EQ(fs::last_write_time(*first->files[0].path), mtime);
    // Files found already saved are not counted as saved again.
    ASSERT_FALSE(events_.empty());
    EXPECT_EQ(events_.back().message, "Done");
    EXPECT_EQ(events_.back().saved, 0u);
}

// The fetch above run again in a process of its own, with the calls that
// make files durable recorded (tests/mail/sync_log_shim.cpp): each saved
// file was synced before it got its name, and each folder given a name was
// synced after its last one. Without either the files could be lost or be
// named with missing bytes at a power cut, which no kill would show.
TEST(FetchDurability, EachFileIsSyncedBeforeItsNameAndItsFolderAfter) {
    testing::TempFolder folder;
    const fs::path log = folder.path() / "sync.log";
    const int status =
        testing::run_preloaded(KZ_SYNC_LOG_SHIM, "FetchDovecot.TwentyFiveMessagesInGroupsOfTenThenAllAlreadySaved",
                               {"KZ_SYNC_LOG=" + log.string(),
                                "KZ_TEST_DOVECOT=" + testing::test_dovecot().description.dump()});
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the fetch failed on its own: " << status;

    std::ifstream lines(log);
    std::set<std::string> synced;
    std::map<std::string, std::size_t> last_link, last_sync;  // folder -> line
    std::size_t links = 0;
    std::size_t at = 0;
    for (std::string kind, dev, ino; lines >> kind >> dev >> ino; ++at) {
        const std::string id = dev + " " + ino;
        if (kind == "fsync") {
            synced.insert(id);
            last_sync[id] = at;
            continue;
        }
        std::string folder_dev, folder_ino;
        lines >> folder_dev >> folder_ino;
        ++links;
        EXPECT_TRUE(synced.contains(id)) << "a file was named before its bytes were synced, line " << at + 1;
        last_link[folder_dev + " " + folder_ino] = at;
    }
    EXPECT_EQ(links, 25u);
    for (const auto& [folder_id, link_at] : last_link) {
        EXPECT_TRUE(last_sync.contains(folder_id) && last_sync[folder_id] > link_at)
            << "a folder was not synced after its last new name, line " << link_at + 1;
    }
}

TEST_F(FetchDovecot, AttributionForgedSendersUndatedAndMissingMonths) {
    const auto a = account("Senders", {{"card", "alerts@card.example", "Card", "", false, ""},
                                       {"domain", "@card.example", "", "statement", false, ""},
                                       {"bank", " statements@bank.example ", "Bank", "", false, ""}});
    const auto r = fetch(a, day(2026, 1, 1), day(2026, 3, 31), {}, day(2026, 3, 10));
    ASSERT_TRUE(r) << r.error().text();
    std::vector<std::string> saved;
    for (const auto& f : r->files) {
        EXPECT_EQ(f.save, SaveOutcome::Saved) << f.file_name;
        saved.push_back(f.sender_id + " " + f.received.value_or("null") + " " + f.file_name);
    }
    std::sort(saved.begin(), saved.end());
    EXPECT_EQ(saved, (std::vector<std::string>{
                         "bank 2026-02-15 Personal - Bank - feb.pdf",
                         "bank null Personal - Bank - undated.pdf",
                         "card 2026-01-15 Personal - Card - card.pdf",
                         "domain 2026-02-15 Personal - @card.example - sub.pdf",
                     }));
    EXPECT_EQ(files(), (std::vector<std::string>{
                           "@card.example/2026-02/Personal - @card.example - sub.pdf",
                           "Bank/2026-02/Personal - Bank - feb.pdf",
                           "Bank/undated/Personal - Bank - undated.pdf",
                           "Card/2026-01/Personal - Card - card.pdf",
                       }));
    // Found by the server's search, then dropped by the From check: counted
    // in emailsFound as in the progress, and told apart.
    EXPECT_EQ(r->emails_found, 7u);
    EXPECT_EQ(r->not_from_sender, 3u);
    EXPECT_EQ(events_.back().total, r->emails_found);
    const std::vector<MissingStatement> missing{
        {"card", "alerts@card.example", "Card", "2026-02", false},
        {"card", "alerts@card.example", "Card", "2026-03", true},
        {"domain", "@card.example", "@card.example", "2026-01", false},
        {"domain", "@card.example", "@card.example", "2026-03", true},
        {"bank", " statements@bank.example ", "Bank", "2026-01", false},
        {"bank", " statements@bank.example ", "Bank", "2026-03", true},
    };
    EXPECT_EQ(r->missing, missing);
}

TEST_F(FetchDovecot, UnprefixedCopiesAreAdoptedWhenTheBytesMatch) {
    const auto a = account("Senders", {{"bank", "statements@bank.example", "Bank", "", false, ""}});
    folder_.write("Bank/2026-02/feb.pdf", "%PDF-1.4\n% feb\n%%EOF\n");
    folder_.write("Bank/undated/undated.pdf", "other bytes");
    const auto r = fetch(a, day(2026, 2, 1), day(2026, 2, 28));
    ASSERT_TRUE(r) << r.error().text();
    ASSERT_EQ(r->files.size(), 2u);
    EXPECT_EQ(r->files[0].save, SaveOutcome::AlreadySaved);
    EXPECT_EQ(r->files[1].save, SaveOutcome::Saved);
    EXPECT_EQ(files(), (std::vector<std::string>{"Bank/2026-02/Personal - Bank - feb.pdf",
                                                 "Bank/undated/Personal - Bank - undated.pdf",
                                                 "Bank/undated/undated.pdf"}));
}

TEST_F(FetchDovecot, NothingSelectedOrNothingFound) {
    const auto a = account("Empty", {{"s1", "statements@bank.example", "", "", false, ""}});
    const auto none = fetch(a, day(2026, 1, 1), day(2026, 1, 31), {"nope"});
    EXPECT_EQ(none.error().text(), "No watched senders selected");
    EXPECT_TRUE(events_.empty());

    const auto empty = fetch(a, day(2026, 1, 1), day(2026, 2, 10), {}, day(2026, 2, 10));
    ASSERT_TRUE(empty) << empty.error().text();
    EXPECT_EQ(empty->emails_found, 0u);
    EXPECT_TRUE(empty->files.empty());
    ASSERT_EQ(events_.size(), 3u);
    EXPECT_EQ(events_.back().message, "Done");
    const std::vector<MissingStatement> missing{
        {"s1", "statements@bank.example", "statements@bank.example", "2026-01", false},
        {"s1", "statements@bank.example", "statements@bank.example", "2026-02", true}};
    EXPECT_EQ(empty->missing, missing);
}

// The connection test trims host, user name and mailbox; so must the fetch,
// or an account that passed the test fails every sync.
TEST_F(FetchDovecot, HostUserAndMailboxWithBlanksAroundThemConnect) {
    auto a = account(" Fetch25\t", {{"s1", "statements@bank.example", "Example Bank", "", false, ""}});
    a.imap_host = " " + a.imap_host + " ";
    a.username = " kz ";
    const auto r = fetch(a, day(2026, 1, 1), day(2026, 2, 28));
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(r->emails_found, 25u);
    EXPECT_EQ(r->mailbox, " Fetch25\t");
    EXPECT_EQ(events_.front().message, "Connecting to  localhost …");
}

// Read syscalls this process has made so far.
std::uint64_t read_calls() {
    std::ifstream io("/proc/self/io");
    for (std::string key; io >> key;) {
        std::uint64_t value = 0;
        io >> value;
        if (key == "syscr:") return value;
    }
    return 0;
}

// 1,500 different attachments of one name: numbered once each, and found
// again by a second fetch, without reading every earlier number per file.
TEST_F(FetchDovecot, ManyAttachmentsOfOneNameAreNumberedInLinearTime) {
    const auto a = account("Same names", {{"s1", "statements@bank.example", "Bank", "", false, ""}});
    const auto before = read_calls();
    const auto first = fetch(a, day(2026, 3, 1), day(2026, 3, 31));
    ASSERT_TRUE(first) << first.error().text();
    ASSERT_EQ(first->files.size(), 1500u);
    EXPECT_EQ(first->files[0].file_name, "Personal - Bank - stmt.csv");
    EXPECT_EQ(fs::path(*first->files[0].path).filename(), "Personal - Bank - stmt.csv");
    EXPECT_EQ(fs::path(*first->files[1].path).filename(), "Personal - Bank - stmt (2).csv");
    EXPECT_EQ(fs::path(*first->files[1499].path).filename(), "Personal - Bank - stmt (1500).csv");
    for (const auto& f : first->files) EXPECT_EQ(f.save, SaveOutcome::Saved);
    const auto second = fetch(a, day(2026, 3, 1), day(2026, 3, 31));
    ASSERT_TRUE(second) << second.error().text();
    ASSERT_EQ(second->files.size(), 1500u);
    for (std::size_t i = 0; i < 1500; ++i) {
        EXPECT_EQ(second->files[i].save, SaveOutcome::AlreadySaved);
        EXPECT_EQ(second->files[i].path, first->files[i].path);
    }
    EXPECT_EQ(files().size(), 1500u);
    // Each earlier number read again for every file would be over a million reads.
    EXPECT_LT(read_calls() - before, 30'000u);
}

TEST_F(FetchDovecot, ImpossibleYearsAreUndatedAndBidiControlsLeaveTheName) {
    const auto a = account("Odd names", {{"s1", "statements@bank.example", "Bank", "", false, ""}});
    const auto r = fetch(a, day(2026, 3, 1), day(2026, 3, 31), {}, day(2026, 6, 1));
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(files(), (std::vector<std::string>{"Bank/2026-03/Personal - Bank - rowsvsc.csv",
                                                 "Bank/undated/Personal - Bank - far.pdf",
                                                 "Bank/undated/Personal - Bank - minus.pdf"}));
    for (const auto& f : r->files) {
        if (f.file_name.ends_with(".pdf")) {
            EXPECT_FALSE(f.received) << f.file_name;
        }
    }
}

// Two statements under one name of 214 bytes: with a prefix of 57 bytes the
// name is too long for the file system, and with an institution of 300
// bytes its folder is too. Each is saved under a shortened name that keeps
// its prefix and its extension, found again by the next fetch and listed
// by the overview.
TEST_F(FetchDovecot, LongNamesAreShortenedAndFoundAgain) {
    const std::string long_institution = [] {
        std::string text;
        while (text.size() < 300) text += "بنك ";
        return text + "الخليج";
    }();
    for (const std::string& institution : {std::string("بنك الإمارات دبي الوطني"), long_institution}) {
        SCOPED_TRACE(institution.size());
        auto a = account("Long names", {{"s1", "statements@bank.example", institution, "", false, "bank.yaml"}});
        a.save_path = (folder_ / std::to_string(institution.size())).string();
        const std::string prefix = statement_file_prefix(a, a.senders[0]);
        const auto first = fetch(a, day(2026, 3, 1), day(2026, 3, 31));
        ASSERT_TRUE(first) << first.error().text();
        ASSERT_EQ(first->files.size(), 2u);
        std::set<std::string> names;
        for (const auto& f : first->files) {
            ASSERT_EQ(f.save, SaveOutcome::Saved) << f.message.value_or("");
            const std::string name = fs::path(*f.path).filename().string();
            EXPECT_LE(name.size(), kMostNameBytes);
            EXPECT_LE(fs::path(*f.path).parent_path().parent_path().filename().string().size(), kMostNameBytes);
            EXPECT_TRUE(name.starts_with(prefix)) << name;
            EXPECT_TRUE(name.ends_with(".pdf")) << name;
            names.insert(name);
        }
        EXPECT_EQ(names.size(), 2u);
        const auto second = fetch(a, day(2026, 3, 1), day(2026, 3, 31));
        ASSERT_TRUE(second) << second.error().text();
        ASSERT_EQ(second->files.size(), 2u);
        for (std::size_t i = 0; i < 2; ++i) {
            EXPECT_EQ(second->files[i].save, SaveOutcome::AlreadySaved);
            EXPECT_EQ(second->files[i].path, first->files[i].path);
        }
        const auto rows = build_statement_overview({a}, nullptr, {}, "2026-03");
        ASSERT_TRUE(rows);
        std::set<std::string> listed;
        for (const auto& row : *rows) {
            if (row.file_name) listed.insert(*row.file_name);
        }
        EXPECT_EQ(listed, names);
    }
}

// The server takes "März" with CHARSET UTF-8 and finds only that subject.
TEST_F(FetchDovecot, ASubjectFilterWithNonAsciiLetters) {
    const auto a = account("Umlauts", {{"s1", "statements@bank.example", "Bank", "März", false, ""}});
    const auto r = fetch(a, day(2026, 3, 1), day(2026, 3, 31));
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(r->emails_found, 1u);
    EXPECT_EQ(files(), std::vector<std::string>{"Bank/2026-03/Personal - Bank - maerz.pdf"});
}

// Two messages of 100 differently named attachments each, fetched with 64
// descriptors: the files waiting for their names are named and closed
// early enough that every one is saved.
TEST_F(FetchDovecot, ManyAttachmentsUnderATightDescriptorLimit) {
    const auto a = account("Many names", {{"s1", "statements@bank.example", "Bank", "", false, ""}});
    const auto out = answer_in_child(
        [] {
            const rlimit limit{64, 64};
            ::setrlimit(RLIMIT_NOFILE, &limit);
        },
        [&] {
            const auto r = fetch(a, day(2026, 4, 1), day(2026, 4, 30));
            if (!r) return "error: " + r.error().text();
            std::size_t saved = 0;
            std::string first_failure;
            for (const auto& f : r->files) {
                if (f.save == SaveOutcome::Saved) {
                    ++saved;
                } else if (first_failure.empty()) {
                    first_failure = ", first failed: " + f.file_name + ": " + f.message.value_or("");
                }
            }
            return std::to_string(saved) + " saved" + first_failure;
        });
    ASSERT_TRUE(out) << out.error();
    EXPECT_EQ(*out, "200 saved");
    EXPECT_EQ(files().size(), 200u);
}

TEST_F(FetchDovecot, ALineBreakInASubjectFilterIsRefused) {
    const auto a = account("Senders", {{"s1", "statements@bank.example", "", "x\r\na9 DELETE INBOX", false, ""}});
    const auto r = fetch(a, day(2026, 1, 1), day(2026, 1, 31));
    EXPECT_EQ(r.error().text(), "mail error: Invalid character in input: '\\r'");
}

EmailAccount scripted_account(const testing::ScriptedPeer& peer, const fs::path& save_path,
                              std::vector<WatchedSender> senders) {
    EmailAccount a;
    a.id = "acc";
    a.label = "Personal";
    a.imap_host = "localhost";
    a.imap_port = peer.port;
    a.username = "kz";
    a.mailbox = "INBOX";
    a.save_path = save_path.string();
    a.senders = std::move(senders);
    return a;
}

// January 2026 of the one watched sender fetched from `peer` into
// `folder`, its progress into `events`, with what `adjust` changes of the
// context.
Result<FetchResult> fetch_january(const testing::ScriptedPeer& peer, const fs::path& folder,
                                  std::vector<FetchProgress>& events,
                                  const std::function<void(FetchContext&)>& adjust = {}) {
    const auto a = scripted_account(peer, folder, {{"s1", "statements@bank.example", "Bank", "", false, ""}});
    FetchContext context;
    context.progress = [&](const FetchProgress& p) { events.push_back(p); };
    context.today = day(2026, 6, 1);
    if (adjust) adjust(context);
    return fetch_account_statements(context, a, LoginSecret::password("secret"),
                                    FetchRequest{a.id, day(2026, 1, 1), day(2026, 1, 31), {}});
}

// For a peer that sends hundreds of megabytes from Python: on a loaded
// machine it can fall silent for longer than a server may.
void with_patience(FetchContext& context) {
    context.limits.connection.idle = minutes(5);
    context.limits.progress_window = minutes(5);
}

std::size_t files_in(const fs::path& folder) {
    std::size_t n = 0;
    for (const auto& e : fs::recursive_directory_iterator(folder)) n += e.is_regular_file() ? 1 : 0;
    return n;
}

// RFC 3501 reads search operands as US-ASCII unless the command names a
// charset, and lets a quoted string hold 7-bit text only: criteria with
// other letters say CHARSET UTF-8 and send those strings as literals,
// waiting for the server's "+" unless it listed LITERAL+ once signed in.
// Other criteria stay as they were.
TEST(FetchScripted, NonAsciiCriteriaGoAsLiterals) {
    const std::pair<const char*, const char*> cases[] = {
        {"listen",
         "a3 UID SEARCH CHARSET UTF-8 SINCE 01-Mar-2026 BEFORE 01-Apr-2026 FROM {21}\r\nauszüge@bank.example "
         "SUBJECT {5}\r\nMärz"},
        {"literal-plus",
         "a3 UID SEARCH CHARSET UTF-8 SINCE 01-Mar-2026 BEFORE 01-Apr-2026 FROM {21+}\r\nauszüge@bank.example "
         "SUBJECT {5+}\r\nMärz"},
    };
    for (const auto& [mode, expected] : cases) {
        testing::ScriptedPeer peer(mode);
        testing::TempFolder folder;
        const auto a = scripted_account(peer, folder.path(),
                                        {{"s1", "auszüge@bank.example", "Bank", "März", false, ""},
                                         {"s2", "x@card.example", "Card", "Statement", false, ""}});
        FetchContext context;
        context.today = day(2026, 6, 1);
        const auto r = fetch_account_statements(context, a, LoginSecret::password("secret"),
                                                FetchRequest{a.id, day(2026, 3, 1), day(2026, 3, 31), {}});
        ASSERT_TRUE(r) << r.error().text();
        const auto sent = peer.received();
        ASSERT_EQ(sent.size(), 5u) << sent.dump();
        EXPECT_EQ(sent[2], expected) << mode;
        EXPECT_EQ(sent[3],
                  "a4 UID SEARCH SINCE 01-Mar-2026 BEFORE 01-Apr-2026 FROM \"x@card.example\" SUBJECT \"Statement\"")
            << mode;
    }
}

// A server far away only answers in time when the next command is already
// on its way: the peer answers the sign-in, the first search and the first
// UID FETCH only once the command after each has come. The fetch gets every
// message, in the order asked for, and logs out.
TEST(FetchScripted, CommandsGoOutWithoutWaitingForTheAnswerBefore) {
    testing::ScriptedPeer peer("ahead");
    testing::TempFolder folder;
    const auto a = scripted_account(peer, folder.path(),
                                    {{"s1", "statements@bank.example", "Bank", "", false, ""},
                                     {"s2", "x@card.example", "Card", "", false, ""}});
    FetchContext context;
    context.today = day(2026, 6, 1);
    std::vector<std::string> messages;
    context.progress = [&](const FetchProgress& p) { messages.push_back(p.message); };
    const auto r = fetch_account_statements(context, a, LoginSecret::password("secret"),
                                            FetchRequest{a.id, day(2026, 1, 1), day(2026, 1, 31), {}});
    ASSERT_TRUE(r) << r.error().text();
    ASSERT_EQ(r->files.size(), 25u);
    for (std::size_t i = 0; i < 25; ++i) {
        EXPECT_EQ(r->files[i].file_name, fmt::format("Personal - Bank - flood-{}.pdf", i + 1));
        EXPECT_EQ(r->files[i].save, SaveOutcome::Saved);
    }
    std::vector<std::string> verbs;
    for (const auto& line : peer.received()) {
        const std::string text = line;
        verbs.push_back(text.substr(text.find(' ') + 1, text.find(' ', text.find(' ') + 1) - text.find(' ') - 1));
    }
    EXPECT_EQ(verbs, (std::vector<std::string>{"LOGIN", "EXAMINE", "UID", "UID", "UID", "UID", "UID", "LOGOUT"}));
    // The window is still told of each sender's search and each group.
    EXPECT_EQ(messages, (std::vector<std::string>{"Connecting to localhost…",
                                                  "Searching for emails from statements@bank.example…",
                                                  "Searching for emails from x@card.example…",
                                                  "Downloading emails 1–10 of 25…", "Downloading emails 11–20 of 25…",
                                                  "Downloading emails 21–25 of 25…", "Done"}));
}

// A server that goes silent: the window's line says the fetch is waiting
// for it once a wait has lasted a while, and the fetch ends at the idle
// limit with the server's silence as its error.
TEST(FetchScripted, ASilentServerIsToldAndEndsTheFetchAtTheIdleLimit) {
    testing::ScriptedPeer peer("stall");
    testing::TempFolder folder;
    const auto a = scripted_account(peer, folder.path(), {{"s1", "statements@bank.example", "Bank", "", false, ""}});
    FetchContext context;
    context.today = day(2026, 6, 1);
    context.limits.long_wait = milliseconds(50);
    context.limits.connection.idle = milliseconds(1500);
    std::vector<std::pair<std::string, bool>> events;
    context.progress = [&](const FetchProgress& p) { events.emplace_back(p.message, p.waiting); };
    const auto r = fetch_account_statements(context, a, LoginSecret::password("secret"),
                                            FetchRequest{a.id, day(2026, 1, 1), day(2026, 1, 31), {}});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "mail error: The server did not answer within 1.5 seconds");
    EXPECT_EQ(events, (std::vector<std::pair<std::string, bool>>{{"Connecting to localhost…", false},
                                                                  {"Connecting to localhost…", true}}));
}

// A connection that breaks in the second group: the fetch fails, and its
// last progress still counts every file it saved before, each on the disk.
TEST(FetchScripted, AFetchCutOffPartWayCountsTheFilesItSaved) {
    testing::ScriptedPeer peer("cut-off");
    testing::TempFolder folder;
    std::vector<FetchProgress> events;
    const auto r = fetch_january(peer, folder.path(), events);
    ASSERT_FALSE(r);
    EXPECT_EQ(files_in(folder.path()), 11u);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().message, "Stopped");
    EXPECT_EQ(events.back().saved, 11u);
    // Messages looked at: the eleventh is the one whose file was saved last.
    EXPECT_EQ(events.back().done, 11u);
    EXPECT_EQ(events.back().total, 15u);
}

// The download's second connection, which takes the seventh of eight
// groups: one the server refuses (its sign-in, or at its greeting) leaves
// every message to the first; one that breaks part way stops the fetch as a
// broken first one would, with the files saved before the break in the
// groups' order (the first's six groups and the message that came) on the
// disk and counted. The first is logged out.
TEST(FetchScripted, ASecondConnectionRefusedOrBrokenPartWay) {
    struct Case {
        const char* mode;
        bool fetched;
        std::size_t saved;
    };
    for (const auto& c : {Case{"second-refused", true, 80}, Case{"second-bye", true, 80}, Case{"second-cut", false, 61}}) {
        testing::ScriptedPeer peer(c.mode);
        testing::TempFolder folder;
        std::vector<FetchProgress> events;
        const auto r = fetch_january(peer, folder.path(), events);
        EXPECT_EQ(r.has_value(), c.fetched) << c.mode;
        EXPECT_EQ(files_in(folder.path()), c.saved) << c.mode;
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.back().message, c.fetched ? "Done" : "Stopped") << c.mode;
        EXPECT_EQ(events.back().saved, c.saved) << c.mode;
        EXPECT_EQ(events.back().done, c.saved) << c.mode;
        EXPECT_EQ(events.back().total, 80u) << c.mode;
        if (r) {
            EXPECT_EQ(r->files.size(), 80u) << c.mode;
        }
        // The first connection, which searched, said goodbye.
        auto ended = peer.ended();
        if (ended["connection"] != 0) ended = peer.ended();
        const auto& sent = ended["received"];
        ASSERT_FALSE(sent.empty()) << c.mode;
        EXPECT_TRUE(sent.back().get<std::string>().ends_with("LOGOUT")) << c.mode;
    }
}

// The second connection takes every other one of twenty groups from the
// seventh on, while the first still has its first six to file. In one
// case the peer gives the first its second group only once the second has
// sent all of its first, the end of the seventh group after the messages of
// the ninth; in the other, the second's first answer comes only once the
// first's eighth group came and was done with. Every message is filed in
// the groups' order all the same: two hundred attachments of one name get
// the numbers, the list and the progress that one connection gives them.
TEST(FetchScripted, TwoConnectionsFileInTheGroupsOrder) {
    // The outcome, and the first UID of each group each connection was
    // asked for ("connection: uid"), to tell which took part.
    const auto run = [](const char* mode, std::size_t connections) {
        testing::ScriptedPeer peer(mode);
        testing::TempFolder folder;
        std::vector<FetchProgress> events;
        const auto r = fetch_january(peer, folder.path(), events,
                                     [&](FetchContext& context) { context.connections = connections; });
        auto out = fetch_outcome(r, folder.path());
        const auto steps = progress_steps(events);
        out.insert(out.end(), steps.begin(), steps.end());
        std::vector<std::string> asked;
        for (std::size_t i = 0; i < connections; ++i) {
            const auto ended = peer.ended();
            for (const auto& line : ended["received"]) {
                const std::string text = line;
                const auto at = text.find("UID FETCH ");
                if (at == std::string::npos) continue;
                const auto uids = text.substr(at + 10);
                asked.push_back(fmt::format("{}: {}", ended["connection"].dump(), uids.substr(0, uids.find(','))));
            }
        }
        std::sort(asked.begin(), asked.end());
        return std::pair(out, asked);
    };
    const auto [one, one_asked] = run("one-order", 1);
    EXPECT_EQ(one_asked.size(), 20u);
    EXPECT_TRUE(std::any_of(one.begin(), one.end(), [](const std::string& line) {
        return line.contains("Personal - Bank - statement (200).pdf: %PDF-1.4\n% one of its own 200\n");
    }));
    std::vector<std::string> second_asked;
    for (int uid = 61; uid <= 181; uid += 20) second_asked.push_back(fmt::format("1: {}", uid));
    std::sort(second_asked.begin(), second_asked.end());
    for (const char* mode : {"pair-order", "pair-late"}) {
        const auto [two, asked] = run(mode, 2);
        EXPECT_EQ(first_difference(two, one), "") << mode;
        EXPECT_EQ(asked.size(), 20u) << mode;
        std::vector<std::string> second;
        std::copy_if(asked.begin(), asked.end(), std::back_inserter(second),
                     [](const std::string& a) { return a.starts_with("1: "); });
        EXPECT_EQ(second, second_asked) << mode;
    }
}

// The second connection takes the last of seven groups, and its answer
// comes only once the first has been given all of its six: the download
// waits for that last group, and every message is saved.
TEST(FetchScripted, TheSecondConnectionsLastGroupIsWaitedFor) {
    testing::ScriptedPeer peer("pair-last");
    testing::TempFolder folder;
    std::vector<FetchProgress> events;
    const auto r = fetch_january(peer, folder.path(), events);
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(r->files.size(), 70u);
    EXPECT_EQ(files_in(folder.path()), 70u);
    EXPECT_EQ(events.back().message, "Done");
    EXPECT_EQ(events.back().saved, 70u);
    std::set<std::string> second_asked;
    for (int i = 0; i < 2; ++i) {
        const auto ended = peer.ended();
        if (ended["connection"] != 1) continue;
        for (const auto& line : ended["received"]) {
            if (const std::string text = line; text.contains("UID FETCH ")) second_asked.insert(text.substr(text.find("UID FETCH ")));
        }
    }
    EXPECT_EQ(second_asked.size(), 1u);
    EXPECT_TRUE(second_asked.empty() || second_asked.begin()->starts_with("UID FETCH 61")) << *second_asked.begin();
}

// The first connection breaks while the second's messages of 16 MiB wait
// for room: the end of the download stops the second's reader, and the
// fetch answers with the break. Run in a child that an alarm ends, should
// the fetch never answer.
TEST(FetchScripted, ABreakWhileTheSecondsMessagesWaitForRoomEndsTheFetch) {
    testing::ScriptedPeer peer("pair-big-cut");
    testing::TempFolder folder;
    const auto out = answer_in_child([] { ::alarm(120); }, [&] {
        std::vector<FetchProgress> events;
        const auto r = fetch_january(peer, folder.path(), events, with_patience);
        return nlohmann::json{{"error", r ? "" : r.error().text()},
                              {"last", events.back().message},
                              {"saved", events.back().saved}}
            .dump();
    });
    ASSERT_TRUE(out) << "the fetch did not answer, status " << out.error();
    const auto answer = nlohmann::json::parse(*out);
    EXPECT_NE(answer["error"], "");
    EXPECT_EQ(answer["last"], "Stopped");
    EXPECT_EQ(answer["saved"], files_in(folder.path()));
}

// A server that takes a second connection and never greets it. A fetch of
// one group opens no second connection; one of eight, which does, leaves it
// once the first has downloaded everything, instead of waiting out the
// second's limits (two minutes here).
TEST(FetchScripted, ASecondConnectionNeverGreetedHoldsNothingUp) {
    struct Case {
        const char* mode;
        std::size_t files;
        int accepted;  // -1: not looked at (the second may not have come yet)
    };
    for (const auto& c : {Case{"silent-second", 5, 1}, Case{"pair-silent", 80, -1}}) {
        testing::ScriptedPeer peer(c.mode);
        testing::TempFolder folder;
        std::vector<FetchProgress> events;
        const auto began = steady_clock::now();
        const auto r = fetch_january(peer, folder.path(), events, [](FetchContext& context) {
            context.limits.connection.connect = minutes(2);
            context.limits.connection.idle = minutes(2);
        });
        const auto took = steady_clock::now() - began;
        ASSERT_TRUE(r) << c.mode << ": " << r.error().text();
        EXPECT_EQ(r->files.size(), c.files) << c.mode;
        EXPECT_EQ(events.back().message, "Done") << c.mode;
        EXPECT_LT(took, minutes(1)) << c.mode << ": the answer waited for the second connection";
        if (c.accepted >= 0) {
            EXPECT_EQ(peer.accepted(), c.accepted) << c.mode;
        }
    }
}

// The second connection's ten messages of 16 MiB come while the first
// still files its six groups, and wait for them: held by their bytes, they
// cost about a message, not ten. Run in a child, whose peak resident memory
// over the fetch is measured.
TEST(FetchScripted, TheSecondConnectionsMessagesWaitWithinTheirBytes) {
    testing::ScriptedPeer peer("pair-big");
    testing::TempFolder folder;
    const auto out = answer_in_child([] {}, [&] {
        std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts from here
        const auto before = status_bytes("VmRSS:");
        std::vector<FetchProgress> events;
        const auto r = fetch_january(peer, folder.path(), events, with_patience);
        const auto peak = status_bytes("VmHWM:") - before;
        return r ? fmt::format("{} {}", r->files.size(), peak >> 20) : "error: " + r.error().text();
    });
    ASSERT_TRUE(out) << out.error();
    std::size_t files = 0, peak_mib = 0;
    ASSERT_EQ(std::sscanf(out->c_str(), "%zu %zu", &files, &peak_mib), 2) << *out;
    EXPECT_EQ(files, 80u);
    EXPECT_EQ(files_in(folder.path()), 71u);  // big.pdf once, and the first's seventy
    EXPECT_LT(peak_mib, 7 * 16u) << "the waiting messages took the memory";
}

// Memory runs out on either connection's thread while the other runs: the
// fetch stops as a broken connection stops it, with what it saved on the
// disk and counted, instead of ending the program. Run in a child whose
// address space may grow by 300 MB only, where a message of 1 GiB (within
// the limits set here) cannot be held.
TEST(FetchScripted, MemoryRunningOutOnEitherConnectionStopsTheFetch) {
    for (const char* mode : {"pair-huge-second", "pair-huge-first"}) {
        testing::ScriptedPeer peer(mode);
        testing::TempFolder folder;
        const auto out = answer_in_child(
            [] {
                const rlim_t cap = status_bytes("VmSize:") + (rlim_t{300} << 20);
                const rlimit limit{cap, cap};
                ::setrlimit(RLIMIT_AS, &limit);
            },
            [&] {
                std::vector<FetchProgress> events;
                const auto r = fetch_january(peer, folder.path(), events, [](FetchContext& context) {
                    context.limits.literal_cap = std::size_t{2} << 30;
                    context.limits.response_cap = (std::size_t{2} << 30) + (std::size_t{1} << 20);
                });
                return nlohmann::json{{"error", r ? "" : r.error().text()},
                                      {"last", events.back().message},
                                      {"saved", events.back().saved}}
                    .dump();
            });
        ASSERT_TRUE(out) << mode << ": the fetch ended the program, status " << out.error();
        const auto answer = nlohmann::json::parse(*out);
        EXPECT_EQ(answer["error"], "mail error: Cannot allocate memory") << mode;
        EXPECT_EQ(answer["last"], "Stopped") << mode;
        EXPECT_EQ(answer["saved"], files_in(folder.path())) << mode;
        // The first's six groups at least, filed before the seventh.
        EXPECT_GE(answer["saved"].get<std::size_t>(), 60u) << mode;
        if (std::string_view(mode) == "pair-huge-second") {
            EXPECT_EQ(answer["saved"], 60) << mode;
        }
    }
}

// A mailbox that answers the fetch with 8 unsolicited 48 MB messages, one
// message three times, one over 64 MiB, one behind 240 MB of other
// literals, and a genuine one of 60 MiB. Run in a child whose address space
// may grow by 300 MB only: the fetch keeps to it, saves the genuine
// messages once each, and reports the oversized one.
TEST(FetchScripted, AHostileMailboxNeitherTakesTheMemoryNorStopsTheFetch) {
    testing::ScriptedPeer peer("flood");
    testing::TempFolder folder;
    const auto a = scripted_account(peer, folder.path(), {{"s1", "statements@bank.example", "Bank", "", false, ""}});
    const auto out = answer_in_child(
        [] {
            const rlim_t cap = status_bytes("VmSize:") + (rlim_t{300} << 20);
            const rlimit limit{cap, cap};
            ::setrlimit(RLIMIT_AS, &limit);
        },
        [&] {
            FetchContext context;
            context.today = day(2026, 6, 1);
            with_patience(context);
            const auto r = fetch_account_statements(context, a, LoginSecret::password("secret"),
                                                    FetchRequest{a.id, day(2026, 1, 1), day(2026, 1, 31), {}});
            return r ? json::to_json_text(*r) : "error: " + r.error().text();
        });
    ASSERT_TRUE(out) << "the fetch ran out of memory: " << out.error();
    const auto result = nlohmann::json::parse(*out, nullptr, false);
    ASSERT_FALSE(result.is_discarded()) << *out;
    EXPECT_EQ(result["emailsFound"], 4);
    EXPECT_EQ(result["notFromSender"], 0);
    std::vector<std::string> got;
    for (const auto& f : result["files"]) {
        got.push_back(f["fileName"].get<std::string>() + " " + f["save"].get<std::string>() + " " +
                      f["received"].dump() + " " + f["message"].dump());
    }
    EXPECT_EQ(got, (std::vector<std::string>{
                       "Personal - Bank - flood-1.pdf saved \"2026-01-15\" null",
                       "Personal - Bank - flood-3.pdf saved \"2026-01-15\" null",
                       "Personal - Bank - flood-4.pdf saved \"2026-01-15\" null",
                       "Personal - Bank - message 2 failed \"2026-01-15\" "
                       "\"Could not save: the message is larger than 64 MiB\"",
                   }));
    EXPECT_EQ(fs::file_size(folder.path() / "Bank/2026-01/Personal - Bank - flood-4.pdf"), 9u + 44 * 4096 * 256 + 7);
}

}  // namespace
}  // namespace kz
