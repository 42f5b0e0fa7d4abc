/*
 * Builds small ZIP archives in memory, damages some of them byte by byte, and checks what
 * ZipReader makes of them. Faults surface in two places: open refuses an archive whose records,
 * sizes or layout do not hold together, while read and stream refuse a single entry whose data or
 * caps fail. Expected error texts are compared whole, so a reworded message breaks these tests.
 * The patching helpers rely on the fixed layout build_zip gives, above all an end record of 22
 * bytes with no comment after it.
 */
#include "zip/zip_reader.h"

#include <gtest/gtest.h>

#include "app/little_endian.h"
#include "memory_cap.h"
#include "outside_tools.h"
#include "temp_folder.h"
#include "zip_builder.h"

namespace kz {
namespace {

using testing::build_zip;
using testing::BuiltEntry;
using testing::ZipForm;

// The four entries cover a stored one (method 0), two packed ones (8 and 93) and an empty one that
// still goes through method 8.
TEST(ZipReader, ReadsStoredDeflatedAndZstdEntriesByExactName) {
    const std::string text(5000, 'x');
    const std::string archive = build_zip({{"stored.txt", "plain", 0}, {"dir/deflated.xml", text, 8},
                                           {"zstd.bin", text + "tail", 93}, {"empty", "", 8}});
    const auto zip = ZipReader::open(archive);
    ASSERT_TRUE(zip) << zip.error().text;
    // Must stop the test on a mismatch, since the next line indexes the list.
    ASSERT_EQ(zip->entries().size(), 4u);
    EXPECT_EQ(zip->entries()[1].name, "dir/deflated.xml");
    EXPECT_EQ(zip->read("stored.txt")->value(), "plain");
    EXPECT_EQ(zip->read("dir/deflated.xml")->value(), text);
    EXPECT_EQ(zip->read("zstd.bin")->value(), text + "tail");
    EXPECT_EQ(zip->read("empty")->value(), "");
    // A missing name is not an error: the outer result succeeds and holds an empty optional. The
    // dot here unwraps the outer result, where the arrows above reach through it to the optional
    // inside. Matching is by case and by full path.
    EXPECT_EQ(zip->read("Stored.txt").value(), std::nullopt);
    EXPECT_EQ(zip->read("deflated.xml").value(), std::nullopt);
}

// One broken entry and the error its read must give. In the entry, the fourth value spoils the
// checksum and the fifth is added to the size the header declares: 5000 bytes with -10 are
// declared as 4990.
struct Damage {
    const char* shows;
    BuiltEntry entry;
    // The kind tells contents that contradict their header (data) from a method the reader does
    // not handle (format).
    ZipErrorKind kind;
    const char* text;
};

// The same faults are tried under methods 8 and 93, so each decompression path has to do its own
// size and checksum checks. A stored entry needs no unpacking to be caught: its two sizes must be
// equal, and 5000 against 5010 is not.
TEST(ZipReader, DamagedEntriesFailWithTheirKind) {
    const std::string text(5000, 'y');
    const Damage cases[] = {
        {"checksum", {"a", text, 8, true}, ZipErrorKind::data, "entry 'a' fails its checksum"},
        {"zstd checksum", {"a", text, 93, true}, ZipErrorKind::data, "entry 'a' fails its checksum"},
        {"more data than said", {"a", text, 8, false, -10}, ZipErrorKind::data, "entry 'a' holds more data than its header says"},
        {"zstd more data than said", {"a", text, 93, false, -10}, ZipErrorKind::data, "entry 'a' holds more data than its header says"},
        {"less data than said", {"a", text, 8, false, 10}, ZipErrorKind::data, "entry 'a' holds less data than its header says"},
        {"stored sizes disagree", {"a", text, 0, false, 10}, ZipErrorKind::data, "entry 'a' has inconsistent sizes"},
        {"unknown method", {"a", text, 12}, ZipErrorKind::format, "entry 'a' uses the unsupported compression method 12"},
    };
    for (const Damage& c : cases) {
        const std::string archive = build_zip({c.entry});
        const auto zip = ZipReader::open(archive);
        // Opening has to succeed, because these faults belong to the entry and are reported when
        // it is read.
        ASSERT_TRUE(zip) << c.shows;
        const auto data = zip->read("a");
        ASSERT_FALSE(data) << c.shows;
        EXPECT_EQ(data.error().kind, c.kind) << c.shows;
        EXPECT_EQ(data.error().text, c.text) << c.shows;
    }
}

// Every piece the stream gives, read `piece` bytes at a time; its fault's
// text when it fails.
std::string streamed(const ZipReader& zip, std::string_view name, std::size_t piece) {
    // The found entry is dereferenced unchecked, so callers must pass a name that is in the
    // archive.
    auto stream = zip.stream(*zip.find(name));
    if (!stream) return "fault: " + stream.error().text;
    std::string out, buffer(piece, '\0');
    while (true) {
        const auto got = stream->read(buffer.data(), buffer.size());
        // Pieces gathered so far are dropped, so a caller sees either the whole text or the fault.
        // A fault may come after many good pieces, as a checksum can be judged only at the end.
        if (!got) return "fault: " + got.error().text;
        // Zero bytes means the end was reached and the checks passed; a short or corrupt entry
        // must give an error here instead.
        if (*got == 0) return out;
        // A read may fill less than the buffer, so only the count it returned is taken.
        out.append(buffer, 0, *got);
    }
}

TEST(ZipReader, StreamsGiveTheBytesInPiecesWithTheSameChecks) {
    std::string text;
    // Gives varied digits without a random source: 0, 7919, 5831 and so on, about 98,000 bytes in
    // all. That is long enough for many reads at 4096 bytes a piece, and the largest product,
    // 19999 * 7919, still fits an int.
    for (int i = 0; i < 20000; ++i) text += std::to_string(i * 7919 % 10007) + ",";
    const std::string archive = build_zip({{"stored", text, 0}, {"deflated", text, 8}, {"zstd", text, 93},
                                           {"empty", "", 8}, {"bad", text, 8, true}, {"long", text, 93, false, -10},
                                           {"short", text, 8, false, 10}});
    const auto zip = ZipReader::open(archive);
    ASSERT_TRUE(zip);
    // One byte at a time puts a piece boundary at every position, 4096 is an ordinary buffer, and
    // one byte more than the text leaves room for everything in a single read. The result must not
    // depend on the choice.
    for (const std::size_t piece : {std::size_t{1}, std::size_t{4096}, text.size() + 1}) {
        for (const char* name : {"stored", "deflated", "zstd"}) EXPECT_EQ(streamed(*zip, name, piece), text) << name;
        EXPECT_EQ(streamed(*zip, "empty", piece), "");
        EXPECT_EQ(streamed(*zip, "bad", piece), "fault: entry 'bad' fails its checksum");
        // Ten bytes too many must end in the fault, not in a text quietly cut at the declared
        // size.
        EXPECT_EQ(streamed(*zip, "long", piece), "fault: entry 'long' holds more data than its header says");
        EXPECT_EQ(streamed(*zip, "short", piece), "fault: entry 'short' holds less data than its header says");
    }
}

// Each cap is tried alone, with the limits reset in between, so the expected text can come from
// that cap only.
TEST(ZipReader, CapsRefuseBombsBeforeInflating) {
    // 8 MiB of zeros deflate at close to a thousand to one, far over the ratio of 100 set below.
    const std::string zeros(8 << 20, '\0');
    const std::string archive = build_zip({{"bomb", zeros, 8}, {"fine", "ok", 8}});
    ZipLimits limits;
    limits.max_ratio = 100;
    const auto zip = ZipReader::open(archive, limits);
    ASSERT_TRUE(zip);
    EXPECT_EQ(zip->read("bomb").error().text, "entry 'bomb' is compressed too densely to be trusted");
    // The ratio is judged per entry, so one refused entry leaves its neighbour readable.
    EXPECT_EQ(zip->read("fine")->value(), "ok");

    // Streaming is refused when the stream is made, before any piece is handed out.
    EXPECT_EQ(zip->stream(*zip->find("bomb")).error().text, "entry 'bomb' is compressed too densely to be trusted");

    limits = {};
    limits.max_entry_size = 1 << 20;
    // 1 << 20 is 1048576 bytes against the 8388608 the entry declares.
    EXPECT_EQ(ZipReader::open(archive, limits)->read("bomb").error().text, "entry 'bomb' is larger than 1048576 bytes");

    limits = {};
    limits.max_entries = 1;
    // The entry count is a cap on the archive, so open itself fails and no entry can be reached.
    EXPECT_EQ(ZipReader::open(archive, limits).error().text, "the archive has more than 1 entries");
}

// Where the central-directory record of entry `index` begins.
std::size_t central_record(const std::string& zip, std::size_t index) {
    // The end record is the last 22 bytes, and the directory's offset sits 16 bytes into it.
    std::size_t at = read_u32le(zip, zip.size() - 22 + 16);
    for (std::size_t i = 0; i < index; ++i) {
        // A record is 46 fixed bytes followed by name, extra field and comment, whose lengths are
        // at 28, 30 and 32. A one-letter name with neither of the others takes 47 bytes. Nothing
        // stops at the last record, so the index must be below the entry count.
        at += 46 + read_u16le(zip, at + 28) + read_u16le(zip, at + 30) + read_u16le(zip, at + 32);
    }
    return at;
}

// Overwrites four bytes in place, lowest first: 0x01020304 becomes 04 03 02 01. The length stays
// the same, so offsets elsewhere in the archive remain right.
void patch32(std::string& zip, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) zip[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// One entry's local header and data under `count` central records, all
// named "a" or, with `distinct_names`, "a", "B", "C", ...
std::string one_stream_many_records(const std::string& data, std::size_t count, bool distinct_names) {
    const std::string single = build_zip({{"a", data, 8}});
    // With one entry, the directory's start is also the end of the local header and its data.
    const std::size_t directory = central_record(single, 0);
    const std::string local = single.substr(0, directory);
    const std::string record = single.substr(directory, single.size() - 22 - directory);
    std::string out = local;
    for (std::size_t i = 0; i < count; ++i) {
        // Every copy keeps the same local header offset, which is what makes the records share one
        // stream.
        out += record;
        // The record ends with its one-letter name, so its last byte is the name: record 1 becomes
        // "B". Record 0 keeps "a", the name in the local header.
        if (distinct_names && i > 0) out.back() = static_cast<char>('A' + i);
    }
    std::string end = single.substr(single.size() - 22);
    // The end record holds the count twice, as 16-bit values at 8 and 10. Only the low bytes are
    // written, so the count must stay below 256.
    end[8] = end[10] = static_cast<char>(count);
    // The directory's size has to grow with the copies; its offset stays, as the directory still
    // starts right after the data.
    patch32(end, 12, static_cast<std::uint32_t>(record.size() * count));
    return out + end;
}

// A whole archive, not just an entry, because these faults lie between records and must be refused
// by open.
struct Shared {
    const char* shows;
    std::string archive;
    ZipErrorKind kind;
    std::string text;
};

TEST(ZipReader, RefusesEntriesThatShareHeadersOrData) {
    std::string text;
    for (int i = 0; i < 20000; ++i) text += std::to_string(i * 7919 % 10007) + ",";
    // The first entry's data made to run over the second's header and data.
    std::string over = build_zip({{"a", text, 8}, {"b", text, 8}});
    // Offset 20 of a record is the compressed size and 42 the local header's offset. The size of
    // "a" becomes the offset of "b" plus 100, and since the data of "a" starts after its own
    // header, it ends well inside the data of "b".
    patch32(over, central_record(over, 0) + 20, read_u32le(over, central_record(over, 1) + 42) + 100);
    std::string renamed = build_zip({{"a", text, 8}, {"b", text, 8}});
    // The name starts 46 bytes into the record. Only the directory says "c" now; the local header
    // still says "b".
    renamed[central_record(renamed, 1) + 46] = 'c';
    std::string into_directory = build_zip({{"a", text, 8}});
    // The first local header is at 0 and keeps its compressed size at 18. Thirty bytes more reach
    // into the directory's single record of 47 bytes.
    patch32(into_directory, central_record(into_directory, 0) + 20, read_u32le(into_directory, 18) + 30);
    // Two checks are needed against shared streams: different names fail because the local header
    // can match just one of them, while repeated names pass that check and are caught as
    // overlapping.
    const Shared cases[] = {
        {"30 names over one stream", one_stream_many_records(text, 30, true), ZipErrorKind::format,
         "entry 'B' has a damaged local header"},
        {"30 records of one name over one stream", one_stream_many_records(text, 30, false), ZipErrorKind::format,
         "entry 'a' overlaps entry 'a'"},
        {"data over the next entry", over, ZipErrorKind::format, "entry 'b' overlaps entry 'a'"},
        {"a local name that differs", renamed, ZipErrorKind::format, "entry 'c' has a damaged local header"},
        {"data into the central directory", into_directory, ZipErrorKind::data, "entry 'a' is cut short"},
    };
    for (const Shared& c : cases) {
        const auto zip = ZipReader::open(c.archive);
        ASSERT_FALSE(zip) << c.shows;
        EXPECT_EQ(zip.error().kind, c.kind) << c.shows;
        EXPECT_EQ(zip.error().text, c.text) << c.shows;
    }
    // The same helper with one record yields a valid archive, so the refusals above come from the
    // sharing and not from how the bytes were put together.
    ASSERT_TRUE(ZipReader::open(one_stream_many_records(text, 1, false)));
}

// The two entries declare 3000 bytes each, so the sum of 6000 sits just over and then exactly on
// the cap. Both caps are inclusive.
TEST(ZipReader, BoundsWhatAnArchiveAndAnEntryMayUnpack) {
    const std::string archive = build_zip({{"a", std::string(3000, 'a'), 8}, {"b", std::string(3000, 'b'), 8}});
    ZipLimits limits;
    limits.max_total_size = 5999;
    EXPECT_EQ(ZipReader::open(archive, limits).error().text, "the archive unpacks to more than 5999 bytes");
    limits.max_total_size = 6000;
    const auto zip = ZipReader::open(archive, limits);
    ASSERT_TRUE(zip);
    EXPECT_EQ(zip->total_size(), 6000u);
    // The second argument is a cap for this one read, on top of the limits given to open.
    EXPECT_EQ(zip->read("a", 2999).error().text, "entry 'a' is larger than 2999 bytes");
    EXPECT_EQ(zip->read("a", 3000)->value(), std::string(3000, 'a'));
}

TEST(ZipReader, AHeaderClaimingGigabytesCostsOnlyTheDataThatIsThere) {
    // Incompressible data, so the claim passes the ratio check.
    const std::string noise = testing::incompressible(4 << 20);
    // 4294901760 still fits a 32-bit size field and is about 1024 times the 4 MiB of real data.
    const std::int64_t claim = 0xFFFF0000ll;
    const std::string archive = build_zip({{"big", noise, 8, false, claim - static_cast<std::int64_t>(noise.size())}});
    // The body runs under a 256 MiB memory cap, so reserving the declared size up front would end
    // it with code 100. It reports by return code, each telling a different failure.
    const int code = testing::exit_code_within(std::size_t(256) << 20, [&] {
        const auto zip = ZipReader::open(archive);
        if (!zip) return 1;
        const auto data = zip->read("big");
        if (data) return 2;
        return data.error().text == "entry 'big' holds less data than its header says" ? 0 : 3;
    });
    EXPECT_EQ(code, 0) << "1: not opened, 2: read, 3: another error, 100: out of memory";
}

TEST(ZipReader, ReadsZip64ArchivesWithAndWithoutDataDescriptors) {
    std::string text;
    for (int i = 0; i < 20000; ++i) text += std::to_string(i * 7919 % 10007) + ",";
    const std::vector<BuiltEntry> entries = {
        {"stored", "plain", 0}, {"dir/deflated", text, 8}, {"zstd", text + "tail", 93}, {"empty", "", 8}};
    // The first flag asks for ZIP64 records, the second for sizes written after the data in a
    // descriptor.
    for (const ZipForm form : {ZipForm{true, false}, ZipForm{true, true}}) {
        const std::string archive = build_zip(entries, form);
        const auto zip = ZipReader::open(archive);
        ASSERT_TRUE(zip) << zip.error().text;
        ASSERT_EQ(zip->entries().size(), 4u);
        EXPECT_EQ(zip->read("stored")->value(), "plain");
        EXPECT_EQ(zip->read("dir/deflated")->value(), text);
        EXPECT_EQ(zip->read("zstd")->value(), text + "tail");
        EXPECT_EQ(zip->read("empty")->value(), "");
        EXPECT_EQ(zip->total_size(), 5 + text.size() + text.size() + 4);
    }
}

// Info-ZIP's zip with -fz writes the ZIP64 records and fields whatever the
// sizes, and a local header's ZIP64 field even for the sizes its central
// record holds in the classic fields; read from a pipe, an entry's size is
// known only once it is written.
TEST(ZipReader, ReadsWhatZipWritesWithZip64Forced) {
    testing::TempFolder dir;
    std::string text;
    for (int i = 0; i < 20000; ++i) text += std::to_string(i * 7919 % 10007) + "\n";
    dir.write("in/a.txt", text);
    dir.write("in/sub/b.txt", "small");
    // The generator must give the same bytes on each call, as the expected contents are made
    // afresh below.
    dir.write("in/noise.bin", testing::incompressible(100000));
    const std::string in = testing::shell_quoted((dir / "in").string());
    const std::string files = testing::shell_quoted((dir / "files.zip").string());
    const std::string piped = testing::shell_quoted((dir / "piped.zip").string());
    // Running inside the folder keeps the stored names relative, and naming "sub" with -r also
    // adds the folder itself as an entry.
    ASSERT_EQ(testing::run_tool("cd " + in + " && zip -q -fz -r " + files + " a.txt sub noise.bin").status, 0);
    ASSERT_EQ(testing::run_tool("cd " + in + " && zip -q -fz " + piped + " - < a.txt").status, 0);

    const std::string archive = dir.read("files.zip");
    const auto zip = ZipReader::open(archive);
    ASSERT_TRUE(zip) << zip.error().text;
    EXPECT_EQ(zip->read("a.txt")->value(), text);
    EXPECT_EQ(zip->read("sub/b.txt")->value(), "small");
    EXPECT_EQ(zip->read("noise.bin")->value(), testing::incompressible(100000));
    // A folder is listed under its name with the closing slash.
    EXPECT_NE(zip->find("sub/"), nullptr);

    const std::string from_pipe = dir.read("piped.zip");
    const auto streamed_zip = ZipReader::open(from_pipe);
    ASSERT_TRUE(streamed_zip) << streamed_zip.error().text;
    // Data taken from standard input is stored under the name "-".
    EXPECT_EQ(streamed_zip->read("-")->value(), text);
}

void patch64(std::string& zip, std::size_t at, std::uint64_t value) {
    for (int i = 0; i < 8; ++i) zip[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

struct Zip64Fault {
    const char* shows;
    std::string archive;
    ZipLimits limits;
    std::string text;  // of the refusal at open, or else of the read of "a"
};

TEST(ZipReader, RefusesZip64SizesThatLieOrPassTheCaps) {
    const std::string text(5000, 'z');
    // The order is ZIP64 records, then data descriptors.
    const ZipForm zip64{true, false}, described{true, true};
    // 2^64 - 1 bytes, and 2^63, claimed over one byte.
    const std::int64_t to_most = -2, to_half = std::int64_t(0x7FFFFFFFFFFFFFFF);
    ZipLimits wide;
    // Shifting binds tighter than the bar, so the cap is 2^63 + 1. A single 2^63 entry passes it,
    // but two add up to 2^64, which wraps to 0 and would slip under the cap if the sum were taken
    // plainly.
    wide.max_entry_size = wide.max_total_size = std::uint64_t(1) << 63 | 1;
    std::string misplaced = build_zip({{"a", text, 8}}, zip64);
    // Before the 22-byte end record lies the 20-byte locator, with the ZIP64 end record's offset
    // at 8. Zero points it at the first local header.
    patch64(misplaced, misplaced.size() - 22 - 20 + 8, 0);
    std::string short_field = build_zip({{"a", text, 8}}, zip64);
    // Looks for the name followed by a ZIP64 field of 24 bytes, three 8-byte values. Starting at
    // 40 passes the local header's name at 30. The explicit length is needed because the pattern
    // contains zero bytes.
    const std::size_t central = short_field.find(std::string_view("a\x01\x00\x18\x00", 5), 40);
    // Index 3 is the low byte of the field's length, after the name and the two-byte field number.
    short_field[central + 3] = 8;  // the field holds only the size
    // A descriptor decides which check catches a wrong size: without one the local header can be
    // compared with the directory, with one the mismatch shows only when the data is unpacked. The
    // 5 GiB claim is under the archive's cap and over the entry's, so it gets past open and fails
    // in read.
    const Zip64Fault cases[] = {
        {"the directory's size over the local header's", build_zip({{"a", text, 8, false, 10}}, zip64), {},
         "entry 'a' has a damaged local header"},
        {"a size over the data, told after it", build_zip({{"a", text, 8, false, 10}}, described), {},
         "entry 'a' holds less data than its header says"},
        {"a size under the data, told after it", build_zip({{"a", text, 8, false, -10}}, described), {},
         "entry 'a' holds more data than its header says"},
        {"2^64 - 1 bytes", build_zip({{"a", "x", 8, false, to_most}}, described), {},
         "the archive unpacks to more than 34359738368 bytes"},
        {"sizes whose sum wraps", build_zip({{"a", "x", 0, false, to_half}, {"b", "x", 0, false, to_half}}, described),
         wide, "the archive unpacks to more than 9223372036854775809 bytes"},
        {"an entry over its cap", build_zip({{"a", text, 8, false, std::int64_t(5) << 30}}, described), {},
         "entry 'a' is larger than 4294967296 bytes"},
        {"a ZIP64 end record not where its locator says", misplaced, {},
         "damaged ZIP64 end of central directory record"},
        {"a ZIP64 field too short for the offset", short_field, {}, "entry 'a' has a damaged ZIP64 field"},
    };
    for (const Zip64Fault& c : cases) {
        const auto zip = ZipReader::open(c.archive, c.limits);
        // Takes the error from whichever step fails first; "read" stands for an archive that
        // wrongly got through.
        const std::string got = zip ? (zip->read("a") ? "read" : zip->read("a").error().text) : zip.error().text;
        EXPECT_EQ(got, c.text) << c.shows;
    }
}

// Names as an older Windows tool (code page 437, no flag), bsdtar ("./")
// and a tool that sets the UTF-8 flag write them.
TEST(ZipReader, FindsEntriesByTheirNamesAsText) {
    // Byte 0x82 is "é" in code page 437, while C3 A9 is the same letter in UTF-8. The last value,
    // 0x0800, is the flag that marks a name as UTF-8. Lookups below use UTF-8 for both and leave
    // out the leading "./".
    const std::string archive = build_zip({{"./manifest.yaml", "m", 8},
                                           {"Statements/Bank/2024-03/Relev\x82 caf\x82.pdf", "pdf", 0},
                                           {"Relev\xC3\xA9.csv", "csv", 8, false, 0, 0x0800}});
    const auto zip = ZipReader::open(archive);
    ASSERT_TRUE(zip) << zip.error().text;
    EXPECT_EQ(zip->read("manifest.yaml")->value(), "m");
    EXPECT_EQ(zip->read("Statements/Bank/2024-03/Relev\xC3\xA9 caf\xC3\xA9.pdf")->value(), "pdf");
    EXPECT_EQ(zip->read("Relev\xC3\xA9.csv")->value(), "csv");
}

// A self-extracting archive: a program, then the archive. Joined by cat,
// its offsets count from the archive's own start (ZIP64 records' too); zip
// -A moves them on by the program's length. Each reads as unzip reads it.
TEST(ZipReader, ReadsAnArchiveBehindASelfExtractingProgram) {
    testing::TempFolder dir;
    const std::vector<BuiltEntry> entries{{"manifest.yaml", "m", 8}, {"Plugins/a.yaml", "a: 1", 0}};
    // The program part is 5002 bytes, so a directory said to start at N is really at N + 5002. The
    // reader has to work out that shift from where the end record is found.
    dir.write("sfx.zip", "MZ" + testing::incompressible(5000) + build_zip(entries));
    dir.write("sfx64.zip", "MZ" + testing::incompressible(5000) + build_zip(entries, ZipForm{true, false}));
    // zip -A rewrites its file in place, so it gets a copy and sfx.zip keeps the unadjusted
    // offsets.
    ASSERT_EQ(testing::run_tool("cp " + testing::shell_quoted((dir / "sfx.zip").string()) + " " +
                                testing::shell_quoted((dir / "adjusted.zip").string()) + " && zip -q -A " +
                                testing::shell_quoted((dir / "adjusted.zip").string()))
                  .status,
              0);
    // A failed ASSERT leaves only this lambda, so the remaining archives are still tried.
    const auto reads = [&](const char* name) {
        const std::string bytes = dir.read(name);
        const auto zip = ZipReader::open(bytes);
        ASSERT_TRUE(zip) << name << ": " << zip.error().text;
        ASSERT_EQ(zip->entries().size(), 2u) << name;
        EXPECT_EQ(zip->read("manifest.yaml")->value(), "m") << name;
        EXPECT_EQ(zip->read("Plugins/a.yaml")->value(), "a: 1") << name;
    };
    for (const char* name : {"sfx.zip", "sfx64.zip", "adjusted.zip"}) reads(name);
}

TEST(ZipReader, RefusesWhatIsNoArchive) {
    // Nothing at all, the right signature with fewer than the 22 bytes a full record needs, and
    // bytes with no signature.
    for (const std::string bytes : {std::string(), std::string("PK\x05\x06 short"), std::string(100, 'z')}) {
        const auto zip = ZipReader::open(bytes);
        ASSERT_FALSE(zip);
        EXPECT_EQ(zip.error().kind, ZipErrorKind::format);
        EXPECT_EQ(zip.error().text, "no end of central directory record");
    }
    std::string cut = build_zip({{"a", "data", 8}});
    // With ten bytes gone from the front, the directory would end ten bytes past the start of the
    // end record. Extra bytes in front can be allowed for, missing ones cannot.
    cut.erase(0, 10);
    const auto zip = ZipReader::open(cut);
    ASSERT_FALSE(zip);
    EXPECT_EQ(zip.error().text, "damaged central directory");
}

}  // namespace
}  // namespace kz
