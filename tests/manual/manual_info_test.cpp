/*
 * Checks the starting file for manual items, its creation on disk and the JSON that reports the
 * file's state to the interface. The fixture keeps the plugins folder inside a temporary one, and
 * the tests put different things in the file's place, then compare bytes or JSON text exactly. A
 * file with problems, or one that can't be read, is reported inside the JSON and not as a failed
 * call.
 */
#include "manual/manual_info.h"

#include <gtest/gtest.h>

#include "manual/starting_file.h"
#include "temp_folder.h"

namespace kz {
namespace {

namespace fs = std::filesystem;

// The starting file, line by line, as the user first sees it.
const char* const kStartingLines[] = {
    "# Manual items: amounts that don't arrive by email.",
    "# Each item gives one row per month from `start` (to `end`, or up to this month)",
    "# on Update data / Sync. Assets and liabilities are balances (net worth);",
    "# income and expenses are amounts for the month.",
    "#",
    "#   name:        shown as the description (each name only once)",
    "#   kind:        asset | liability | income | expense",
    "#   type:        income: active | passive; expense: essential | non-essential",
    "#                (not for assets and liabilities)",
    "#   category:    as in Kavero; subcategory: optional",
    "#   start:       first month, e.g. 2026-04; end: optional last month",
    "#   amount:      the balance or amount in the first month",
    "#   increment:   added every month after that (negative to go down); default 0",
    "#   changes:     optional; from a month on, a new amount and/or increment",
    "#",
    "# Rules don't re-classify these rows; tags in your rule plugins still set the",
    "# emergency fund, goal and account (match on the name or category).",
    "#",
    "# Example (remove the # in front of the lines to use it):",
    "#",
    "# items:",
    "#   - name: Chit fund",
    "#     kind: asset",
    "#     category: Chit fund",
    "#     start: 2026-04",
    "#     amount: 20000",
    "#     increment: 5000",
    "#     changes:",
    "#       - { from: 2027-04, increment: 6000 }",
    "#   - name: House rent received",
    "#     kind: income",
    "#     type: passive",
    "#     category: Rent",
    "#     start: 2026-01",
    "#     amount: 15000",
    "items: []",
};

class ManualInfo : public ::testing::Test {
protected:
    fs::path plugins() { return folder / "Plugins"; }
    fs::path file() { return plugins() / "manual-items.yaml"; }
    // The callback makes the plugins folder, which does not exist on a first run. guides_written
    // tells a test whether the creation got as far as calling it.
    Result<std::string> create() {
        return create_manual_items_template(plugins(), [this](const fs::path& dir) -> Result<void> {
            ++guides_written;
            fs::create_directories(dir);
            return {};
        });
    }
    testing::TempFolder folder;
    int guides_written = 0;
};

TEST_F(ManualInfo, StartingFileByteForByte) {
    std::string expected;
    for (const char* line : kStartingLines) expected += std::string(line) + "\n";
    // Also guards the fixed indices 20 to 34 that the example test takes from this array.
    ASSERT_EQ(std::size(kStartingLines), 36u);
    EXPECT_EQ(kManualItemsStartingText, expected);
    EXPECT_EQ(create().value(), file().string());
    EXPECT_EQ(guides_written, 1);
    EXPECT_EQ(folder.read("Plugins/manual-items.yaml"), expected);

    // The example is all comment lines, so only the closing `items: []` counts and no item is
    // read.
    auto parsed = parse_manual_items(kManualItemsStartingText);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_TRUE(parsed->empty());
}

// The example, with its "# " taken away, is itself a sound file.
TEST_F(ManualInfo, StartingFileExampleReads) {
    std::string example;
    // Index 20 is `# items:` and 34 the last line of the example; 35 is the live `items: []`,
    // which would give the key twice. substr(2) throws on a text shorter than two characters, so a
    // bare `#` line must not come into this range.
    for (std::size_t i = 20; i < 35; ++i) example += std::string(kStartingLines[i]).substr(2) + "\n";
    auto parsed = parse_manual_items(example);
    ASSERT_TRUE(parsed.has_value()) << parsed.error()[0];
    ASSERT_EQ(parsed->size(), 2u);
    EXPECT_EQ((*parsed)[0].name, "Chit fund");
    EXPECT_EQ((*parsed)[0].amount, 20000);
    EXPECT_EQ((*parsed)[0].changes[0].increment, 6000);
    EXPECT_EQ((*parsed)[1].type, "passive");
}

TEST_F(ManualInfo, ExistingFileIsNeverOverwritten) {
    folder.write("Plugins/manual-items.yaml", "items: [broken\n");
    EXPECT_EQ(create().value(), file().string());
    EXPECT_EQ(folder.read("Plugins/manual-items.yaml"), "items: [broken\n");
    // Zero shows that the check for an existing file comes before the guides are written.
    EXPECT_EQ(guides_written, 0);

    // Nor is anything else in its place, a dangling link included.
    fs::remove(file());
    // fs::exists follows links and reports a dangling one as absent, and a plain open for writing
    // could create `nowhere` through it. The link itself has to count as something in the place.
    fs::create_symlink(folder / "nowhere", file());
    EXPECT_EQ(create().value(), file().string());
    EXPECT_FALSE(fs::exists(folder / "nowhere"));
    EXPECT_TRUE(fs::is_symlink(file()));

    // Created once, then left alone.
    fs::remove(file());
    // With the name free again this call does write the file; the next one finds it and must keep
    // the user's text.
    ASSERT_TRUE(create().has_value());
    folder.write("Plugins/manual-items.yaml", "items: []  # mine\n");
    ASSERT_TRUE(create().has_value());
    EXPECT_EQ(folder.read("Plugins/manual-items.yaml"), "items: []  # mine\n");
}

// The guides come first and their error is passed on as it is, so a failure leaves no starting
// file behind.
TEST_F(ManualInfo, GuideFailureStopsTheCreation) {
    auto created = create_manual_items_template(
        plugins(), [](const fs::path&) -> Result<void> { return std::unexpected(AppError::invalid("no guides")); });
    ASSERT_FALSE(created.has_value());
    EXPECT_EQ(created.error().text(), "no guides");
    EXPECT_FALSE(fs::exists(file()));
}

TEST_F(ManualInfo, WhatTheInterfaceIsShown) {
    const std::string path_json = "\"path\":" + nlohmann::json(file().string()).dump();
    // The cases run in order on one folder, each taking over what the one before left. `no file`
    // must therefore be first, and create() writes in the second only because nothing is there
    // yet.
    struct Case {
        const char* what;
        std::function<void()> make;
        // The item Ended has 10 in 2025-01, then 12 and 14 with the step of 2 that holds from
        // 2025-02, and stops there. Its changes of 2024-01 and 2030-01 lie outside its months, yet
        // both are in the count of 3. Later starts after 2026-04 and so has no current value.
        std::string json;
    } const cases[] = {
        {"no file", [] {}, "{" + path_json + ",\"exists\":false,\"items\":[],\"errors\":[]}"},
        {"starting file", [&] { ASSERT_TRUE(create().has_value()); },
         "{" + path_json + ",\"exists\":true,\"items\":[],\"errors\":[]}"},
        {"two problems, a sound item not listed",
         [&] {
             folder.write("Plugins/manual-items.yaml",
                          "items:\n  - {name: Ok, kind: asset, category: C, start: 2026-01, amount: 1}\n"
                          "  - {name: X, kind: income, category: '', start: 2026-01, amount: 1}\n");
         },
         "{" + path_json +
             ",\"exists\":true,\"items\":[],\"errors\":[\"items[2] (X).type: active or passive for income\","
             "\"items[2] (X).category is required\"]}"},
        {"items: not started, ended, plain",
         [&] {
             folder.write("Plugins/manual-items.yaml",
                          "items:\n"
                          "  - {name: Later, kind: asset, category: C, start: 2026-05, amount: 1}\n"
                          "  - {name: ' Ended ', kind: expense, type: essential, category: C, start: 2025-01,\n"
                          "     end: 2025-03, amount: 10, increment: 1.5,\n"
                          "     changes: [{from: 2024-01, amount: 1}, {from: 2025-02, increment: 2}, "
                          "{from: 2030-01, amount: 3}]}\n");
         },
         "{" + path_json +
             ",\"exists\":true,\"items\":["
             "{\"name\":\"Later\",\"kind\":\"asset\",\"type\":null,\"category\":\"C\",\"start\":\"2026-05\","
             "\"end\":null,\"amount\":1.0,\"increment\":0.0,\"changes\":0,\"current\":null},"
             "{\"name\":\"Ended\",\"kind\":\"expense\",\"type\":\"essential\",\"category\":\"C\","
             "\"start\":\"2025-01\",\"end\":\"2025-03\",\"amount\":10.0,\"increment\":1.5,\"changes\":3,"
             "\"current\":[\"2025-03\",14.0]}],\"errors\":[]}"},
        {"a file that cannot be read says why",
         [&] {
             // The file must go first: create_directories fails where a regular file has the name.
             fs::remove(file());
             fs::create_directories(file());
         },
         "{" + path_json + ",\"exists\":true,\"items\":[],\"errors\":[\"the file could not be read: " +
             file().string() + " is not a regular file (a link, a folder or a device); it was not read\"]}"},
    };
    for (const auto& c : cases) {
        c.make();
        EXPECT_EQ(json::to_json_text(manual_items_info_for_store(plugins(), "2026-04").value()), c.json) << c.what;
    }
}

}  // namespace
}  // namespace kz
