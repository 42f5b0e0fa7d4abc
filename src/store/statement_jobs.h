// The work of update_data, reread_statements and add_statements, each run as
// one blocking job on copies of the accounts and settings.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/error.h"
#include "config/config_file.h"
#include "store/import_summary.h"
#include "store/process_statements.h"

namespace kz {

// An account's label when it holds more than white space, else its e-mail.
std::string account_name(const EmailAccount& account);

// Four ASCII digits, "-", two ASCII digits; the month number is not checked.
bool is_month_shaped(std::string_view text);

// "YYYY-MM" with a month from 01 to 12.
bool is_calendar_month(std::string_view text);

// None when no sender of the account has a parser.
std::optional<AccountSummary> reprocess_account(const EmailAccount& account, const Settings& settings,
                                                const std::optional<std::string>& from,
                                                const std::optional<std::string>& to,
                                                const StatementPasswordReader& passwords,
                                                const std::vector<std::string>& also_months = {});

// The new statement files of every account (all months unless both ends are
// given), then the manual items. Never fails. `also_months` names month
// folders read besides the range: those a fetch saved files into although
// they lie outside its window (a statement whose Date header names the
// previous month, one without a date).
std::vector<AccountSummary> update_data_blocking(const std::vector<EmailAccount>& accounts, const Settings& settings,
                                                 const std::optional<std::string>& from,
                                                 const std::optional<std::string>& to,
                                                 const StatementPasswordReader& passwords,
                                                 const std::vector<std::string>& also_months = {});

std::vector<AccountSummary> reread_each_account(const std::vector<EmailAccount>& accounts, const Settings& settings,
                                                const std::string& from, const std::string& to,
                                                const StatementPasswordReader& passwords);

// After a backup of the database (when there is one), every statement file
// of the months is read again. Fails only when the database cannot be opened
// or backed up.
Result<std::vector<AccountSummary>> reread_statements_blocking(const Settings& settings,
                                                               const std::vector<EmailAccount>& accounts,
                                                               const std::string& from, const std::string& to,
                                                               const StatementPasswordReader& passwords);

// Files the user picked, copied into the sender's month folder and read when
// the sender has a parser. Never fails. `month` must be a calendar month.
AddStatementsResult add_statements_blocking(const std::vector<std::string>& paths, const EmailAccount& account,
                                            const WatchedSender& sender, const std::string& month,
                                            const Settings& settings, const StatementPasswordReader& passwords);

}  // namespace kz
