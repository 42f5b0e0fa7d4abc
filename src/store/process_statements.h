// Turning an account's statement files into stored, classified statements,
// and finding the files that already lie in its statements folder.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/error.h"
#include "config/config_file.h"
#include "records/received_file.h"
#include "store/import_summary.h"

namespace kz {

// The saved statement-file password of a sender; none when there is none.
using StatementPasswordReader =
    std::function<Result<std::optional<std::string>>(std::string_view account_id, std::string_view sender_id)>;

// First and last month folder name, both included, compared as texts.
using MonthRange = std::pair<std::string, std::string>;

// Reads each file with its sender's parser plugin, stores and classifies it,
// and records per file in read-failures.yaml why a read failed. Each parser
// plugin is read at most once per call. Never fails: every problem is a line
// of `errors`. With `reread`, a file already stored by its sender's own
// plugin is read again and its statement replaced.
ImportSummary process_statement_files(const Settings& settings, const EmailAccount& account,
                                      const std::vector<ReceivedFile>& files, bool reread,
                                      const StatementPasswordReader& passwords);

// The statement files of the account's senders that have a parser, in the
// month folders of `range` and those named in `also` (every month folder
// without a range). Never fails.
std::vector<ReceivedFile> collect_statement_files(const EmailAccount& account,
                                                  const std::optional<MonthRange>& range,
                                                  const std::vector<std::string>& also = {});

// A sender has a parser when its parserPlugin is given and not empty.
bool has_parser(const WatchedSender& sender);

}  // namespace kz
