/*
 * Writes archives to a temporary folder with ZipWriter and has Python's zipfile, unzip and
 * ZipReader read them back, so a mistake shared by this program's writer and reader would still
 * show. The order of calls is create, then add for each entry, then finish; the outside checks run
 * after finish. Other tests cover the packed DOS times and the input that add or create must
 * refuse.
 */
#include "zip/zip_writer.h"

#include <gtest/gtest.h>

#include "app/atomic_file.h"
#include "temp_folder.h"
#include "zip/outside_tools.h"
#include "zip/zip_reader.h"

namespace kz {
namespace {

using testing::run_python;
using testing::run_tool;

// A fixed start value gives the same bytes on every call, which lets a test build the expected
// data a second time. Unsigned arithmetic wraps at 2^32, as the generator needs.
std::string binary_bytes(std::size_t size) {
    std::string out(size, '\0');
    std::uint32_t x = 12345;
    for (auto& c : out) {
        x = x * 1103515245 + 12345;
        // Takes the top byte because the low bits of such a generator repeat after short cycles.
        c = static_cast<char>(x >> 24);
    }
    return out;
}

struct Written {
    std::string name;
    std::string data;
};

// A failed ASSERT returns from this helper only, so the calling test carries on and then fails on
// the unfinished archive.
void write_archive(const std::filesystem::path& path, const std::vector<Written>& entries,
                   const ZipEntryOptions& options) {
    auto writer = ZipWriter::create(path);
    ASSERT_TRUE(writer) << writer.error().text();
    for (const auto& e : entries) ASSERT_TRUE(writer->add(e.name, e.data, options)) << e.name;
    // Must follow the last add: readers find entries through the directory at the archive's end.
    ASSERT_TRUE(writer->finish());
}

// Covers a short text, an empty entry, data that hardly compresses, data that compresses very
// well, and names with a space and a non-ASCII letter.
const std::vector<Written> sample_entries() {
    return {{"manifest.yaml", "app: x\n"},
            {"Plugins/empty.yaml", ""},
            {"Statements/Bank A/2024-03/statement.pdf", binary_bytes(300'000)},
            {"Statements/Bänk/notes.txt", std::string(200'000, 'a')}};
}

TEST(ZipWriter, ArchiveReadsBackInPythonUnzipAndOurReader) {
    testing::TempFolder dir;
    const auto path = dir / "out.zip";
    // 2024-02-29 13:45:31 UTC: odd seconds fall to the two-second step below.
    const auto moment = std::chrono::sys_days(std::chrono::year(2024) / 2 / 29) + std::chrono::hours(13) +
                        std::chrono::minutes(45) + std::chrono::seconds(31);
    write_archive(path, sample_entries(), ZipEntryOptions::at(moment));

    // The script's assertions make Python exit with a non-zero status, with the reason in its
    // output. The upper half of external_attr holds the Unix mode, here a regular file with 0644.
    // The seconds are expected as 30, since DOS times count in steps of two.
    const auto python = run_python(R"(
import sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
assert z.testzip() is None
for i in z.infolist():
    assert i.compress_type == zipfile.ZIP_DEFLATED, i.filename
    assert i.external_attr >> 16 == 0o100644, oct(i.external_attr)
    assert i.date_time == (2024, 2, 29, 13, 45, 30), i.date_time
    print(i.filename, i.file_size)
)", {path.string()});
    EXPECT_EQ(python.status, 0) << python.output;
    EXPECT_EQ(python.output,
              "manifest.yaml 7\nPlugins/empty.yaml 0\nStatements/Bank A/2024-03/statement.pdf 300000\n"
              "Statements/Bänk/notes.txt 200000\n");

    const auto unzip = run_tool("unzip -t " + testing::shell_quoted(path.string()));
    EXPECT_EQ(unzip.status, 0) << unzip.output;
    EXPECT_NE(unzip.output.find("No errors detected"), std::string::npos) << unzip.output;

    const auto bytes = read_file(path);
    ASSERT_TRUE(bytes);
    const auto reader = ZipReader::open(*bytes);
    ASSERT_TRUE(reader);
    for (const auto& e : sample_entries()) {
        const auto data = reader->read(e.name);
        // Two layers are checked: the read succeeded, and the name was found.
        ASSERT_TRUE(data && *data) << e.name;
        EXPECT_EQ(**data, e.data) << e.name;
    }
}

TEST(ZipWriter, StoredEntriesAtLevelZero) {
    testing::TempFolder dir;
    // Level 0 selects method 0, so data is stored as it is, even where it would compress well.
    write_archive(dir / "s.zip", sample_entries(), ZipEntryOptions::at(std::chrono::system_clock::now(), 0));
    const auto python = run_python(R"(
import sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
assert z.testzip() is None
print(sorted({i.compress_type for i in z.infolist()}))
)", {(dir / "s.zip").string()});
    // The set holds each method once, so a single 0 proves that no entry was deflated.
    EXPECT_EQ(python.output, "[0]\n");
}

TEST(ZipWriter, DosTimesAreUtcAndOutOfRangeMomentsBecome1980) {
    using namespace std::chrono;
    // The date packs years since 1980, month and day as year << 9 | month << 5 | day; the time
    // packs hour << 11 | minute << 5 | seconds / 2. The year has 7 bits, so 2107 (127) is the last
    // that fits, and 23:59:59 ends in 29. Outside that range the whole moment becomes midnight on
    // 1 January 1980, the hour of 23 included.
    struct Case {
        sys_seconds moment;
        std::uint16_t date, time;
    } cases[] = {
        {sys_days(year(1980) / 1 / 1), (0 << 9) | (1 << 5) | 1, 0},
        {sys_days(year(2107) / 12 / 31) + hours(23) + minutes(59) + seconds(59), (127 << 9) | (12 << 5) | 31,
         (23 << 11) | (59 << 5) | 29},
        {sys_days(year(1979) / 12 / 31) + hours(23), (0 << 9) | (1 << 5) | 1, 0},
        {sys_days(year(2108) / 1 / 1), (0 << 9) | (1 << 5) | 1, 0},
    };
    for (const auto& c : cases) {
        const auto options = ZipEntryOptions::at(c.moment);
        EXPECT_EQ(options.dos_date, c.date);
        EXPECT_EQ(options.dos_time, c.time);
        EXPECT_EQ(options.level, 6);
    }
}

TEST(ZipWriter, RefusesWhatTheClassicFormatCannotHold) {
    testing::TempFolder dir;
    auto writer = ZipWriter::create(dir / "big.zip");
    ASSERT_TRUE(writer);
    const ZipEntryOptions options;
    // The size is refused before a byte of the data is looked at.
    const char* nowhere = reinterpret_cast<const char*>(16);
    // 0xFFFFFFFF is the value that marks a size as held in a ZIP64 field, so it cannot stand for a
    // real size. 5 GiB needs more than 32 bits and would be cut to 1 GiB.
    for (const std::uint64_t size : {std::uint64_t(0xFFFFFFFF), std::uint64_t(5) << 30}) {
        const auto added = writer->add("Statements/huge.bin", std::string_view(nowhere, size), options);
        ASSERT_FALSE(added);
        EXPECT_EQ(added.error().kind(), ErrorKind::Invalid);
        EXPECT_NE(added.error().text().find("Statements/huge.bin"), std::string::npos) << added.error().text();
    }
    EXPECT_FALSE(writer->add("", "x", options));
    // The name's length is a 16-bit field, so 65535 bytes is the most it can state.
    EXPECT_FALSE(writer->add(std::string(70'000, 'n'), "x", options));
    // A refused entry must leave the writer usable and no trace in the archive, which the list of
    // names confirms.
    ASSERT_TRUE(writer->add("ok.txt", "fine", options));
    ASSERT_TRUE(writer->finish());
    const auto python = run_python("import sys, zipfile; print(zipfile.ZipFile(sys.argv[1]).namelist())",
                                   {(dir / "big.zip").string()});
    EXPECT_EQ(python.output, "['ok.txt']\n");
}

TEST(ZipWriter, CreateFailsAsIoInAMissingFolder) {
    testing::TempFolder dir;
    // The parent folders do not exist, and the failure has to come from create itself, before any
    // entry is added.
    const auto writer = ZipWriter::create(dir / "no" / "such" / "a.zip");
    ASSERT_FALSE(writer);
    EXPECT_EQ(writer.error().kind(), ErrorKind::Io);
}

}  // namespace
}  // namespace kz
