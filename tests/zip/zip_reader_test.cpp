#include "zip/zip_reader.h"

#include <gtest/gtest.h>

#include "zip_builder.h"

namespace kz {
namespace {

using testing::build_zip;
using testing::BuiltEntry;

TEST(ZipReader, ReadsStoredDeflatedAndZstdEntriesByExactName) {
    const std::string text(5000, 'x');
    const std::string archive = build_zip({{"stored.txt", "plain", 0}, {"dir/deflated.xml", text, 8},
                                           {"zstd.bin", text + "tail", 93}, {"empty", "", 8}});
    const auto zip = ZipReader::open(archive);
    ASSERT_TRUE(zip) << zip.error().text;
    ASSERT_EQ(zip->entries().size(), 4u);
    EXPECT_EQ(zip->entries()[1].name, "dir/deflated.xml");
    EXPECT_EQ(zip->read("stored.txt")->value(), "plain");
    EXPECT_EQ(zip->read("dir/deflated.xml")->value(), text);
    EXPECT_EQ(zip->read("zstd.bin")->value(), text + "tail");
    EXPECT_EQ(zip->read("empty")->value(), "");
    EXPECT_EQ(zip->read("Stored.txt").value(), std::nullopt);
    EXPECT_EQ(zip->read("deflated.xml").value(), std::nullopt);
}

struct Damage {
    const char* shows;
    BuiltEntry entry;
    ZipErrorKind kind;
    const char* text;
};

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
    auto stream = zip.stream(*zip.find(name));
    if (!stream) return "fault: " + stream.error().text;
    std::string out, buffer(piece, '\0');
    while (true) {
        const auto got = stream->read(buffer.data(), buffer.size());
        if (!got) return "fault: " + got.error().text;
        if (*got == 0) return out;
        out.append(buffer, 0, *got);
    }
}

TEST(ZipReader, StreamsGiveTheBytesInPiecesWithTheSameChecks) {
    std::string text;
    for (int i = 0; i < 20000; ++i) text += std::to_string(i * 7919 % 10007) + ",";
    const std::string archive = build_zip({{"stored", text, 0}, {"deflated", text, 8}, {"zstd", text, 93},
                                           {"empty", "", 8}, {"bad", text, 8, true}, {"long", text, 93, false, -10},
                                           {"short", text, 8, false, 10}});
    const auto zip = ZipReader::open(archive);
    ASSERT_TRUE(zip);
    for (const std::size_t piece : {std::size_t{1}, std::size_t{4096}, text.size() + 1}) {
        for (const char* name : {"stored", "deflated", "zstd"}) EXPECT_EQ(streamed(*zip, name, piece), text) << name;
        EXPECT_EQ(streamed(*zip, "empty", piece), "");
        EXPECT_EQ(streamed(*zip, "bad", piece), "fault: entry 'bad' fails its checksum");
        EXPECT_EQ(streamed(*zip, "long", piece), "fault: entry 'long' holds more data than its header says");
        EXPECT_EQ(streamed(*zip, "short", piece), "fault: entry 'short' holds less data than its header says");
    }
}

TEST(ZipReader, CapsRefuseBombsBeforeInflating) {
    const std::string zeros(8 << 20, '\0');
    const std::string archive = build_zip({{"bomb", zeros, 8}, {"fine", "ok", 8}});
    ZipLimits limits;
    limits.max_ratio = 100;
    const auto zip = ZipReader::open(archive, limits);
    ASSERT_TRUE(zip);
    EXPECT_EQ(zip->read("bomb").error().text, "entry 'bomb' is compressed too densely to be trusted");
    EXPECT_EQ(zip->read("fine")->value(), "ok");

    EXPECT_EQ(zip->stream(*zip->find("bomb")).error().text, "entry 'bomb' is compressed too densely to be trusted");

    limits = {};
    limits.max_entry_size = 1 << 20;
    EXPECT_EQ(ZipReader::open(archive, limits)->read("bomb").error().text, "entry 'bomb' is larger than 1048576 bytes");

    limits = {};
    limits.max_entries = 1;
    EXPECT_EQ(ZipReader::open(archive, limits).error().text, "the archive has more than 1 entries");
}

TEST(ZipReader, RefusesWhatIsNoArchive) {
    for (const std::string bytes : {std::string(), std::string("PK\x05\x06 short"), std::string(100, 'z')}) {
        const auto zip = ZipReader::open(bytes);
        ASSERT_FALSE(zip);
        EXPECT_EQ(zip.error().kind, ZipErrorKind::format);
        EXPECT_EQ(zip.error().text, "no end of central directory record");
    }
    std::string cut = build_zip({{"a", "data", 8}});
    cut.erase(0, 10);
    const auto zip = ZipReader::open(cut);
    ASSERT_FALSE(zip);
    EXPECT_EQ(zip.error().text, "damaged central directory");
}

}  // namespace
}  // namespace kz
