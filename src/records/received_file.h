// One statement file met by a fetch or picked by hand, and what became of it.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "records/record.h"

namespace kz {

enum class SaveOutcome { Saved, AlreadySaved, Failed };

template <>
struct EnumTraits<SaveOutcome> {
    static constexpr std::string_view name = "SaveOutcome";
    static constexpr std::array<std::pair<SaveOutcome, std::string_view>, 3> words{
        {{SaveOutcome::Saved, "saved"}, {SaveOutcome::AlreadySaved, "alreadySaved"}, {SaveOutcome::Failed, "failed"}}};
};

struct ReceivedFile {
    std::optional<std::string> received;  // the message's date; none for files picked by hand
    std::string sender_id;
    std::string sender;
    std::string institution;
    std::string subject;
    std::string file_name;
    std::optional<std::string> path;  // where the file lies; none when saving failed
    SaveOutcome save = SaveOutcome::Saved;
    std::optional<std::string> message;  // why it failed

    bool operator==(const ReceivedFile&) const = default;
};

template <>
struct RecordTraits<ReceivedFile> {
    static constexpr std::string_view name = "ReceivedFile";
    static constexpr auto fields = std::make_tuple(
        field("received", &ReceivedFile::received), field("senderId", &ReceivedFile::sender_id),
        field("sender", &ReceivedFile::sender), field("institution", &ReceivedFile::institution),
        field("subject", &ReceivedFile::subject), field("fileName", &ReceivedFile::file_name),
        field("path", &ReceivedFile::path), field("save", &ReceivedFile::save),
        field("message", &ReceivedFile::message));
};

}  // namespace kz
