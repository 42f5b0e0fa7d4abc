/*
 * Tests that a backup zip is recognised by its manifest.yaml, that other input is refused with the
 * expected message, and that a manifest and its created time are written correctly. The zip tests
 * build an archive in memory, save it as b.zip in a temporary folder and pass the path to
 * backup_manifest_of. Most refusals come from good_manifest with one span changed. The time test
 * calls rfc3339_local directly and switches the process's time zone between its checks.
 */
#include "backup/manifest.h"

#include <gtest/gtest.h>


#include "memory_cap.h"
#include "temp_folder.h"
#include "zip/zip_builder.h"

namespace kz {
namespace {

using testing::BuiltEntry;

// "*" in `pattern` stands for any text.
bool matches_wildcards(std::string_view text, std::string_view pattern) {
    // The text before the first star must open `text`; what follows the star is then tried at each
    // later position by recursion. For "a*c" against "abc", the rest "c" fails on "bc" at 1 and
    // matches "c" at 2.
    const auto star = pattern.find('*');
    if (star == std::string_view::npos) return text == pattern;
    if (!text.starts_with(pattern.substr(0, star))) return false;
    const auto rest = pattern.substr(star + 1);
    // The bound includes text.size() so that a trailing star works: its rest is empty and equals
    // only the empty tail.
    for (std::size_t at = star; at <= text.size(); ++at) {
        if (matches_wildcards(text.substr(at), rest)) return true;
    }
    return false;
}

const std::string good_manifest =
    "app: Kavero Zederarevo\nformatVersion: 1\ncreated: 2025-03-08T14:05:09.1234567+01:00\n"
    "sourceFolder: /home/ana/Kavero Zederarevo\nincludesStatements: true\nincludesPasswords: true\n";

// Replaces the first occurrence only, so swapping the app name leaves the same words in
// sourceFolder alone. `from` must occur in good_manifest, or replace throws std::out_of_range.
std::string manifest_with(const std::string& from, const std::string& to) {
    std::string text = good_manifest;
    text.replace(text.find(from), from.size(), to);
    return text;
}

TEST(BackupManifest, AManifestClaimingGigabytesIsRefusedWithoutTakingMemory) {
    testing::TempFolder dir;
    // Incompressible data, so the claim passes the ratio check.
    const std::string noise = testing::incompressible(4 << 20);
    // 4294901760 bytes, just under 4 GiB, so the size still fits a zip's 32-bit field. Against
    // 4194304 bytes of noise that is a ratio of about 1024.
    const std::int64_t claim = 0xFFFF0000ll;
    dir.write("b.zip", testing::build_zip({{"manifest.yaml", noise, 8, false, claim - std::int64_t(noise.size())}}));
    // The cap of 64 MiB is far below the claimed size, so a reader that reserved memory by the
    // claim would end with 100 and not 0.
    const int code = testing::exit_code_within(std::size_t(64) << 20, [&] {
        const auto manifest = backup_manifest_of(dir / "b.zip");
        if (manifest) return 1;
        return manifest.error().text() == "I/O error: entry 'manifest.yaml' is larger than 65536 bytes" ? 0 : 2;
    });
    EXPECT_EQ(code, 0) << "1: accepted, 2: another error, 100: out of memory";
}

TEST(BackupManifest, RecognisesABackupAndRefusesEverythingElse) {
    testing::TempFolder dir;
    struct Case {
        const char* what;
        std::string bytes;  // the file's content
        std::string message;  // empty: accepted; a trailing "*" matches a prefix
    };
    const auto zip = [](std::vector<BuiltEntry> entries) { return testing::build_zip(entries); };
    // The entry name must match in case and sit at the zip's root. App and version are judged
    // together once the YAML has been read, so version 2 is unsupported, while -1 and "one"
    // already fail as YAML.
    const std::vector<Case> cases = {
        {"a backup", zip({{"config.yaml", "x"}, {"manifest.yaml", good_manifest}}), ""},
        {"an extra key", zip({{"manifest.yaml", good_manifest + "note: hi\n"}}), ""},
        {"manifest in a folder", zip({{"backup/manifest.yaml", good_manifest}}),
         "not a Kavero Zederarevo backup (no manifest.yaml)"},
        {"capital M", zip({{"Manifest.yaml", good_manifest}}), "not a Kavero Zederarevo backup (no manifest.yaml)"},
        {"empty file", "", "not a backup zip: *"},
        {"text file", "just some text, not a zip at all\n", "not a backup zip: *"},
        {"version 2", zip({{"manifest.yaml", manifest_with("formatVersion: 1", "formatVersion: 2")}}),
         "unsupported backup: Kavero Zederarevo version 2"},
        {"version 0", zip({{"manifest.yaml", manifest_with("formatVersion: 1", "formatVersion: 0")}}),
         "unsupported backup: Kavero Zederarevo version 0"},
        {"app case", zip({{"manifest.yaml", manifest_with("Kavero Zederarevo", "kavero zederarevo")}}),
         "unsupported backup: kavero zederarevo version 1"},
        {"no includesPasswords", zip({{"manifest.yaml", manifest_with("includesPasswords: true\n", "")}}),
         "could not read YAML: *missing field `includesPasswords`*"},
        {"zero bytes", zip({{"manifest.yaml", ""}}), "could not read YAML: *"},
        {"only null", zip({{"manifest.yaml", "~\n"}}), "could not read YAML: *missing field `app`*"},
        {"version -1", zip({{"manifest.yaml", manifest_with("formatVersion: 1", "formatVersion: -1")}}),
         "could not read YAML: *"},
        {"version one", zip({{"manifest.yaml", manifest_with("formatVersion: 1", "formatVersion: one")}}),
         "could not read YAML: *"},
        {"flag not boolean", zip({{"manifest.yaml", manifest_with("includesStatements: true", "includesStatements: 1")}}),
         "could not read YAML: *"},
        {"not UTF-8", zip({{"manifest.yaml", manifest_with("ana", "an\xe9")}}),
         "invalid utf-8 sequence of 1 bytes from index *"},
        {"damaged manifest", zip({{"manifest.yaml", good_manifest, 8, true}}), "I/O error: entry 'manifest.yaml' fails its checksum"},
        {"unknown method", zip({{"manifest.yaml", good_manifest, 12}}), "entry 'manifest.yaml' uses the unsupported compression method 12"},
    };
    for (const auto& c : cases) {
        dir.write("b.zip", c.bytes);
        const auto manifest = backup_manifest_of(dir / "b.zip");
        if (c.message.empty()) {
            ASSERT_TRUE(manifest) << c.what << ": " << manifest.error().text();
            continue;
        }
        ASSERT_FALSE(manifest) << c.what;
        EXPECT_TRUE(matches_wildcards(manifest.error().text(), c.message)) << c.what << ": " << manifest.error().text();
    }
    // Kept out of the table because the loop writes b.zip for every row, and this message carries
    // the temporary folder's path.
    const auto missing = backup_manifest_of(dir / "no-such.zip");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().text(), "I/O error: " + (dir / "no-such.zip").string() + ": No such file or directory");
}

TEST(BackupManifest, ReadsBackAsStoredAndWritesJsonInOrder) {
    testing::TempFolder dir;
    dir.write("b.zip", testing::build_zip({{"manifest.yaml", good_manifest}}));
    const auto manifest = backup_manifest_of(dir / "b.zip");
    ASSERT_TRUE(manifest);
    // The seven fraction digits must come back unchanged, without rounding or padding to another
    // length.
    EXPECT_EQ(manifest->created, "2025-03-08T14:05:09.1234567+01:00");
    EXPECT_EQ(manifest->source_folder, "/home/ana/Kavero Zederarevo");
    EXPECT_TRUE(manifest->includes_statements && manifest->includes_passwords);
    EXPECT_EQ(write_manifest_json(*manifest),
              R"({"app":"Kavero Zederarevo","formatVersion":1,"created":"2025-03-08T14:05:09.1234567+01:00",)"
              R"("sourceFolder":"/home/ana/Kavero Zederarevo","includesStatements":true,"includesPasswords":true})");
    // Texts that need quoting survive the writer.
    Manifest odd = *manifest;
    // Left unquoted in YAML, the colon followed by a space would read as a key, and the "#" after
    // a space would start a comment.
    odd.source_folder = "C:\\Users\\ana: #1 'x' \"y\"";
    EXPECT_EQ(read_manifest_yaml(write_manifest_yaml(odd)).value(), odd);
}

TEST(BackupManifest, CreatedTimeIsRfc3339WithLocalOffset) {
    using namespace std::chrono;
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    // This is 13:05:09 UTC, and Berlin is still on winter time that day, hence 14:05:09+01:00. The
    // fraction takes the shortest of 0, 3, 6 or 9 digits that loses nothing: 120 ms gives .120, 5
    // µs gives .000005.
    const auto base = sys_days(year(2025) / 3 / 8) + hours(13) + minutes(5) + seconds(9);
    EXPECT_EQ(rfc3339_local(base), "2025-03-08T14:05:09+01:00");
    EXPECT_EQ(rfc3339_local(base + milliseconds(120)), "2025-03-08T14:05:09.120+01:00");
    EXPECT_EQ(rfc3339_local(base + nanoseconds(123456700)), "2025-03-08T14:05:09.123456700+01:00");
    EXPECT_EQ(rfc3339_local(base + microseconds(5)), "2025-03-08T14:05:09.000005+01:00");
    EXPECT_EQ(rfc3339_local(base + nanoseconds(1)), "2025-03-08T14:05:09.000000001+01:00");
    setenv("TZ", "America/St_Johns", 1);
    tzset();
    // The zone is three and a half hours behind UTC, so 13:05:09 becomes 09:35:09 and the offset
    // needs its minutes.
    EXPECT_EQ(rfc3339_local(base), "2025-03-08T09:35:09-03:30");
    setenv("TZ", "UTC", 1);
    tzset();
    EXPECT_EQ(rfc3339_local(base), "2025-03-08T13:05:09+00:00");
    // Takes the forced zone away again, so tests that run later in this process don't inherit UTC.
    unsetenv("TZ");
    tzset();
}

}  // namespace
}  // namespace kz
