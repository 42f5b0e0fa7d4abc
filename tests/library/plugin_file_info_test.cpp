/*
 * Loads plugin texts under given file names and checks the resulting summary: name, description,
 * ordered errors and JSON form. Errors from the library block must precede those of the plugin
 * body.
 */
#include <gtest/gtest.h>

#include "reading/parser_text_check.h"
#include "records/json_record.h"
#include "library/plugin_files.h"

namespace kz {
namespace {

const std::string kTable = "fileTypes: [csv]\ntable:\n  columns: {date: D, description: E, amount: A}\n";

PluginFileInfo entry(const std::string& name, const std::string& text) {
    // The result is unwrapped unchecked, so callers must pass a file name that the loader accepts.
    return *load_plugin_file("/plugins", name, text, parser_text_check());
}

TEST(PluginFileInfo, TheLibraryBlocksProblemsComeFirst) {
    const auto parser = entry("acme-parser.yaml", "name: Acme\ndescription: Cards\n" + kTable +
                                                     "sign: nonsense-sign\n");
    // A reading error stands alone and leaves the name unset, whereas the validation errors below
    // keep it.
    EXPECT_TRUE(parser.errors.size() == 1 && !parser.name) << "an unknown sign is a reading error";

    const auto dated = entry("acme-parser.yaml",
                             "name: Acme\ndescription: Cards\nfileTypes: [csv, pdf]\ntable:\n  columns: {date: D, "
                             "description: E, amount: A}\nlibrary: {updated: 02/10/2026}\n");
    EXPECT_EQ(dated.name, "Acme");
    EXPECT_EQ(dated.description, "Cards");
    // At least two errors are required, since with a single one the order would prove nothing.
    ASSERT_GE(dated.errors.size(), 2u);
    EXPECT_TRUE(dated.errors.front().starts_with("library.updated")) << dated.errors.front();

    const auto rule = entry("mine-rule.yaml", "name: Mine\nrules: []\nlibrary: {updated: yesterday}\n");
    ASSERT_GE(rule.errors.size(), 2u);
    EXPECT_TRUE(rule.errors.front().starts_with("library.updated")) << rule.errors.front();
}

TEST(PluginFileInfo, JsonHasEveryMemberInOrder) {
    const auto unread = entry("x-parser.yaml", "name: [\n");
    EXPECT_FALSE(unread.name);
    EXPECT_FALSE(unread.description);
    EXPECT_EQ(unread.errors.size(), 1u);
    // The description is present but empty, and comes out as null in the JSON.
    const auto good = entry("ok-parser.yaml", "name: Ok\ndescription: ''\n" + kTable);
    EXPECT_EQ(json::to_json_text(good),
              R"({"fileName":"ok-parser.yaml","path":"/plugins/ok-parser.yaml","kind":"parser","name":"Ok",)"
              R"("description":null,"errors":[]})");
}

}  // namespace
}  // namespace kz
