/*
 * Checks how the plugin library's index is parsed, where it is looked for and how it is fetched.
 * The parsing and address tests work on plain strings, while the download tests run against a
 * LibraryServer in a temporary folder and change what it serves between calls. Error messages are
 * compared word for word in many places, so rewording one in the library code means changing it
 * here too.
 */
#include "library/catalogue.h"

#include <gtest/gtest.h>

#include "library_server.h"

namespace kz {
namespace {

using testing::LibraryServer;
using testing::TempFolder;

// The entry's closing brace is left off on purpose, so that index_with can put further fields in
// before closing it.
const char* kEntry = R"({"path":"in/x-parser.yaml","kind":"parser","name":"X","version":2,"sha256":"ab","size":5)";

// The rest must be empty or begin with a comma, because it follows straight after the "size"
// field.
std::string index_with(const std::string& entry_rest) {
    return std::string(R"({"format":1,"plugins":[)") + kEntry + entry_rest + "}]}";
}

TEST(CatalogueJson, ReadsEntriesAndRefusesTheWholeIndexOnOneFault) {
    // An unknown key such as "extra" is passed over in an entry, whereas the cases below show that
    // one inside "author" refuses the index.
    auto good = read_catalogue_json(index_with(R"(,"author":{"name":"A","link":"https://a.example"},"extra":[1])"));
    ASSERT_TRUE(good) << good.error();
    ASSERT_EQ(good->plugins.size(), 1u);
    EXPECT_EQ(good->plugins[0].version, 2u);
    EXPECT_EQ(good->plugins[0].author->link, "https://a.example");
    EXPECT_EQ(good->plugins[0].description, "");
    // A null author reads as no author, but a null description is refused; leaving the description
    // out gives an empty one.
    EXPECT_TRUE(read_catalogue_json(index_with(R"(,"author":null)"))->plugins[0].author == std::nullopt);

    struct Case {
        const char* what;
        std::string body;
        // Left empty where only the refusal counts and the wording is not pinned.
        std::string message;
    } cases[] = {
        {"key twice", index_with(R"(,"name":"Y")"), "duplicate field `name`"},
        {"fractional version", R"({"format":1,"plugins":[{"path":"p","kind":"k","name":"n","version":1.0,"sha256":"s","size":1}]})",
         ""},
        {"negative version", R"({"format":1,"plugins":[{"path":"p","kind":"k","name":"n","version":-1,"sha256":"s","size":1}]})",
         ""},
        {"no sha256", R"({"format":1,"plugins":[{"path":"p","kind":"k","name":"n","version":1,"size":1}]})",
         "missing field `sha256`"},
        {"author with another key", index_with(R"(,"author":{"name":"A","email":"x"})"), ""},
        {"author without name", index_with(R"(,"author":{"link":"x"})"), "missing field `name`"},
        {"null text", index_with(R"(,"description":null)"), ""},
        {"trailing data", index_with("") + " {}", ""},
        {"HTML page", "<html></html>", ""},
        {"empty body", "", ""},
    };
    // The "key twice" row works because kEntry already holds a name, so the appended one is its
    // second.
    for (const auto& c : cases) {
        auto read = read_catalogue_json(c.body);
        ASSERT_FALSE(read) << c.what;
        if (!c.message.empty()) {
            EXPECT_EQ(read.error(), c.message) << c.what;
        }
    }
}

TEST(CatalogueSources, TheVariableIsUsedExactlyAsItStands) {
    const auto one = library_sources(std::string("http://h/lib/"));
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].index_url, "http://h/lib/index.json");
    EXPECT_EQ(one[0].files_base_url, "http://h/lib/files/");
    EXPECT_EQ(library_sources(std::string("http://h/lib"))[0].index_url, "http://h/libindex.json");
    EXPECT_EQ(library_sources(std::string())[0].index_url, "index.json");

    // Without the variable there are two built-in sources, and their order is part of what is
    // checked: the one under "plugins/" comes first, the one under "main/" second. The second
    // keeps its files beside the index, not in a "files/" folder.
    const auto built_in = library_sources(std::nullopt);
    ASSERT_EQ(built_in.size(), 2u);
    EXPECT_TRUE(built_in[0].index_url.ends_with("plugins/index.json"));
    EXPECT_TRUE(built_in[0].files_base_url.ends_with("plugins/files/"));
    EXPECT_TRUE(built_in[1].index_url.ends_with("main/index.json"));
    EXPECT_TRUE(built_in[1].files_base_url.ends_with("main/"));
    for (const auto& s : built_in) EXPECT_TRUE(s.index_url.starts_with("https://"));
}

TEST(CatalogueFetch, AnswersTheCatalogueOrTheLastMessage) {
    TempFolder temp;
    LibraryServer server(temp / "library");
    server.publish("in/a-rule.yaml", testing::rule_text("A"));
    auto fetched = fetch_library_catalogue();
    ASSERT_TRUE(fetched) << fetched.error();
    EXPECT_EQ(fetched->files_base_url, server.base() + "files/");
    EXPECT_EQ(fetched->catalogue.plugins.size(), 1u);
    // Fetching the catalogue asks for the index alone; the published plugin is listed in it but
    // not downloaded.
    EXPECT_EQ(server.requests(), std::vector<std::string>{"/index.json"});

    // From here each step spoils the index in another way and fetches again. The newer format is
    // reported without an address, while the missing field and the 404 name the index's address.
    server.write_index_text(R"({"format":2,"plugins":[]})");
    EXPECT_EQ(fetch_library_catalogue().error(),
              "The plugin library couldn't be reached: the plugin library uses a newer format (2); update Kavero "
              "Zederarevo");
    server.write_index_text("{}");
    EXPECT_EQ(fetch_library_catalogue().error(),
              "The plugin library couldn't be reached: " + server.base() + "index.json: missing field `format`");
    // This must come last, since it takes away the index file that the steps before it rewrite.
    std::filesystem::remove(temp / "library/site/index.json");
    EXPECT_EQ(fetch_library_catalogue().error(),
              "The plugin library couldn't be reached: " + server.base() + "index.json answered 404");
}

TEST(CatalogueFetch, AnEmptyVariableIsAnUnusableAddress) {
    ::setenv("KVR_LIBRARY_URL", "", 1);
    // An empty variable still counts as set, so the address is the bare "index.json" and not a
    // built-in source. The variable is cleared before the first ASSERT, which would otherwise
    // leave the test early with it still set for later tests.
    auto fetched = fetch_library_catalogue();
    ::unsetenv("KVR_LIBRARY_URL");
    ASSERT_FALSE(fetched);
    EXPECT_TRUE(fetched.error().starts_with("The plugin library couldn't be reached: couldn't reach index.json ("))
        << fetched.error();
}

// A file of exactly kPluginFileLimit bytes is served whole; one byte more turns the answer into an
// error that names the address.
TEST(LibraryDownload, TheLimitIsInclusive) {
    TempFolder temp;
    LibraryServer server(temp / "library");
    server.publish("at.yaml", std::string(kPluginFileLimit, 'a'));
    server.publish("over.yaml", std::string(kPluginFileLimit + 1, 'a'));
    auto at = library_http_get(server.base() + "files/at.yaml", kPluginFileLimit);
    ASSERT_TRUE(at) << at.error();
    EXPECT_EQ(at->size(), kPluginFileLimit);
    EXPECT_EQ(library_http_get(server.base() + "files/over.yaml", kPluginFileLimit).error(),
              server.base() + "files/over.yaml is larger than expected");
}

}  // namespace
}  // namespace kz
