// The records a statement fetch exchanges with the interface: its request,
// its progress events and its result.
#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "records/json_record.h"
#include "records/received_file.h"
#include "records/record.h"

namespace kz {

struct FetchRequest {
    std::string account_id;
    std::chrono::year_month_day from;
    std::chrono::year_month_day to;
    std::vector<std::string> sender_ids;  // empty: every watched sender
};

// Reads the object form by key, or the array form by position (accountId,
// from, to, then senderIds when given), with the readers' standard texts.
std::expected<FetchRequest, std::string> read_fetch_request_json(const nlohmann::json& value);

// "YYYY-MM-DD" as a calendar date, or the date parser's text: "input is out
// of range", "input contains invalid characters", "premature end of input",
// "trailing input".
std::expected<std::chrono::year_month_day, std::string> parse_date_text(std::string_view text);

struct FetchProgress {
    std::string message;
    std::uint64_t done = 0;
    std::uint64_t total = 0;
    // Files newly written by this fetch so far, so a long first fetch shows
    // what it has brought in before it ends.
    std::uint64_t saved = 0;
    // The server has kept the fetch waiting for its answer a while.
    bool waiting = false;
};

template <>
struct RecordTraits<FetchProgress> {
    static constexpr std::string_view name = "FetchProgress";
    static constexpr auto fields = std::make_tuple(field("message", &FetchProgress::message),
                                                   field("done", &FetchProgress::done),
                                                   field("total", &FetchProgress::total),
                                                   field("saved", &FetchProgress::saved),
                                                   field("waiting", &FetchProgress::waiting));
};

struct MissingStatement {
    std::string sender_id;
    std::string sender;
    std::string institution;
    std::string month;
    bool not_yet = false;  // the current month or a later one

    bool operator==(const MissingStatement&) const = default;
};

template <>
struct RecordTraits<MissingStatement> {
    static constexpr std::string_view name = "MissingStatement";
    static constexpr auto fields = std::make_tuple(
        field("senderId", &MissingStatement::sender_id), field("sender", &MissingStatement::sender),
        field("institution", &MissingStatement::institution), field("month", &MissingStatement::month),
        field("notYet", &MissingStatement::not_yet));
};

struct FetchResult {
    std::string mailbox;
    std::uint64_t emails_found = 0;
    std::uint64_t emails_without_files = 0;
    // Of those, the messages whose From header named another sender than
    // the watched one (the server's FROM search matches any part of it).
    std::uint64_t not_from_sender = 0;
    std::vector<ReceivedFile> files;
    std::vector<MissingStatement> missing;
};

template <>
struct RecordTraits<FetchResult> {
    static constexpr std::string_view name = "FetchResult";
    static constexpr auto fields = std::make_tuple(
        field("mailbox", &FetchResult::mailbox), field("emailsFound", &FetchResult::emails_found),
        field("emailsWithoutFiles", &FetchResult::emails_without_files),
        field("notFromSender", &FetchResult::not_from_sender), field("files", &FetchResult::files),
        field("missing", &FetchResult::missing));
};

}  // namespace kz
