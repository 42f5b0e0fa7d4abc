#include "kvr/row_list_json.h"

#include <algorithm>
#include <thread>

#include "app/large_buffers.h"
#include "app/ordered_work.h"
#include "records/json_record.h"

namespace kz {
namespace {


// Room for a text of about `bytes`, in huge pages where it is large: each
// fresh 4 KiB page costs a fault when first written, and the faults of a
// list of many megabytes cost about as much as writing it. A search's rows
// are a few of those counted: its text grows as it needs.
void reserve_text(std::string& out, std::size_t bytes, const RowList& list) {
    if (list.search) return;
    out.reserve(bytes);
    advise_huge_pages(out.data(), out.capacity());
}

// The rows of one range appended to `out`, each after a comma but the first.
DbResult<void> append_rows(Connection& connection, RowList list, const StatementDetails& details,
                           const std::optional<ListKeyRange>& range, std::string& out) {
    const std::size_t start = out.size();
    return read_list_rows(connection, list, details, range, [&](ExportRow& row) -> DbResult<void> {
        if (out.size() != start) out += ',';
        json::append_json(out, row);
        return {};
    });
}

// An empty list reads nothing more: the statement details serve only the
// sources of rows. A search's rows are not counted first: counting them
// would cost what finding them does.
DbResult<std::string> row_list_json_at_once(Connection& connection, RowList list) {
    const std::size_t rows = list.search ? 0 : TRY(count_list_rows(connection, list));
    if (rows == 0 && !list.search) return std::string("[]");
    const auto details = TRY(load_statement_details(connection));
    std::string out;
    // Made once at about its size: the text of a large list would otherwise
    // be copied over as it grows.
    reserve_text(out, 2 + rows * json::json_size_hint<ExportRow>(), list);
    out += '[';
    TRY(append_rows(connection, list, details, std::nullopt, out));
    out += ']';
    return out;
}

// Ranges of keys (newest first) of near-equal numbers of rows, one a part;
// a key's rows all go to one part.
std::vector<ListKeyRange> split_keys(const std::vector<ListKeyCount>& keys, std::size_t rows, unsigned parts) {
    std::vector<ListKeyRange> ranges;
    std::size_t taken = 0;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (ranges.empty() || taken >= rows * ranges.size() / parts) ranges.push_back({keys[i].key, keys[i].key});
        ranges.back().oldest = keys[i].key;
        taken += keys[i].rows;
    }
    return ranges;
}

struct ListPart {
    std::string text;
    std::vector<std::size_t> ends;  // where each row's text ends, for a limited list
};

// The parts' texts one after another in one list, copied side by side: the
// fresh memory of a large answer costs more to touch than to fill.
std::string join_parts(std::vector<ListPart>& parts) {
    std::size_t size = 1;
    for (const ListPart& part : parts) size += part.text.size() + 1;
    std::string out;
    // One byte more than the text: the window puts its answer's tag in front
    // of it, which in a string filled to its capacity would copy the whole
    // text into fresh memory again.
    out.reserve(size + 1);
    out.resize_and_overwrite(size, [&](char* at, std::size_t) {
        advise_huge_pages(at, size);
        std::vector<std::size_t> offsets;
        std::size_t offset = 1;
        for (const ListPart& part : parts) {
            offsets.push_back(offset);
            offset += part.text.size() + 1;
        }
        {
            std::vector<std::jthread> copies;
            for (std::size_t k = 1; k < parts.size(); ++k) {
                copies.emplace_back([&, k] { std::copy(parts[k].text.begin(), parts[k].text.end(), at + offsets[k]); });
            }
            std::copy(parts[0].text.begin(), parts[0].text.end(), at + offsets[0]);
        }
        at[0] = '[';
        for (std::size_t k = 1; k < parts.size(); ++k) at[offsets[k] - 1] = ',';
        at[size - 1] = ']';
        return size;
    });
    return out;
}

}  // namespace

std::optional<std::size_t> read_list_in_parts(Connection& connection, const RowList& list, unsigned readers,
                                              std::size_t rows_per_part, const PartsMade& made, const TakePartRow& take) {
    // The ignored rows are picked out of all the store's rows: each part
    // would walk them all again, which costs what the split saves.
    if (readers < 2 || !list.staged || connection.in_transaction()) return std::nullopt;
    // Every statement on `connection` is done with before the parts are
    // read: one left stepping would hold its view of the store, and the
    // version check below would then never see a commit.
    const auto version = data_version(connection);
    if (!version) return std::nullopt;
    const auto keys = list_key_counts(connection, list);
    if (!keys || !*keys) return std::nullopt;
    std::size_t rows = 0;
    for (const ListKeyCount& key : **keys) rows += key.rows;
    const std::size_t parts_paying = rows / std::max<std::size_t>(1, rows_per_part);
    const auto parts_wanted = static_cast<unsigned>(std::min<std::size_t>(readers, parts_paying));
    if (parts_wanted < 2) return std::nullopt;
    const auto details = load_statement_details(connection);
    if (!details) return std::nullopt;

    const std::vector<ListKeyRange> ranges = split_keys(**keys, rows, parts_wanted);
    if (ranges.size() < 2) return std::nullopt;
    auto opened = open_readers_beside(connection, ranges.size() - 1);
    if (!opened) return std::nullopt;
    std::vector<Connection>& beside = *opened;
    made(ranges.size(), rows);
    std::vector<DbResult<void>> read(ranges.size());
    std::vector<std::size_t> taken(ranges.size(), 0);
    const auto read_part = [&](Connection& reader, std::size_t k) {
        read[k] = read_list_rows(reader, list, *details, ranges[k], [&](ExportRow& row) -> DbResult<void> {
            ++taken[k];
            return take(k, row);
        });
    };
    {
        std::vector<std::jthread> others;
        for (std::size_t k = 1; k < ranges.size(); ++k) {
            others.emplace_back([&, k] { read_part(beside[k - 1], k); });
        }
        read_part(connection, 0);
    }  // joined here
    // A range that was counted with rows and read without any saw another
    // state of the store; a search may find none in a range.
    for (std::size_t k = 0; k < ranges.size(); ++k) {
        if (!read[k] || (taken[k] == 0 && !list.search)) return std::nullopt;
    }
    const auto after = data_version(connection);
    if (!after || *after != *version) return std::nullopt;
    return ranges.size();
}

std::optional<std::string> row_list_json_in_parts(Connection& connection, RowList list, unsigned readers,
                                                  std::size_t rows_per_part) {
    std::vector<ListPart> parts;
    const auto made = [&](std::size_t count, std::size_t rows) {
        parts.resize(count);
        for (ListPart& part : parts) reserve_text(part.text, rows / count * json::json_size_hint<ExportRow>(), list);
    };
    const auto take = [&](std::size_t k, ExportRow& row) -> DbResult<void> {
        ListPart& part = parts[k];
        if (!part.text.empty()) part.text += ',';
        json::append_json(part.text, row);
        if (list.limit) part.ends.push_back(part.text.size());
        return {};
    };
    if (!read_list_in_parts(connection, list, readers, rows_per_part, made, take)) return std::nullopt;
    // Each part read up to the limit: the first parts' rows are the list's
    // first.
    if (list.limit) {
        std::size_t left = *list.limit;
        for (ListPart& part : parts) {
            const std::size_t keep = std::min(left, part.ends.size());
            part.text.resize(keep == 0 ? 0 : part.ends[keep - 1]);
            left -= keep;
        }
    }
    std::erase_if(parts, [](const ListPart& part) { return part.text.empty(); });
    if (parts.empty()) return std::string("[]");
    return join_parts(parts);
}

DbResult<std::string> row_list_json(Connection& connection, RowList list) {
    if (auto in_parts = row_list_json_in_parts(connection, list, list_parts(list), list_rows_per_part(list))) {
        return std::move(*in_parts);
    }
    return row_list_json_at_once(connection, list);
}

}  // namespace kz
