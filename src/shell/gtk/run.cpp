#include "shell/gtk/run.h"

#include <gtk/gtk.h>
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <optional>
#include <string_view>
#include <thread>

#include "app/context.h"
#include "app/identity.h"
#include "app/setup.h"
#include "app/user_folders.h"
#include "commands/app_context.h"
#include "commands/dispatch.h"
#include "commands/task_runtime.h"
#include "credentials/credential_store.h"
#include "shell/desktop.h"
#include "shell/gl_drawing.h"
#include "shell/gtk/main_window.h"
#include "shell/start_options.h"
#include "shell/web_data_folder.h"

namespace kz {
namespace {

constexpr std::size_t kContextStack = 8 * 1024 * 1024;

struct ContextJob {
    std::optional<ShellContext> context;
    bool failed = false;
};

// The context is built on a thread of its own with a large stack, as the
// shell expects of its generated context.
ShellContext build_context_on_thread() {
    ContextJob job;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, kContextStack);
    pthread_t thread;
    const int created = pthread_create(
        &thread, &attr,
        [](void* data) -> void* {
            auto* job = static_cast<ContextJob*>(data);
            pthread_setname_np(pthread_self(), "kz-make-context");
            try {
                job->context = build_context(embedded_files());
            } catch (...) {
                job->failed = true;
            }
            return nullptr;
        },
        &job);
    pthread_attr_destroy(&attr);
    if (created != 0) {
        std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n", std::strerror(created));
        std::abort();
    }
    pthread_join(thread, nullptr);
    if (job.failed || !job.context) {
        std::fprintf(stderr, "the generated context panicked during creation\n");
        std::exit(101);
    }
    return std::move(*job.context);
}

std::unique_ptr<Desktop> make_desktop(void* window, const EnvLookup& env) {
    if (auto script = env("KZ_SHELL_SCRIPT")) {
        const auto log = env("KZ_SHELL_LOG").value_or(*script + ".log");
        return make_scripted_desktop(*script, log);
    }
    return make_gtk_desktop(window);
}

// Ends the process after telling the user why: a program started from the
// desktop has nobody reading its standard error.
[[noreturn]] void fatal(Desktop* desktop, const std::string& text) {
    std::fprintf(stderr, "%s\n", text.c_str());
    if (desktop) desktop->show_fatal(text);
    std::exit(1);
}

// The program's own start-up (folders, the older layout, config.yaml), on a
// thread of its own while the event loop runs; its outcome is handed to the
// event loop, and what the first page does not need (narrowing the month
// folders, as many as the years kept) runs after that, beside the page's
// load. A window closed before it ends drops the outcome.
class SetupThread {
public:
    using Done = std::function<void(Result<std::unique_ptr<Store>>)>;

    SetupThread(const EnvLookup& env, Done done) : live_(std::make_shared<bool>(true)) {
        thread_ = std::thread([env, done = std::move(done), live = live_]() mutable {
            std::function<void()> later;
            auto* outcome = new Outcome{std::move(live), std::move(done), load(env, later)};
            g_main_context_invoke_full(
                nullptr, G_PRIORITY_DEFAULT,
                [](gpointer data) -> gboolean {
                    auto* o = static_cast<Outcome*>(data);
                    if (*o->live) o->done(std::move(o->loaded));
                    return G_SOURCE_REMOVE;
                },
                outcome, [](gpointer data) { delete static_cast<Outcome*>(data); });
            try {
                if (later) later();
            } catch (...) {
                // best effort: the next start narrows what this one did not
            }
        });
    }

    ~SetupThread() {
        *live_ = false;
        thread_.join();
    }

private:
    struct Outcome {
        std::shared_ptr<bool> live;
        Done done;
        Result<std::unique_ptr<Store>> loaded;
    };

    static Result<std::unique_ptr<Store>> load(const EnvLookup& env, std::function<void()>& later) {
        auto folders = TRY(standard_folders(env));
        return setup_app(folders, [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); },
                         &later);
    }

    std::shared_ptr<bool> live_;  // read and written on the event loop only
    std::thread thread_;
};

}  // namespace

int run(int argc, char** argv) {
    const auto start = read_start_options(argc, argv);
    if (!start) {
        std::fprintf(stderr, "%s\n", start.error().text().c_str());
        return 64;
    }
    // Before any other thread runs and before WebKit reads its variables.
    if (draw_without_gl(process_environment(), has_gpu_render_node())) ::setenv(kNoGlVariable, "1", 0);
    const ShellContext context = build_context_on_thread();
    const EnvLookup env = process_environment();

    carry_over_older_user_folders(env, [](const std::string& line) {
        std::fprintf(stderr, "%s\n", line.c_str());
    });

    if (!gtk_init_check(&argc, &argv)) {
        fatal(nullptr, "error while running the application: cannot open the display");
    }
    g_set_application_name(context.product_name.c_str());
    // The desktop entry is named by the identifier: with the program's name
    // and class (Wayland's app id, both halves of X11's WM_CLASS) and the
    // icon named the same, the desktop matches the window to its entry
    // (StartupWMClass) and shows the installed icon.
    g_set_prgname(identity::kIdentifier);
    gdk_set_program_class(identity::kIdentifier);
    gtk_window_set_default_icon_name(identity::kIdentifier);

    MainWindowOptions options;
    options.web_data_folder = web_data_folder(env);
    prepare_web_data_folder(options.web_data_folder);
    options.automation = start->automation;
    options.background_file = options.web_data_folder / "background";

    // Declared before the window: its command thread may use them until the
    // window is gone.
    const auto secrets = make_secret_service_backend();
    Credentials credentials(*secrets);
    TaskRuntime runtime;
    std::unique_ptr<Store> store;
    std::optional<AppContext> app;
    {
        MainWindow window(context, options, [&app](const CommandCall& call, const Responder& respond) {
            return dispatch_command(call, respond, *app);
        });
        std::unique_ptr<Desktop> desktop = make_desktop(window.native_window(), env);
        window.set_desktop(desktop.get());

        // Starting the web process is most of the wait for the first paint:
        // it starts first, and the program's own start-up runs beside it. The
        // page itself loads only once the store is registered, so no command
        // reaches the back end before it can answer.
        window.warm_up();
        SetupThread setup(env, [&](Result<std::unique_ptr<Store>> loaded) {
            if (!loaded) {
                fatal(desktop.get(), "Failed to setup app: error encountered during setup hook: " + loaded.error().text());
            }
            store = std::move(*loaded);
            app.emplace(AppContext{*store, credentials, runtime, [&window](std::string_view name, const nlohmann::ordered_json& payload) {
                                       window.emit_event(name, payload);
                                   }, start->sign_in_root});
            window.load();
        });
        gtk_main();
        // Jobs still running may send events; from here on they go nowhere.
        if (app) app->emit = [](std::string_view, const nlohmann::ordered_json&) {};
    }
    // With the window gone no command can start: the window's own ended
    // with it (a Kavero write among them). The long writes that take turns (a
    // backup export, an import, a restore) are finished, however long they
    // take: ending the process under one would leave its temporary where the
    // user expects the backup, or an import's swap half made. They wait only
    // on the disk, on bounded waits (a folder's lock, the import's wait for
    // the other jobs to leave) and on the keyring, whose unlock prompt the
    // user sees; so this wait ends. Another window started meanwhile on the
    // same home is as safe from them as from any second window: the store by
    // SQLite's locks, the folders by their flocks and the import's lock.
    runtime.wait_turns_over();
    // Any other job may be blocked on the network, and must not keep the
    // process: its writes are atomic, so leaving it loses nothing saved.
    if (!runtime.wait_idle(std::chrono::milliseconds(2000))) {
        std::fflush(nullptr);
        std::_Exit(0);
    }
    return 0;
}

}  // namespace kz
