#include "reading/preview_results.h"

#include <gtest/gtest.h>

namespace kz {
namespace {

using nlohmann::json;

const char* kResults = R"({"file":"a.pdf","transactions":3,"moneyIn":10.5,"moneyOut":-2,"fieldsFound":["account"],
  "warnings":[],"unmatched":[{"reason":"no date","text":"x"},{"page":2,"reason":"r","text":"t"}],"skipped":1,
  "matchesCurrent":true,"extra":0})";

TEST(PreviewResultsJson, ReadsObjectsAndArrays) {
    auto results = read_preview_results_json(json::parse(kResults));
    ASSERT_TRUE(results.has_value()) << results.error();
    EXPECT_EQ(results->file, "a.pdf");
    EXPECT_EQ(results->transactions, 3u);
    EXPECT_DOUBLE_EQ(results->moneyOut, -2);
    ASSERT_EQ(results->unmatched.size(), 2u);
    EXPECT_EQ(results->unmatched[0], (PreviewUnmatched{std::nullopt, "no date", "x"}));
    EXPECT_EQ(results->unmatched[1].page, 2u);
    EXPECT_TRUE(results->matchesCurrent);

    const auto array = read_preview_results_json(
        json::parse(R"(["b.csv",0,0,0,[],[],[[null,"why","line"]],0,false])"));
    ASSERT_TRUE(array.has_value()) << array.error();
    EXPECT_EQ(array->unmatched[0], (PreviewUnmatched{std::nullopt, "why", "line"}));
}

TEST(PreviewResultsJson, Refusals) {
    struct Case {
        const char* text;
        const char* message;
    } const cases[] = {
        {R"({"page":1,"text":"t"})", "missing field `reason`"},
        {R"({"page":-1,"reason":"r","text":"t"})", "invalid value: integer `-1`, expected u32"},
        {R"({"page":4294967296,"reason":"r","text":"t"})", "invalid value: integer `4294967296`, expected u32"},
        {R"([1,"r"])", "invalid length 2, expected struct PreviewUnmatched with 3 elements"},
    };
    for (const auto& c : cases) {
        const auto read = read_preview_unmatched_json(json::parse(c.text));
        ASSERT_FALSE(read.has_value()) << c.text;
        EXPECT_EQ(read.error(), c.message) << c.text;
    }
    auto negative = json::parse(kResults);
    negative["skipped"] = -1;
    EXPECT_EQ(read_preview_results_json(negative).error(), "invalid value: integer `-1`, expected u64");
    auto lacking = json::parse(kResults);
    lacking["unmatched"][0].erase("reason");
    EXPECT_EQ(read_preview_results_json(lacking).error(), "missing field `reason`");
}

}  // namespace
}  // namespace kz
