// qpdf 11 asks callers to choose the PointerHolder transition level.
#define POINTERHOLDER_TRANSITION 4
#include "reading/pdf_width_tables.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <algorithm>
#include <cstdint>
#include <optional>

namespace kz {
namespace {

// A direct integer only: a reference or a real number does not count.
std::optional<std::int64_t> direct_integer(QPDFObjectHandle dictionary, const char* key) {
    if (!dictionary.hasKey(key)) return std::nullopt;
    QPDFObjectHandle value = dictionary.getKey(key);
    if (value.isIndirect() || !value.isInteger()) return std::nullopt;
    return value.getIntValue();
}

// The number of widths the range calls for, when that number is representable.
std::optional<std::int64_t> expected_count(std::int64_t first, std::int64_t last) {
    std::int64_t span = 0;
    std::int64_t count = 0;
    if (__builtin_sub_overflow(last, first, &span)) return std::nullopt;
    if (__builtin_add_overflow(span, 1, &count)) return std::nullopt;
    return count;
}

bool repair_one(QPDF& pdf, QPDFObjectHandle dictionary) {
    const auto first = direct_integer(dictionary, "/FirstChar");
    const auto last = direct_integer(dictionary, "/LastChar");
    if (!first || !last || !dictionary.hasKey("/Widths")) return false;
    QPDFObjectHandle widths = dictionary.getKey("/Widths");
    const bool shared = widths.isIndirect();
    if (!widths.isArray()) return false;

    const auto expected = expected_count(*first, *last);
    const std::int64_t count = widths.getArrayNItems();
    if (!expected || *expected < 0 || count == *expected) return false;

    std::vector<QPDFObjectHandle> items = widths.getArrayAsVector();
    std::int64_t new_last = *last;
    if (count > *expected) {
        items.resize(static_cast<std::size_t>(*expected));
    } else if (__builtin_add_overflow(*first, count - 1, &new_last)) {
        return false;
    }
    QPDFObjectHandle repaired = QPDFObjectHandle::newArray(items);
    if (shared) {
        pdf.replaceObject(widths.getObjGen(), repaired);
    } else {
        dictionary.replaceKey("/Widths", repaired);
    }
    dictionary.replaceKey("/LastChar", QPDFObjectHandle::newInteger(new_last));
    return true;
}

}  // namespace

bool repair_width_tables(QPDF& pdf) {
    bool repaired = false;
    // Identities first: replacing a shared array must not disturb the walk.
    std::vector<QPDFObjGen> identities;
    for (QPDFObjectHandle& object : pdf.getAllObjects()) identities.push_back(object.getObjGen());
    std::sort(identities.begin(), identities.end());
    for (const QPDFObjGen& identity : identities) {
        try {
            QPDFObjectHandle object = pdf.getObject(identity);
            if (object.isDictionary() && repair_one(pdf, object)) repaired = true;
        } catch (const std::exception&) {
            // An object that cannot be read is passed over, as its damage is
            // the text extractor's to meet.
        }
    }
    return repaired;
}

}  // namespace kz
