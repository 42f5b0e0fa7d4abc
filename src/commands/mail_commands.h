// The body of fetch_statements: its checks, the account copied under the
// store's lock, and the fetch run with its progress sent to the window.
#pragma once

#include "app/error.h"
#include "commands/app_context.h"
#include "commands/arguments.h"
#include "mail/statement_fetch.h"
#include "records/fetch_records.h"

namespace kz {

template <>
struct ArgReader<FetchRequest> {
    static std::expected<FetchRequest, std::string> read(const nlohmann::json& v) { return read_fetch_request_json(v); }
};

Result<FetchResult> fetch_statements_command(AppContext& app, const FetchRequest& request);

}  // namespace kz
