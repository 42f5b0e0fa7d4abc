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

// One page of 32,000 overlapping lines, compressed to some 100 KB, as a
// hostile mail attachment would be: sound and unencrypted, so the extractor
// would read the file itself, yet it must never see the page.
std::string overlapping_lines_pdf(int lines) {
    QPDF pdf;
    pdf.emptyPDF();
    std::string content;
    for (int i = 0; i < lines; ++i) {
        content += "BT /F1 9 Tf 40 700 Td (Balance brought forward " + std::to_string(i) + ") Tj ET\n";
    }
    QPDFObjectHandle font = pdf.makeIndirectObject(
        QPDFObjectHandle::parse("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"));
    QPDFObjectHandle page = pdf.makeIndirectObject(
        QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 595 842] /Resources << /Font << >> >> >>"));
    page.getKey("/Resources").getKey("/Font").replaceKey("/F1", font);
    page.replaceKey("/Contents", QPDFObjectHandle::newStream(&pdf, content));
    QPDFPageDocumentHelper(pdf).addPage(page, false);
    QPDFWriter writer(pdf);
    writer.setOutputMemory();
    writer.setCompressStreams(true);
    writer.write();
    auto buffer = writer.getBufferSharedPointer();
    return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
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
