/*
 * Covers the optional library block of a plugin: its validation, its YAML form and its JSON form.
 * Validation cases build a block with a few fields set and compare the whole list of problems, so
 * both wording and order are fixed. The YAML test writes a block and reads it back through a small
 * holder record, while the JSON test checks writing and reading separately, with the refusal
 * messages.
 */
#include "library/library_info.h"

#include <gtest/gtest.h>

#include "records/json_record.h"
#include "records/yaml_read.h"

namespace kz {
namespace {

// Reads a block as the plugin readers do: the value of a `library` key.
struct Holder {
    std::optional<LibraryInfo> library;
};

}  // namespace

// A specialization has to be declared in a namespace that encloses its template, so the unnamed
// namespace is closed before it and opened again after. It must also come before the first read of
// a Holder.
template <>
struct RecordTraits<Holder> {
    static constexpr std::string_view name = "Holder";
    static constexpr bool refuse_unknown = true;
    static constexpr auto fields = std::make_tuple(field("library", &Holder::library));
};

namespace {

// This helper and the two after it leave the other fields at their defaults, which pass
// validation, so a problem can only come from the field that was set.
LibraryInfo with_updated(std::string updated) {
    LibraryInfo info;
    info.updated = std::move(updated);
    return info;
}

LibraryInfo with_author(std::string name, std::string link) {
    LibraryInfo info;
    info.author = Author{std::move(name), std::move(link)};
    return info;
}

LibraryInfo with_domains(std::vector<std::string> domains) {
    LibraryInfo info;
    info.emailDomains = std::move(domains);
    return info;
}

TEST(LibraryBlock, UpdatedDate) {
    // Filled in at run time for each refused value, which is why the format call needs
    // fmt::runtime.
    const std::string problem = "library.updated: \"{}\" isn't a date like 2026-10-04";
    struct Case {
        const char* updated;
        bool ok;
    } const cases[] = {
        {"", true},           {"2026-02-31", true},  {"-----10-04", true},   {"2026-1-04", false},
        {"2026/10/04", false}, {"2026-13-01", false}, {"2026-10-00", false}, {" 2026-10-04", false},
        {"2026-10-4x", false}, {"2026-00-10", false}, {"2026-10-32", false},
    };
    for (const auto& c : cases) {
        const auto problems = validate_library_section(with_updated(c.updated));
        if (c.ok) {
            EXPECT_TRUE(problems.empty()) << c.updated;
        } else {
            EXPECT_EQ(problems, std::vector<std::string>{fmt::format(fmt::runtime(problem), c.updated)}) << c.updated;
        }
    }
}

TEST(LibraryBlock, AuthorAndDomains) {
    const std::string name_problem = "library.author.name: required when author is set";
    const std::string link_problem = "library.author.link: must start with https:// or http://";
    auto domain = [](std::string_view e) {
        return fmt::format("library.emailDomains: \"{}\" should look like @examplebank.com", e);
    };
    struct Case {
        const char* what;
        LibraryInfo info;
        std::vector<std::string> problems;
    } const cases[] = {
        {"blank name", with_author("   ", ""), {name_problem}},
        {"capital scheme", with_author("A", "HTTPS://x"), {link_problem}},
        {"bare http", with_author("A", "http://"), {}},
        {"link with blanks", with_author("A", " https://x "), {}},
        {"name and link problems together", with_author("", "ftp://x"), {name_problem, link_problem}},
        {"good domain with blanks", with_domains({"  @bank.example \t"}), {}},
        {"bad domains in order",
         with_domains({"@", "@bank", "@ba nk.com", "@a@b.com", "bank.com", "", " @x "}),
         {domain("@"), domain("@bank"), domain("@ba nk.com"), domain("@a@b.com"), domain("bank.com"), domain(""),
          domain("@x")}},
        {"every problem in check order",
         [] {
             // One bad value in each checked field shows the order: date, author name, link, then
             // domains.
             LibraryInfo info = with_author("", "x");
             info.emailDomains = {"x"};
             info.updated = "x";
             return info;
         }(),
         {"library.updated: \"x\" isn't a date like 2026-10-04", name_problem, link_problem, domain("x")}},
        {"empty block", {}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(validate_library_section(c.info), c.problems) << c.what;
}

TEST(LibraryBlock, YamlWrittenReadsBack) {
    // The statement type holds a colon and a blank, which would break the YAML if written
    // unquoted. The author is present with both texts empty, to show that the name is written
    // anyway and the link is left out.
    const LibraryInfo info{"India", "Example Bank", "savings: account", {"@bank.example", "@mail.bank.example"},
                           Author{"", ""}, "someone", "2026-10-04"};
    const std::string text = write_library_block_yaml(info);
    EXPECT_TRUE(text.starts_with("library:\n")) << text;
    EXPECT_NE(text.find("name:"), std::string::npos) << "an empty name is still written";
    EXPECT_EQ(text.find("link:"), std::string::npos);
    auto back = yaml::read_root<Holder>(text);
    ASSERT_TRUE(back) << back.error().message << "\n" << text;
    ASSERT_TRUE(back->library);
    EXPECT_EQ(back->library->emailDomains, info.emailDomains);
    EXPECT_EQ(back->library->statementType, info.statementType);
    EXPECT_EQ(back->library->author->name, "");
    EXPECT_EQ(back->library->updated, "2026-10-04");

    // A block with no fields set must still read back as present, so that it stays distinct from a
    // plugin without a block.
    const std::string empty = write_library_block_yaml(LibraryInfo{});
    auto empty_back = yaml::read_root<Holder>(empty);
    ASSERT_TRUE(empty_back) << empty;
    EXPECT_TRUE(empty_back->library) << "an empty block stays a block: " << empty;
}

TEST(LibraryBlock, Json) {
    // Empty texts, empty lists and an absent author are left out of the object, whereas an absent
    // author written by itself becomes null.
    EXPECT_EQ(json::dump(write_library_info_json(LibraryInfo{})), "{}");
    const LibraryInfo info{"UK", "", "", {}, Author{"Ann", ""}, "", "2026-01-02"};
    EXPECT_EQ(json::dump(write_library_info_json(info)),
              R"({"country":"UK","author":{"name":"Ann"},"updated":"2026-01-02"})");
    EXPECT_EQ(json::dump(write_author_json(std::nullopt)), "null");

    auto read = read_library_info_json(nlohmann::json::parse(
        R"({"country":"UK","emailDomains":["@a.b"],"author":{"name":"Ann","link":"https://a"}})"));
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->author->link, "https://a");
    // A field missing from the JSON stays empty and is no error.
    EXPECT_EQ(read->institution, "");

    struct Case {
        const char* json;
        const char* message;
    } const refusals[] = {
        {R"({"country":null})", "invalid type: null, expected a string"},
        {R"({"emailDomains":"@a.b"})", "invalid type: string \"@a.b\", expected a sequence"},
        {R"({"author":{"link":"x"}})", "missing field `name`"},
        {R"({"statmentType":"x"})", "unknown field `statmentType`"},
        {R"({"author":{"name":"a","site":"x"}})", "unknown field `site`"},
    };
    for (const auto& c : refusals) {
        auto r = read_library_info_json(nlohmann::json::parse(c.json));
        ASSERT_FALSE(r) << c.json;
        EXPECT_TRUE(r.error().starts_with(c.message)) << c.json << ": " << r.error();
    }
    // Null is accepted for the author and means none, unlike the null country refused above.
    auto author_null = read_library_info_json(nlohmann::json::parse(R"({"author":null})"));
    ASSERT_TRUE(author_null);
    EXPECT_FALSE(author_null->author);

    const nlohmann::json null_value = nullptr;
    // Both a null pointer and a JSON null succeed with no block, while an empty object gives a
    // block. The star unwraps the result, so the checks test whether a block is inside.
    EXPECT_FALSE(*library_info_from_json(nullptr));
    EXPECT_FALSE(*library_info_from_json(&null_value));
    const nlohmann::json empty = nlohmann::json::object();
    EXPECT_TRUE(*library_info_from_json(&empty));
}

}  // namespace
}  // namespace kz
