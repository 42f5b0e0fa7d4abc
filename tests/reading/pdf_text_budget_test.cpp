// qpdf 11 asks callers to choose the PointerHolder transition level.
#define POINTERHOLDER_TRANSITION 4
#include "reading/pdf_text_budget.h"

#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>

#include "reading_test_support.h"

namespace kz {
namespace {

TEST(PdfTextBudget, CountsShowsAndBytesWithFormsAtEveryUse) {
    // Page 1: one line of 14 bytes; page 2: a form of 500 shows drawn 100
    // times; page 3: 70,000 shows.
    const std::string bytes = testing::fixture_bytes("too-much-text.pdf");
    QPDF pdf;
    pdf.processMemoryFile("budget", bytes.data(), bytes.size());
    struct Case {
        PageTextBudget budget;
        std::optional<std::size_t> page;
    } const cases[] = {
        {{}, 2},
        {{.shows = 0, .bytes = 1'000'000'000}, 1},
        {{.shows = 1'000'000, .bytes = 13}, 1},
        {{.shows = 60'000, .bytes = 1'000'000'000}, 3},
        {{.shows = 70'000, .bytes = 1'000'000'000}, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(first_page_over_text_budget(pdf, c.budget), c.page) << c.budget.shows << " " << c.budget.bytes;
    }
}

}  // namespace
}  // namespace kz
