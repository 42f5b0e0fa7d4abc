/*
 * Tests the JSON edges of fetching: how a request is read and how its result and progress are
 * written. Requests are parsed, read and flattened into one line that holds either the fields or
 * the error, so one table covers both outcomes. Results are compared as exact text, which fixes
 * key order, key spelling and the writing of nulls.
 */
#include "records/fetch_records.h"

#include <gtest/gtest.h>

#include "app/date_text.h"

namespace kz {
namespace {

std::string read_text(const char* json_text) {
    const auto r = read_fetch_request_json(nlohmann::json::parse(json_text));
    if (!r) return "error: " + r.error();
    // A comma precedes each id, so a list holding one empty id would show as "[,]" and stay
    // distinct from the empty list "[]".
    std::string ids;
    for (const auto& id : r->sender_ids) ids += "," + id;
    return r->account_id + " " + date_text(r->from) + " " + date_text(r->to) + " [" + ids + "]";
}

TEST(FetchRecords, RequestReading) {
    // A request may be an object or an array of the fields in order. The sender list may be left
    // out of either form, but an explicit null is refused. The date cases separate a day that does
    // not exist (02-30), a wrong separator, a text that ends early and one that runs on:
    // "2026-02-011" is complete after "01" and the last digit is left over.
    const std::pair<const char*, const char*> cases[] = {
        {R"({"accountId":"a","from":"2026-01-01","to":"2026-01-31"})", "a 2026-01-01 2026-01-31 []"},
        {R"({"accountId":"a","from":"2026-01-01","to":"2026-01-31","senderIds":["s1","s2"],"x":1})",
         "a 2026-01-01 2026-01-31 [,s1,s2]"},
        {R"(["a","2026-01-01","2026-01-02"])", "a 2026-01-01 2026-01-02 []"},
        {R"(["a","2026-01-01","2026-01-02",["s"]])", "a 2026-01-01 2026-01-02 [,s]"},
        {R"({"accountId":"a","from":"2026-01-01"})", "error: missing field `to`"},
        {R"({"from":"2026-01-01","to":"2026-01-01"})", "error: missing field `accountId`"},
        {R"({"accountId":"a","from":"2026-01-01","to":"2026-01-31","senderIds":null})",
         "error: invalid type: null, expected a sequence"},
        {R"({"accountId":"a","from":"2026-02-30","to":"2026-03-01"})", "error: input is out of range"},
        {R"({"accountId":"a","from":"2026/02/01","to":"2026-03-01"})", "error: input contains invalid characters"},
        {R"({"accountId":"a","from":"2026-02","to":"2026-03-01"})", "error: premature end of input"},
        {R"({"accountId":"a","from":"2026-02-011","to":"2026-03-01"})", "error: trailing input"},
        {R"(["a","2026-01-01"])", "error: invalid length 2, expected struct FetchRequest with 4 elements"},
        {R"(["a","2026-01-01","2026-01-01",[],5])", "error: invalid length 5, expected fewer elements in array"},
        {R"("a")", "error: invalid type: string \"a\", expected struct FetchRequest"},
    };
    for (const auto& [input, expected] : cases) EXPECT_EQ(read_text(input), expected) << input;
}

TEST(FetchRecords, ResultWritesEveryKeyWithNulls) {
    // Fields not set here must still be written: the received time and path as null, the subject
    // as an empty string and notFromSender as 0.
    FetchResult result;
    result.mailbox = "INBOX";
    result.emails_found = 2;
    result.emails_without_files = 1;
    ReceivedFile failed;
    failed.sender_id = "s";
    failed.sender = "a@b";
    failed.institution = "B";
    failed.file_name = "P - B - x.pdf";
    failed.save = SaveOutcome::Failed;
    failed.message = "Could not save: Permission denied";
    result.files.push_back(failed);
    result.missing.push_back({"s", "a@b", "B", "2026-01", true});
    EXPECT_EQ(json::to_json_text(result),
              R"({"mailbox":"INBOX","emailsFound":2,"emailsWithoutFiles":1,"notFromSender":0,"files":[{"received":null,)"
              R"("senderId":"s",)"
              R"("sender":"a@b","institution":"B","subject":"","fileName":"P - B - x.pdf","path":null,"save":"failed",)"
              R"("message":"Could not save: Permission denied"}],"missing":[{"senderId":"s","sender":"a@b",)"
              R"("institution":"B","month":"2026-01","notYet":true}]})");
    // The fourth number is the saved count. `waiting` is not given, yet its default must appear in
    // the text.
    EXPECT_EQ(json::to_json_text(FetchProgress{"Done", 3, 3, 2}), R"({"message":"Done","done":3,"total":3,"saved":2,"waiting":false})");
}

}  // namespace
}  // namespace kz
