/*
 * Sends calls by name through handle_shell_call and checks the answer, the effect on the window
 * and what reached the desktop. The desktop is scripted: it takes dialog answers from a JSON file
 * and writes the calls it receives to a log. That log is how the tests tell a refused call from
 * one that was carried out, since refused calls leave no line. Each test has its own folder,
 * window and desktop, so used-up answers don't carry over.
 */
#include "shell/shell_calls.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

namespace kz {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Stands in for the real window. The label can be changed by a test to act as another window, and
// destroy() only sets a flag.
class FakeWindow : public ShellWindow {
public:
    std::string label() const override { return label_; }
    std::string title() const override { return "Kavero Zederarevo"; }
    void destroy() override { destroyed = true; }
    std::string label_ = "main";
    bool destroyed = false;
};

class ShellCalls : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test's name make the folder unique, so tests run side by side
        // don't share a script or a log.
        dir_ = fs::temp_directory_path() /
               ("kz-shell-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "home/Documents");
        // One list of answers for each kind of dialog, used up from the front; null stands for a
        // cancelled dialog.
        std::ofstream(dir_ / "script.json")
            << R"({"open": [["/a.pdf", "/b.csv"]], "save": [null], "message": ["Delete"]})";
        desktop_ = make_scripted_desktop(dir_ / "script.json", dir_ / "log.jsonl");
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Runs one call and returns its answer. The callback refers to local variables, so the handler
    // has to answer before it returns.
    CommandAnswer call(std::string_view name, json args = json::object()) {
        ShellCallContext context{*desktop_, window_, dir_ / "home"};
        std::optional<CommandAnswer> answer;
        int answers = 0;
        handle_shell_call(context, name, args, [&](CommandAnswer a) {
            ++answers;
            answer = std::move(a);
        });
        // Exactly one answer is required: with none the interface would go on waiting, and a
        // second would belong to no call.
        EXPECT_EQ(answers, 1) << name;
        return answer.value_or(CommandAnswer::error("no answer"));
    }

    // Reads one JSON value from each line. A log that was never created gives an empty list,
    // because reading from an unopened stream fails at once.
    std::vector<json> log() {
        std::ifstream in(dir_ / "log.jsonl");
        std::vector<json> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(json::parse(line));
        return lines;
    }

    fs::path dir_;
    FakeWindow window_;
    std::unique_ptr<Desktop> desktop_;
};

TEST_F(ShellCalls, RefusedCallsRunNothing) {
    const auto answer = call("plugin:window|set_title", {{"value", "x"}});
    EXPECT_FALSE(answer.ok());
    // An error's body is JSON too, a quoted string, so it is parsed before the comparison.
    EXPECT_EQ(json::parse(answer.body), "plugin:window|set_title not allowed on window main");
    // destroy is allowed for "main", as a later test shows, so here the label alone causes the
    // refusal.
    window_.label_ = "other";
    EXPECT_FALSE(call("plugin:window|destroy").ok());
    EXPECT_FALSE(window_.destroyed);
    EXPECT_TRUE(log().empty());
}

TEST_F(ShellCalls, DialogsAnswerFromTheScript) {
    EXPECT_EQ(call("plugin:dialog|open", {{"multiple", true}, {"filters", {{{"name", "Statements"},
                                                                            {"extensions", {"pdf"}}}}}})
                  .body,
              R"(["/a.pdf","/b.csv"])");
    EXPECT_EQ(call("plugin:dialog|save", {{"defaultPath", "/x/out.csv"}}).body, "null");
    EXPECT_EQ(call("plugin:dialog|message", {{"message", "Delete?"}, {"kind", "warning"},
                                             {"okLabel", "Delete"}, {"cancelLabel", "Cancel"}})
                  .body,
              R"("Delete")");
    // Answers run out: the dialog counts as cancelled.
    EXPECT_EQ(call("plugin:dialog|message", {{"message", "Again?"}}).body, "null");
    const auto lines = log();
    // All four dialogs are logged, including the cancelled save and the one that found no answer
    // left.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0]["args"]["filters"][0]["extensions"][0], "pdf");
    EXPECT_EQ(lines[2]["args"]["cancelLabel"], "Cancel");
    // The call gave no okLabel, so the logged value is the default that was filled in.
    EXPECT_EQ(lines[3]["args"]["okLabel"], "OK");
}

TEST_F(ShellCalls, BadDialogArgumentsAreRefused) {
    EXPECT_EQ(json::parse(call("plugin:dialog|open", {{"multiple", "yes"}}).body),
              "multiple must be true or false");
    EXPECT_EQ(json::parse(call("plugin:dialog|message", {{"kind", "shout"}}).body),
              "unknown message kind shout");
    // Arguments are checked before the desktop is asked, so a bad call neither uses up an answer
    // nor leaves a log line.
    EXPECT_TRUE(log().empty());
}

TEST_F(ShellCalls, OpenerScopes) {
    EXPECT_TRUE(call("plugin:opener|open_url", {{"url", "https://example.org"}}).ok());
    EXPECT_FALSE(call("plugin:opener|open_url", {{"url", "file:///etc/passwd"}}).ok());
    EXPECT_TRUE(call("plugin:opener|open_path", {{"path", (dir_ / "home/Documents").string()}}).ok());
    EXPECT_FALSE(call("plugin:opener|open_path", {{"path", "/etc/passwd"}}).ok());
    EXPECT_FALSE(call("plugin:opener|open_path", {{"path", 3}}).ok());
    // Revealing takes a list of paths and is not tied to the home folder, unlike opening a path;
    // the bare string below is refused for its type.
    EXPECT_TRUE(call("plugin:opener|reveal_item_in_dir", {{"paths", {"/tmp/a"}}}).ok());
    EXPECT_FALSE(call("plugin:opener|reveal_item_in_dir", {{"paths", "/tmp/a"}}).ok());
    const auto lines = log();
    // Seven calls were made and four refused, which leaves three lines in the order of the
    // accepted calls.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0]["call"], "plugin:opener|open_url");
    EXPECT_EQ(lines[1]["call"], "plugin:opener|open_path");
    EXPECT_EQ(lines[2]["args"]["paths"][0], "/tmp/a");
}

TEST_F(ShellCalls, AppAndWindow) {
    // Bodies are JSON text, hence the quotes inside the expected strings.
    EXPECT_EQ(call("plugin:app|version").body, R"("1.0.9")");
    EXPECT_EQ(call("plugin:app|name").body, R"("Kavero Zederarevo")");
    EXPECT_EQ(call("plugin:window|title").body, R"("Kavero Zederarevo")");
    EXPECT_TRUE(call("plugin:event|listen", {{"event", "fetch-progress"}}).ok());
    EXPECT_FALSE(window_.destroyed);
    EXPECT_EQ(call("plugin:window|destroy").body, "null");
    EXPECT_TRUE(window_.destroyed);
    // Granted, but nothing of the interface uses it and this shell has none.
    EXPECT_FALSE(call("plugin:tray|new").ok());
}

}  // namespace
}  // namespace kz
