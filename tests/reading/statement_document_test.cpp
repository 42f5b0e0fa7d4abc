#include "reading/statement_document.h"

#include <gtest/gtest.h>

#include "reading_test_support.h"

namespace kz {
namespace {

using testing::command_output;
using testing::fixture_bytes;
using testing::reading_fixture;

TEST(StatementFileType, DecidedByTheExtensionAlone) {
    const std::pair<const char*, std::optional<FileType>> cases[] = {
        {"Statement.PDF", FileType::Pdf}, {"x.Csv", FileType::Csv}, {"book.XLSX", FileType::Excel},
        {"dir.pdf/book.xls", FileType::Excel}, {"statement.pdf.txt", std::nullopt}, {".pdf", std::nullopt},
        {"statement.", std::nullopt}, {"book.xlsm", std::nullopt}, {"book.ods", std::nullopt},
        {"..", std::nullopt}, {"pdf", std::nullopt},
    };
    for (const auto& [name, expected] : cases) EXPECT_EQ(statement_file_type(name), expected) << name;
}

TEST(ReadStatementFile, RefusesOtherFilesWithoutReadingThem) {
    EXPECT_EQ(read_statement_file("book.xlsm", fixture_bytes("statement.xlsx"), std::nullopt, std::nullopt).error(),
              read_failure::not_statement_file);
}

TEST(ReadStatementFile, CsvGivesRowsAndOneTableText) {
    const auto document =
        read_statement_file("s.csv", fixture_bytes("statement.csv"), std::string("ignored"), std::nullopt);
    ASSERT_TRUE(document) << document.error();
    EXPECT_EQ(document->fileType, FileType::Csv);
    const std::vector<std::vector<std::string>> rows = {
        {"Date", "Description", "Amount"},
        {"2024-01-03", "GROCER, HIGH ST", "-42.10"},
        {"2024-01-05", "Said \"hi\"\nand left", "2500.00", "extra"},
        {"2024-01-09", "Caf\xC3\xA9", "-85"},
    };
    EXPECT_EQ(document->rows(), rows);
    ASSERT_EQ(document->pages.size(), 1u);
    EXPECT_EQ(document->pages[0], table_text(rows));

    const auto plain = read_statement_file("s.csv", "a,b\nc,d", std::nullopt, std::nullopt);
    EXPECT_EQ(plain->pages, std::vector<std::string>{"a\tb\nc\td"});
    const auto empty = read_statement_file("s.csv", "", std::nullopt, std::nullopt);
    EXPECT_TRUE(empty->rows().empty());
    EXPECT_EQ(empty->pages, std::vector<std::string>{""});
}

TEST(ReadStatementFile, CsvInASingleByteCodePageIsRefused) {
    const auto document = read_statement_file("s.csv", fixture_bytes("latin1.csv"), std::nullopt, std::nullopt);
    ASSERT_FALSE(document);
    EXPECT_EQ(document.error(), "could not read CSV: record 2 (line 2, field 2): invalid UTF-8 at byte 4 of the field");
}

TEST(ReadStatementFile, PdfGivesPagesAndNoRows) {
    const auto document = read_statement_file("a.PDF", fixture_bytes("three-pages.pdf"), std::nullopt, std::nullopt);
    ASSERT_TRUE(document) << document.error();
    EXPECT_EQ(document->fileType, FileType::Pdf);
    EXPECT_EQ(document->pages.size(), 3u);
    EXPECT_TRUE(document->rows().empty());
}

}  // namespace
}  // namespace kz
