// The prompt with which a user asks an AI assistant to write or improve a
// parser plugin: the task, how the app uses the plugin, the output rules, the
// format guide, the current text with its problems, the latest preview
// figures and, on request, the text of one statement. The prompt is pasted
// into an outside service, so it never carries a statement password.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "reading/preview_results.h"
#include "records/json_record.h"
#include "records/password_source.h"
#include "records/record.h"

namespace kz {

struct PromptRequest {
    std::optional<std::string> fileName;
    std::string newName;
    std::string statementsPath;
    PasswordSource password;
    bool includeSample = false;
    std::optional<std::string> sampleFile;
    std::string request;
    std::optional<std::string> currentYaml;
    std::optional<PreviewResults> previewResults;
};

template <>
struct RecordTraits<PromptRequest> {
    static constexpr std::string_view name = "PromptRequest";
    static constexpr auto fields = std::make_tuple(
        field("fileName", &PromptRequest::fileName), field("newName", &PromptRequest::newName),
        field("statementsPath", &PromptRequest::statementsPath, kRequired),
        field("password", &PromptRequest::password, kRequired),
        field("includeSample", &PromptRequest::includeSample, kRequired),
        field("sampleFile", &PromptRequest::sampleFile), field("request", &PromptRequest::request),
        field("currentYaml", &PromptRequest::currentYaml), field("previewResults", &PromptRequest::previewResults));
};

json::Read<PromptRequest> read_prompt_request_json(const nlohmann::json& value);

struct PromptSample {
    std::string name;
    std::string text;
};

// Everything the layout shows, already worked out.
struct ParserPromptLayout {
    std::optional<PromptSample> sample;
    std::optional<std::string> current_text;
    std::string new_name;
    std::string plugin_path;
    std::string statements_path;  // trimmed
    std::string request;
    std::vector<std::string> problems;
    std::optional<PreviewResults> preview;
    bool updating = false;
    bool mention_password = false;
};

inline constexpr std::size_t kPromptListCap = 30;
inline constexpr std::size_t kPromptLineCap = 300;
inline constexpr std::size_t kSampleCap = 15000;

std::string build_parser_prompt(const ParserPromptLayout& layout);

}  // namespace kz

namespace kz::json {

// The password choice inside a request, read by its own reader.
template <>
struct Codec<PasswordSource> {
    static Read<PasswordSource> read(const nlohmann::json& v) { return read_password_source_json(v); }
};

}  // namespace kz::json
