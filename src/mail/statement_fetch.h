// The statement fetch of one account: search the chosen senders' messages
// in a window of days, download them without marking them read, file their
// statement attachments, and report what came and which months are missing.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/error.h"
#include "config/config_file.h"
#include "mail/imap_session.h"
#include "records/fetch_records.h"

namespace kz {

struct FetchContext {
    // Receives the progress events; it never fails the fetch.
    std::function<void(const FetchProgress&)> progress = [](const FetchProgress&) {};
    // The local date: months from this one on are not due yet.
    std::chrono::year_month_day today;
    ImapLimits limits{};
    // Connections the download may use: a second one, opened once the
    // searches found more groups than the first asks for at once, shares
    // the groups left. 1 keeps to one.
    std::size_t connections = 2;
};

// How the fetch gets the account's login secret (saved password, or a
// renewed access token for a Microsoft account).
using LoginSecretSource = std::function<Result<LoginSecret>(const EmailAccount&)>;

// The fetch's blocking job: the login secret first (its failure returned
// before any event), then fetch_account_statements.
Result<FetchResult> fetch_statements_blocking(const FetchContext& context, const EmailAccount& account,
                                              const FetchRequest& request, const LoginSecretSource& login_secret);

Result<FetchResult> fetch_account_statements(const FetchContext& context, const EmailAccount& account,
                                             const LoginSecret& secret, const FetchRequest& request);

// Whether a message whose From header holds `from` comes from the watched
// `address`: its one addr-spec equals the address (ASCII case-insensitive),
// or for "@domain" its domain is that domain or a sub-domain of it. IMAP's
// FROM search matches any substring of the header, display name included,
// so every found message is checked again with this.
bool sent_by(const std::vector<std::string>& from, std::string_view address);

// "05-Jan-2026", the date form of IMAP searches.
std::string imap_date(const std::chrono::year_month_day& date);

}  // namespace kz
