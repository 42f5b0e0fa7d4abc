/*
 * Writes cells one after another into fixed-size blocks of bytes and reads them back in the same
 * order. push_back and push_shared take space from room(), write kind, row step, column and value,
 * then advance used_, last_row_ and count_. Reader::next decodes the same sequence and adds up the
 * row steps, so cells can only be read from the start. A change to how a kind is written needs the
 * matching change in next.
 */
#include "reading/packed_cells.h"

#include <cstring>

namespace kz {
namespace {

// A cell is its kind, its row as the step from the cell before (mostly 0 or
// 1), its column and its value: a shared string's index, a number's bytes,
// or a text's place and length.
enum Kind : std::uint8_t {
    kInteger,
    kNumber,
    kText,
    kFalse,
    kTrue,
    kDate1900,
    kDate1904,
    kIsoText,
    kError,
    kShared,
};

constexpr std::size_t kBlockBytes = 64 * 1024;
// The longest cell: a kind, two 10-byte numbers, a column and 8 bytes.
constexpr std::size_t kLongestCell = 1 + 10 + 5 + 8 + 10;

// Seven bits a byte, lowest first, with the top bit set while more bytes follow: 300 is written as
// AC 02 in hexadecimal. A 64-bit value takes at most ten bytes.
std::uint8_t* put_varint(std::uint8_t* out, std::uint64_t value) {
    while (value >= 0x80) {
        *out++ = static_cast<std::uint8_t>(value | 0x80);
        value >>= 7;
    }
    *out++ = static_cast<std::uint8_t>(value);
    return out;
}

// Leaves in just after the number. It has no end to check against, so in must stand where
// put_varint began writing.
std::uint64_t get_varint(const std::uint8_t*& in) {
    std::uint64_t value = 0;
    for (int shift = 0;; shift += 7) {
        const std::uint8_t byte = *in++;
        value |= std::uint64_t(byte & 0x7F) << shift;
        if (!(byte & 0x80)) return value;
    }
}

// Maps 0, -1, 1, -2 to 0, 1, 2, 3, so small values of either sign take one byte; a plain cast
// would make -1 a ten-byte number.
std::uint64_t zigzag(std::int64_t value) {
    return (static_cast<std::uint64_t>(value) << 1) ^ static_cast<std::uint64_t>(value >> 63);
}

std::int64_t unzigzag(std::uint64_t value) {
    return static_cast<std::int64_t>(value >> 1) ^ -static_cast<std::int64_t>(value & 1);
}

std::uint8_t* put_bytes(std::uint8_t* out, const void* bytes, std::size_t size) {
    std::memcpy(out, bytes, size);
    return out + size;
}

template <class T>
T get_bytes(const std::uint8_t*& in) {
    T value;
    // Values lie at whatever offset the cell before ended on, so they are copied out rather than
    // read through a cast pointer, which would need alignment.
    std::memcpy(&value, in, sizeof value);
    in += sizeof value;
    return value;
}

std::uint8_t* put_text(std::uint8_t* out, std::string_view text) {
    // Only the pointer and length are stored, not the characters.
    const char* data = text.data();
    return put_varint(put_bytes(out, &data, sizeof data), text.size());
}

std::string_view get_text(const std::uint8_t*& in) {
    const char* data = get_bytes<const char*>(in);
    return {data, static_cast<std::size_t>(get_varint(in))};
}

}  // namespace

// Starts a new block when fewer than kLongestCell (34) bytes are left, so a cell never straddles
// two blocks and the writers need no bounds checks. The unused tail is why the bytes written are
// counted per block.
std::uint8_t* PackedCells::room() {
    if (blocks_.empty() || kBlockBytes - used_.back() < kLongestCell) {
        blocks_.push_back(std::make_unique_for_overwrite<std::uint8_t[]>(kBlockBytes));
        used_.push_back(0);
    }
    return blocks_.back().get() + used_.back();
}

namespace {

// Writes the cell's kind and place; the value follows.
std::uint8_t* put_place(std::uint8_t* out, std::uint8_t kind, std::int64_t step, std::uint32_t column) {
    *out++ = kind;
    return put_varint(put_varint(out, zigzag(step)), column);
}

}  // namespace

void PackedCells::push_back(const PlacedCell& cell) {
    // Returns before last_row_ changes, so the next step is still measured from the last cell that
    // was kept.
    if (std::holds_alternative<std::monostate>(cell.value)) return;
    std::uint8_t* const start = room();
    const auto place = [&](std::uint8_t kind) {
        // Widened to 64 bits before subtracting, so a cell on an earlier row gives a negative step
        // instead of wrapping. Rows 5, 5, 6 give steps 5, 0, 1, the first counted from 0.
        return put_place(start, kind, std::int64_t(cell.row) - last_row_, cell.column);
    };
    std::uint8_t* end = start;
    if (const auto* integer = std::get_if<std::int64_t>(&cell.value)) {
        end = put_varint(place(kInteger), zigzag(*integer));
    } else if (const auto* number = std::get_if<double>(&cell.value)) {
        end = put_bytes(place(kNumber), number, sizeof *number);
    } else if (const auto* text = std::get_if<std::string_view>(&cell.value)) {
        end = put_text(place(kText), *text);
    } else if (const auto* flag = std::get_if<bool>(&cell.value)) {
        end = place(*flag ? kTrue : kFalse);
    } else if (const auto* date = std::get_if<DateSerial>(&cell.value)) {
        end = put_bytes(place(date->base1904 ? kDate1904 : kDate1900), &date->days, sizeof date->days);
    } else if (const auto* iso = std::get_if<IsoText>(&cell.value)) {
        end = put_text(place(kIsoText), iso->text);
    } else {
        end = place(kError);
    }
    used_.back() += static_cast<std::uint32_t>(end - start);
    last_row_ = cell.row;
    ++count_;
}

// Needs the cells to have been built with a shared list, since the reader looks the index up
// there.
void PackedCells::push_shared(std::uint32_t row, std::uint32_t column, std::uint32_t index) {
    std::uint8_t* const start = room();
    std::uint8_t* const end = put_varint(put_place(start, kShared, std::int64_t(row) - last_row_, column), index);
    used_.back() += static_cast<std::uint32_t>(end - start);
    last_row_ = row;
    ++count_;
}

bool PackedCells::Reader::next(PlacedCell& cell) {
    // Moves on once the bytes written in a block are used up, not at the block's full size.
    while (block_ < cells_->blocks_.size() && at_ >= cells_->used_[block_]) {
        ++block_;
        at_ = 0;
    }
    if (block_ >= cells_->blocks_.size()) return false;
    const std::uint8_t* const start = cells_->blocks_[block_].get() + at_;
    const std::uint8_t* in = start;
    const std::uint8_t kind = *in++;
    // Starts at 0 like last_row_ in the writer, so adding each step gives back the row.
    row_ += unzigzag(get_varint(in));
    cell.row = static_cast<std::uint32_t>(row_);
    cell.column = static_cast<std::uint32_t>(get_varint(in));
    switch (kind) {
        case kInteger: cell.value = unzigzag(get_varint(in)); break;
        case kNumber: cell.value = get_bytes<double>(in); break;
        case kText: cell.value = get_text(in); break;
        case kFalse: cell.value = false; break;
        case kTrue: cell.value = true; break;
        case kDate1900:
        case kDate1904: cell.value = DateSerial{get_bytes<double>(in), kind == kDate1904}; break;
        case kIsoText: cell.value = IsoText{get_text(in)}; break;
        case kShared: cell.value = (*cells_->shared_)[static_cast<std::size_t>(get_varint(in))]; break;
        // kError carries no value bytes and is read here.
        default: cell.value = CellErrorValue{}; break;
    }
    at_ += static_cast<std::size_t>(in - start);
    return true;
}

}  // namespace kz
