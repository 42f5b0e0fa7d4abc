// The statements folder of an account: one folder per institution, one per
// month below it, and every file named with the account's and the sender's
// prefix. Files written by earlier runs are found by that prefix, so the
// layout is a stored format.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include "app/error.h"
#include "config/config_file.h"
#include "records/received_file.h"

namespace kz {

// Appends `text`, each control character and each of "*/:<>?\| replaced by "_".
void filter_file_name_chars(std::string& out, std::string_view text);

// A text safe as one file or folder name; never empty ("unnamed").
std::string sanitize_file_name(std::string_view text);

// The sender's institution, or its address when the institution is blank.
std::string_view institution_or_address(const WatchedSender& sender);

// "{account} - {institution} - ".
std::string statement_file_prefix(const EmailAccount& account, const WatchedSender& sender);

// The trimmed save path joined with the sender's institution folder.
std::filesystem::path sender_folder(const EmailAccount& account, const WatchedSender& sender);

// A PDF, CSV or Excel file name, by its last extension in any ASCII case.
bool is_statement_file_name(std::string_view name);

// Writes `bytes` into `folder` under `name`, or under "name (n).ext" when
// that name holds other bytes; a file already holding exactly these bytes is
// reused.
Result<std::pair<std::filesystem::path, SaveOutcome>> save_attachment(const std::filesystem::path& folder,
                                                                      std::string_view name,
                                                                      std::string_view bytes);

// Copies a file picked by hand into the sender's folder for `month`. Never
// fails as a whole: a problem is reported in the record. The month must have
// been checked by the caller: it is joined as a folder name.
ReceivedFile import_statement_file(const EmailAccount& account, const WatchedSender& sender,
                                   std::string_view month, const std::filesystem::path& path);

}  // namespace kz
