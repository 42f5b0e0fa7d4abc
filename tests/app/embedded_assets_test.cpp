#include "app/embedded_assets.h"

#include <brotli/encode.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "app/list_files.h"

namespace kz {
namespace {

namespace fs = std::filesystem;

// A small table of our own, packed as the build packs the real one.
class FakeTable {
public:
    void add(std::string key, std::string plain) {
        std::size_t size = BrotliEncoderMaxCompressedSize(plain.size()) + 16;
        std::string packed(size, '\0');
        BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, plain.size(),
                              reinterpret_cast<const uint8_t*>(plain.data()), &size,
                              reinterpret_cast<uint8_t*>(packed.data()));
        packed.resize(size);
        add_packed(std::move(key), std::move(packed), plain.size());
    }
    void add_packed(std::string key, std::string packed, std::size_t plain_size) {
        keys_.push_back(std::move(key));
        packed_.push_back(std::move(packed));
        sizes_.push_back(plain_size);
    }
    AssetTable table() {
        files_.clear();
        for (std::size_t i = 0; i < keys_.size(); ++i) {
            files_.push_back({keys_[i].c_str(),
                              reinterpret_cast<const unsigned char*>(packed_[i].data()),
                              packed_[i].size(), sizes_[i]});
        }
        std::sort(files_.begin(), files_.end(), [](const EmbeddedFile& a, const EmbeddedFile& b) {
            return std::string_view(a.key) < std::string_view(b.key);
        });
        return AssetTable(files_);
    }

private:
    std::vector<std::string> keys_, packed_;
    std::vector<std::size_t> sizes_;
    std::vector<EmbeddedFile> files_;
};

const std::string kEntry = "<!DOCTYPE html>\r\n<html lang=\"en\"></html>\r\n";

TEST(ServeAsset, PathsAndFallbacks) {
    FakeTable fake;
    fake.add("/index.html", kEntry);
    fake.add("/assets/index-AAAAAAAA.js", "export const a = 1;");
    fake.add("/about.html", "<html>about</html>");
    fake.add("/docs/index.html", "<html>docs</html>");
    fake.add("/assets/font.woff2", "wOF2....");
    fake.add("/broken.js", "");
    fake.add_packed("/corrupt.js", "not brotli at all", 40);
    const AssetTable table = fake.table();

    struct Case {
        const char* what;
        const char* path;
        std::string body;
        const char* type;
    } const cases[] = {
        {"root", "/", kEntry, "text/html"},
        {"empty path", "", kEntry, "text/html"},
        {"main script", "/assets/index-AAAAAAAA.js", "export const a = 1;", "text/javascript"},
        {"percent-encoded dot", "/assets/index-AAAAAAAA%2Ejs", "export const a = 1;",
         "text/javascript"},
        {"doubled separators collapse", "//assets//index-AAAAAAAA.js", "export const a = 1;",
         "text/javascript"},
        {"one trailing slash is dropped", "/assets/index-AAAAAAAA.js/", "export const a = 1;",
         "text/javascript"},
        {"missing script falls back to the entry, typed as html", "/assets/gone.js", kEntry,
         "text/html"},
        {"name.html fallback", "/about", "<html>about</html>", "text/html"},
        {"folder index fallback", "/docs", "<html>docs</html>", "text/html"},
        {"font", "/assets/font.woff2", "wOF2....", "application/font-woff"},
        {"an empty file is served", "/broken.js", "", "text/javascript"},
        {"an entry that fails to decompress counts as absent", "/corrupt.js", kEntry,
         "text/html"},
        {"case matters", "/INDEX.HTML", kEntry, "text/html"},
        {"escapes cannot leave the table", "/%2e%2e/%2e%2e/etc/passwd", kEntry, "text/html"},
    };
    for (const auto& c : cases) {
        const AssetAnswer answer = serve_asset(table, c.path);
        EXPECT_EQ(answer.status, 200) << c.what;
        EXPECT_EQ(answer.body, c.body) << c.what;
        EXPECT_EQ(answer.content_type, c.type) << c.what;
    }
}

TEST(ServeAsset, PolicyHeaderOnlyOnDocuments) {
    FakeTable fake;
    fake.add("/index.html", kEntry);
    fake.add("/app.js", "1");
    const AssetTable table = fake.table();
    const auto html = serve_asset(table, "/");
    ASSERT_EQ(html.headers.size(), 1u);
    EXPECT_EQ(html.headers[0].first, "Content-Security-Policy");
    EXPECT_NE(html.headers[0].second.find("default-src 'self'"), std::string::npos);
    EXPECT_EQ(html.headers[0].second.find("unsafe-inline"), std::string::npos);
    EXPECT_TRUE(serve_asset(table, "/app.js").headers.empty());
}

TEST(ServeAsset, NothingFoundFailsWithThePath) {
    FakeTable fake;
    fake.add("/app.js", "1");
    const AssetTable table = fake.table();
    const auto answer = serve_asset(table, "/nothing/here");
    EXPECT_EQ(answer.status, 500);
    EXPECT_EQ(answer.content_type, "text/plain");
    EXPECT_EQ(answer.body, "asset not found: nothing/here");
}

TEST(AssetKey, SegmentsJoined) {
    EXPECT_EQ(asset_key_for(""), "/index.html");
    EXPECT_EQ(asset_key_for("/"), "/index.html");
    EXPECT_EQ(asset_key_for("/a//b/"), "/a/b");
    EXPECT_EQ(asset_key_for("a%2Fb"), "/a/b");
}

// The table compiled into the program, checked against the build output.

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(EmbeddedInterface, EveryBuiltFileRoundTrips) {
    const AssetTable table(embedded_files());
    const fs::path dist = KZ_WEB_DIST;
    const auto files = list_files_recursive(dist);
    ASSERT_TRUE(files.has_value());
    ASSERT_EQ(files->size(), table.files().size());
    for (const auto& rel : *files) {
        const std::string key = "/" + rel.generic_string();
        const AssetAnswer answer = serve_asset(table, key);
        EXPECT_EQ(answer.status, 200) << key;
        EXPECT_TRUE(answer.body == read_file(dist / rel)) << key << " differs";
    }
}

// The files of the interface and its faces. The sans family's Latin faces
// and its regular symbols face come inside the script that runs before the
// entry document's body; the others are files of their own: the Latin
// Extended faces (the mono family's also as WOFF, from its style sheet), the
// symbols faces of the other weights and the mono family's Latin faces.
TEST(EmbeddedInterface, HoldsItsFilesWithTheirTypes) {
    struct Expected {
        const char* pattern;
        const char* type;
    } const expected[] = {
        {"/index\\.html", "text/html"},
        {"/assets/index-[A-Za-z0-9_-]{8}\\.js", "text/javascript"},
        {"/assets/index-[A-Za-z0-9_-]{8}\\.css", "text/css"},
        {"/assets/StatementViewer-[A-Za-z0-9_-]{8}\\.js", "text/javascript"},
        {"/pdf\\.worker\\.min\\.mjs", "text/javascript"},
        {"/first-screen\\.js", "text/javascript"},
        {"/assets/kvr-icon-[A-Za-z0-9_-]{8}\\.png", "image/png"},
    };
    const AssetTable table(embedded_files());
    const std::regex latin_ext("/assets/ibm-plex-(sans|mono)-latin-ext-[456]00-normal-[A-Za-z0-9_-]{8}\\.woff2?");
    const std::regex mono_latin("/assets/ibm-plex-mono-latin-[45]00-normal-[A-Za-z0-9_-]{8}\\.woff2");
    const std::regex symbols("/assets/IBMPlex(Mono|Sans)-(Regular|Medium|SemiBold)-Pi-[A-Za-z0-9_-]{8}\\.woff2");
    // Every page but the Guide is a script of its own, and the scripts they
    // share are split out beside them.
    const std::regex page_script(
        "/assets/(Statements|Data|Export|Kvr|Sources|Parsers|Rules|Settings)Page-[A-Za-z0-9_-]{8}\\.js");
    const std::regex shared_script("/assets/[A-Za-z]+-[A-Za-z0-9_-]{8}\\.js");
    int ext_fonts = 0, latin_fonts = 0, symbol_fonts = 0, page_scripts = 0, shared_scripts = 0;
    std::size_t matched = 0;
    for (const auto& file : table.files()) {
        const std::string key = file.key;
        const AssetAnswer answer = serve_asset(table, key);
        if (std::regex_match(key, page_script)) {
            ++page_scripts;
            EXPECT_EQ(answer.content_type, "text/javascript") << key;
            continue;
        }
        int* count = std::regex_match(key, latin_ext)    ? &ext_fonts
                     : std::regex_match(key, mono_latin) ? &latin_fonts
                     : std::regex_match(key, symbols)    ? &symbol_fonts
                                                         : nullptr;
        if (count) {
            ++*count;
            EXPECT_EQ(answer.content_type, "application/font-woff") << key;
            continue;
        }
        bool known = false;
        for (const auto& e : expected) {
            if (std::regex_match(key, std::regex(e.pattern))) {
                ++matched;
                known = true;
                EXPECT_EQ(answer.content_type, e.type) << key;
            }
        }
        if (!known && std::regex_match(key, shared_script)) {
            ++shared_scripts;
            EXPECT_EQ(answer.content_type, "text/javascript") << key;
        }
    }
    EXPECT_EQ(ext_fonts, 7);
    EXPECT_EQ(latin_fonts, 2);
    EXPECT_EQ(symbol_fonts, 4);
    EXPECT_EQ(page_scripts, 8);
    EXPECT_EQ(matched, std::size(expected));
    // Nothing else: every file is one of the kinds above.
    EXPECT_EQ(table.files().size(), 20u + page_scripts + shared_scripts);
}

// The script before the body holds the bytes of the faces the first screen
// draws with: the sans family's three Latin faces and its regular symbols
// face. The other faces it names by their files, each one the window serves.
TEST(EmbeddedInterface, EntryScriptHoldsTheFirstScreensFacesAndNamesTheOthers) {
    const AssetTable table(embedded_files());
    const std::string script = serve_asset(table, "/first-screen.js").body;
    // Each list is a JSON array of [family, weight, style, bytes or file,
    // characters] in the script's text.
    const auto list = [&](const std::string& name) {
        const std::string start = "var " + name + " = ";
        const auto at = script.find(start);
        if (at == std::string::npos) return nlohmann::json();
        const auto from = at + start.size();
        return nlohmann::json::parse(script.substr(from, script.find(";\n", from) - from));
    };
    const auto faces = list("faces");
    const auto later = list("later");
    ASSERT_TRUE(faces.is_array());
    ASSERT_TRUE(later.is_array());
    std::vector<std::string> held;
    for (const auto& f : faces) {
        held.push_back(f[0].get<std::string>() + " " + f[1].get<std::string>() + (f[4].is_null() ? "" : " symbols"));
        EXPECT_GT(f[3].get<std::string>().size(), 4000u) << held.back() << " holds no bytes";
    }
    EXPECT_EQ(held, (std::vector<std::string>{"IBM Plex Sans 400", "IBM Plex Sans 500", "IBM Plex Sans 600",
                                              "IBM Plex Sans 400 symbols"}));
    std::vector<std::string> named;
    for (const auto& f : later) {
        named.push_back(f[0].get<std::string>() + " " + f[1].get<std::string>());
        const AssetAnswer answer = serve_asset(table, f[3].get<std::string>());
        EXPECT_EQ(answer.status, 200) << f[3];
        EXPECT_EQ(answer.content_type, "application/font-woff") << f[3];
        // Each declared for its own characters, so none stands in for a
        // Latin glyph.
        EXPECT_TRUE(f[4].is_string()) << f[3];
    }
    EXPECT_EQ(named, (std::vector<std::string>{"IBM Plex Sans 400", "IBM Plex Sans 500", "IBM Plex Sans 600",
                                               "IBM Plex Sans 500", "IBM Plex Sans 600", "IBM Plex Mono 400",
                                               "IBM Plex Mono 500"}));
}

TEST(EmbeddedInterface, EntryDocumentLoadsOnlyItsOwnFiles) {
    const AssetTable table(embedded_files());
    const auto answer = serve_asset(table, "/");
    const std::string& doc = answer.body;
    EXPECT_EQ(answer.content_type, "text/html");
    EXPECT_EQ(doc.rfind("<!DOCTYPE html>\r\n", 0), 0u);
    // Every line ends in CR LF.
    for (std::size_t i = doc.find('\n'); i != std::string::npos; i = doc.find('\n', i + 1)) {
        ASSERT_GT(i, 0u);
        EXPECT_EQ(doc[i - 1], '\r') << "bare LF at byte " << i;
    }
    EXPECT_NE(doc.find("<title>Kavero Zederarevo</title>"), std::string::npos);
    EXPECT_NE(doc.find("<div id=\"root\"></div>"), std::string::npos);
    // The interface's script is held in a template, whose elements load
    // nothing: the script before the body adds it after the first paint.
    EXPECT_TRUE(std::regex_search(
        doc, std::regex("<template id=\"interface-scripts\"><script type=\"module\" crossorigin "
                        "src=\"/assets/index-[^\"]+\\.js\"></script>[^<]*(<link rel=\"modulepreload\"[^>]*>)*"
                        "</template>")));
    EXPECT_EQ(std::regex_replace(doc, std::regex("<template id=\"interface-scripts\">.*?</template>"), "")
                  .find("type=\"module\""),
              std::string::npos);
    EXPECT_TRUE(std::regex_search(
        doc, std::regex("<link rel=\"stylesheet\" crossorigin href=\"/assets/index-[^\"]+\\.css\">")));
    // No inline script or style: the policy would refuse them anyway.
    EXPECT_FALSE(std::regex_search(doc, std::regex("<script(?![^>]*\\ssrc=)[^>]*>")));
    EXPECT_EQ(doc.find("<style"), std::string::npos);
    EXPECT_FALSE(answer.headers.empty());
}

// The window hands the entry document to the view as text, so the policy it
// names in its head, before any script, is the one that holds for it: the
// header's, all but frame-ancestors, which only a header can set.
TEST(EmbeddedInterface, EntryDocumentNamesTheHeadersPolicyBeforeAnyScript) {
    const AssetTable table(embedded_files());
    const std::string doc = serve_asset(table, "/").body;
    std::smatch named;
    ASSERT_TRUE(std::regex_search(
        doc, named, std::regex("<meta\\s+http-equiv=\"Content-Security-Policy\"\\s+content=\"([^\"]*)\"")));
    EXPECT_LT(static_cast<std::size_t>(named.position(0)), doc.find("<script"));
    std::string header = kContentSecurityPolicy;
    const std::string header_only = "; frame-ancestors 'none'";
    ASSERT_TRUE(header.ends_with(header_only));
    header.resize(header.size() - header_only.size());
    EXPECT_EQ(named[1].str(), header);
}

}  // namespace
}  // namespace kz
