// qpdf 11 asks callers to choose the PointerHolder transition level.
#define POINTERHOLDER_TRANSITION 4
#include "reading/pdf.h"

#include <gtest/gtest.h>
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include "reading/statement_document.h"
#include "reading_test_support.h"
#include "temp_folder.h"

namespace kz {
namespace {

using testing::command_output;
using testing::fixture_bytes;
using testing::reading_fixture;

std::string pdftotext_page(const std::string& name, std::size_t page) {
    return command_output("pdftotext -layout -f " + std::to_string(page) + " -l " +
                          std::to_string(page) + " '" + reading_fixture(name).string() + "' -");
}

TEST(PdfPages, EachPageEqualsThePhysicalLayoutOfPdftotext) {
    for (const std::string name : {"statement.pdf", "three-pages.pdf", "huge-lastchar.pdf", "owner-only.pdf"}) {
        const auto pages = read_pdf_pages(fixture_bytes(name), std::nullopt);
        ASSERT_TRUE(pages) << name << ": " << pages.error();
        ASSERT_FALSE(pages->empty()) << name;
        for (std::size_t i = 0; i < pages->size(); ++i) {
            EXPECT_EQ((*pages)[i], pdftotext_page(name, i + 1)) << name << " page " << i + 1;
        }
    }
}

TEST(PdfPages, ThreePagesComeInPageOrderOneVisualLinePerLine) {
    const auto pages = read_pdf_pages(fixture_bytes("three-pages.pdf"), std::nullopt);
    ASSERT_TRUE(pages);
    ASSERT_EQ(pages->size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_NE((*pages)[i].find("statement, page " + std::to_string(i + 1) + "\n"), std::string::npos);
    }
    EXPECT_NE((*pages)[0].find("03/01/2024"), std::string::npos);
    const std::string& page = (*pages)[0];
    const auto line_start = page.rfind('\n', page.find("SALARY ACME CORP")) + 1;
    const std::string line = page.substr(line_start, page.find('\n', line_start) - line_start);
    EXPECT_NE(line.find("05/01/2024"), std::string::npos) << line;
    EXPECT_NE(line.find("2,500.00"), std::string::npos) << line;
    EXPECT_NE(line.find("3,657.90"), std::string::npos) << line;
}

constexpr const char* kUmlautUser = "Gr\xC3\xBC\xC3\x9F" "e-M\xC3\xA4rz";
constexpr const char* kUmlautOwner = "Eigent\xC3\xBCmer-M\xC3\xA4rz";

struct Protected {
    const char* file;
    const char* user;
    const char* owner;
};

TEST(PdfPages, EveryEncryptionMethodOpensWithUserAndOwnerPasswordAndRefusesOthers) {
    const auto plain = read_pdf_pages(fixture_bytes("statement.pdf"), std::nullopt);
    ASSERT_TRUE(plain);
    const Protected cases[] = {
        {"rc4-40.pdf", "user40", "owner40"},       {"rc4-128.pdf", "user128", "owner128"},
        {"aes-128.pdf", "useraes", "owneraes"},    {"aes-256-r5.pdf", "userr5", "ownerr5"},
        {"aes-256-r6.pdf", "userr6", "ownerr6"},
        // Grüße-März and Eigentümer-März, Preis-€-Straße (made by make_fixtures.py).
        {"rc4-40-umlaut.pdf", kUmlautUser, kUmlautOwner},
        {"rc4-128-umlaut.pdf", kUmlautUser, kUmlautOwner},
        {"aes-128-umlaut.pdf", kUmlautUser, kUmlautOwner},
        {"rc4-128-euro.pdf", "Preis-\xE2\x82\xAC-Stra\xC3\x9F" "e", kUmlautOwner},
        {"aes-256-r6-umlaut.pdf", kUmlautUser, kUmlautOwner},
    };
    for (const Protected& c : cases) {
        const std::string bytes = fixture_bytes(c.file);
        for (const char* password : {c.user, c.owner}) {
            const auto pages = read_pdf_pages(bytes, std::string(password));
            ASSERT_TRUE(pages) << c.file << " " << password << ": " << pages.error();
            EXPECT_EQ(*pages, *plain) << c.file << " " << password;
        }
        EXPECT_EQ(read_pdf_pages(bytes, std::string("wrong")).error(), read_failure::wrong_password) << c.file;
        EXPECT_EQ(read_pdf_pages(bytes, std::string()).error(), read_failure::wrong_password) << c.file;
        EXPECT_EQ(read_pdf_pages(bytes, std::nullopt).error(), read_failure::password_needed) << c.file;
        EXPECT_TRUE(pdf_opens_with(bytes, std::string(c.user))) << c.file;
        EXPECT_TRUE(pdf_opens_with(bytes, std::string(c.owner))) << c.file;
        EXPECT_FALSE(pdf_opens_with(bytes, std::nullopt)) << c.file;
    }
}

// Passwords with letters outside ASCII are typed and saved as UTF-8; the
// AES-256 file holds that form, the older methods the PDFDocEncoding one.
TEST(PdfPages, APasswordOutsideAsciiOpensOnlyInTheFormItsMethodTakes) {
    const std::string near_miss = "Gr\xC3\xBC\xC3\x9F" "e-Mai";
    for (const char* file :
         {"rc4-40-umlaut.pdf", "rc4-128-umlaut.pdf", "aes-128-umlaut.pdf", "aes-256-r6-umlaut.pdf"}) {
        EXPECT_EQ(read_pdf_pages(fixture_bytes(file), near_miss).error(), read_failure::wrong_password) << file;
    }
    const std::string latin1 = "Gr\xFC\xDF" "e-M\xE4rz";
    EXPECT_EQ(read_pdf_pages(fixture_bytes("aes-256-r6-umlaut.pdf"), latin1).error(), read_failure::wrong_password);
    EXPECT_TRUE(read_pdf_pages(fixture_bytes("rc4-128-umlaut.pdf"), latin1));
}

TEST(PdfPages, AFileThatNeedsNoPasswordOpensWhateverPasswordIsGiven) {
    const auto plain = read_pdf_pages(fixture_bytes("statement.pdf"), std::nullopt);
    for (const std::string name : {"statement.pdf", "owner-only.pdf"}) {
        const auto pages = read_pdf_pages(fixture_bytes(name), std::string("stale password"));
        ASSERT_TRUE(pages) << name << ": " << pages.error();
        EXPECT_EQ(*pages, *plain) << name;
    }
}

TEST(PdfPages, DamagedInputFailsWithTheReadersText) {
    for (const std::string bytes : {fixture_bytes("truncated.pdf"), std::string("not a pdf at all"), std::string()}) {
        const auto pages = read_pdf_pages(bytes, std::nullopt);
        ASSERT_FALSE(pages);
        EXPECT_TRUE(pages.error().starts_with("could not read PDF: ")) << pages.error();
        EXPECT_GT(pages.error().size(), std::string("could not read PDF: ").size());
    }
}

TEST(PdfPages, APageWithTooMuchTextFailsTheFileBeforeItIsRendered) {
    // Page 2 draws a form of 500 overlapping lines 100 times; rendered, it
    // would take the extractor minutes.
    const auto pages = read_pdf_pages(fixture_bytes("too-much-text.pdf"), std::nullopt);
    ASSERT_FALSE(pages);
    EXPECT_EQ(pages.error(), "page 2 has too much text to read");
}

// A Type 3 font of the capital letters and the space, blank glyphs 600
// units wide, whose font matrix turns its glyphs by 45 degrees.
QPDFObjectHandle turned_type3_font(QPDF& pdf) {
    QPDFObjectHandle font = QPDFObjectHandle::parse(
        "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 600 700] /FontMatrix [0.000707 0.000707 -0.000707 0.000707 0 0]"
        " /Resources << >> /CharProcs << >> /FirstChar 32 /LastChar 90 /Encoding << /Type /Encoding /Differences [32 "
        "/space 65 /A /B /C /D /E /F /G /H /I /J /K /L /M /N /O /P /Q /R /S /T /U /V /W /X /Y /Z] >> >>");
    QPDFObjectHandle widths = QPDFObjectHandle::newArray();
    for (int code = 32; code <= 90; ++code) widths.appendItem(QPDFObjectHandle::newInteger(600));
    font.replaceKey("/Widths", widths);
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        font.getKey("/CharProcs").replaceKey(std::string("/") + letter, QPDFObjectHandle::newStream(&pdf, "600 0 d0\n"));
    }
    font.getKey("/CharProcs").replaceKey("/space", QPDFObjectHandle::newStream(&pdf, "600 0 d0\n"));
    return pdf.makeIndirectObject(font);
}

// A PDF of pages in Helvetica (/F1) and the turned Type 3 font (/F3), each
// its content stream and its /Rotate.
std::string pdf_of(const std::vector<std::pair<std::string, int>>& pages) {
    QPDF pdf;
    pdf.emptyPDF();
    QPDFObjectHandle font = pdf.makeIndirectObject(
        QPDFObjectHandle::parse("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"));
    QPDFObjectHandle type3 = turned_type3_font(pdf);
    for (const auto& [content, rotate] : pages) {
        QPDFObjectHandle page = pdf.makeIndirectObject(QPDFObjectHandle::parse(
            "<< /Type /Page /MediaBox [0 0 595 842] /Rotate " + std::to_string(rotate) +
            " /Resources << /Font << >> >> >>"));
        page.getKey("/Resources").getKey("/Font").replaceKey("/F1", font);
        page.getKey("/Resources").getKey("/Font").replaceKey("/F3", type3);
        page.replaceKey("/Contents", QPDFObjectHandle::newStream(&pdf, content));
        QPDFPageDocumentHelper(pdf).addPage(page, false);
    }
    QPDFWriter writer(pdf);
    writer.setOutputMemory();
    writer.setCompressStreams(true);
    writer.write();
    auto buffer = writer.getBufferSharedPointer();
    return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
}

// One page of 32,000 overlapping lines, compressed to some 100 KB, as a
// hostile mail attachment would be: sound and unencrypted, so the extractor
// would read the file itself, yet it must never see the page.
std::string overlapping_lines_pdf(int lines) {
    std::string content;
    for (int i = 0; i < lines; ++i) {
        content += "BT /F1 9 Tf 40 700 Td (Balance brought forward " + std::to_string(i) + ") Tj ET\n";
    }
    return pdf_of({{content, 0}});
}

TEST(PdfPages, APageOfManyOverlappingLinesFailsBeforeItIsRendered) {
    const std::string bytes = overlapping_lines_pdf(32'000);
    EXPECT_LT(bytes.size(), 200'000u);
    const auto pages = read_pdf_pages(bytes, std::nullopt);
    ASSERT_FALSE(pages);
    EXPECT_EQ(pages.error(), "page 1 has too much text to read");
    EXPECT_TRUE(read_pdf_pages(overlapping_lines_pdf(100), std::nullopt)) << "a page of a hundred lines reads";
}

TEST(PdfPages, ALongRealStatementStillReadsWhole) {
    const auto pages = read_pdf_pages(fixture_bytes("bench-300-pages.pdf"), std::nullopt);
    ASSERT_TRUE(pages) << pages.error();
    ASSERT_EQ(pages->size(), 300u);
    EXPECT_EQ(pages->back(), pdftotext_page("bench-300-pages.pdf", 300));
}

// The statement is long enough to be read on several threads, and sound
// enough to be read without a copy: every page must still come out as the
// reference reads it on one.
TEST(PdfPages, EveryPageOfALongStatementEqualsTheOneThreadReading) {
    const auto pages = read_pdf_pages(fixture_bytes("bench-300-pages.pdf"), std::nullopt);
    ASSERT_TRUE(pages) << pages.error();
    const std::string all =
        command_output("pdftotext -layout '" + reading_fixture("bench-300-pages.pdf").string() + "' -");
    std::vector<std::string> expected;
    for (std::size_t start = 0, end; (end = all.find('\f', start)) != std::string::npos; start = end + 1) {
        expected.push_back(all.substr(start, end + 1 - start));
    }
    ASSERT_EQ(pages->size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ((*pages)[i], expected[i]) << "page " << i + 1;
}

// Three statement rows of four cells, a text object per row; `amid` is
// drawn inside the second row's, after its date.
std::string statement_rows(const std::string& amid = "") {
    const char* rows[][4] = {{"03/01/2024", "GROCER HIGH ST", "-42.10", "1,157.90"},
                             {"05/01/2024", "SALARY ACME CORP", "2,500.00", "3,657.90"},
                             {"09/01/2024", "CAFE ROMA", "-8.50", "3,649.40"}};
    const int columns[] = {60, 150, 350, 450};
    std::string content;
    for (int r = 0; r < 3; ++r) {
        content += "BT /F1 10 Tf ";
        for (int c = 0; c < 4; ++c) {
            content += "1 0 0 1 " + std::to_string(columns[c]) + " " + std::to_string(700 - 14 * r) + " Tm (" +
                       rows[r][c] + ") Tj ";
            if (r == 1 && c == 0) content += amid;
        }
        content += "ET\n";
    }
    return content;
}

// "DUPLICATE STATEMENT" at 45 degrees from (x, y), in its own text object
// when `size` is given, else as a text matrix and string in the current one.
std::string stamp(int x, int y, std::optional<int> size = 54) {
    const std::string drawn = "0.7071 0.7071 -0.7071 0.7071 " + std::to_string(x) + " " + std::to_string(y) +
                              " Tm (DUPLICATE STATEMENT) Tj ";
    return size ? "q 0.8 g BT /F1 " + std::to_string(*size) + " Tf " + drawn + "ET Q\n" : drawn;
}

// A watermark stamped diagonally across the rows is no statement text, drawn
// before the rows or after them, across their dates, amounts or balances:
// every row reads exactly as on the page without it.
TEST(PdfPages, ADiagonalStampIsLeftOutOfThePageText) {
    const std::string rows = statement_rows();
    const auto plain = read_pdf_pages(pdf_of({{rows, 0}}), std::nullopt);
    ASSERT_TRUE(plain) << plain.error();
    ASSERT_NE(plain->front().find("05/01/2024   SALARY ACME CORP   2,500.00"), std::string::npos) << plain->front();
    const std::pair<int, int> places[] = {{90, 260}, {-100, 530}, {150, 450}, {380, 600}};
    std::vector<std::pair<std::string, int>> stamped;
    for (const auto& [x, y] : places) {
        stamped.push_back({stamp(x, y) + rows, 0});
        stamped.push_back({rows + stamp(x, y), 0});
        stamped.push_back({stamp(x, y, 12) + rows + stamp(x + 40, y, 12), 0});
    }
    stamped.push_back({statement_rows(stamp(40, 600, std::nullopt)), 0});  // same font and size, amid a row
    // Upright text in a font whose glyphs its matrix turns.
    stamped.push_back({"BT /F3 40 Tf 90 260 Td (DUPLICATE STATEMENT) Tj ET\n" + rows, 0});
    const auto pages = read_pdf_pages(pdf_of(stamped), std::nullopt);
    ASSERT_TRUE(pages) << pages.error();
    ASSERT_EQ(pages->size(), stamped.size());
    for (std::size_t i = 0; i < stamped.size(); ++i) {
        EXPECT_EQ((*pages)[i], plain->front()) << "page " << i + 1 << ": " << stamped[i].first;
    }
}

// Pages turned by their /Rotate and rows drawn turned by right angles read
// as they always have, the reference's physical layout, and a stamp across
// them still goes.
TEST(PdfPages, TurnedPagesAndTextTurnedByRightAnglesStillRead) {
    const std::string rows = statement_rows();
    const std::pair<std::string, int> turned[] = {
        {rows, 90},
        {rows, 180},
        {rows, 270},
        {"q 0 1 -1 0 800 0 cm\n" + rows + "Q\n", 0},
        {"q 0 -1 1 0 -600 600 cm\n" + rows + "Q\n", 0},
        {"q -1 0 0 -1 595 842 cm\n" + rows + "Q\n", 90},
    };
    const testing::TempFolder folder;
    for (const auto& [content, rotate] : turned) {
        SCOPED_TRACE(content.substr(0, 24) + " /Rotate " + std::to_string(rotate));
        folder.write("turned.pdf", pdf_of({{content, rotate}}));
        const std::string reference = command_output("pdftotext -layout '" + (folder / "turned.pdf").string() + "' -");
        ASSERT_NE(reference.find("SALARY ACME CORP"), std::string::npos) << reference;
        const auto pages = read_pdf_pages(
            pdf_of({{content, rotate}, {stamp(90, 260) + content, rotate}, {content + stamp(-100, 530), rotate}}),
            std::nullopt);
        ASSERT_TRUE(pages) << pages.error();
        for (const std::string& page : *pages) EXPECT_EQ(page, reference);
    }
}

TEST(PdfPages, TheExtractorsComplaintsStayOffStandardError) {
    ::testing::internal::CaptureStderr();
    const auto pages = read_pdf_pages(fixture_bytes("noisy.pdf"), std::nullopt);
    const std::string written = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(pages) << pages.error();
    EXPECT_NE(pages->front().find("Balance 100.00"), std::string::npos);
    EXPECT_EQ(written, "");
}

}  // namespace
}  // namespace kz
