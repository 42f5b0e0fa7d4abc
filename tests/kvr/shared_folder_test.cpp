// Kavero's folder shared by a household's two accounts: a folder of their
// group, setgid and group-writable, its tables of that group. What one
// account's export or page edit leaves there must keep working for the
// other, and stay as private as the tables were.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>

#include "as_account.h"
#include "kvr/backups.h"
#include "kvr/data_folder.h"
#include "kvr/export.h"
#include "kvr/folder_lock.h"
#include "kvr/page_edits.h"
#include "kvr/shared_access.h"
#include "kvr/table_set.h"
#include "store/store_test_support.h"

namespace kz {
namespace {

namespace fs = std::filesystem;
using testing::SystemAccount;
using testing::run_as_account;
using testing_support::StoreTest;

constexpr gid_t kHousehold = 47000;
const SystemAccount kAlice{47001, 47001, {kHousehold}};
const SystemAccount kBob{47002, 47002, {kHousehold}};

struct Access {
    mode_t mode;  // with the setuid, setgid and sticky bits
    gid_t group;
    bool operator==(const Access&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Access& a) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(a.mode));
    return out << mode << " group " << a.group;
}

Access access_at(const fs::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return {0, 0};
    return {info.st_mode & 07777, info.st_gid};
}

// Says why, in the child, before it answers false.
template <typename T>
bool succeeded(const Result<T>& done) {
    if (!done) std::fprintf(stderr, "%s\n", done.error().text().c_str());
    return done.has_value();
}

class KvrSharedFolder : public StoreTest {
protected:
    void SetUp() override {
        if (!testing::can_act_as_accounts()) GTEST_SKIP() << "acting as two accounts of one machine needs root";
        StoreTest::SetUp();
        // Each account's own store, as each user of a household has one: an
        // export notes there the rows it wrote to the shared folder.
        for (const SystemAccount& account : {kAlice, kBob}) {
            const fs::path path = store_of(account);
            fs::create_directories(path.parent_path());
            ASSERT_TRUE(open_database(path).has_value());
            for (const auto& entry : fs::recursive_directory_iterator(path.parent_path()))
                ASSERT_EQ(::chown(entry.path().c_str(), account.user, account.group), 0);
            ASSERT_EQ(::chown(path.parent_path().c_str(), account.user, account.group), 0);
        }
        kavero_ = root_ / "kavero";
        fs::create_directories(kavero_);
        ASSERT_EQ(::chown(kavero_.c_str(), 0, kHousehold), 0);
        ASSERT_EQ(::chmod(kavero_.c_str(), 02775), 0);
        table("networth_x.csv", "id,type,category,description,amount,monthYear,isEmergencyFund,goal\n", 0664);
        // Kept from everyone outside the household.
        table("income_x.csv", "id,type,category,description,amount,monthYear\n1,Active,Salary,Pay,100,2025-01\n",
              0660);
    }
    void table(const std::string& name, const std::string& text, mode_t mode) {
        std::ofstream(kavero_ / name) << text;
        ASSERT_EQ(::chown((kavero_ / name).c_str(), kBob.user, kHousehold), 0);
        ASSERT_EQ(::chmod((kavero_ / name).c_str(), mode), 0);
    }
    fs::path store_of(const SystemAccount& account) const {
        return root_ / ("store-" + std::to_string(account.user)) / "transactions.sqlite";
    }
    // The export as the account, from its own store.
    int export_as(const SystemAccount& account, std::string_view time) {
        return run_as_account(account, [&] {
            auto db = open_database(store_of(account));
            if (!db) std::fprintf(stderr, "%s\n", db.error().text().c_str());
            return db && succeeded(run_kvr_export(*db, kavero_, true, time));
        });
    }
    int page_edit_as(const SystemAccount& account, std::string_view time) {
        return run_as_account(account, [&] {
            const auto hash = hash_file(kavero_ / "income_x.csv");
            if (!hash || !*hash) return false;
            const KvrWrite edit{"income", {"id", "type", "category", "description", "amount", "monthYear"},
                                {{"2", "Active", "Salary", "Pay", "200", "2025-02"}}, *hash};
            return succeeded(write_kvr_page_edits(kavero_, "_x", {edit}, true, time));
        });
    }
    fs::path backups() const { return kvr_backups_folder(kavero_); }

    fs::path kavero_;
};

// One account's export replaced the other's tables with its own 0644 files
// and made the backups folder 2755, after which the other's page edits and
// exports failed with "Permission denied".
TEST_F(KvrSharedFolder, AnExportByOneAccountLeavesTheFolderWorkingForTheOther) {
    ASSERT_EQ(export_as(kAlice, "20250131_184502"), 0);
    const struct {
        fs::path path;
        Access access;
    } expected[] = {
        {kavero_ / "networth_x.csv", {0664, kHousehold}},
        {kavero_ / "income_x.csv", {0660, kHousehold}},
        {kavero_ / "expense_x.csv", {0664, kHousehold}},  // new: the folder's group may write it
        {backups(), {02775, kHousehold}},
        {backups() / "20250131_184502", {02775, kHousehold}},
        {backups() / "20250131_184502" / "networth_x.csv", {0664, kHousehold}},
        {backups() / "20250131_184502" / "income_x.csv", {0660, kHousehold}},  // no more readable than the table
    };
    for (const auto& e : expected) EXPECT_EQ(access_at(e.path), e.access) << e.path;

    EXPECT_EQ(page_edit_as(kBob, "20250131_184503"), 0);
    EXPECT_EQ(export_as(kBob, "20250131_184504"), 0);
    EXPECT_EQ(access_at(kavero_ / "income_x.csv"), (Access{0660, kHousehold}));
    EXPECT_EQ(page_edit_as(kAlice, "20250131_184505"), 0);
}

// A write of one account cut off (a kill) is undone by the other's next
// opening of the folder: its record and copies are the household's too.
TEST_F(KvrSharedFolder, AWriteOfOneAccountCutOffIsUndoneByTheOther) {
    const auto before = [&] {
        std::ifstream in(kavero_ / "income_x.csv");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }();
    const int cut = run_as_account(kAlice, [&] {
        const std::vector<TableChange> changes{
            {kavero_ / "networth_x.csv", "networth", "id\n", *hash_file(kavero_ / "networth_x.csv")},
            {kavero_ / "income_x.csv", "income", "id\n", *hash_file(kavero_ / "income_x.csv")}};
        int installs = 0;
        (void)replace_tables(
            kavero_, changes, [](std::string_view table) { return AppError::invalid("{} changed", table); },
            [&](const PreparedTable& table, const std::optional<std::string>& expected) -> Result<bool> {
                if (++installs == 2) ::_exit(0);  // killed between the two renames
                return install_table_if_unchanged(table, expected);
            });
        return false;
    });
    ASSERT_EQ(cut, 0);
    ASSERT_TRUE(fs::exists(kavero_ / kKvrJournalName));
    EXPECT_EQ(run_as_account(kBob, [&] { return succeeded(open_kvr_folder(kavero_)); }), 0);
    EXPECT_FALSE(fs::exists(kavero_ / kKvrJournalName));
    std::ifstream in(kavero_ / "income_x.csv");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), before);
    EXPECT_EQ(access_at(kavero_ / "networth_x.csv"), (Access{0664, kHousehold}));
}

// Where the user is not in the group of the file replaced, the new file has
// the user's group, and that group gets no more than everyone had.
TEST_F(KvrSharedFolder, AGroupTheUserIsNotInIsNotGivenAndGetsNoMoreThanEveryone) {
    const SystemAccount carol{47003, 47003, {}};
    const fs::path open_folder = root_ / "open";
    fs::create_directories(open_folder);
    ASSERT_EQ(::chmod(open_folder.c_str(), 0777), 0);
    const fs::path file = open_folder / "carol.csv";
    ASSERT_EQ(run_as_account(carol, [&] {
                  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
                  if (fd < 0) return false;
                  give_access(fd, FileAccess{0664, kHousehold}, open_folder);
                  ::close(fd);
                  return true;
              }),
              0);
    EXPECT_EQ(access_at(file), (Access{0644, carol.group}));
}

}  // namespace
}  // namespace kz
