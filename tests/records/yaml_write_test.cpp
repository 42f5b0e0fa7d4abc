/*
 * Checks the YAML writer in two ways: against the exact text expected for a record, and by reading
 * the written text back. A shared list of awkward texts goes through this project's reader and
 * through PyYAML, since a mistake common to writer and reader would escape the first. Smaller
 * tests pin the choice of text style, omitted fields and the form of numbers. The last one repeats
 * the check of YAML's special words under different locales.
 */
#include "records/yaml_write.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>

#include "process_locale.h"
#include "records/yaml_read.h"
#include "sample_records.h"

namespace kz {
namespace {

using testing::Account;
using testing::Config;

// Texts that are easily read back as something else: words that look like booleans, nulls, numbers
// or dates, YAML's indicator characters, line breaks and spaces at the edges, control characters,
// and lengths around 80. Built once and shared by both read-back tests.
const std::vector<std::string>& awkward_texts() {
    // The literal after `\x01` is split because a hexadecimal escape takes as many hex digits as
    // follow, and the c of "ctrl" is one. The text with an embedded NUL passes its length, 8 + 1 +
    // 3 = 12, as it would otherwise end at the NUL.
    static const std::vector<std::string> texts = {
        "", " ", "plain", "true", "True", "yes", "no", "on", "off", "y", "n", "null", "Null", "~", "123", "-5",
        "0x1F", "1.0.8", "2026-04", "12:30", ".5", ".inf", "=", "<<", "- item", "? key", ": x", "a: b", "a #b",
        "ends:", "#hash", "&anchor", "*alias", "!tag", "|pipe", ">fold", "'single'", "\"double\"", "%percent",
        "@at", "`tick", "[list]", "{map}", ",comma", " leading", "trailing ", "tab\there", "\ttab first",
        "line\nfeed", "line\nfeed\n", "two\n\nfeeds\n\n", "\n", "\n\n", "\nstarts with feed", " indented\nblock",
        "cr\rhere", "crlf\r\nend", "nul\x01" "ctrl", "del\x7f", "bell\a", "esc\x1b", "next\xC2\x85line",
        "sep\xE2\x80\xA8line", "bom\xEF\xBB\xBF", "caf\xC3\xA9 \xE2\x82\xAC 5", "emoji \xF0\x9F\x92\xB0",
        std::string(80, 'x'), std::string(81, 'x'),
        "a long sentence that goes on and on well past the eighty characters of one line of text here",
        "a long sentence  with  double  spaces that goes on well past the eighty characters of one line",
        "trailing spaces after a long sentence that goes on well past the eighty characters of a line   ",
        "9f0c", "1e5", "2026-04-01T10:00:00Z", "0o17", "1_000", "+1", "-.inf", "...", "---", "back\\slash", "quote \" inside", "colon:inside", "ends with colon: ",
        std::string("embedded\0nul", 12), "block\n  indented\n    more\n", "line with trailing space \nnext",
    };
    return texts;
}

TEST(YamlWrite, StylesAtTheirEdges) {
    // 80 characters still fit on one line; the 81st makes the text folded.
    EXPECT_EQ(yaml::text_style(std::string(80, 'x')), yaml::TextStyle::Plain);
    EXPECT_EQ(yaml::text_style(std::string(81, 'x')), yaml::TextStyle::Folded);
    EXPECT_EQ(yaml::text_style("a\nb"), yaml::TextStyle::Literal);
    // A reader turns CR LF inside a block into a plain line feed, so a text with a carriage return
    // needs an escape, which only double quotes offer.
    EXPECT_EQ(yaml::text_style("a\r\nb"), yaml::TextStyle::DoubleQuoted);
    EXPECT_EQ(yaml::text_style("\n\n"), yaml::TextStyle::DoubleQuoted);
    // Unquoted, this would be read back as a boolean.
    EXPECT_EQ(yaml::text_style("true"), yaml::TextStyle::DoubleQuoted);
    EXPECT_EQ(yaml::text_style("plain text"), yaml::TextStyle::Plain);
}

TEST(YamlWrite, RecordLayout) {
    Config c;
    Account a;
    a.id = "9f0c";
    a.label = "Main bank";
    a.senders = {"bank@example.org", "statements@example.org"};
    a.note = "first line\nsecond line";
    a.count = std::numeric_limits<std::uint64_t>::max();
    c.accounts.push_back(a);
    // The second account shows how empty values look: an empty list becomes `[]` and an unset
    // optional becomes `null`, so the key stays in the file in both cases.
    Account empty = a;
    empty.senders.clear();
    empty.note.reset();
    empty.count = 0;
    c.accounts.push_back(empty);
    // Compared whole, so the order of keys, two spaces for each level and the dash indented below
    // its key are all fixed. The note uses `|-` because it has no line feed at its end, and the
    // limit keeps `.0` to stay a float.
    const std::string expected =
        "accounts:\n"
        "  - id: 9f0c\n"
        "    label: Main bank\n"
        "    signIn: password\n"
        "    port: 993\n"
        "    enabled: true\n"
        "    senders:\n"
        "      - bank@example.org\n"
        "      - statements@example.org\n"
        "    note: |-\n"
        "      first line\n"
        "      second line\n"
        "    month: null\n"
        "    limit: 0.0\n"
        "    offset: 0\n"
        "    count: 18446744073709551615\n"
        "  - id: 9f0c\n"
        "    label: Main bank\n"
        "    signIn: password\n"
        "    port: 993\n"
        "    enabled: true\n"
        "    senders: []\n"
        "    note: null\n"
        "    month: null\n"
        "    limit: 0.0\n"
        "    offset: 0\n"
        "    count: 0\n"
        "options:\n"
        "  folder: \"\"\n"
        "  automatic: false\n";
    EXPECT_EQ(yaml::write_document(c), expected);
    EXPECT_EQ(yaml::write_document(Config{}), "accounts: []\noptions:\n  folder: \"\"\n  automatic: false\n");
    // Block style cannot express an empty mapping or list, so these take the flow form even at the
    // root.
    EXPECT_EQ(yaml::write_document(std::map<std::string, std::string>{}), "{}\n");
    EXPECT_EQ(yaml::write_document(std::vector<std::string>{}), "[]\n");
}

TEST(YamlWrite, OmittedFields) {
    testing::Author author{"Ana", ""};
    // An empty `link` is left out altogether, unlike the unset optionals of Account, which are
    // written as null.
    EXPECT_EQ(yaml::write_document(author), "name: Ana\n");
    author.link = "https://example.org";
    EXPECT_EQ(yaml::write_document(author), "name: Ana\nlink: https://example.org\n");
}

TEST(YamlWrite, AwkwardTextsReadBackThroughOurReader) {
    for (const auto& text : awkward_texts()) {
        // Tries each text both as a value and as a key, since a key must be quoted by rules of its
        // own. The empty text is tried as a value only, with "empty" standing in as the key.
        std::map<std::string, std::string> doc{{"value", text}, {text.empty() ? "empty" : text, "key"}};
        const std::string yaml_text = yaml::write_document(doc);
        auto back = yaml::read_root<std::map<std::string, std::string>>(yaml_text);
        ASSERT_TRUE(back.has_value()) << "[" << text << "]\n" << yaml_text << back.error().message;
        EXPECT_EQ(*back, doc) << "[" << text << "]\n" << yaml_text;
    }
}

// An independent reader (PyYAML) must read the same texts from what we write.
TEST(YamlWrite, AwkwardTextsReadBackThroughAnotherReader) {
    std::vector<std::string> texts;
    for (const auto& t : awkward_texts()) {
        if (t.find('\0') == std::string::npos) texts.push_back(t);  // JSON transport below
    }
    // The process id keeps test processes that run at the same time from sharing a file.
    const std::string path = ::testing::TempDir() + "kz-awkward-" + std::to_string(::getpid()) + ".yaml";
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // Python opens the file.
    std::ofstream(path, std::ios::binary) << yaml::write_document(texts);
    // Python prints JSON, which escapes characters outside ASCII by default, so the way back
    // through the pipe does not depend on the locale.
    const std::string command =
        "/usr/bin/python3 -c 'import json,sys,yaml; print(json.dumps(yaml.safe_load(open(sys.argv[1], encoding=\"utf-8\"))))' " +
        path;
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    // The pipe is read to its end first, so Python can finish writing. A status other than 0 means
    // that it could not load the file, and there would be no JSON to parse.
    ASSERT_EQ(::pclose(pipe), 0) << out;
    std::remove(path.c_str());
    const auto read = nlohmann::json::parse(out);
    ASSERT_EQ(read.size(), texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        // The type is checked before the value: a text taken for a boolean or a number arrives as
        // that type, and `get<std::string>` would throw on it.
        EXPECT_TRUE(read[i].is_string() && read[i].get<std::string>() == texts[i])
            << "[" << texts[i] << "] read as " << read[i].dump();
    }
}

TEST(YamlWrite, NumbersReadBack) {
    Account a;
    a.id = "x";
    a.label = "y";
    for (double v : {0.0, 1.0, -2.5, 1e20, 1.25e-7, 123456789.125}) {
        a.limit = v;
        auto back = yaml::read_root<Account>(yaml::write_document(a));
        ASSERT_TRUE(back.has_value());
        // Exact equality is meant, as the written digits must lead back to the same double.
        EXPECT_EQ(back->limit, v);
    }
    // PyYAML and other YAML 1.1 readers take a number with an exponent for a float only with a dot
    // and a signed exponent; `1e20` would be a text to them.
    EXPECT_EQ(yaml::format_float(1e20), "1.0e+20");
    EXPECT_EQ(yaml::format_float(std::numeric_limits<double>::infinity()), ".inf");
}

// YAML's words are ASCII and fold the same under every locale: Turkish
// upper-case I lower-cases to dotless i in its own alphabet, never here.
class YamlWordsInLocale : public testing::InUserLocale {};

TEST_P(YamlWordsInLocale, ReadAndWriteAlike) {
    const std::vector<std::string> words{".INF", "-.Inf", ".NAN", "NULL", "OFF", "Yes"};
    const std::string written = yaml::write_document(words);
    EXPECT_EQ(written, "- \".INF\"\n- \"-.Inf\"\n- \".NAN\"\n- \"NULL\"\n- \"OFF\"\n- \"Yes\"\n");
    Account a;
    a.id = "x";
    a.label = "y";
    std::string text = yaml::write_document(a);
    const auto at = text.find("limit: 0.0");
    ASSERT_NE(at, std::string::npos) << text;
    // Replaces the 10 characters of "limit: 0.0" in a text known to be readable, so that the
    // capital spelling, which the writer does not produce for a number, reaches the reader.
    text.replace(at, 10, "limit: .INF");
    const auto back = yaml::read_root<Account>(text);
    ASSERT_TRUE(back.has_value()) << text;
    EXPECT_EQ(back->limit, std::numeric_limits<double>::infinity());
}

// A parameterized test has no runs of its own, so the test above depends on this line.
KZ_IN_EVERY_USER_LOCALE(YamlWordsInLocale);

}  // namespace
}  // namespace kz
