// The optional `library` block of parser and rule plugins: what the public
// plugin library shows about a plugin. Reading statements and classifying
// rows never look at it; the plugin validators check it first.
#pragma once

#include <nlohmann/json.hpp>

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "records/record.h"

namespace kz {

struct Author {
    std::string name;
    std::string link;

    bool operator==(const Author&) const = default;
};

struct LibraryInfo {
    std::string country;
    std::string institution;
    std::string statementType;
    std::vector<std::string> emailDomains;
    std::optional<Author> author;
    std::string maintainer;
    std::string updated;

    bool operator==(const LibraryInfo&) const = default;
};

// Both writers leave out what is empty, except an author's name.
template <>
struct RecordTraits<Author> {
    static constexpr std::string_view name = "Author";
    static constexpr bool refuse_unknown = true;
    static constexpr auto fields =
        std::make_tuple(field("name", &Author::name, kRequired), field("link", &Author::link, kOmitWhenEmpty));
};

template <>
struct RecordTraits<LibraryInfo> {
    static constexpr std::string_view name = "LibraryInfo";
    static constexpr bool refuse_unknown = true;
    static constexpr auto fields = std::make_tuple(
        field("country", &LibraryInfo::country, kOmitWhenEmpty),
        field("institution", &LibraryInfo::institution, kOmitWhenEmpty),
        field("statementType", &LibraryInfo::statementType, kOmitWhenEmpty),
        field("emailDomains", &LibraryInfo::emailDomains, kOmitWhenEmpty),
        field("author", &LibraryInfo::author, kOmitWhenEmpty),
        field("maintainer", &LibraryInfo::maintainer, kOmitWhenEmpty),
        field("updated", &LibraryInfo::updated, kOmitWhenEmpty));
};

// The block's problems, each beginning "library.", in a fixed order; empty
// when the block is sound.
std::vector<std::string> validate_library_section(const LibraryInfo& info);

// The YAML text of a mapping whose one key `library` holds the block: the
// lines that sharing appends to a plugin's text.
std::string write_library_block_yaml(const LibraryInfo& info);

// The block from a JSON value (the `details` of the share commands); the
// message of the first fault otherwise.
std::expected<LibraryInfo, std::string> read_library_info_json(const nlohmann::json& value);

// An optional `details` argument: absent or null gives no block.
std::expected<std::optional<LibraryInfo>, std::string> library_info_from_json(const nlohmann::json* value);

// The JSON member values: empty fields left out, an author's empty link too.
nlohmann::ordered_json write_library_info_json(const LibraryInfo& info);
nlohmann::ordered_json write_author_json(const std::optional<Author>& author);

}  // namespace kz
