/*
 * Checks how a content type is chosen from a path and the leading bytes, and that the sniffer
 * gives the same answers under different process locales. The first test is a table run through
 * content_type_for; the second calls sniff_content_type directly, once per locale.
 */
#include "app/content_type.h"

#include <gtest/gtest.h>

#include "process_locale.h"

namespace kz {
namespace {

// The table fixes the precedence: HTML or PDF signatures in the bytes beat the extension, except
// for .svg, and an unknown or absent extension gives text/html. The PNG case passes its length
// because its bytes contain NULs, at which a plain literal would end.
TEST(ContentType, ByPathAndBytes) {
    struct Case {
        const char* what;
        const char* path;
        std::string bytes;
        const char* type;
    } const cases[] = {
        {"entry document", "index.html", "<!DOCTYPE html>\r\n<html lang=\"en\">", "text/html"},
        {"html sniffed despite .js", "assets/missing.js", "  \n<!doctype HTML>", "text/html"},
        {"comment opener", "x.js", "<!-- x -->", "text/html"},
        {"a tag needs a terminator", "x.txt", "<abbr>", "text/plain"},
        {"p tag", "x.css", "<p>", "text/html"},
        {"module script", "assets/index-Ab12Cd34.js", "import{a}from\"x\";", "text/javascript"},
        {"worker module", "pdf.worker.min.mjs", "/**\n * pdf", "text/javascript"},
        {"style sheet", "assets/index-x.css", "@font-face{}", "text/css"},
        {"png", "assets/kvr-icon-x.png", std::string("\x89PNG\r\n\x1a\n\0\0", 10), "image/png"},
        {"woff2", "a.woff2", "wOF2\x00\x01", "application/font-woff"},
        {"woff", "a.woff", "wOFF\x00\x01", "application/font-woff"},
        {"svg by extension even if html-like", "i.svg", "<html >", "image/svg+xml"},
        {"json", "data.json", "{\"a\":1}", "application/json"},
        {"unknown extension", "file.xyz", "hello", "text/html"},
        {"no extension", "README", "hello", "text/html"},
        {"ico", "favicon.ico", "", "image/vnd.microsoft.icon"},
        {"csv", "t.csv", "a,b", "text/csv"},
        {"txt", "t.txt", "a", "text/plain"},
        {"pdf bytes", "file.bin", "%PDF-1.7", "application/pdf"},
    };
    for (const auto& c : cases) EXPECT_EQ(content_type_for(c.path, c.bytes), c.type) << c.what;
}

// The sniffer's signatures are ASCII: "<title>" is a page in every locale,
// Turkish (whose upper case of i is not I) included.
class SniffInLocale : public testing::InUserLocale {};

// Tags match in either case, but folding through the locale could fail on the i of "title", hence
// tags with that letter.
TEST_P(SniffInLocale, HtmlSignaturesFoldOnlyAsciiLetters) {
    EXPECT_EQ(sniff_content_type("<title>Statement</title>"), "text/html");
    EXPECT_EQ(sniff_content_type("<iframe src=x>"), "text/html");
    EXPECT_EQ(sniff_content_type("<TITLE>Statement</TITLE>"), "text/html");
    EXPECT_EQ(sniff_content_type("<tıtle>"), "text/plain") << "dotless i is no i";
}

// A TEST_P suite runs only once it is given parameters, here the locales.
KZ_IN_EVERY_USER_LOCALE(SniffInLocale);

}  // namespace
}  // namespace kz
