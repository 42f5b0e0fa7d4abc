/*
 * Checks that a path remembered by a store can restore an entry name whose letters were misread,
 * and only when the two agree piece by piece. Each case pairs a stored path with the name expected
 * from path_named_by_store, or nullopt when the store must not decide.
 */
#include "backup/statement_names.h"

#include <gtest/gtest.h>

namespace kz {
namespace {

using namespace std::string_literals;

struct StoreNameCase {
    const char* shows;
    std::string stored;
    std::optional<std::string> path;
};

// The entry "Statements/¥rsted/2026-03/Konto ¥rsted.csv", cp850 read as
// code page 437, against the paths a store (outside input too) may give.
TEST(StatementNames, TheStoreNamesOnlyWhatTheEntryCouldBe) {
    // Byte 9D is Ø in cp850 and ¥ in code page 437, so C2 A5 here stands where C3 98 belongs.
    const std::string entry = "Statements/\xC2\xA5rsted/2026-03/Konto \xC2\xA5rsted.csv";
    const std::string true_name = "Statements/\xC3\x98rsted/2026-03/Konto \xC3\x98rsted.csv";
    const StoreNameCase cases[] = {
        {"where the backup was made", "/home/me/Data/Statements/\xC3\x98rsted/2026-03/Konto \xC3\x98rsted.csv",
         true_name},
        {"a data folder moved since", "/mnt/old/Statements/\xC3\x98rsted/2026-03/Konto \xC3\x98rsted.csv", true_name},
        {"a Windows path", "C:\\Data\\Statements\\\xC3\x98rsted\\2026-03\\Konto \xC3\x98rsted.csv", true_name},
        {"another month folder", "/d/Statements/\xC3\x98rsted/2026-04/Konto \xC3\x98rsted.csv", std::nullopt},
        {"fewer components", "\xC3\x98rsted/Konto \xC3\x98rsted.csv", std::nullopt},
        {"climbing out", "/d/../2026-03/Konto.csv", std::nullopt},
        {"a dot component", "/d/./2026-03/Konto.csv", std::nullopt},
        {"the root as a component", "/2026-03/Konto.csv", std::nullopt},
        {"broken UTF-8", "/d/Statements/\x9Drsted/2026-03/Konto \x9Drsted.csv", std::nullopt},
        {"a NUL", "/d/Statements/\xC3\x98rsted/2026-03/Konto\0.csv"s, std::nullopt},
    };
    for (const StoreNameCase& c : cases) EXPECT_EQ(path_named_by_store(entry, c.stored), c.path) << c.shows;
    // Ø fits ¥ here as well, yet an entry under Plugins gets no name from the store.
    EXPECT_EQ(path_named_by_store("Plugins/\xC2\xA5.yaml", "/d/Plugins/\xC3\x98.yaml"), std::nullopt);
}

}  // namespace
}  // namespace kz
