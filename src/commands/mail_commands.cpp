/*
 * Checks a fetch request, copies the account it names out of the store and runs the blocking fetch
 * with three things from the context: progress events, the local date and a way to get the login
 * secret.
 */
#include "commands/mail_commands.h"

#include <nlohmann/json.hpp>

#include <optional>

#include "commands/connection_commands.h"
#include "mail/login_secret.h"
#include "records/json_record.h"
#include "store/local_time.h"

namespace kz {

Result<FetchResult> fetch_statements_command(AppContext& app, const FetchRequest& request) {
    // Equal dates pass: a range of one day is valid.
    if (std::chrono::sys_days(request.from) > std::chrono::sys_days(request.to)) {
        return std::unexpected(AppError::invalid("The start date is after the end date"));
    }
    std::optional<EmailAccount> account;
    {
        // The lock lasts for this block only. The copy lets the long fetch run without holding the
        // store.
        auto locked = app.store.lock();
        for (const auto& a : locked->config.accounts) {
            if (a.id == request.account_id) {
                account = a;
                break;
            }
        }
    }
    if (!account) return std::unexpected(AppError::invalid("Email account not found"));
    FetchContext context;
    context.progress = [&app](const FetchProgress& p) { app.emit("fetch-progress", json::to_json(p)); };
    const auto today = parse_date_text(local_time_text("%Y-%m-%d"));
    if (!today) return std::unexpected(AppError::invalid("The local date cannot be read: {}", today.error()));
    context.today = *today;
    // The fetch never takes a typed secret: the saved password, or a token
    // renewed with the saved refresh token.
    return fetch_statements_blocking(context, *account, request, [&app](const EmailAccount& a) {
        // No typed password is passed on, hence the nullopt.
        return account_login_secret(a, std::nullopt, app.credentials, sign_in_endpoint(app));
    });
}

}  // namespace kz
