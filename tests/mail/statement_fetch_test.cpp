#include "mail/statement_fetch.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "app/list_files.h"
#include "mail/dovecot_server.h"
#include "temp_folder.h"

namespace kz {
namespace {

using namespace std::chrono;
namespace fs = std::filesystem;

constexpr year_month_day day(int y, unsigned m, unsigned d) { return year(y) / month(m) / std::chrono::day(d); }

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
};

TEST_F(FetchDovecot, TwentyFiveMessagesInGroupsOfTenThenAllAlreadySaved) {
    const auto a = account("Fetch25", {{"s1", "statements@bank.example", "Example Bank", "", false, ""}});
    const auto first = fetch(a, day(2026, 1, 1), day(2026, 2, 28));
    ASSERT_TRUE(first) << first.error().text();
    const std::vector<std::tuple<std::string, std::uint64_t, std::uint64_t>> expected{
        {"Connecting to localhost…", 0, 0},
        {"Searching for emails from statements@bank.example…", 0, 0},
        {"Downloading emails 1–10 of 25…", 0, 25},
        {"Downloading emails 11–20 of 25…", 10, 25},
        {"Downloading emails 21–25 of 25…", 20, 25},
        {"Done", 25, 25}};
    std::vector<std::tuple<std::string, std::uint64_t, std::uint64_t>> got;
    for (const auto& e : events_) got.emplace_back(e.message, e.done, e.total);
    EXPECT_EQ(got, expected);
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
    EXPECT_EQ(r->emails_found, 4u);  // the forged and look-alike senders count nowhere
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

TEST_F(FetchDovecot, ALineBreakInASubjectFilterIsRefused) {
    const auto a = account("Senders", {{"s1", "statements@bank.example", "", "x\r\na9 DELETE INBOX", false, ""}});
    const auto r = fetch(a, day(2026, 1, 1), day(2026, 1, 31));
    EXPECT_EQ(r.error().text(), "mail error: Invalid character in input: '\\r'");
}

}  // namespace
}  // namespace kz
