/*
 * Runs the account, sender, settings and mail provider commands by name through an AppFixture and
 * checks what comes back. A call takes JSON arguments and gives an answer with its text in
 * answer.body and its parsed form in value(), which for a refused command is the error message.
 * Beside the answer, the tests look at what a command changes: the store in memory, config.yaml
 * below the fixture's folder and the secrets the fixture records. Sender commands need the id of a
 * saved account, so those tests save one first. The address rules are also tested directly through
 * checked_sender_address.
 */
#include "config/account_commands.h"

#include <gtest/gtest.h>

#include "commands/app_fixture.h"
#include "environment_for_test.h"

namespace kz {
namespace {

using nlohmann::json;
using testing::AppFixture;

// An account that save_account accepts when a password comes with it, so a test can spoil one
// field and know that field caused the refusal. An empty id asks for a new account. The save path
// is fixed and lies outside the fixture's folder.
json account_json(std::string id = "") {
    return {{"id", id},           {"providerId", "gmail"}, {"label", "Main"},  {"email", "me@example.org"},
            {"imapHost", "imap"}, {"imapPort", 993},       {"username", "me"}, {"mailbox", "INBOX"},
            {"savePath", "/tmp/kz-account-test-statements"}, {"enabled", true}, {"senders", json::array()},
            {"signIn", "password"}};
}

// Gives "(ok)" for a success, so that comparing with an expected message fails readably instead of
// throwing when the answer isn't a string.
std::string error_of(const AppFixture::Answer& a) {
    return a.answer.ok() ? "(ok)" : a.value().get<std::string>();
}

// One field is spoiled per row. Blank text counts as missing, including a tab as in " \t", and so
// does port 0. A save path that is filled in but relative gets a different message, which repeats
// the path.
TEST(AccountCommands, SaveChecksInOrder) {
    AppFixture f;
    struct Case {
        const char* field;
        json value;
        const char* message;
    } const cases[] = {
        {"label", "  ", "Label is required"},         {"email", "", "Email is required"},
        {"imapHost", " \t", "IMAP host is required"}, {"username", "", "Username is required"},
        {"mailbox", "", "Mailbox is required"},       {"savePath", " ", "Save path is required"},
        {"imapPort", 0, "IMAP port is required"},
        {"savePath", "relative/statements",
         "Cannot use save path: relative/statements is not a full path (start it with / or ~/)"},
    };
    for (const auto& c : cases) {
        // Built anew for each row, so the spoiled field of one row doesn't carry over into the
        // next.
        json a = account_json();
        a[c.field] = c.value;
        // Email and label get valid values unless they are the field under test. For the "email"
        // row the address stays "" and the label becomes "L"; for the "label" row the email is
        // "x@y" and the label stays "  ".
        a["email"] = std::string(c.field) == "email" ? c.value : json("x@y");
        if (std::string(c.field) != "label") a["label"] = std::string(c.field) == "label" ? c.value : json("L");
        // The request carries a password, so a refusal can't come from the rule that new accounts
        // need one.
        EXPECT_EQ(error_of(f.call("save_account", {{"req", {{"account", a}, {"password", "pw"}}}})), c.message)
            << c.field;
    }
    EXPECT_TRUE(f.secrets_.calls.empty()) << "no secret is touched by a refused account";
}

// "~/" is the home folder, also for the folder the statements are saved in.
TEST(AccountCommands, ASavePathBelowHomeIsStoredInFull) {
    AppFixture f;
    // The folder doesn't exist yet: the command has to create it along with Statements, which the
    // last check of this test looks for on disk.
    const std::filesystem::path home = f.folder_ / "home";
    testing::EnvironmentForTest home_variable("HOME", home.c_str());
    json a = account_json();
    // The blanks around the path have to be trimmed before "~/" can be recognised at its start.
    // With HOME at the fixture's home folder, " ~/Statements " becomes home/Statements.
    a["savePath"] = " ~/Statements ";
    const auto saved = f.call("save_account", {{"req", {{"account", a}, {"password", "pw"}}}});
    ASSERT_TRUE(saved.answer.ok()) << error_of(saved);
    // The full path has to be in both the answer and the store. If just one were expanded, the
    // user would see a different folder from the one in use.
    EXPECT_EQ(saved.value()["savePath"], (home / "Statements").string());
    EXPECT_EQ(f.store_.lock()->config.accounts.at(0).save_path, (home / "Statements").string());
    EXPECT_TRUE(std::filesystem::is_directory(home / "Statements"));
}

TEST(AccountCommands, NewAccountsNeedASecret) {
    AppFixture f;
    // The password key is left out here, while the request below sends it as an empty string. Both
    // count as no password, and the sign-in kind decides which message is given.
    EXPECT_EQ(error_of(f.call("save_account", {{"req", {{"account", account_json()}}}})),
              "Password is required for a new account");
    json ms = account_json();
    ms["signIn"] = "microsoft";
    EXPECT_EQ(error_of(f.call("save_account", {{"req", {{"account", ms}, {"password", ""}}}})),
              "Sign in with Microsoft first");
    // The refusal has to come before the account is added, or an account without a secret would
    // stay in memory.
    EXPECT_TRUE(f.store_.lock()->config.accounts.empty());
}

TEST(AccountCommands, NewThenEdit) {
    AppFixture f;
    // An id that matches no stored account doesn't become the new account's id: the command makes
    // one of its own, 36 characters long.
    json a = account_json("not-a-stored-id");
    a["senders"] = json::array({{{"id", "x"}, {"address", "a@b.c"}, {"institution", "B"}}});
    const auto saved = f.call("save_account", {{"req", {{"account", a}, {"password", "s3cret"}}}});
    ASSERT_TRUE(saved.answer.ok()) << saved.answer.body;
    const std::string id = saved.value()["id"];
    EXPECT_EQ(id.size(), 36u);
    EXPECT_NE(id, "not-a-stored-id");
    EXPECT_TRUE(saved.value()["senders"].empty()) << "a new account starts with no senders";
    // The inner parentheses are needed: the preprocessor splits macro arguments at commas inside
    // braces, so without them EXPECT_EQ would see three arguments. The mail password is filed
    // under "imap:" followed by the account id.
    EXPECT_EQ((f.secrets_.entries[{kSecretService, "imap:" + id}]), "s3cret");
    // The password goes to the credential store alone, so it must not come back in the answer's
    // text.
    EXPECT_EQ(saved.answer.body.find("s3cret"), std::string::npos);
    EXPECT_TRUE(std::filesystem::is_directory("/tmp/kz-account-test-statements"));

    // An edit without a password leaves the credential store alone.
    f.secrets_.calls.clear();
    // Starts from the saved answer, whose id is the stored one. That id is what makes the next
    // call an edit instead of a second new account.
    json edit = saved.value();
    edit["label"] = "Renamed";
    // A null password means "unchanged" for an existing account, while a new account without one
    // is refused.
    const auto edited = f.call("save_account", {{"req", {{"account", edit}, {"password", nullptr}}}});
    ASSERT_TRUE(edited.answer.ok()) << edited.answer.body;
    EXPECT_EQ(edited.value()["id"], id);
    EXPECT_TRUE(f.secrets_.calls.empty());
    const auto list = f.call("list_accounts").value();
    // One entry shows that the edit replaced the account. ASSERT stops the test here because the
    // lines below index list[0].
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["label"], "Renamed");
    // A client id that isn't set is left out of the answer altogether, not sent as null.
    EXPECT_FALSE(list[0].contains("microsoftClientId"));
    // Checked before the search below: in an empty text find() would give npos as well, and the
    // search would pass without proving anything.
    EXPECT_FALSE(f.folder_.read("Kavero Zederarevo/config.yaml").empty());
    EXPECT_EQ(f.folder_.read("Kavero Zederarevo/config.yaml").find("s3cret"), std::string::npos);
    // account_json names a fixed folder, not one of the fixture's, so it is removed by hand.
    std::filesystem::remove_all("/tmp/kz-account-test-statements");
}

// Three secrets belong to the account by the time it is deleted: its mail password, the file
// password of its sender, and an entry under the older service name.
TEST(AccountCommands, DeleteRemovesEverySecret) {
    AppFixture f;
    const auto saved = f.call("save_account", {{"req", {{"account", account_json()}, {"password", "pw"}}}}).value();
    const std::string id = saved["id"];
    // An empty sender id adds a sender. The file password travels beside the sender and shows up
    // in the answer just as the hasFilePassword flag.
    const auto sender = f.call("save_sender", {{"accountId", id},
                                               {"sender", {{"id", ""}, {"address", "bank@example.org"}, {"institution", "Bank"}}},
                                               {"filePassword", "pdfpw"}});
    ASSERT_TRUE(sender.answer.ok()) << sender.answer.body;
    EXPECT_TRUE(sender.value()["hasFilePassword"].get<bool>());
    // Put in directly, because save_account files the password under kSecretService. Deleting has
    // to look under both service names.
    f.secrets_.entries[{kLegacySecretService, "imap:" + id}] = "older";
    // A command with nothing to return answers with the JSON text null.
    EXPECT_EQ(f.call("delete_account", {{"id", id}}).answer.body, "null");
    EXPECT_TRUE(f.secrets_.entries.empty());
    EXPECT_TRUE(f.call("list_accounts").value().empty());

    // config.yaml is saved before any secret goes: a secret that cannot be
    // deleted is reported, and the account is gone all the same.
    const auto again = f.call("save_account", {{"req", {{"account", account_json()}, {"password", "pw"}}}}).value();
    // Set after the save above, so the failure falls on the deletion and not on storing the
    // password.
    f.secrets_.fail_next = true;
    EXPECT_TRUE(error_of(f.call("delete_account", {{"id", again["id"]}})).starts_with("keyring error: "));
    EXPECT_TRUE(f.call("list_accounts").value().empty());
    // Searches the file for the id itself, so a leftover of the account in another part of
    // config.yaml would be found too.
    EXPECT_EQ(f.folder_.read("Kavero Zederarevo/config.yaml").find(again["id"].get<std::string>()), std::string::npos);
    // Deleting an id that isn't stored succeeds, so repeating a deletion does no harm.
    EXPECT_EQ(f.call("delete_account", {{"id", "nobody"}}).answer.body, "null");
}

// Deleting the secrets first left an account without its passwords whenever
// the save failed afterwards.
TEST(AccountCommands, DeleteWhoseSaveFailsKeepsTheAccountAndItsSecrets) {
    AppFixture f;
    const auto saved = f.call("save_account", {{"req", {{"account", account_json()}, {"password", "pw"}}}}).value();
    const std::string id = saved["id"];
    // A folder in config.yaml's place cannot be renamed over.
    const auto config = f.folder_ / "Kavero Zederarevo/config.yaml";
    std::filesystem::remove(config);
    // Makes config.yaml itself a folder with something in it. Renaming a file onto a folder fails,
    // also for root, which a test based on permissions couldn't count on.
    std::filesystem::create_directories(config / "in the way");
    // Saving the account has already recorded a call for its password. Clearing the record leaves
    // just what the deletion does.
    f.secrets_.calls.clear();
    EXPECT_NE(error_of(f.call("delete_account", {{"id", id}})), "(ok)");
    EXPECT_EQ((f.secrets_.entries[{kSecretService, "imap:" + id}]), "pw");
    EXPECT_TRUE(f.secrets_.calls.empty()) << "no secret is touched before config.yaml is saved";
    const auto list = f.call("list_accounts").value();
    ASSERT_EQ(list.size(), 1u) << "the account stays, in memory as in the file";
    EXPECT_EQ(list[0]["id"], id);
}

TEST(SenderCommands, Addresses) {
    struct Case {
        const char* address;
        const char* message;  // "" when accepted
    } const cases[] = {
        {"  bank@example.org  ", ""},
        {"@example.org", ""},
        {"name.@example.org", ""},
        {"a:b\\c@example.org", ""},
        {"", "Sender address is required"},
        {"   ", "Sender address is required"},
        {"a b@example.org", "The sender address has a character that can't be in an email address: ' '."},
        {"a,b@x.org", "The sender address has a character that can't be in an email address: ','."},
        {"a;b@x.org", "The sender address has a character that can't be in an email address: ';'."},
        {"<a@x.org>", "The sender address has a character that can't be in an email address: '<'."},
        {"a\"b@x.org", "The sender address has a character that can't be in an email address: '\"'."},
        {"a\r\nA1 LOGOUT@x.org", "The sender address has a character that can't be in an email address: '\\x0d'."},
        {"no at sign", "The sender address has a character that can't be in an email address: ' '."},
        // White space beyond ASCII, named by its code point: shown as itself
        // it would pass for a blank, or for nothing.
        {"a\u00A0b@bank.example", "The sender address has a character that can't be in an email address: 'U+00A0'."},
        {"a\u2003b@bank.example", "The sender address has a character that can't be in an email address: 'U+2003'."},
        {"a\u3000b@bank.example", "The sender address has a character that can't be in an email address: 'U+3000'."},
        {"a\u0085b@bank.example", "The sender address has a character that can't be in an email address: 'U+0085'."},
        {"a\u3000b,c", "The sender address has a character that can't be in an email address: 'U+3000'."},
        {"a,b\u3000c", "The sender address has a character that can't be in an email address: ','."},
        {"\u3000bank@example.org\u00A0\u2029", ""},
        {"caf\u00E9\u200B\uFEFF@bank.example", "The sender address has a character that can't be in an email address: 'U+200B'."},
        {"caf\u00E9@bank.example", ""},
        {"noatsign", "The sender needs an @: a full address ("},
        {"a@", "'a@' doesn't look like an address or @domain."},
        {"a@b@c", "'a@b@c' doesn't look like an address or @domain."},
        {"a@.example.org", "'a@.example.org' doesn't look like an address or @domain."},
        {"a@example.org.", "'a@example.org.' doesn't look like an address or @domain."},
    };
    for (const auto& c : cases) {
        auto r = checked_sender_address(c.address);
        // Needs its own branch: starts_with("") is true for any text, so an accepted address would
        // otherwise be looked up as an error.
        if (std::string(c.message).empty()) {
            EXPECT_TRUE(r.has_value()) << c.address << ": " << r.error().text();
        } else {
            // ASSERT leaves the test before error() is asked of a result that holds a value.
            ASSERT_FALSE(r.has_value()) << c.address;
            EXPECT_TRUE(r.error().text().starts_with(c.message)) << c.address << ": " << r.error().text();
        }
    }
    // The table above checks acceptance alone; these two lines check the value that is handed on,
    // without the blanks at its ends.
    EXPECT_EQ(checked_sender_address("  bank@example.org ").value(), "bank@example.org");
    EXPECT_EQ(checked_sender_address("\u3000bank@example.org\u0085").value(), "bank@example.org");
}

// Every character of the White_Space property is refused inside an address.
TEST(SenderCommands, EveryWhiteSpaceCharacterIsRefusedInside) {
    const char* spaces[] = {"\t",     "\n",     "\v",     "\f",     "\r",     " ",       "\u0085", "\u00A0",
                            "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005", "\u2006",
                            "\u2007", "\u2008", "\u2009", "\u200A", "\u2028", "\u2029", "\u202F", "\u205F",
                            "\u3000"};
    for (const char* space : spaces) {
        // Starts with a std::string because "a" + space would add two pointers, which doesn't
        // compile.
        const auto r = checked_sender_address(std::string("a") + space + "b@bank.example");
        // PrintToString shows control characters escaped, so a failure tells which of these
        // invisible characters it was.
        ASSERT_FALSE(r.has_value()) << ::testing::PrintToString(space);
        // Just the common beginning is compared, since the name of the character differs: a blank
        // is shown as itself, a carriage return as \x0d and U+00A0 by its code point.
        EXPECT_TRUE(r.error().text().starts_with("The sender address has a character that can't be in an email address"))
            << r.error().text();
    }
}

// Format characters (general category Cf) come with pasted addresses unseen:
// refused inside, named by their code point, and trimmed at the ends.
TEST(SenderCommands, FormatCharactersAreRefusedInsideAndTrimmedAtTheEnds) {
    // Each mark is paired with the name the message has to show. The last one lies above U+FFFF,
    // so its name has five digits and its UTF-8 form four bytes.
    const std::pair<const char*, const char*> marks[] = {
        {"\u200B", "U+200B"}, {"\uFEFF", "U+FEFF"}, {"\u2060", "U+2060"}, {"\u00AD", "U+00AD"},
        {"\u200E", "U+200E"}, {"\u200F", "U+200F"}, {"\u200C", "U+200C"}, {"\u200D", "U+200D"},
        {"\u061C", "U+061C"}, {"\u202A", "U+202A"}, {"\u202E", "U+202E"}, {"\u2066", "U+2066"},
        {"\u2069", "U+2069"}, {"\u2064", "U+2064"}, {"\U000E0001", "U+E0001"},
    };
    for (const auto& [mark, shown] : marks) {
        const auto inside = checked_sender_address(std::string("statements") + mark + "@bank.example");
        ASSERT_FALSE(inside.has_value()) << shown;
        EXPECT_EQ(inside.error().text(), std::string("The sender address has a character that can't be in an email "
                                                     "address: '") +
                                             shown + "'. Use statements@bank.example or @bank.example.");
        // Marks and blanks are mixed at both ends: mark, blank, address, mark, U+00A0, mark.
        // Trimming the blanks once and the marks once would stop halfway, so both kinds have to be
        // trimmed together.
        const auto ends = checked_sender_address(std::string(mark) + " @bank.example" + mark + "\u00A0" + mark);
        ASSERT_TRUE(ends.has_value()) << shown << ": " << ends.error().text();
        EXPECT_EQ(*ends, "@bank.example") << shown;
        // Nothing is left after trimming, so this is reported as a missing address and not as a
        // bad character.
        const auto only = checked_sender_address(std::string(mark) + mark);
        ASSERT_FALSE(only.has_value()) << shown;
        EXPECT_EQ(only.error().text(), "Sender address is required");
    }
}

TEST(SenderCommands, SaveRefusesUnicodeSpacesInside) {
    AppFixture f;
    const std::string id = f.call("save_account", {{"req", {{"account", account_json()}, {"password", "pw"}}}}).value()["id"];
    // Taken after the account is saved, so the comparison at the end covers what the refused
    // senders do and nothing else.
    const std::string before = f.folder_.read("Kavero Zederarevo/config.yaml");
    // std::pair is spelled out so that its type can be deduced: both literals decay to const
    // char*, which gives the entries one common type despite their different lengths.
    for (const auto& [address, shown] : {std::pair{"a\u00A0b@bank.example", "U+00A0"},
                                         std::pair{"a\u2003b@bank.example", "U+2003"},
                                         std::pair{"a\u3000b@bank.example", "U+3000"},
                                         std::pair{"a\u200Bb@bank.example", "U+200B"},
                                         std::pair{"a\uFEFFb@bank.example", "U+FEFF"},
                                         std::pair{"a\u2060b@bank.example", "U+2060"},
                                         std::pair{"a\u00ADb@bank.example", "U+00AD"},
                                         std::pair{"a\u200Eb@bank.example", "U+200E"},
                                         std::pair{"a\u200Fb@bank.example", "U+200F"}}) {
        const auto saved = f.call("save_sender", {{"accountId", id},
                                                  {"sender", {{"id", ""}, {"address", address}, {"institution", "B"}}},
                                                  {"filePassword", nullptr}});
        // The suggested address begins with "statements" though the typed one began with a and b,
        // so it isn't the typed text with the bad character cut out.
        EXPECT_EQ(error_of(saved),
                  std::string("The sender address has a character that can't be in an email address: '") + shown +
                      "'. Use statements@bank.example or @bank.example.");
    }
    // The same text as before, byte for byte. The line below checks that memory has no sender
    // either.
    EXPECT_EQ(f.folder_.read("Kavero Zederarevo/config.yaml"), before);
    EXPECT_TRUE(f.call("list_accounts").value()[0]["senders"].empty());
}

TEST(SenderCommands, SaveRules) {
    AppFixture f;
    const std::string id = f.call("save_account", {{"req", {{"account", account_json()}, {"password", "pw"}}}}).value()["id"];
    // Leaving out the password sends filePassword as null, which means that no new password was
    // typed.
    const auto save = [&](json sender, json password = nullptr) {
        return f.call("save_sender", {{"accountId", id}, {"sender", sender}, {"filePassword", password}});
    };
    EXPECT_EQ(error_of(f.call("save_sender", {{"accountId", "nope"}, {"sender", {{"id", ""}, {"address", "a@b.c"}, {"institution", "B"}}}})),
              "Email account not found");
    // This name ends in .yaml and contains "rule", so it is a valid plugin file name, but it
    // doesn't name a parser. The next request fails earlier, on the name itself, because of its
    // "../".
    EXPECT_EQ(error_of(save({{"id", ""}, {"address", "a@b.c"}, {"institution", "B"}, {"parserPlugin", "bank-rules.yaml"}})),
              "bank-rules.yaml isn't a parser plugin");
    EXPECT_EQ(error_of(save({{"id", ""}, {"address", "a@b.c"}, {"institution", "B"}, {"parserPlugin", "../x-parser.yaml"}})),
              "'../x-parser.yaml' isn't a valid plugin file name: it must end in .yaml and contain 'parser' or 'rule'");

    // An unknown sender id is replaced by a new one, as with accounts. The address loses its
    // blanks but keeps its capitals, and a blank parser plugin is stored as null.
    const auto first = save({{"id", "ignored"}, {"address", " Bank@Example.org "}, {"institution", "B"},
                             {"parserPlugin", "  "}, {"hasFilePassword", false}});
    ASSERT_TRUE(first.answer.ok()) << first.answer.body;
    EXPECT_EQ(first.value()["address"], "Bank@Example.org");
    EXPECT_TRUE(first.value()["parserPlugin"].is_null());
    EXPECT_NE(first.value()["id"], "ignored");
    EXPECT_EQ(error_of(save({{"id", ""}, {"address", "bank@example.org"}, {"institution", "C"}})),
              "bank@example.org is already watched on this account");

    // Keeps the id and the address of the stored sender. The check for duplicates must not count
    // the sender being edited, or no edit that keeps the address could be saved.
    json edit = first.value();
    edit["parserPlugin"] = "bank-parser.yml";
    const auto edited = save(edit, "pdf");
    ASSERT_TRUE(edited.answer.ok());
    EXPECT_TRUE(edited.value()["hasFilePassword"].get<bool>());
    // The name joins both ids, so the file password belongs to this sender on this account.
    const std::string name = "statement:" + id + ":" + edited.value()["id"].get<std::string>();
    EXPECT_EQ((f.secrets_.entries[{kSecretService, name}]), "pdf");

    // Takes over hasFilePassword as true from the answer. With a null password, that flag alone
    // decides whether the stored password stays.
    edit = edited.value();
    ASSERT_TRUE(save(edit).answer.ok());  // flag still true: the password stays
    EXPECT_TRUE(f.secrets_.entries.contains({kSecretService, name}));
    edit["hasFilePassword"] = false;
    ASSERT_TRUE(save(edit).answer.ok());  // flag cleared: the password goes
    EXPECT_FALSE(f.secrets_.entries.contains({kSecretService, name}));

    EXPECT_EQ(f.call("delete_sender", {{"accountId", id}, {"senderId", edit["id"]}}).answer.body, "null");
    EXPECT_TRUE(f.call("list_accounts").value()[0]["senders"].empty());
    // Deleting from an unknown account succeeds without effect, whereas save_sender refuses one
    // with "Email account not found".
    EXPECT_EQ(f.call("delete_sender", {{"accountId", "nobody"}, {"senderId", "x"}}).answer.body, "null");
}

TEST(SettingsCommands, EffectiveSettings) {
    AppFixture f;
    // No settings have been saved yet, so these are the defaults, placed below the fixture's data
    // folder.
    const auto s = f.call("get_settings").value();
    const auto root = f.folder_ / "Kavero Zederarevo";
    EXPECT_EQ(s["pluginsDir"], (root / "Plugins").string());
    EXPECT_EQ(s["databasePath"], (root / "Statements/transactions.sqlite").string());
    EXPECT_EQ(f.call("default_save_path").value(), (root / "Statements").string());

    // One blank value is enough for a refusal, even though the other path is good.
    EXPECT_EQ(error_of(f.call("save_settings", {{"settings", {{"pluginsDir", "/p"}, {"databasePath", " "}}}})),
              "Both the plugins folder and the database file are required");
    EXPECT_EQ(f.call("save_settings", {{"settings", {{"pluginsDir", " /p "}, {"databasePath", "/d.sqlite"}, {"kvrFolder", "/ignored"}}}})
                  .answer.body,
              "null");
    EXPECT_EQ(f.call("set_kvr_folder", {{"folder", "  /kavero \u00a0"}}).answer.body, "null");
    EXPECT_EQ(f.call("set_auto_fetch", {{"enabled", true}}).answer.body, "null");
    // Compares the raw text because that also fixes the order of the keys; comparing parsed
    // objects would ignore it.
    EXPECT_EQ(f.call("get_settings").answer.body,
              R"({"pluginsDir":"/p","databasePath":"/d.sqlite","autoFetchOnStartup":true,"kvrFolder":"/kavero","autoExportAfterSync":false})");
}

TEST(EmailProviders, TheNineEntries) {
    AppFixture f;
    const auto list = f.call("list_email_providers").value();
    std::vector<std::string> ids;
    for (const auto& p : list) ids.push_back(p["id"]);
    // The order counts as well as the names, since the checks below pick providers by their index.
    // The parentheses keep the commas of the list from splitting the macro's arguments.
    EXPECT_EQ(ids, (std::vector<std::string>{"gmail", "outlook", "yahoo", "icloud", "zoho", "aol", "gmx", "fastmail", "custom"}));
    for (const auto& p : list) {
        EXPECT_EQ(p.size(), 12u);
        EXPECT_EQ(p["imapPort"], 993);
        EXPECT_EQ(p["signIn"], p["id"] == "outlook" ? "microsoft" : "password") << p["id"];
        // Compares two truth values: the link to create a password has to be there for gmail and
        // null for the other providers.
        EXPECT_EQ(!p["passwordUrl"].is_null(), p["id"] == "gmail");
    }
    // The entry for a provider that isn't listed: it has no domains and no host, so the user has
    // to fill in the host.
    const auto& custom = list[8];
    EXPECT_TRUE(custom["domains"].is_array() && custom["domains"].empty());
    EXPECT_EQ(custom["imapHost"], "");
    EXPECT_TRUE(custom["helpUrl"].is_null() && custom["notes"].is_null());
    EXPECT_TRUE(list[1]["helpUrl"].is_null());
    // Index 0 is gmail, 3 is icloud and 4 is zoho, in the order checked above.
    EXPECT_EQ(list[0]["steps"].size(), 5u);
    EXPECT_EQ(list[3]["steps"].size(), 5u);
    EXPECT_EQ(list[4]["steps"].size(), 3u);
    EXPECT_EQ(list[0]["steps"][2], "Enter a name such as \"Kavero Zederarevo\" and click Create.");
    // The answer's text keeps the declaration order of the keys.
    EXPECT_TRUE(f.call("list_email_providers").answer.body.starts_with(R"([{"id":"gmail","name":"Gmail","domains":[)"));
}

}  // namespace
}  // namespace kz
