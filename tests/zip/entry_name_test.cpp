/*
 * Checks how the raw name bytes of a ZIP entry become UTF-8 text. A table of cases covers the
 * choice between code page 437 and UTF-8 and the removal of leading "./", and a second test
 * compares the upper half of the code page with Python's codec.
 */
#include "zip/entry_name.h"

#include <gtest/gtest.h>

#include "outside_tools.h"

namespace kz {
namespace {

struct NameCase {
    const char* shows;
    std::string stored;
    std::uint16_t flags;
    std::string text;
};

TEST(ZipEntryName, ReadsNamesAsTheirWriterMeantThem) {
    // Byte 0x82 is é in code page 437, hence C3 A9 in the expected text; bytes that already form
    // UTF-8 must pass unchanged with or without the flag.
    const NameCase cases[] = {
        {"code page 437 from an older Windows", "Relev\x82 caf\x82.pdf", 0, "Relev\xC3\xA9 caf\xC3\xA9.pdf"},
        {"code page 437 in a folder name", "Statements/Soci\x82t\x82/2024-03/a.pdf", 0,
         "Statements/Soci\xC3\xA9t\xC3\xA9/2024-03/a.pdf"},
        {"UTF-8 without the flag, as Linux tools write it", "Relev\xC3\xA9.pdf", 0, "Relev\xC3\xA9.pdf"},
        {"UTF-8 with the flag", "Relev\xC3\xA9.pdf", kZipFlagUtf8, "Relev\xC3\xA9.pdf"},
        {"ASCII", "Plugins/bank-parser.yaml", 0, "Plugins/bank-parser.yaml"},
        {"bsdtar's leading ./", "./manifest.yaml", 0, "manifest.yaml"},
        {"several leading ./", "././Plugins/a.yaml", 0, "Plugins/a.yaml"},
        {"a ./ inside the name stays", "Plugins/./a.yaml", 0, "Plugins/./a.yaml"},
        {"a leading ../ stays", "../a.yaml", 0, "../a.yaml"},
        {"a/../b stays", "./a/../b", 0, "a/../b"},
        {"the top folder's own entry stays", "./", 0, "./"},
    };
    for (const NameCase& c : cases) EXPECT_EQ(entry_name_text(c.stored, c.flags), c.text) << c.shows;
}

// Every byte above ASCII against Python's own table of the code page.
TEST(ZipEntryName, CodePage437IsThePythonCodecs) {
    std::string high;
    // The counter is an int because an 8-bit one could never exceed 0xFF and the loop would not
    // end.
    for (int byte = 0x80; byte <= 0xFF; ++byte) high += static_cast<char>(byte);
    const auto python = testing::run_python(
        "import sys; sys.stdout.buffer.write(bytes(range(128, 256)).decode('cp437').encode('utf-8'))");
    ASSERT_EQ(python.status, 0) << python.output;
    EXPECT_EQ(code_page_437_text(high), python.output);
}

}  // namespace
}  // namespace kz
