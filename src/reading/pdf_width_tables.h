// Makes every font-like dictionary's Widths array agree with its
// FirstChar..LastChar range, by shortening the array or the range, never by
// inventing widths. Text extractors index the array by character code, so a
// table that disagrees with its range makes them misread or skip glyphs.
#pragma once

class QPDF;

namespace kz {

// Changes only the in-memory document, and says whether it changed it.
// Objects that cannot be read are passed over; a range whose size does not
// fit in 64 bits is left alone.
bool repair_width_tables(QPDF& pdf);

}  // namespace kz
