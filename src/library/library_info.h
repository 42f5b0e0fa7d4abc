// The optional `library` block of a plugin: what the public plugin library
// shows about it. Reading statements and applying rules never look at it.
#pragma once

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
    std::string statement_type;
    std::vector<std::string> email_domains;
    std::optional<Author> author;
    std::string maintainer;
    std::string updated;

    bool operator==(const LibraryInfo&) const = default;
};

template <>
struct RecordTraits<Author> {
    static constexpr std::string_view name = "Author";
    static constexpr bool refuse_unknown = true;
    static constexpr auto fields = std::make_tuple(field("name", &Author::name, kRequired),
                                                   field("link", &Author::link, kOmitWhenEmpty));
};

template <>
struct RecordTraits<LibraryInfo> {
    static constexpr std::string_view name = "LibraryInfo";
    static constexpr bool refuse_unknown = true;
    static constexpr auto fields = std::make_tuple(
        field("country", &LibraryInfo::country, kOmitWhenEmpty),
        field("institution", &LibraryInfo::institution, kOmitWhenEmpty),
        field("statementType", &LibraryInfo::statement_type, kOmitWhenEmpty),
        field("emailDomains", &LibraryInfo::email_domains, kOmitWhenEmpty),
        field("author", &LibraryInfo::author, kOmitWhenEmpty),
        field("maintainer", &LibraryInfo::maintainer, kOmitWhenEmpty),
        field("updated", &LibraryInfo::updated, kOmitWhenEmpty));
};

// The block's problems, each beginning "library."; empty when it is sound.
std::vector<std::string> validate_library_section(const LibraryInfo& library);

}  // namespace kz
