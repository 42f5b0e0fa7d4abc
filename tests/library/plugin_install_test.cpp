/*
 * Runs library installs against a local server and checks what ends up in the plugins folder. An
 * install looks the path up in the catalogue, fetches the file, checks it and writes it together
 * with a record of library path, version and digest. That record decides the next install: a file
 * that still matches its digest is replaced in place, while one that was changed or never recorded
 * is kept and the library's copy gets a versioned name. Other tests cover name building, URL
 * encoding and reading the record file.
 */
#include "library/plugin_install.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <thread>

#include "../hostile_files.h"
#include "app/percent_decode.h"
#include "library/installed_plugins.h"
#include "library_server.h"

namespace kz {
namespace {

using testing::LibraryServer;
using testing::rule_text;
using testing::TempFolder;

// Expected both for a wrong size and for a wrong digest; the two aren't told apart in the message.
constexpr const char* kMismatch =
    "The downloaded plugin doesn't match the library's catalogue (it may have just changed). Try again in a few "
    "minutes.";

TEST(LibraryNames, LocalAndVersionedNames) {
    // The path's parts are joined with dashes. A leading in is dropped, but under in/rules it is
    // rules that goes and in that stays, as in-basic-rule.yaml shows.
    const std::pair<const char*, const char*> local[] = {
        {"in/rules/basic-rule.yaml", "in-basic-rule.yaml"},
        {"in/city-bank/savings-parser.yaml", "city-bank-savings-parser.yaml"},
        {"a/b/c/d-rule.yaml", "a-b-c-d-rule.yaml"},
        {"parsers/x-parser.yaml", "parsers-x-parser.yaml"},
    };
    for (const auto& [path, name] : local) EXPECT_EQ(library_local_file_name(path), name) << path;

    // The version goes in front of the lower-case -parser or -rule ending. In x-Parser.yaml that
    // ending isn't found because of its capital, so the version is put at the very front.
    const std::pair<const char*, const char*> versioned[] = {
        {"city-bank-savings-parser.yaml", "city-bank-savings-v4-parser.yaml"},
        {"in-basic-rule.yaml", "in-basic-v4-rule.yaml"},
        {"x-Parser.yaml", "v4-x-Parser.yaml"},
    };
    for (const auto& [name, expected] : versioned) EXPECT_EQ(versioned_file_name(name, "4"), expected) << name;
}

TEST(LibraryNames, PercentEncodingKeepsOnlyUnreservedBytes) {
    // Encoding works on bytes with upper-case hex digits, so the two-byte letter becomes %C3%A4. A
    // slash is encoded here, yet library_file_url keeps the path's slashes, so the separators must
    // not pass through this function.
    EXPECT_EQ(percent_encode("a b\xC3\xA4-._~/:%"), "a%20b%C3%A4-._~%2F%3A%25");
    EXPECT_EQ(percent_encode(""), "");
    EXPECT_EQ(library_file_url("http://h/files/", "in/my bank/\xC3\xA4-rule.yaml"),
              "http://h/files/in/my%20bank/%C3%A4-rule.yaml");
}

class LibraryInstall : public ::testing::Test {
protected:
    // Must stay the first member: members are initialised in declaration order and the next two
    // take their paths from it. It is also destroyed last, after the server that uses its library
    // folder.
    TempFolder temp;
    std::filesystem::path plugins = temp / "Plugins";
    LibraryServer server{temp / "library"};

    Result<PluginInstallResult> install(const std::string& path) { return library_install_blocking(path, plugins); }
    std::string read(const std::string& name) { return temp.read("Plugins/" + name); }
    InstalledPlugins installed() { return read_installed_plugins(plugins); }
    // The requests after the catalogue's.
    std::size_t file_requests() {
        std::size_t n = 0;
        // The comparison is evaluated before the addition, so each request other than the
        // catalogue's adds one.
        for (const auto& r : server.requests()) n += r != "/index.json";
        return n;
    }
};

TEST_F(LibraryInstall, FreshThenUnchangedThenUpdatedInPlace) {
    const std::string v1 = rule_text("Basic"), v2 = rule_text("Basic two");
    server.publish("in/rules/basic-rule.yaml", v1);
    // The third value tells whether a file was written, the fourth names a user's file that was
    // kept instead of being replaced.
    EXPECT_EQ(*install("in/rules/basic-rule.yaml"), (PluginInstallResult{"in-basic-rule.yaml", 1, true, std::nullopt}));
    EXPECT_EQ(read("in-basic-rule.yaml"), v1);
    EXPECT_TRUE(std::filesystem::exists(plugins / "RULE_FORMAT.md"));
    EXPECT_EQ(installed().at("in-basic-rule.yaml"), (InstalledEntry{"in/rules/basic-rule.yaml", 1, file_hash(v1)}));

    EXPECT_EQ(*install("in/rules/basic-rule.yaml"), (PluginInstallResult{"in-basic-rule.yaml", 1, false, std::nullopt}));
    // Still the one download of the first install: the digest on disk matches the catalogue, so
    // only the catalogue is asked for again.
    EXPECT_EQ(file_requests(), 1u);

    server.publish("in/rules/basic-rule.yaml", v2, {{"version", 2}});
    // The file on disk still has the digest recorded for version 1, which proves it unedited and
    // allows the overwrite under the same name.
    EXPECT_EQ(*install("in/rules/basic-rule.yaml"), (PluginInstallResult{"in-basic-rule.yaml", 2, true, std::nullopt}));
    EXPECT_EQ(read("in-basic-rule.yaml"), v2);
    EXPECT_EQ(installed().at("in-basic-rule.yaml"), (InstalledEntry{"in/rules/basic-rule.yaml", 2, file_hash(v2)}));
    EXPECT_EQ(installed().size(), 1u);
}

TEST_F(LibraryInstall, AnEditedCopyIsKeptAndTheLibrarysGoesBesideIt) {
    server.publish("in/bank/savings-rule.yaml", rule_text("v3"), {{"version", 3}});
    ASSERT_TRUE(install("in/bank/savings-rule.yaml"));
    const std::string edited = rule_text("mine");
    // Changes the file behind the record's back: its digest no longer matches the one stored for
    // version 3.
    temp.write("Plugins/bank-savings-rule.yaml", edited);

    server.publish("in/bank/savings-rule.yaml", rule_text("v4"), {{"version", 4}});
    EXPECT_EQ(*install("in/bank/savings-rule.yaml"),
              (PluginInstallResult{"bank-savings-v4-rule.yaml", 4, true, "bank-savings-rule.yaml"}));
    EXPECT_EQ(read("bank-savings-rule.yaml"), edited);
    EXPECT_EQ(read("bank-savings-v4-rule.yaml"), rule_text("v4"));
    // The record of the edited file stays at version 3 and the new copy gets its own. Moving the
    // old record on to 4 would describe content that isn't there.
    EXPECT_EQ(installed().at("bank-savings-rule.yaml").version, 3u);
    EXPECT_EQ(installed().at("bank-savings-v4-rule.yaml").version, 4u);

    // Asked again: the versioned copy is current.
    EXPECT_EQ(*install("in/bank/savings-rule.yaml"),
              (PluginInstallResult{"bank-savings-v4-rule.yaml", 4, false, std::nullopt}));

    // The user edits the versioned copy too: it is kept as well.
    temp.write("Plugins/bank-savings-v4-rule.yaml", rule_text("mine again"));
    // The version stays 4 while the content changes, so the name with v4 is wanted again but now
    // holds an edited file. The next free name carries 4-2.
    server.publish("in/bank/savings-rule.yaml", rule_text("v4 fixed"), {{"version", 4}});
    EXPECT_EQ(*install("in/bank/savings-rule.yaml"),
              (PluginInstallResult{"bank-savings-v4-2-rule.yaml", 4, true, "bank-savings-rule.yaml"}));
    EXPECT_EQ(read("bank-savings-v4-rule.yaml"), rule_text("mine again"));
}

TEST_F(LibraryInstall, AFileNeverInstalledCountsAsTheUsersOwn) {
    server.publish("in/bank/own-rule.yaml", rule_text("library"));
    temp.write("Plugins/bank-own-rule.yaml", rule_text("own"));
    EXPECT_EQ(install("in/bank/own-rule.yaml")->keptYours, "bank-own-rule.yaml");
    EXPECT_EQ(read("bank-own-rule.yaml"), rule_text("own"));

    // Same content, never recorded: nothing to do, and still no record.
    server.publish("in/bank/same-rule.yaml", rule_text("same"));
    temp.write("Plugins/bank-same-rule.yaml", rule_text("same"));
    EXPECT_EQ(*install("in/bank/same-rule.yaml"), (PluginInstallResult{"bank-same-rule.yaml", 1, false, std::nullopt}));
    // Without a record the file goes on counting as the user's, so a later library version would
    // be put beside it.
    EXPECT_FALSE(installed().contains("bank-same-rule.yaml"));
}

// What lies at the plugin's name and gives no digest (a file larger than any
// plugin, a FIFO, a link) is the user's: it is kept, never waited on or
// replaced, and the library's copy goes beside it.
TEST_F(LibraryInstall, WhatGivesNoDigestAtTheNameIsKept) {
    namespace fs = std::filesystem;
    int n = 0;
    for (const testing::Planted planted : testing::kEveryPlanted) {
        SCOPED_TRACE(testing::name_of(planted));
        // A new name for each planted thing keeps leftovers of earlier rounds out of the way:
        // held1, held2 and so on.
        const std::string stem = fmt::format("held{}", ++n);
        const std::string path = fmt::format("in/bank/{}-rule.yaml", stem);
        const std::string local = fmt::format("bank-{}-rule.yaml", stem);
        server.publish(path, rule_text(stem));
        testing::plant(planted, plugins / local, std::size_t{1} << 20);
        // symlink_status looks at the link itself; status would follow it and report its target.
        const auto before = fs::symlink_status(plugins / local).type();
        // The install runs in a child so that waiting on a FIFO ends as a missing answer, not as a
        // test that hangs. Success and failure both come back as text, so a failed install shows
        // its message in the comparison.
        const auto answer = testing::answer_of_child([&] {
            const auto installed = install(path);
            return installed ? fmt::format("{} kept {}", installed->fileName, installed->keptYours.value_or("none"))
                             : installed.error().text();
        });
        ASSERT_TRUE(answer.has_value()) << "no answer within the child's bounds";
        EXPECT_EQ(*answer, fmt::format("bank-{}-v1-rule.yaml kept {}", stem, local));
        EXPECT_EQ(fs::symlink_status(plugins / local).type(), before);
    }
}

TEST_F(LibraryInstall, ADownloadThatFailsItsChecksWritesNothing) {
    const std::string body = rule_text("B");
    // The same digest in capitals must be refused: the comparison is by exact text. The cast is
    // needed because toupper is undefined for negative char values.
    std::string upper = file_hash(body);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    server.publish("in/bank/longer-rule.yaml", body, {{"size", body.size() + 1}});
    // The body is one byte longer than listed and still gives the mismatch message; "larger than
    // expected" is expected only for the file above kPluginFileLimit.
    server.publish("in/bank/shorter-rule.yaml", body, {{"size", body.size() - 1}});
    server.publish("in/bank/upper-rule.yaml", body, {{"sha256", upper}});
    // Size and digest are right here, so the file gets past the match with the catalogue and fails
    // on its invalid UTF-8.
    server.publish("in/bank/bytes-rule.yaml", "name: \xff\n");
    server.publish("in/bank/broken-rule.yaml", "name: B\nrules: 5\n");
    server.publish("in/bank/over-rule.yaml", std::string(kPluginFileLimit + 1, '#'));
    server.publish("in/bank/readme.txt", body);
    // Listed without a published file, so the request is answered with 404 and the made-up digest
    // and size are not compared.
    server.list({{"path", "in/bank/gone-rule.yaml"}, {"kind", "rule"}, {"name", "G"}, {"version", 1},
                 {"sha256", "00"}, {"size", 1}});
    const std::pair<const char*, std::string> cases[] = {
        {"in/bank/longer-rule.yaml", kMismatch},
        {"in/bank/shorter-rule.yaml", kMismatch},
        {"in/bank/upper-rule.yaml", kMismatch},
        {"in/bank/bytes-rule.yaml", "The downloaded plugin isn't text."},
        {"in/bank/over-rule.yaml", server.base() + "files/in/bank/over-rule.yaml is larger than expected"},
        {"in/bank/gone-rule.yaml", server.base() + "files/in/bank/gone-rule.yaml answered 404"},
        {"in/bank/readme.txt", "not a plugin file name"},
        {"in/nowhere-rule.yaml", "That plugin is no longer in the library."},
    };
    for (const auto& [path, message] : cases) {
        auto result = install(path);
        ASSERT_FALSE(result) << path;
        EXPECT_EQ(result.error().text(), message) << path;
    }
    auto broken = install("in/bank/broken-rule.yaml");
    ASSERT_FALSE(broken);
    // Only the start is compared, since the bracket goes on with a reason.
    EXPECT_TRUE(broken.error().text().starts_with("This plugin doesn't work with this version of the app (")) << broken.error().text();
    // Not even the folder may exist: it is created only once a download has passed its checks.
    EXPECT_FALSE(std::filesystem::exists(plugins));
}

TEST_F(LibraryInstall, APluginOfExactlyTheLimitInstalls) {
    std::string body = rule_text("Big");
    // The 2 stands for the # and the closing line feed, so the comment fills the body up to
    // exactly the limit. One byte more is refused in the test above.
    body += "#" + std::string(kPluginFileLimit - body.size() - 2, 'x') + "\n";
    ASSERT_EQ(body.size(), kPluginFileLimit);
    server.publish("in/rules/big-rule.yaml", body);
    auto result = install("in/rules/big-rule.yaml");
    ASSERT_TRUE(result) << result.error().text();
    EXPECT_EQ(read("in-big-rule.yaml"), body);
}

TEST_F(LibraryInstall, PathsAreFetchedPercentEncoded) {
    server.publish("in/my bank/\xC3\xA4~x_y.z-rule.yaml", rule_text("Encoded"));
    auto result = install("in/my bank/\xC3\xA4~x_y.z-rule.yaml");
    ASSERT_TRUE(result) << result.error().text();
    EXPECT_EQ(server.requests().back(), "/files/in/my%20bank/%C3%A4~x_y.z-rule.yaml");
}

TEST_F(LibraryInstall, AHostileCatalogueCannotNameAFileOutsideThePluginsFolder) {
    // The length 19 keeps the NUL inside the name: 8 bytes before it and 10 after it. The other
    // paths have a parent step, a hidden or empty part, a control character, a backslash or a
    // colon.
    const std::string paths[] = {"../x/evil-rule.yaml", "a/../evil-rule.yaml", "x/y/../z-rule.yaml",
                                 "in/.hidden/x-rule.yaml", ".hidden-rule.yaml", std::string("in/b/nul\0-rule.yaml", 19),
                                 "in/b/bell\x07-rule.yaml", "in/b/a\\b-rule.yaml", "in/b/c:d-rule.yaml",
                                 "in//x-rule.yaml"};
    for (const auto& path : paths) {
        server.list({{"path", path}, {"kind", "rule"}, {"name", "Evil"}, {"version", 1}, {"sha256", "00"}, {"size", 1}});
        auto result = install(path);
        ASSERT_FALSE(result) << path;
        EXPECT_EQ(result.error().text(), "not a plugin file name") << path;
    }
    // The refusal comes from the catalogue's path alone, before a download or a write.
    EXPECT_EQ(file_requests(), 0u);
    EXPECT_FALSE(std::filesystem::exists(plugins));
}

TEST_F(LibraryInstall, OverlappingInstallsKeepEachOthersRecords) {
    constexpr int kCount = 8;
    for (int i = 0; i < kCount; ++i) server.publish("in/rules/p" + std::to_string(i) + "-rule.yaml", rule_text(std::to_string(i)));
    std::vector<std::thread> threads;
    std::vector<bool> ok(kCount);
    for (int i = 0; i < kCount; ++i) {
        threads.emplace_back([&, i] { ok[i] = install("in/rules/p" + std::to_string(i) + "-rule.yaml").has_value(); });
    }
    for (auto& t : threads) t.join();
    for (int i = 0; i < kCount; ++i) EXPECT_TRUE(ok[i]) << i;
    // All the installs update one record file. If two read it before either had written, the later
    // write would drop the other's entry and the count would fall below 8.
    EXPECT_EQ(installed().size(), static_cast<std::size_t>(kCount));
}

TEST(InstalledPluginsFile, ReadsLenientlyAndRefusesNamesThatLeaveTheFolder) {
    TempFolder temp;
    const InstalledPlugins good{{"a-rule.yaml", {"in/rules/a-rule.yaml", 3, "ab"}}};
    ASSERT_TRUE(write_installed_plugins(temp.path(), good));
    EXPECT_EQ(read_installed_plugins(temp.path()), good);
    // Each text spoils one thing: a missing digest, a negative version, a repeated key, a list in
    // place of a map, then three names that are refused. The result is an empty set, not an error.
    const char* damaged[] = {
        "a-rule.yaml: {path: p, version: 1}\n",
        "a-rule.yaml: {path: p, version: -1, sha256: s}\n",
        "a-rule.yaml: {path: p, path: q, version: 1, sha256: s}\n",
        "[1, 2]\n",
        "../x-rule.yaml: {path: p, version: 1, sha256: s}\n",
        ".x-rule.yaml: {path: p, version: 1, sha256: s}\n",
        "\"a\\0-rule.yaml\": {path: p, version: 1, sha256: s}\n",
    };
    for (const char* text : damaged) {
        temp.write(kInstalledPluginsFile, text);
        EXPECT_TRUE(read_installed_plugins(temp.path()).empty()) << text;
    }
    EXPECT_TRUE(read_installed_plugins(temp / "missing").empty());
}

}  // namespace
}  // namespace kz
