// What others may leave in the program's own folders in place of its
// bookkeeping files: a FIFO, a link to an endless device, a file far larger
// than any such file. Each command that reads one answers at once, with an
// error naming the file or, where it must go on, passing over it. Before, a
// FIFO held the command (and with a synchronous one every page) for ever and
// a link to /dev/zero read until memory ran out; the work runs in a child
// with bounds on its time and memory, so such a fault fails the test.
#include <gtest/gtest.h>

#include <functional>

#include "app/data_root.h"
#include "app_fixture.h"
#include "config/store.h"
#include "hostile_files.h"
#include "library/format_guides.h"

namespace kz {
namespace {

namespace fs = std::filesystem;
using testing::AppFixture;
using testing::Planted;

struct Case {
    const char* what;
    fs::path file;  // below the data folder
    std::size_t bound;
    std::function<std::string(AppFixture&)> run;
    // What the answer holds: for the FIFO and the link, and for the large file.
    std::string refused;
    std::string too_large;
};

std::string answer_text(const AppFixture::Answer& a) { return (a.answer.ok() ? "ok " : "error ") + a.answer.body; }

TEST(HostileBookkeeping, EachFileIsRefusedOrPassedOverAtOnce) {
    const auto command = [](std::string name, nlohmann::json args = nlohmann::json::object()) {
        return [=](AppFixture& f) { return answer_text(f.call(name, args)); };
    };
    const Case cases[] = {
        {"the export history", "export-history.yaml", std::size_t{16} << 20, command("export_info"),
         R"(ok {"history":[],"backups":[]})", R"(ok {"history":[],"backups":[]})"},
        {"the read failures", "Statements/read-failures.yaml", std::size_t{32} << 20, command("statement_overview"),
         "ok []", "ok []"},
        {"the manual items", "Plugins/manual-items.yaml", std::size_t{16} << 20, command("manual_items_info"),
         "manual-items.yaml is not a regular file", "manual-items.yaml is larger than 16 MiB"},
        {"the installed plugins", "Plugins/.library-installed.yaml", std::size_t{4} << 20,
         command("library_installed"), "ok {}", "ok {}"},
        {"a format guide", fs::path("Plugins") / kParserGuideFile, parser_format_guide().size(),
         [&](AppFixture& f) {
             // The guide is written anew in its place.
             const std::string answer = answer_text(f.call("list_plugins"));
             const auto file = f.folder_ / "Kavero Zederarevo/Plugins" / kParserGuideFile;
             return answer + (fs::is_regular_file(fs::symlink_status(file)) ? " rewritten" : " left");
         },
         "ok [] rewritten", "ok [] rewritten"},
        {"a statement file shown", "Statements/Bank/2026-04/april.pdf", std::size_t{256} << 20,
         [](AppFixture& f) {
             const auto file = f.folder_ / "Kavero Zederarevo/Statements/Bank/2026-04/april.pdf";
             return answer_text(f.call("read_file_bytes", {{"path", file.string()}}));
         },
         "is not a regular file", "is larger than 256 MiB"},
        {"the configuration", "config.yaml", kMaxConfigBytes,
         [](AppFixture& f) {
             const auto loaded = load_store(f.folder_ / "Kavero Zederarevo/config.yaml");
             return loaded ? std::string("read") : loaded.error().text();
         },
         "config.yaml is not a regular file", "config.yaml is larger than 16 MiB"},
        {"the data root's location", "location.yaml", std::size_t{1} << 20,
         [](AppFixture& f) { return resolve_data_root(f.folder_ / "Kavero Zederarevo", f.folder_ / "Documents").string(); },
         "Documents/", "Documents/"},
    };
    for (const Planted planted : testing::kEveryPlanted) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + " as " + testing::name_of(planted));
            AppFixture f;
            const fs::path data = f.folder_ / "Kavero Zederarevo";
            {
                auto locked = f.store_.lock();
                locked->config.settings.database_path = (data / "Statements/transactions.sqlite").string();
                locked->config.settings.plugins_dir = (data / "Plugins").string();
            }
            testing::plant(planted, data / c.file, c.bound);
            const auto answer = testing::answer_of_child([&] { return c.run(f); });
            ASSERT_TRUE(answer.has_value()) << "no answer within the child's bounds";
            const std::string& expected = planted == Planted::Oversized ? c.too_large : c.refused;
            EXPECT_NE(answer->find(expected), std::string::npos) << *answer;
        }
    }
}

}  // namespace
}  // namespace kz
