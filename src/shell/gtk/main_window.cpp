#include "shell/gtk/main_window.h"

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>

#include "shell/answer_text.h"
#include "shell/command_thread.h"
#include "shell/window_look.h"
#include "shell/window_size.h"

namespace kz {
namespace {

using nlohmann::json;

constexpr const char* kScheme = "app";
constexpr const char* kOrigin = "app://localhost/";
constexpr const char* kBytesPrefix = "/__bytes/";
constexpr const char* kHandlerName = "kz";
constexpr const char* kShellWorld = "kz-shell";
constexpr const char* kThemeHandlerName = "kzThemeColor";

// The page names its background as its theme colour whenever its look
// changes, and the next start opens in that colour. WebKit tells of a new
// theme colour only when it draws through GL, so the shell watches the
// page's theme-color element itself, from a script world of its own.
constexpr const char* kThemeWatch = R"JS((() => {
  const handler = window.webkit.messageHandlers.kzThemeColor;
  let told = null;
  const tell = () => {
    const meta = document.head.querySelector('meta[name="theme-color"]');
    const colour = meta ? meta.content : null;
    if (colour && colour !== told) {
      told = colour;
      handler.postMessage(colour);
    }
  };
  if (!document.head) return;
  tell();
  new MutationObserver(tell).observe(document.head,
    { childList: true, subtree: true, attributes: true, attributeFilter: ['content'] });
})();)JS";

// Runs `work` on the window's event loop, from any thread.
void on_main_loop(std::function<void()> work) {
    auto* boxed = new std::function<void()>(std::move(work));
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

std::string json_text(const json& value) {
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string ordered_json_text(const nlohmann::ordered_json& value) {
    return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// The bytes of `text`, which they take over: a large answer is not copied again.
GBytes* bytes_taking(std::string text) {
    auto* owned = new std::string(std::move(text));
    return g_bytes_new_with_free_func(owned->data(), owned->size(),
                                      [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
}

// A result's or an error's text as the page receives it: "r" or "e" and the
// JSON (see finish). It is made on the thread that answers, so that escaping
// and tagging an answer of megabytes keeps off the window's main thread.
std::string page_text(CommandAnswer::Kind kind, std::string json_text) {
    std::string text = ascii_json_text(std::move(json_text));
    text.insert(text.begin(), kind == CommandAnswer::Kind::Json ? 'r' : 'e');
    return text;
}

// Until the web view has drawn its first frame the window shows its own
// background: both carry the page's colour.
void paint_background(GtkWidget* window, WebKitWebView* view, const std::string& colour) {
    GdkRGBA rgba;
    if (!gdk_rgba_parse(&rgba, colour.c_str())) return;
    webkit_web_view_set_background_color(view, &rgba);
    GtkCssProvider* css = gtk_css_provider_new();
    const std::string rule = "window { background-color: " + colour + "; }";
    gtk_css_provider_load_from_data(css, rule.c_str(), -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(css),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);
}

std::string colour_text(const GdkRGBA& rgba) {
    const auto channel = [](double v) { return static_cast<unsigned>(v * 255.0 + 0.5) & 0xffu; };
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", channel(rgba.red), channel(rgba.green), channel(rgba.blue));
    return text;
}

// The work area of the monitor the window opens on: the system places it, so
// the primary one, else the first; none known gives an empty rectangle.
GdkRectangle work_rectangle() {
    GdkRectangle area{};
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return area;
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
    if (monitor) gdk_monitor_get_workarea(monitor, &area);
    return area;
}

PixelSize work_area() {
    const GdkRectangle area = work_rectangle();
    return {area.width, area.height};
}

// The desktop's text scale as GTK has it, and the web view zooms the page by:
// the font resolution (Xft.dpi, the desktop's text-scaling setting and
// GDK_DPI_SCALE all end there), which the screen's settings set.
double text_scale() {
    GdkScreen* screen = gdk_screen_get_default();
    if (!screen) return 1.0;
    gtk_settings_get_for_screen(screen);
    return text_scale_of_resolution(gdk_screen_get_resolution(screen));
}

void apply_sizing(GtkWindow* window, const WindowSizing& sizing) {
    gtk_window_set_default_size(window, sizing.size.width, sizing.size.height);
    GdkGeometry hints{};
    hints.min_width = sizing.minimum.width;
    hints.min_height = sizing.minimum.height;
    gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
    if (sizing.maximised) gtk_window_maximize(window);
}

// What the frame adds to the window once it is on screen: its outer
// rectangle (the window manager's frame, or the title bar GTK draws itself)
// less the size GTK gives the content. Neither is known before the window is shown.
PixelSize frame_size(GtkWindow* window, GdkRectangle& outer) {
    GdkWindow* drawn = gtk_widget_get_window(GTK_WIDGET(window));
    if (!drawn) return {};
    gdk_window_get_frame_extents(drawn, &outer);
    int width = 0;
    int height = 0;
    gtk_window_get_size(window, &width, &height);
    return {std::max(outer.width - width, 0), std::max(outer.height - height, 0)};
}

// Sizes the shown window again with its frame counted, so that the whole of
// it lies in the work area, and moves it back inside past an edge.
void fit_with_frame(GtkWindow* window, const WindowConfig& config) {
    const GdkRectangle area = work_rectangle();
    GdkRectangle outer{};
    const PixelSize frame = frame_size(window, outer);
    if (area.width <= 0 || area.height <= 0 || (frame.width == 0 && frame.height == 0)) return;
    // The desktop fits a maximised window, frame and all, itself.
    if (gtk_window_is_maximized(window)) return;
    const WindowSizing sizing = window_sizing(config, text_scale(), {area.width, area.height}, frame);
    apply_sizing(window, sizing);
    gtk_window_resize(window, sizing.size.width, sizing.size.height);
    const auto inside = [](int at, int start, int room, int length) {
        return std::clamp(at, start, std::max(start, start + room - length));
    };
    const int x = inside(outer.x, area.x, area.width, sizing.size.width + frame.width);
    const int y = inside(outer.y, area.y, area.height, sizing.size.height + frame.height);
    if (x != outer.x || y != outer.y) gtk_window_move(window, x, y);
}

}  // namespace

struct MainWindow::Impl : ShellWindow {
    const ShellContext& context;
    MainWindowOptions options;
    CommandHandler handler;
    Desktop* desktop = nullptr;

    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    WebKitWebContext* web_context = nullptr;
    bool destroyed = false;
    bool drag_inside = false;
    bool framed = false;

    // Raw answers (file bytes) wait here until the page fetches them once.
    std::map<std::string, std::string> pending_bytes;

    std::unique_ptr<CommandThread> commands = std::make_unique<CommandThread>();
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>>(true);

    Impl(const ShellContext& c, MainWindowOptions o, CommandHandler h)
        : context(c), options(std::move(o)), handler(std::move(h)) {}

    std::string label() const override { return context.window.label; }
    std::string title() const override {
        return window ? gtk_window_get_title(GTK_WINDOW(window)) : context.window.title;
    }
    void destroy() override {
        if (window && !destroyed) {
            destroyed = true;
            gtk_widget_destroy(window);
        }
    }

    void build();
    void build_web_context();
    void build_view();
    void connect_signals();

    void serve(WebKitURISchemeRequest* request);
    void on_message(JSCValue* value, WebKitScriptMessageReply* reply);
    void finish(WebKitScriptMessageReply* reply, const std::string& text);
    std::string bytes_address(std::string raw);
    void dispatch_event(const std::string& name, const std::string& payload_json);
    void request_close();
    void keep_background(JSCValue* value);
};

void MainWindow::Impl::build() {
    build_web_context();
    build_view();

    window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    const WindowConfig& w = context.window;
    gtk_window_set_title(GTK_WINDOW(window), w.title.c_str());
    apply_sizing(GTK_WINDOW(window), window_sizing(w, text_scale(), work_area()));
    gtk_window_set_resizable(GTK_WINDOW(window), w.resizable);
    gtk_window_set_decorated(GTK_WINDOW(window), w.decorated);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    if (!options.background_file.empty()) paint_background(window, view, stored_background(options.background_file));
    connect_signals();
    gtk_widget_show_all(window);
}

void MainWindow::Impl::build_web_context() {
    const auto data = options.web_data_folder / "data";
    const auto cache = options.web_data_folder / "cache";
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
        "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
    web_context = webkit_web_context_new_with_website_data_manager(manager);
    g_object_unref(manager);

    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
    // Module scripts and fonts load with CORS; the scheme must allow it.
    webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
    webkit_web_context_register_uri_scheme(
        web_context, kScheme,
        [](WebKitURISchemeRequest* request, gpointer self) {
            static_cast<Impl*>(self)->serve(request);
        },
        this, nullptr);

    if (options.automation) {
        webkit_web_context_set_automation_allowed(web_context, TRUE);
        g_signal_connect(web_context, "automation-started",
                         G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
                             auto* impl = static_cast<Impl*>(self);
                             WebKitApplicationInfo* info = webkit_application_info_new();
                             webkit_application_info_set_name(info, impl->context.product_name.c_str());
                             webkit_automation_session_set_application_info(session, info);
                             webkit_application_info_unref(info);
                             g_signal_connect(session, "create-web-view",
                                              G_CALLBACK(+[](WebKitAutomationSession*, gpointer s) {
                                                  return static_cast<Impl*>(s)->view;
                                              }),
                                              self);
                         }),
                         this);
    }
}

void MainWindow::Impl::build_view() {
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler_with_reply(content, kHandlerName,
                                                                           nullptr);
    g_signal_connect(content, "script-message-with-reply-received::kz",
                     G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value,
                                    WebKitScriptMessageReply* reply, gpointer self) -> gboolean {
                         static_cast<Impl*>(self)->on_message(value, reply);
                         return TRUE;
                     }),
                     this);

    WebKitUserScript* watch = webkit_user_script_new_for_world(
        kThemeWatch, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, kShellWorld,
        nullptr, nullptr);
    webkit_user_content_manager_add_script(content, watch);
    webkit_user_script_unref(watch);
    webkit_user_content_manager_register_script_message_handler_in_world(content, kThemeHandlerName, kShellWorld);
    g_signal_connect(content, "script-message-received::kzThemeColor",
                     G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self) {
                         static_cast<Impl*>(self)->keep_background(webkit_javascript_result_get_js_value(result));
                     }),
                     this);

    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_javascript(settings, TRUE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
    webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);

    view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context,
                                        "user-content-manager", content, "settings", settings,
                                        "is-controlled-by-automation", options.automation ? TRUE : FALSE,
                                        nullptr));
    g_object_unref(content);
    g_object_unref(settings);
}

void MainWindow::Impl::connect_signals() {
    // The frame is known only once the window is on screen: the first showing fits it in.
    g_signal_connect(window, "map-event", G_CALLBACK(+[](GtkWidget* widget, GdkEvent*, gpointer self) -> gboolean {
                         auto* impl = static_cast<Impl*>(self);
                         if (!impl->framed) {
                             impl->framed = true;
                             fit_with_frame(GTK_WINDOW(widget), impl->context.window);
                         }
                         return FALSE;
                     }),
                     this);
    g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                         auto* impl = static_cast<Impl*>(self);
                         impl->destroyed = true;
                         impl->window = nullptr;
                         gtk_main_quit();
                     }),
                     this);
    g_signal_connect(window, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                         static_cast<Impl*>(self)->request_close();
                         return TRUE;
                     }),
                     this);
    // The web view closes (window.close or an automation session ending): so does the window.
    g_signal_connect(view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer self) {
                         static_cast<Impl*>(self)->destroy();
                     }),
                     this);
    // Only the application's own pages load in the view; no second window opens.
    g_signal_connect(view, "decide-policy",
                     G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision,
                                    WebKitPolicyDecisionType type, gpointer) -> gboolean {
                         if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
                             webkit_policy_decision_ignore(decision);
                             return TRUE;
                         }
                         if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
                         auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
                         WebKitNavigationAction* action =
                             webkit_navigation_policy_decision_get_navigation_action(nav);
                         const char* uri =
                             webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
                         if (uri && g_str_has_prefix(uri, kOrigin)) return FALSE;
                         webkit_policy_decision_ignore(decision);
                         return TRUE;
                     }),
                     nullptr);
    g_signal_connect(view, "create", G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*, gpointer) -> GtkWidget* {
                         return nullptr;
                     }),
                     nullptr);

    // Dropped files reach the page with their paths, which a browser's own
    // drop event does not carry.
    g_signal_connect(view, "drag-motion",
                     G_CALLBACK(+[](GtkWidget*, GdkDragContext*, gint x, gint y, guint, gpointer self) -> gboolean {
                         auto* impl = static_cast<Impl*>(self);
                         if (!impl->drag_inside) {
                             impl->drag_inside = true;
                             impl->dispatch_event("drag-enter", json_text({{"position", {{"x", x}, {"y", y}}}}));
                         }
                         return FALSE;
                     }),
                     this);
    g_signal_connect(view, "drag-leave", G_CALLBACK(+[](GtkWidget*, GdkDragContext*, guint, gpointer self) {
                         auto* impl = static_cast<Impl*>(self);
                         if (impl->drag_inside) {
                             impl->drag_inside = false;
                             impl->dispatch_event("drag-leave", "null");
                         }
                     }),
                     this);
    g_signal_connect(view, "drag-data-received",
                     G_CALLBACK(+[](GtkWidget*, GdkDragContext*, gint x, gint y, GtkSelectionData* data,
                                    guint, guint, gpointer self) {
                         auto* impl = static_cast<Impl*>(self);
                         impl->drag_inside = false;
                         g_auto(GStrv) uris = gtk_selection_data_get_uris(data);
                         if (!uris) return;
                         json paths = json::array();
                         for (char** u = uris; *u; ++u) {
                             g_autofree char* path = g_filename_from_uri(*u, nullptr, nullptr);
                             if (path) paths.push_back(path);
                         }
                         if (paths.empty()) return;
                         impl->dispatch_event("drag-drop", json_text({{"paths", paths},
                                                                      {"position", {{"x", x}, {"y", y}}}}));
                     }),
                     this);
}

void MainWindow::Impl::serve(WebKitURISchemeRequest* request) {
    const std::string path = webkit_uri_scheme_request_get_path(request);
    AssetAnswer answer;
    if (path.starts_with(kBytesPrefix)) {
        auto it = pending_bytes.find(path.substr(std::string_view(kBytesPrefix).size()));
        if (it == pending_bytes.end()) {
            answer = {404, "text/plain", "gone", {}};
        } else {
            answer = {200, "application/octet-stream", std::move(it->second), {}};
            pending_bytes.erase(it);
        }
    } else {
        answer = serve_asset(context.assets, path);
    }

    GBytes* bytes = bytes_taking(std::move(answer.body));
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
    webkit_uri_scheme_response_set_status(response, answer.status, nullptr);
    webkit_uri_scheme_response_set_content_type(response, answer.content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : answer.headers) {
        soup_message_headers_append(headers, name.c_str(), value.c_str());
    }
    // The headers replace the response's own, so the type goes in them too.
    soup_message_headers_append(headers, "Content-Type", answer.content_type.c_str());
    soup_message_headers_append(headers, "Cache-Control", "no-store");
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

void MainWindow::Impl::on_message(JSCValue* value, WebKitScriptMessageReply* reply) {
    g_autofree char* text = jsc_value_to_json(value, 0);
    const json message = json::parse(text ? text : "", nullptr, false);
    if (message.is_discarded() || !message.is_object() || !message.contains("cmd") ||
        !message["cmd"].is_string()) {
        finish(reply, page_text(CommandAnswer::Kind::Error, CommandAnswer::error("invalid command call").body));
        return;
    }
    CommandCall call;
    call.name = message["cmd"].get<std::string>();
    call.args = message.contains("args") ? message["args"] : json::object();

    // The answer may come from any thread, once; it is delivered on the main loop.
    webkit_script_message_reply_ref(reply);
    auto answered = std::make_shared<std::atomic<bool>>(false);
    Responder respond = [this, reply, answered, alive = alive](CommandAnswer answer) {
        if (answered->exchange(true)) return;
        const bool raw = answer.kind == CommandAnswer::Kind::Bytes;
        std::string text = raw ? std::move(answer.body) : page_text(answer.kind, std::move(answer.body));
        on_main_loop([this, reply, alive, raw, text = std::move(text)]() mutable {
            if (*alive) finish(reply, raw ? bytes_address(std::move(text)) : std::move(text));
            webkit_script_message_reply_unref(reply);
        });
    };

    if (is_shell_call(call.name)) {
        if (!desktop) return respond(CommandAnswer::error("the shell is not ready"));
        ShellCallContext shell{*desktop, *this, g_get_home_dir()};
        handle_shell_call(shell, call.name, call.args, respond);
        return;
    }
    const auto access = command_only_reads(call.name) ? CommandAccess::Shared : CommandAccess::Exclusive;
    commands->post(
        [handler = handler, call = std::move(call), respond] {
            if (!handler(call, respond)) respond(CommandAnswer::error(command_not_found_text(call.name)));
        },
        access);
}

// The page receives one text: "r" and the result's JSON, "e" and the error's
// JSON string, or "b" and a one-time address for raw bytes.
// The text goes as the reply's message, which crosses to the page as a plain
// string and rejects the page's promise with it: a reply's value would first
// become a string of this process's JavaScript engine and then be serialized
// for the page, two more copies of an answer of many megabytes (and a hash
// over all of it) on the window's main thread, and one more in the page.
// JSON text holds no NUL byte, so the message is the whole text.
void MainWindow::Impl::finish(WebKitScriptMessageReply* reply, const std::string& text) {
    webkit_script_message_reply_return_error_message(reply, text.c_str());
}

// Raw bytes wait for the page to fetch them once from the address answered.
std::string MainWindow::Impl::bytes_address(std::string raw) {
    g_autofree char* token = g_uuid_string_random();
    pending_bytes[token] = std::move(raw);
    return std::string("b") + kOrigin + (kBytesPrefix + 1) + token;
}

void MainWindow::Impl::dispatch_event(const std::string& name, const std::string& payload_json) {
    if (!view) return;
    const std::string script = "window.dispatchEvent(new CustomEvent(" + json_text("kz:" + name) +
                               ", {detail: " + payload_json + "}));";
    webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                        nullptr);
}

void MainWindow::Impl::keep_background(JSCValue* value) {
    if (options.background_file.empty() || !jsc_value_is_string(value)) return;
    g_autofree char* text = jsc_value_to_string(value);
    GdkRGBA rgba;
    if (!text || !gdk_rgba_parse(&rgba, text)) return;
    auto kept = store_background(options.background_file, colour_text(rgba));
    if (!kept) std::fprintf(stderr, "keeping the window's colour: %s\n", kept.error().text().c_str());
}

// The page's unsaved-changes guard may keep the window open: it cancels the
// event and later asks for plugin:window|destroy itself. A page that does not
// answer cannot keep the window from closing.
void MainWindow::Impl::request_close() {
    if (!view) return destroy();
    const char* script =
        "window.dispatchEvent(new CustomEvent('kz:close-requested', {cancelable: true}))";
    webkit_web_view_evaluate_javascript(
        view, script, -1, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer self) {
            GError* error = nullptr;
            g_autoptr(JSCValue) value =
                webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
            const bool cancelled = !error && value && jsc_value_is_boolean(value) &&
                                   !jsc_value_to_boolean(value);
            g_clear_error(&error);
            if (!cancelled) static_cast<Impl*>(self)->destroy();
        },
        this);
}

MainWindow::MainWindow(const ShellContext& context, MainWindowOptions options, CommandHandler handler)
    : impl_(std::make_unique<Impl>(context, std::move(options), std::move(handler))) {
    impl_->build();
}

MainWindow::~MainWindow() {
    *impl_->alive = false;
    impl_->commands.reset();  // finishes queued commands before the window goes
}

void* MainWindow::native_window() const { return impl_->window; }

void MainWindow::set_desktop(Desktop* desktop) { impl_->desktop = desktop; }

void MainWindow::warm_up() {
    webkit_web_view_load_html(impl_->view, "<!DOCTYPE html>", kOrigin);
}

// The entry document is handed to the view with the navigation, as a page's
// own text, rather than asked for through the scheme: the round trip to this
// process for it came before anything else the page does. It names the same
// policy in its head as the header sent with it when it is asked for (all of
// it but frame-ancestors, which only a header can set and which a window of
// its own does not need); everything else it loads still comes through the
// scheme.
void MainWindow::load() {
    const std::string uri = std::string(kOrigin) + impl_->context.window.page;
    const auto entry = serve_asset(impl_->context.assets, impl_->context.window.page);
    if (entry.status == 200 && entry.content_type.starts_with("text/html")) {
        webkit_web_view_load_html(impl_->view, entry.body.c_str(), uri.c_str());
        return;
    }
    webkit_web_view_load_uri(impl_->view, uri.c_str());
}

void MainWindow::emit_event(std::string_view name, const nlohmann::ordered_json& payload) {
    on_main_loop([impl = impl_.get(), alive = impl_->alive, name = std::string(name),
                  payload = ordered_json_text(payload)] {
        if (*alive) impl->dispatch_event(name, payload);
    });
}

}  // namespace kz
