/*
 * Runs the fetch_statements command through the app fixture, on accounts put straight into its
 * store. Two tests end at a refusal: for the dates, for the account id, or for what the account's
 * kind of sign-in still lacks. The last one saves a password first, fetches from the test Dovecot
 * server and compares the command's answer with the progress events that the fixture gathered
 * meanwhile.
 */
#include "commands/mail_commands.h"

#include <gtest/gtest.h>

#include "commands/app_fixture.h"
#include "mail/dovecot_server.h"

namespace kz {
namespace {

using kz::testing::AppFixture;

nlohmann::json request(const std::string& account, const std::string& from, const std::string& to) {
    return {{"req", {{"accountId", account}, {"from", from}, {"to", to}}}};
}

void add_account(AppFixture& f, SignIn sign_in, const std::string& mailbox = "Fetch25") {
    auto a = kz::testing::dovecot_account(mailbox, (f.folder_ / "Statements").string(),
                                          {{"s", "statements@bank.example", "Bank", "", false, std::nullopt}});
    a.sign_in = sign_in;
    f.store_.lock()->config.accounts.push_back(a);
}

TEST(FetchStatementsCommand, ChecksBeforeAnyConnection) {
    AppFixture f;
    add_account(f, SignIn::Password);
    // No password is saved here, so each row also fixes the order of the checks: the first would
    // fail on the password too, yet it must report its dates, 2026-02-01 being after 2026-01-31.
    const std::pair<nlohmann::json, std::string> cases[] = {
        {request("acc", "2026-02-01", "2026-01-31"), "The start date is after the end date"},
        {request("other", "2026-01-01", "2026-01-31"), "Email account not found"},
        {request("acc", "2026-01-01", "2026-01-31"), "No saved password for this account; edit the account and enter it"},
    };
    for (const auto& [args, expected] : cases) {
        const auto answer = f.call("fetch_statements", args);
        ASSERT_TRUE(answer.known);
        EXPECT_EQ(answer.value(), expected) << args.dump();
    }
    EXPECT_TRUE(f.events_.empty());
}

TEST(FetchStatementsCommand, AMicrosoftAccountWithoutASignIn) {
    AppFixture f;
    add_account(f, SignIn::Microsoft);
    EXPECT_EQ(f.call("fetch_statements", request("acc", "2026-01-01", "2026-01-31")).value(),
              "This account isn't signed in to Microsoft; edit the account and click Sign in with Microsoft");
}

TEST(FetchStatementsCommand, SavedPasswordFetchSendsProgressEvents) {
    AppFixture f;
    add_account(f, SignIn::Password);
    // The key is "imap:" followed by the id that the request names; without this entry the call
    // ends in the missing password error.
    ASSERT_TRUE(f.credentials_.set_secret("imap:acc", kz::testing::test_dovecot().password("kz")));
    const auto answer = f.call("fetch_statements", request("acc", "2026-01-01", "2026-01-05"));
    ASSERT_TRUE(answer.answer.ok()) << answer.answer.body;
    const auto result = answer.value();
    EXPECT_EQ(result["emailsFound"], 5);
    EXPECT_EQ(result["files"].size(), 5u);
    ASSERT_FALSE(f.events_.empty());
    EXPECT_EQ(f.events_.front().first, "fetch-progress");
    // Compared as dumped text, so the order of the keys counts as well as the values.
    EXPECT_EQ(f.events_.back().second.dump(), R"({"message":"Done","done":5,"total":5,"saved":5,"waiting":false})");
}

}  // namespace
}  // namespace kz
