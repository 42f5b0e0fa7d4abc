// The scripted stand-in for the desktop services, used by tests.
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>

#include "shell/desktop.h"

namespace kz {
namespace {

using nlohmann::json;

// Starting from json::array() makes an empty filter list log as [] and not as null.
json filters_json(const std::vector<FileFilter>& filters) {
    json out = json::array();
    for (const auto& f : filters) out.push_back({{"name", f.name}, {"extensions", f.extensions}});
    return out;
}

// Each call is logged before anything else happens, so a test finds its line in the log by the
// time a dialog's callback runs. Dialogs call back before they return; the opener calls report
// success whatever the script holds.
class ScriptedDesktop final : public Desktop {
public:
    ScriptedDesktop(std::filesystem::path script, std::filesystem::path log)
        : script_(std::move(script)), log_(std::move(log)) {}

    void open_dialog(const OpenDialogOptions& o, DialogDone done) override {
        record("plugin:dialog|open", {{"title", o.title}, {"directory", o.directory},
                                      {"multiple", o.multiple}, {"defaultPath", o.default_path},
                                      {"filters", filters_json(o.filters)}});
        // next_answer has released the mutex by the time done runs, so the callback may call this
        // desktop again. Under the lock that would deadlock, as std::mutex is not recursive.
        done(next_answer("open"));
    }
    void save_dialog(const SaveDialogOptions& o, DialogDone done) override {
        record("plugin:dialog|save", {{"title", o.title}, {"defaultPath", o.default_path},
                                      {"filters", filters_json(o.filters)}});
        done(next_answer("save"));
    }
    void message_box(const MessageOptions& o, DialogDone done) override {
        record("plugin:dialog|message",
               {{"title", o.title}, {"message", o.message}, {"kind", o.kind},
                {"okLabel", o.ok_label}, {"cancelLabel", o.cancel_label ? json(*o.cancel_label) : json()}});
        done(next_answer("message"));
    }
    Result<void> open_url(const std::string& url) override {
        record("plugin:opener|open_url", {{"url", url}});
        return {};
    }
    Result<void> open_path(const std::filesystem::path& path) override {
        record("plugin:opener|open_path", {{"path", path.string()}});
        return {};
    }
    Result<void> reveal_items(const std::vector<std::filesystem::path>& paths) override {
        json list = json::array();
        for (const auto& p : paths) list.push_back(p.string());
        record("plugin:opener|reveal_item_in_dir", {{"paths", list}});
        return {};
    }
    void show_fatal(const std::string& text) override { record("fatal", {{"message", text}}); }

private:
    // The script is read again at every answer, so a test may add answers
    // while the application runs.
    json next_answer(const std::string& kind) {
        std::lock_guard lock(mutex_);
        std::ifstream in(script_);
        // With exceptions off, a missing or half-written script gives a discarded value, which
        // ends as a null answer below.
        const json script = json::parse(in, nullptr, false);
        // Counted even when no answer is found, so an entry belongs to a fixed call: if the first
        // "open" ran while the script was still empty, it got null, and the second reads index 1,
        // not 0.
        const std::size_t index = used_[kind]++;
        // The key is checked before it is indexed, because operator[] on a const json requires it
        // to exist.
        if (script.is_discarded() || !script.contains(kind) || !script[kind].is_array() ||
            index >= script[kind].size()) {
            return nullptr;
        }
        return script[kind][index];
    }

    void record(const std::string& call, json args) {
        std::lock_guard lock(mutex_);
        std::ofstream out(log_, std::ios::app);
        // Compact output escapes line breaks inside strings, so one call is one line. Invalid
        // UTF-8, possible in a path, is replaced; by default dump would throw.
        out << json{{"call", call}, {"args", std::move(args)}}.dump(-1, ' ', false,
                                                                  json::error_handler_t::replace)
            << "\n";
    }

    std::filesystem::path script_, log_;
    std::mutex mutex_;
    std::map<std::string, std::size_t> used_;
};

}  // namespace

std::unique_ptr<Desktop> make_scripted_desktop(const std::filesystem::path& script_path,
                                               const std::filesystem::path& log_path) {
    return std::make_unique<ScriptedDesktop>(script_path, log_path);
}

}  // namespace kz
