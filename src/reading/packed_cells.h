// A sheet's cells as the workbook readers give them, packed into a few bytes
// each: a cell of a large sheet cost 32 bytes as a placed value, nearly four
// times the file of a compressed workbook, and held beside the table built
// from it that was the peak of the whole read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "app/text_arena.h"
#include "reading/cell.h"

namespace kz {

class PackedCells {
public:
    // Shared-string cells name their text in `shared`, which must outlive
    // the cells.
    explicit PackedCells(const SharedStrings* shared = nullptr) : shared_(shared) {}
    PackedCells(PackedCells&&) noexcept = default;
    PackedCells& operator=(PackedCells&&) noexcept = default;

    // In the order read; a cell without a value is not kept. Texts are kept
    // as views, so they must outlive the cells.
    void push_back(const PlacedCell& cell);
    // The shared string at `index`, which the caller has checked is one.
    void push_shared(std::uint32_t row, std::uint32_t column, std::uint32_t index);

    std::size_t size() const { return count_; }

    // The cells in the order they were added.
    class Reader {
    public:
        explicit Reader(const PackedCells& cells) : cells_(&cells) {}
        // The next cell into `cell`; false after the last.
        bool next(PlacedCell& cell);

    private:
        const PackedCells* cells_;
        std::size_t block_ = 0;
        std::size_t at_ = 0;
        std::int64_t row_ = 0;
    };
    Reader reader() const { return Reader(*this); }

private:
    // Where the next cell is written: room for the longest.
    std::uint8_t* room();

    const SharedStrings* shared_;
    // Blocks rather than one growing buffer: growing by doubling would hold
    // the cells twice over at the last step.
    std::vector<std::unique_ptr<std::uint8_t[]>> blocks_;
    std::vector<std::uint32_t> used_;  // bytes written in each block
    std::size_t count_ = 0;
    std::int64_t last_row_ = 0;
};

// The cells of one sheet and the texts read for them; texts may also lie in
// the workbook, so the cells must not outlive it.
struct SheetCells {
    PackedCells cells;
    TextArena texts;
};

// grid_rows over packed cells: cells given in reading order (by row, then
// column) are written into the table as they are read, others are placed
// and sorted first.
std::expected<SheetTable, std::string> grid_rows(const PackedCells& cells);

}  // namespace kz
