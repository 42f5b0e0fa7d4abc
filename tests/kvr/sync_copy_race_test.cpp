// A sync tool's copy of a table arriving in the moment after the program's
// last look at the table and before it replaces it: the copy was
// overwritten and the write answered success. The program is held in that
// very moment (tests/tools/rename_pause_shim.cpp pauses it just before its
// rename onto the table), the copy is put in place then, and the write must
// keep it and refuse.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "kvr/data_folder.h"
#include "kvr/export.h"
#include "kvr/page_edits.h"
#include "preloaded_run.h"
#include "temp_folder.h"

namespace kz {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

constexpr const char* kTime = "20250131_184502";
const std::string kNetworth =
    "id,type,category,description,amount,monthYear,isEmergencyFund,goal\n1,asset,Bank,as loaded,4,2025-01,0,\n";
const std::string kIncome = "id,type,category,description,amount,monthYear\n2,Active,Salary,Pay,100,2025-01\n";
const std::string kSyncCopy =
    "id,type,category,description,amount,monthYear,isEmergencyFund,goal\n1,asset,Bank,synced,5,2025-01,0,\n";

// In the child run under the shim: the page edit or the export (KZ_SYNC_CASE)
// of the folder KZ_SYNC_FOLDER, which must be refused.
TEST(KvrSyncCopyChild, TheWriteIsRefused) {
    const char* folder_text = std::getenv("KZ_SYNC_FOLDER");
    if (folder_text == nullptr) GTEST_SKIP() << "run by KvrSyncCopy under the rename pause shim";
    const fs::path folder(folder_text);
    std::string refusal;
    if (std::string(std::getenv("KZ_SYNC_CASE")) == "page edit") {
        const KvrWrite edit{"networth", {"id"}, {{"3"}}, fingerprint_of(kNetworth)};
        const auto written = write_kvr_page_edits(folder, "_x", {edit}, false, kTime);
        ASSERT_FALSE(written.has_value());
        refusal = written.error().text();
    } else {
        auto db = open_database(folder.parent_path() / "store" / "transactions.sqlite");
        ASSERT_TRUE(db.has_value());
        const auto exported = run_kvr_export(*db, folder, true, kTime);
        ASSERT_FALSE(exported.has_value());
        refusal = exported.error().text();
    }
    EXPECT_TRUE(refusal.starts_with("Kavero's networth file changed")) << refusal;
}

// A FIFO that this process holds open both ways, so that neither side's
// opening ever waits for the other.
class Fifo {
public:
    explicit Fifo(fs::path path) : path_(std::move(path)) {
        ::mkfifo(path_.c_str(), 0600);
        fd_ = ::open(path_.c_str(), O_RDWR | O_CLOEXEC);
    }
    ~Fifo() {
        if (fd_ >= 0) ::close(fd_);
    }
    const fs::path& path() const { return path_; }
    bool wait_for_byte(std::chrono::milliseconds within) const {
        pollfd ready{fd_, POLLIN, 0};
        char byte = 0;
        return ::poll(&ready, 1, static_cast<int>(within.count())) == 1 && ::read(fd_, &byte, 1) == 1;
    }
    void send_byte() const { (void)!::write(fd_, "r", 1); }

private:
    fs::path path_;
    int fd_ = -1;
};

std::vector<std::string> tables_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) {
        if (e.path().filename() != kKvrBackupsFolder) names.push_back(e.path().filename());
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST(KvrSyncCopy, ACopyArrivingJustBeforeTheReplacementIsKeptAndTheWriteRefused) {
    for (const std::string which : {"page edit", "export"}) {
        TempFolder root;
        root.write("kavero/networth_x.csv", kNetworth);
        root.write("kavero/income_x.csv", kIncome);
        const fs::path kavero = root / "kavero";
        const Fifo paused(root / "paused"), resume(root / "resume");
        const pid_t child = testing::spawn_preloaded(
            KZ_RENAME_PAUSE_SHIM, "KvrSyncCopyChild.*",
            {"KZ_SYNC_FOLDER=" + kavero.string(), "KZ_SYNC_CASE=" + which,
             "KZ_PAUSE_RENAME_TO=" + (kavero / "networth_x.csv").string(), "KZ_PAUSE_FIFO=" + paused.path().string(),
             "KZ_RESUME_FIFO=" + resume.path().string()});
        ASSERT_GT(child, 0);
        const bool held = paused.wait_for_byte(std::chrono::seconds(120));
        if (held) {
            // As a sync tool writes: a whole file of its own, renamed over the table.
            root.write("kavero/.networth_x.csv.syncing", kSyncCopy);
            fs::rename(kavero / ".networth_x.csv.syncing", kavero / "networth_x.csv");
        }
        resume.send_byte();
        const int status = testing::wait_for_exit(child, std::chrono::seconds(120));
        ASSERT_TRUE(held) << which << ": the write never came to its rename";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << which << ": the write was not refused (status " << status << ")";
        EXPECT_EQ(root.read("kavero/networth_x.csv"), kSyncCopy) << which;
        EXPECT_EQ(root.read("kavero/income_x.csv"), kIncome) << which;
        EXPECT_EQ(tables_in(kavero), (std::vector<std::string>{"income_x.csv", "networth_x.csv"})) << which;
    }
}

}  // namespace
}  // namespace kz
