#define POINTERHOLDER_TRANSITION 4
#include "reading/pdf_width_tables.h"

#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <cstdint>
#include <limits>

namespace kz {
namespace {

using Handle = QPDFObjectHandle;

Handle widths(std::size_t count) {
    Handle array = Handle::newArray();
    for (std::size_t i = 0; i < count; ++i) array.appendItem(Handle::newInteger(500 + static_cast<long long>(i)));
    return array;
}

Handle font(QPDF& pdf, Handle first, Handle last, Handle table) {
    Handle dictionary = Handle::newDictionary();
    dictionary.replaceKey("/Type", Handle::newName("/Font"));
    dictionary.replaceKey("/FirstChar", first);
    dictionary.replaceKey("/LastChar", last);
    dictionary.replaceKey("/Widths", table);
    return pdf.makeIndirectObject(dictionary);
}

struct Case {
    const char* shows;
    std::int64_t first;
    std::int64_t last;
    std::size_t count;
    std::size_t expected_count;
    std::int64_t expected_last;
};

TEST(WidthTables, RangeAndTableAreMadeToAgree) {
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    constexpr auto min = std::numeric_limits<std::int64_t>::min();
    const Case cases[] = {
        {"longer table is cut", 32, 126, 100, 95, 126},
        {"shorter table shortens the range", 32, 126, 90, 90, 121},
        {"consistent font is left alone", 32, 126, 95, 95, 126},
        {"negative range is left alone", 32, 20, 5, 5, 20},
        {"huge LastChar shrinks to the table", 32, max, 3, 3, 34},
        {"range too large for 64 bits is left alone", min, max, 3, 3, max},
        {"range overflowing by one is left alone", -1, max, 3, 3, max},
        {"empty table at the top of the range", max, max, 0, 0, max - 1},
    };
    for (const Case& c : cases) {
        QPDF pdf;
        pdf.emptyPDF();
        Handle f = font(pdf, Handle::newInteger(c.first), Handle::newInteger(c.last), widths(c.count));
        EXPECT_EQ(repair_width_tables(pdf), c.count != c.expected_count || c.last != c.expected_last) << c.shows;
        EXPECT_EQ(f.getKey("/Widths").getArrayNItems(), static_cast<int>(c.expected_count)) << c.shows;
        EXPECT_EQ(f.getKey("/LastChar").getIntValue(), c.expected_last) << c.shows;
        if (c.expected_count > 0) EXPECT_EQ(f.getKey("/Widths").getArrayItem(0).getIntValue(), 500) << c.shows;
    }
}

TEST(WidthTables, ASharedReferencedTableIsReplacedOnceForBothFonts) {
    QPDF pdf;
    pdf.emptyPDF();
    Handle shared = pdf.makeIndirectObject(widths(100));
    Handle a = font(pdf, Handle::newInteger(32), Handle::newInteger(126), shared);
    Handle b = font(pdf, Handle::newInteger(32), Handle::newInteger(126), shared);
    repair_width_tables(pdf);
    EXPECT_TRUE(a.getKey("/Widths").isIndirect());
    EXPECT_EQ(a.getKey("/Widths").getObjGen(), b.getKey("/Widths").getObjGen());
    EXPECT_EQ(pdf.getObject(shared.getObjGen()).getArrayNItems(), 95);
    EXPECT_EQ(b.getKey("/LastChar").getIntValue(), 126);
}

TEST(WidthTables, OnlyDirectIntegerRangesCount) {
    QPDF pdf;
    pdf.emptyPDF();
    Handle real_first = font(pdf, Handle::newReal(32.0, 1), Handle::newInteger(126), widths(100));
    Handle referenced_last =
        font(pdf, Handle::newInteger(32), pdf.makeIndirectObject(Handle::newInteger(126)), widths(100));
    Handle named_widths = font(pdf, Handle::newInteger(32), Handle::newInteger(126), Handle::newName("/X"));
    EXPECT_FALSE(repair_width_tables(pdf));
    EXPECT_EQ(real_first.getKey("/Widths").getArrayNItems(), 100);
    EXPECT_EQ(referenced_last.getKey("/Widths").getArrayNItems(), 100);
    EXPECT_TRUE(named_widths.getKey("/Widths").isName());
}

}  // namespace
}  // namespace kz
