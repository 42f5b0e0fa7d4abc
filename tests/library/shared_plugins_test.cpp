/*
 * Exercises the list of shared plugins, .library-shared.yaml, which lies in the folder of the
 * plugin it records. The tests write the list by hand or through record_shared_plugin and read it
 * back with read_shared_plugins. A damaged or absent list reads as empty; recording adds today's
 * date, replaces the plugin's own entry and keeps the others. Threads may record through one Store
 * at the same time, and a failed write stays silent.
 */
#include "library/shared_plugins.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "store/local_time.h"
#include "temp_folder.h"

namespace kz {
namespace {

using testing::TempFolder;

// b stands before A, so the sorted order seen after reading cannot come from the file.
constexpr const char* kTwoEntries =
    "b-parser.yaml:\n  path: in/b/x-parser.yaml\n  version: 2\n  url: https://r.example/pull/4\n  number: 4\n"
    "  date: 2026-01-02\n  note: kept aside\n"
    "A-rule.yaml:\n  path: in/rules/A-rule.yaml\n  version: 1\n  url: u\n  number: 1\n  date: 2026-01-01\n";

// Holds no date, as recording adds it; version, path and link are the same for each share made
// here.
ShareRecord share_of(std::string file_name, std::uint64_t number) {
    return ShareRecord{std::move(file_name), 3, "in/bank/cards-parser.yaml", "https://r.example/pull/9", number};
}

TEST(SharedPlugins, ReadsEntriesAndIgnoresKeysTheRecordLacks) {
    TempFolder folder;
    folder.write(".library-shared.yaml", kTwoEntries);
    const SharedPlugins shared = read_shared_plugins(folder.path());
    ASSERT_EQ(shared.size(), 2u);
    EXPECT_EQ(shared.begin()->first, "A-rule.yaml");  // byte order: capitals first
    EXPECT_EQ(shared.at("b-parser.yaml"),
              (SharedEntry{"in/b/x-parser.yaml", 2, "https://r.example/pull/4", 4, "2026-01-02"}));
}

TEST(SharedPlugins, AnythingDamagedReadsAsNoShares) {
    const std::vector<std::pair<const char*, std::string>> cases{
        {"entry without date", "a-rule.yaml:\n  path: p\n  version: 1\n  url: u\n  number: 1\n"},
        {"null entry", "a-rule.yaml:\n"},
        {"not YAML", "a: [\n"},
        {"a list", "- 1\n"},
        {"repeated field", "a-rule.yaml: {path: p, path: q, version: 1, url: u, number: 1, date: d}\n"},
    };
    for (const auto& [what, text] : cases) {
        TempFolder folder;
        folder.write(".library-shared.yaml", text);
        EXPECT_TRUE(read_shared_plugins(folder.path()).empty()) << what;
    }
    // With no list at all, as before a first share, the result is the same as for a damaged one.
    TempFolder empty;
    EXPECT_TRUE(read_shared_plugins(empty.path()).empty());
}

TEST(SharedPlugins, RecordingReplacesTheFilesEntryAndKeepsTheOthers) {
    TempFolder folder;
    folder.write(".library-shared.yaml", kTwoEntries);
    // An empty StoreData is enough: the list's folder comes from the plugin path passed in, not
    // from plugins_dir.
    Store store(StoreData{});
    record_shared_plugin(store, folder / "b-parser.yaml", share_of("b-parser.yaml", 9));
    const SharedPlugins shared = read_shared_plugins(folder.path());
    ASSERT_EQ(shared.size(), 2u);
    EXPECT_EQ(shared.at("b-parser.yaml"), (SharedEntry{"in/bank/cards-parser.yaml", 3, "https://r.example/pull/9", 9,
                                                       local_time_text("%Y-%m-%d")}));
    EXPECT_EQ(shared.at("A-rule.yaml").number, 1u);
    EXPECT_FALSE(std::filesystem::exists(folder / ".library-shared.yaml.tmp"));
}

TEST(SharedPlugins, AnUnreadableListIsRewrittenWithOnlyTheNewShare) {
    TempFolder folder;
    // This entry lacks four fields, so the list reads as empty and a-rule.yaml is gone once the
    // new share is written.
    folder.write(".library-shared.yaml", "a-rule.yaml:\n  path: p\n");
    Store store(StoreData{});
    record_shared_plugin(store, folder / "c-parser.yaml", share_of("c-parser.yaml", 5));
    const SharedPlugins shared = read_shared_plugins(folder.path());
    ASSERT_EQ(shared.size(), 1u);
    EXPECT_EQ(shared.begin()->first, "c-parser.yaml");
}

TEST(SharedPlugins, SharesEndingTogetherAreAllKept) {
    TempFolder folder;
    Store store(StoreData{});
    std::vector<std::thread> threads;
    for (int i = 0; i < 16; ++i) {
        // i is captured by value because the loop goes on changing it while the threads run;
        // folder and store are still alive because the threads are joined first.
        threads.emplace_back([&, i] {
            const std::string name = "p" + std::to_string(i) + "-parser.yaml";
            record_shared_plugin(store, folder / name, share_of(name, static_cast<std::uint64_t>(i)));
        });
    }
    for (auto& t : threads) t.join();
    // Recording reads, changes and writes the list. If two threads started from the same list, the
    // later write would drop the earlier entry and fewer than 16 would be left.
    EXPECT_EQ(read_shared_plugins(folder.path()).size(), 16u);
}

// The share itself has gone through by then: a list that cannot be written
// throws nothing at the caller, creates nothing and leaves what is there.
TEST(SharedPlugins, AFailedWriteIsNotReportedAndChangesNothing) {
    Store store(StoreData{});
    const std::filesystem::path missing = "/nonexistent-kz-folder";
    EXPECT_NO_THROW(record_shared_plugin(store, missing / "x-parser.yaml", share_of("x-parser.yaml", 1)));
    EXPECT_FALSE(std::filesystem::exists(missing));

    // The list's own name taken by a folder: the new list cannot replace it.
    TempFolder folder;
    // Makes the list's name a folder with a file in it, which a rename cannot replace with a file.
    folder.write(".library-shared.yaml/kept.txt", "kept");
    EXPECT_NO_THROW(record_shared_plugin(store, folder / "x-parser.yaml", share_of("x-parser.yaml", 1)));
    EXPECT_EQ(folder.read(".library-shared.yaml/kept.txt"), "kept");
    // The whole folder is listed, so a leftover is noticed under whatever name it has.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
        names.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{".library-shared.yaml"}) << "no temporary file is left behind";
}

TEST(SharedEntryJson, NullOrTheFiveKeysInOrder) {
    EXPECT_EQ(json::dump(write_shared_entry_json(std::nullopt)), "null");
    EXPECT_EQ(json::dump(write_shared_entry_json(SharedEntry{"p", 2, "u", 7, "2026-10-02"})),
              R"({"path":"p","version":2,"url":"u","number":7,"date":"2026-10-02"})");
}

}  // namespace
}  // namespace kz
