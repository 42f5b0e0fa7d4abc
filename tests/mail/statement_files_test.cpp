/*
 * Checks how mail attachments become files on disk, from the text of a name up to a whole import.
 * The first tests are pure string work: cleaning a name, building the account and sender prefix,
 * and cutting the result to the byte limit. The later ones write into a temporary folder, where a
 * taken name is either reused, when its bytes are equal, or numbered. A saver that queues writes
 * goes through save_later, flush_in_background and finish_writes, and reports each result through
 * a callback. The last tests import a file from disk, which joins the naming, folder and saving
 * rules and sets the modes.
 */
#include "mail/statement_files.h"

#include <fmt/format.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <set>
#include <thread>

#include "../file_modes.h"
#include "../temp_folder.h"

namespace kz {
namespace {

namespace fs = std::filesystem;

TEST(StatementFiles, SanitizedNames) {
    // Outer blanks are trimmed, not replaced, so " \t Bank \t" gains no underscores, while a tab
    // inside a name becomes one. Leading dots go, and a name with nothing left becomes "unnamed".
    // The replacement is per character, not per byte: the two bytes of U+0085 give a single
    // underscore, and the é stays.
    const std::pair<const char*, const char*> cases[] = {
        {"Bank: Main / Savings", "Bank_ Main _ Savings"}, {"a\tb", "a_b"},   {" \t Bank \t", "Bank"},
        {"...pdf", "pdf"}, {"", "unnamed"}, {"   ", "unnamed"}, {"...", "unnamed"}, {"Café <x>|?*\"", "Café _x_____"},
        {"a\xc2\x85" "b", "a_b"},  // U+0085, a C1 control
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(sanitize_file_name(in), out) << in;
}

TEST(StatementFiles, Prefix) {
    EmailAccount account;
    account.label = "Personal";
    account.email = "me@example.com";
    WatchedSender sender;
    sender.institution = "Bank A";
    sender.address = "x@bank.example";
    EXPECT_EQ(statement_file_prefix(account, sender), "Personal - Bank A - ");
    // A label of spaces alone counts as blank, so the email address stands in for it, and an empty
    // institution gives way to the sender's address.
    account.label = "  ";
    sender.institution = "";
    EXPECT_EQ(statement_file_prefix(account, sender), "me@example.com - x@bank.example - ");
}

// `count` copies of a two-byte letter: a cut inside one would show.
std::string letters(std::size_t count) {
    // Built in a loop because the repeating constructor of std::string takes one char, and this
    // letter is two bytes. The result is 2 * count bytes long.
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += "ش";
    return text;
}

// The length is passed, so the view needs no terminating zero. A cut through the middle of a
// letter leaves a lone lead byte, which makes this false.
bool whole_utf8(std::string_view text) { return g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr); }

TEST(StatementFiles, NamesTooLongAreCutOnWholeCharactersKeepingPrefixAndExtension) {
    const std::string prefix = "Personal - بنك الإمارات دبي الوطني - ";  // 57 bytes
    struct Case {
        const char* what;
        std::string name;
        std::size_t bytes;  // of the saved name
    };
    // The prefix leaves 255 - 57 = 198 bytes for the name. 97 letters and ".pdf" are 194 + 4 = 198
    // and just fit; one more byte costs a whole letter, so the total drops to 254. Without an
    // extension 99 letters fill the 198 bytes. With ".xlsx" 193 bytes remain for the stem, which
    // holds 96 letters, so 57 + 192 + 5 = 254.
    const Case cases[] = {
        {"a short name stays", "april.pdf", prefix.size() + 9},
        {"a name that just fits stays", letters(97) + ".pdf", 255},
        {"one byte over is cut by a letter", "x" + letters(97) + ".pdf", 254},
        {"the 214 bytes of a long name", letters(105) + ".pdf", 255},
        {"a long stem without an extension", letters(150), 255},
        {"the extension stays", letters(150) + ".xlsx", 254},
    };
    for (const auto& c : cases) {
        const std::string saved = statement_file_name(prefix, c.name);
        EXPECT_EQ(saved.size(), c.bytes) << c.what;
        EXPECT_TRUE(saved.starts_with(prefix)) << c.what;
        EXPECT_TRUE(whole_utf8(saved)) << c.what;
        EXPECT_EQ(fs::path(saved).extension(), fs::path(c.name).extension()) << c.what;
        // Names that fit must come back untouched, which the size check alone would not show.
        if (prefix.size() + c.name.size() <= kMostNameBytes) {
            EXPECT_EQ(saved, prefix + c.name) << c.what;
        }
    }
}

TEST(StatementFiles, LongInstitutionsGiveAFolderAndAPrefixThatFit) {
    EmailAccount account;
    account.label = "Personal";
    WatchedSender sender;
    sender.institution = letters(100);  // 200 bytes: fits as a folder and in a prefix
    EXPECT_EQ(institution_folder_name(sender), sender.institution);
    EXPECT_EQ(statement_file_prefix(account, sender), "Personal - " + letters(100) + " - ");
    // 405 bytes, too long for either use. The folder name is cut to 127 letters, 254 bytes, since
    // a 255th byte would split a letter.
    sender.institution = letters(200) + " Bank";
    const std::string folder = institution_folder_name(sender);
    EXPECT_EQ(folder, letters(127));
    const std::string prefix = statement_file_prefix(account, sender);
    // In the prefix an institution that is too long is cut much shorter than in the folder name:
    // 11 + 96 + 3 = 110 bytes, so 145 remain for the file's own name and its extension.
    EXPECT_EQ(prefix, "Personal - " + letters(48) + " - ");
    EXPECT_LE(statement_file_name(prefix, letters(200) + ".pdf").size(), kMostNameBytes);
}

// Numbered names of a name that just fits take their room from the stem
// after its prefix, and are found again as numbers.
TEST(StatementFiles, NumbersOfALongNameFit) {
    testing::TempFolder folder;
    // 12 bytes of prefix, 238 of letters, the x and ".pdf" make exactly 255, so any number added
    // has to push something out.
    const std::string name = "Me - Bank - " + letters(119) + "x.pdf";
    ASSERT_EQ(name.size(), kMostNameBytes);
    std::vector<std::string> saved;
    for (const char* bytes : {"one", "two", "three", "two"}) {
        auto r = save_attachment(folder / "f", name, bytes);
        ASSERT_TRUE(r) << r.error().text();
        saved.push_back(r->first.filename().string());
        EXPECT_EQ(folder.read(fs::path("f") / saved.back()), bytes);
    }
    EXPECT_EQ(saved[0], name);
    // The number takes 4 bytes, so the stem may have 255 - 12 - 4 - 4 = 235. That holds 117
    // letters, and the x after them is cut too.
    EXPECT_EQ(saved[1], "Me - Bank - " + letters(117) + " (2).pdf");
    EXPECT_EQ(saved[2], "Me - Bank - " + letters(117) + " (3).pdf");
    // The second "two" is compared with the numbered files as well, so it must arrive at the same
    // shortened name as before and find its own bytes there.
    EXPECT_EQ(saved[3], saved[1]);
    for (const auto& n : saved) {
        EXPECT_LE(n.size(), kMostNameBytes);
        EXPECT_TRUE(n.starts_with("Me - Bank - ")) << n;
    }
    EXPECT_EQ(std::set<std::string>(saved.begin(), saved.end()).size(), 3u);
}

TEST(StatementFiles, StatementFileNames) {
    // The ending is compared without regard to case. A bare ".pdf" counts too, although
    // std::filesystem sees no extension in that name.
    for (const char* yes : {"statement.PDF", "Export.Csv", "book.XLSX", ".pdf", "old.xls"}) EXPECT_TRUE(is_statement_file_name(yes)) << yes;
    // Only the very end of the name decides, so a ".pdf" further in or one followed by a dot does
    // not count.
    for (const char* no : {"statement.pdf.zip", "statement", "statement.xlsm", "statement.pdf."}) EXPECT_FALSE(is_statement_file_name(no)) << no;
}

TEST(StatementFiles, SavingNumbersOtherContentAndReusesTheSame) {
    testing::TempFolder folder;
    const auto save = [&](std::string_view name, std::string_view bytes) {
        auto r = save_attachment(folder / "f", name, bytes);
        EXPECT_TRUE(r);
        return std::pair{r->first.filename().string(), r->second};
    };
    EXPECT_EQ(save("x.pdf", "one"), (std::pair{std::string("x.pdf"), SaveOutcome::Saved}));
    EXPECT_EQ(save("x.pdf", "one"), (std::pair{std::string("x.pdf"), SaveOutcome::AlreadySaved}));
    EXPECT_EQ(save("x.pdf", "two"), (std::pair{std::string("x (2).pdf"), SaveOutcome::Saved}));
    EXPECT_EQ(save("x.pdf", "three"), (std::pair{std::string("x (3).pdf"), SaveOutcome::Saved}));
    EXPECT_EQ(save("x.pdf", "two"), (std::pair{std::string("x (2).pdf"), SaveOutcome::AlreadySaved}));
    save("archive.tar.gz", "a");
    // The number goes before the last extension only. A name whose single dot comes first has no
    // extension, so its number goes at the end.
    EXPECT_EQ(save("archive.tar.gz", "b").first, "archive.tar (2).gz");
    save(".hidden", "a");
    EXPECT_EQ(save(".hidden", "b").first, ".hidden (2)");
    // A name taken by a folder is an error, not a reason to number.
    std::filesystem::create_directories(folder / "f/dir.pdf");
    EXPECT_FALSE(save_attachment(folder / "f", "dir.pdf", "a"));
}

// A statements folder that cannot be made says which folder.
TEST(StatementFiles, AFolderThatCannotBeMadeIsNamed) {
    testing::TempFolder folder;
    // A regular file in the middle of the path makes creating the folder below it fail with
    // ENOTDIR. The message must give the whole folder path, not the attachment's name.
    folder.write("blocker", "a file where a folder would have to be");
    const auto saved = save_attachment(folder / "blocker" / "Bank", "x.pdf", "a");
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().text(),
              "I/O error: " + (folder / "blocker" / "Bank").string() + ": " + std::strerror(ENOTDIR));
}

// One saver, as a fetch uses it: a file found equal on the disk is found
// again for the same bytes later in the fetch, never written a second time.
TEST(StatementFiles, OneSaverReusesAFileItFoundEqual) {
    testing::TempFolder folder;
    // Written without the saver below, so the saver can learn of this file only from the disk.
    ASSERT_TRUE(save_attachment(folder / "f", "x.pdf", "one"));
    AttachmentSaver saver;
    const auto save = [&](std::string_view bytes) {
        auto r = saver.save(folder / "f", "x.pdf", bytes);
        EXPECT_TRUE(r);
        return std::pair{r->first.filename().string(), r->second};
    };
    EXPECT_EQ(save("one"), (std::pair{std::string("x.pdf"), SaveOutcome::AlreadySaved}));
    EXPECT_EQ(save("two"), (std::pair{std::string("x (2).pdf"), SaveOutcome::Saved}));
    // Having written "x (2).pdf" in between must not make the saver forget that "one" belongs to
    // x.pdf.
    EXPECT_EQ(save("one"), (std::pair{std::string("x.pdf"), SaveOutcome::AlreadySaved}));
    EXPECT_EQ(save("two"), (std::pair{std::string("x (2).pdf"), SaveOutcome::AlreadySaved}));
    saver.sync_folders();
    EXPECT_EQ(folder.read("f/x (2).pdf"), "two");
}

// A file written by save_later is named only in finish_writes(); a name
// another writer took meanwhile is never replaced, and a name written twice
// in one group is looked at after the first write has its name.
TEST(StatementFiles, WritesWaitingForTheirNamesNeverReplaceWhatAppearedMeanwhile) {
    testing::TempFolder folder;
    AttachmentSaver saver;
    std::vector<std::pair<std::string, SaveOutcome>> outcomes;
    const auto save_later = [&](std::string_view name, std::string_view bytes) {
        // The callback may run long after this lambda has returned, so it may use outcomes, which
        // lives as long as the test, but not name or bytes. A failed ASSERT leaves only the
        // callback and records nothing.
        saver.save_later(folder / "f", name, bytes, [&](Result<SavedFile> saved) {
            ASSERT_TRUE(saved) << saved.error().text();
            outcomes.emplace_back(saved->first.filename().string(), saved->second);
        });
    };
    save_later("x.pdf", "one");
    save_later("y.pdf", "two");
    save_later("z.pdf", "three");
    EXPECT_TRUE(outcomes.empty());
    EXPECT_FALSE(fs::exists(folder / "f/x.pdf"));
    // Both names are taken while their writes wait. y.pdf gets other bytes, so the waiting write
    // has to move to a number; z.pdf gets the same bytes, so its write counts as already saved.
    folder.write("f/y.pdf", "other");
    folder.write("f/z.pdf", "three");
    saver.finish_writes();
    using O = std::vector<std::pair<std::string, SaveOutcome>>;
    // Results are reported in the order of the save_later calls.
    EXPECT_EQ(outcomes, (O{{"x.pdf", SaveOutcome::Saved}, {"y (2).pdf", SaveOutcome::Saved},
                           {"z.pdf", SaveOutcome::AlreadySaved}}));
    EXPECT_EQ(folder.read("f/y.pdf"), "other");
    EXPECT_EQ(folder.read("f/y (2).pdf"), "two");

    outcomes.clear();
    save_later("w.pdf", "a");
    save_later("w.pdf", "a");
    save_later("w.pdf", "b");
    saver.finish_writes();
    EXPECT_EQ(outcomes, (O{{"w.pdf", SaveOutcome::Saved}, {"w.pdf", SaveOutcome::AlreadySaved},
                           {"w (2).pdf", SaveOutcome::Saved}}));

    // Flushed on another thread: named and reported at the next call, or
    // at once when the name is wanted again.
    outcomes.clear();
    save_later("v.pdf", "v");
    // From here v.pdf is under way while u.pdf only waits. Queuing u.pdf reports nothing; the
    // second flush reports v.pdf and sends u.pdf off.
    saver.flush_in_background();
    save_later("u.pdf", "u");
    EXPECT_TRUE(outcomes.empty());
    saver.flush_in_background();
    EXPECT_EQ(outcomes, (O{{"v.pdf", SaveOutcome::Saved}}));
    // The name is still in flight, so the saver must settle the first u.pdf before it can compare
    // the bytes. Both results therefore arrive within this one call, without finish_writes().
    save_later("u.pdf", "u");
    EXPECT_EQ(outcomes, (O{{"v.pdf", SaveOutcome::Saved}, {"u.pdf", SaveOutcome::Saved},
                           {"u.pdf", SaveOutcome::AlreadySaved}}));
    saver.finish_writes();
    EXPECT_EQ(folder.read("f/u.pdf"), "u");

    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder / "f")) names.insert(entry.path().filename().string());
    // The exact listing also shows that no temporary name is left behind in the folder.
    EXPECT_EQ(names, (std::set<std::string>{"u.pdf", "v.pdf", "w (2).pdf", "w.pdf", "x.pdf", "y (2).pdf", "y.pdf",
                                            "z.pdf"}));
}

// A saver killed at any moment, again and again over one folder: every name
// there holds its whole file, and the next run finds the files saved.
TEST(StatementFiles, AKilledSaverLeavesOnlyWholeFilesUnderTheirNames) {
    testing::TempFolder folder;
    // Both length and content depend on i, so a file cut short, or one holding another file's
    // bytes, compares unequal.
    const auto bytes = [](int i) {
        std::string out(60'000 + 13 * i, '\0');
        for (std::size_t k = 0; k < out.size(); ++k) out[k] = static_cast<char>((i + k * 7) % 251);
        return out;
    };
    // A fixed seed gives the same series of delays in each run, though where the kill lands still
    // depends on the machine.
    std::mt19937 random(47);
    for (int round = 0; round < 8; ++round) {
        // The first round is killed only once a file has been named, so the
        // check below always has a whole file to look at, however slowly a
        // loaded machine lets the child start.
        int named[2];
        ASSERT_EQ(::pipe(named), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(named[0]);
            AttachmentSaver saver;
            // The loop has no exit, so the child never returns into the test framework and never
            // runs the destructor of the folder it shares with the parent. Each round starts again
            // at s0.pdf and so meets the files of the rounds before.
            for (int i = 0;; ++i) {
                saver.save_later(folder / "f", fmt::format("s{}.pdf", i), bytes(i), [&](Result<SavedFile> saved) {
                    if (saved) (void)!::write(named[1], "n", 1);
                });
                if (i % 10 == 9) saver.flush_in_background();
            }
        }
        ::close(named[1]);
        pollfd one{named[0], POLLIN, 0};
        // Later rounds skip the wait, so the kill may also land before the child has named
        // anything.
        const bool waited = round > 0 || ::poll(&one, 1, 120'000) == 1;
        if (waited) std::this_thread::sleep_for(std::chrono::milliseconds(20 + random() % 80));
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        ::close(named[0]);
        // Checked only after the child is killed and reaped, since a failed ASSERT returns at once
        // and would leave it running.
        ASSERT_TRUE(waited) << "no file was named within two minutes";
    }
    std::size_t whole = 0;
    for (const auto& entry : fs::directory_iterator(folder / "f")) {
        const std::string name = entry.path().filename().string();
        int i = -1;
        ASSERT_EQ(std::sscanf(name.c_str(), "s%d.pdf", &i), 1) << name;
        // sscanf counts conversions and ignores a mismatch after the number, so "s3 (2).pdf" would
        // pass it. Building the name again catches that: a numbered file would mean a later round
        // found different bytes under s3.pdf.
        ASSERT_EQ(name, fmt::format("s{}.pdf", i));
        EXPECT_EQ(folder.read("f/" + name), bytes(i)) << name;
        ++whole;
    }
    // Without this an empty folder would pass, as the loop would check nothing.
    EXPECT_GT(whole, 0u);
}

TEST(StatementFiles, ImportKeepsAPrefixedNameAndReportsProblems) {
    testing::TempFolder folder;
    EmailAccount account;
    account.label = "Me";
    // The trailing space must be trimmed, as the paths expected below start at "S".
    account.save_path = (folder / "S").string() + " ";
    WatchedSender sender{"s1", "x@bank.example", "Bank", "", false, std::nullopt};
    folder.write("in/Me - Bank - jan.pdf", "pdf");
    folder.write("in/feb.csv", "csv");
    folder.write("in/scan.jpg", "jpg");
    const auto kept = import_statement_file(account, sender, "2026-01", folder / "in/Me - Bank - jan.pdf");
    // The file already begins with this account's and sender's prefix, so it is not added a second
    // time.
    EXPECT_EQ(kept.path, (folder / "S/Bank/2026-01/Me - Bank - jan.pdf").string());
    const auto named = import_statement_file(account, sender, "2026-02", folder / "in/feb.csv");
    EXPECT_EQ(named.path, (folder / "S/Bank/2026-02/Me - Bank - feb.csv").string());
    // file_name keeps the name the file was picked under; only path shows the prefixed one.
    EXPECT_EQ(named.file_name, "feb.csv");
    EXPECT_EQ(named.save, SaveOutcome::Saved);
    // This file exists and can be read, so it is its ending alone that gets it refused.
    const auto jpg = import_statement_file(account, sender, "2026-02", folder / "in/scan.jpg");
    EXPECT_EQ(jpg.message, "Not a PDF, CSV or Excel file");
    EXPECT_FALSE(jpg.path);
    const auto gone = import_statement_file(account, sender, "2026-02", folder / "in/gone.pdf");
    // The ending is accepted here, so the failure comes from reading, and the message begins with
    // that step.
    EXPECT_EQ(gone.save, SaveOutcome::Failed);
    EXPECT_TRUE(gone.message->starts_with("Could not read it: ")) << *gone.message;
}

// The institution and month folders a statement is saved into, and the
// statements folder itself when it is new, are the user's alone under
// Debian's umask, as the file is.
TEST(StatementFiles, TheFoldersAStatementIsSavedIntoAreTheUsersAlone) {
    testing::TempFolder folder;
    // With default modes this umask would give folders 0777 & ~022 = 0755 and files 0666 & ~022 =
    // 0644, so the 0700 and 0600 below can only come from modes the saving code asks for.
    testing::ScopedUmask umask(022);
    EmailAccount account;
    account.label = "Me";
    account.save_path = (folder / "Statements").string();
    WatchedSender sender{"s1", "x@bank.example", "Bank", "", false, std::nullopt};
    folder.write("in/jan.pdf", "pdf");
    const auto saved = import_statement_file(account, sender, "2026-01", folder / "in/jan.pdf");
    ASSERT_EQ(saved.save, SaveOutcome::Saved) << saved.message.value_or("");
    // Each level is checked, because narrowing only the innermost folder would leave the ones
    // above it open to listing.
    for (const char* made : {"Statements", "Statements/Bank", "Statements/Bank/2026-01"}) {
        EXPECT_EQ(testing::mode_of(folder / made), 0700) << made;
    }
    EXPECT_EQ(testing::mode_of(*saved.path), 0600);
}

}  // namespace
}  // namespace kz
