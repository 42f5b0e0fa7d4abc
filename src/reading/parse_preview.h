// Trying a parser-plugin text, saved or not, on one statement file: the
// file's page texts and table rows, why reading it failed, the plugin's
// problems and the engine's output. Nothing is stored.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/error.h"
#include "reading/parse_output.h"
#include "reading/passwords.h"
#include "records/json_record.h"

namespace kz {

inline constexpr std::size_t kPreviewTableRowCap = 500;

struct FilePreview {
    std::optional<FileType> fileType;
    std::vector<std::string> pages;
    std::vector<std::vector<std::string>> rows;
    std::optional<std::string> readError;
    std::vector<std::string> pluginErrors;
    std::optional<ParseOutput> output;
};

// Fails only when the candidate passwords cannot be found.
Result<FilePreview> preview_parse_blocking(const std::string& content, const std::string& file_path,
                                           const PasswordChoice& password, const std::vector<PasswordSender>& senders,
                                           const SecretReader& read_secret);

json::Json write_parse_output_json(const ParseOutput& output);
json::Json write_file_preview_json(const FilePreview& preview);

}  // namespace kz
