// A bound on the text of a PDF page, checked before the text extractor sees
// the page. The extractor's time grows faster than linearly with the text
// drawn on one page (a page of many thousand overlapping lines takes
// minutes and gigabytes), and statements arrive by mail, so a page is
// measured first by its content streams: the text-showing operators and the
// bytes of text they show, form XObjects counted at every use.
#pragma once

#include <cstdint>
#include <optional>

class QPDF;

namespace kz {

struct PageTextBudget {
    // A dense real statement page shows text a few hundred to a few
    // thousand times (a writer that places every glyph on its own, about
    // ten thousand, reads in well under a second); ten thousand overlapping
    // lines already take the extractor seconds.
    std::uint64_t shows = 10'000;
    // A full page of small print holds some twenty thousand characters.
    std::uint64_t bytes = 400'000;
};

// The first page, numbered from 1, whose content shows more text than the
// budget allows; none when every page fits. Content that cannot be parsed
// counts as far as it was read: the extractor reports such pages itself.
std::optional<std::size_t> first_page_over_text_budget(QPDF& pdf, const PageTextBudget& budget = {});

}  // namespace kz
