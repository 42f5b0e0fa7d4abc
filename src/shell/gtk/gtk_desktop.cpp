// Native dialogs (GTK) and the opener (GIO's default handlers, the desktop's
// file manager over D-Bus).
#include <gio/gio.h>
#include <gtk/gtk.h>

#include "app/path_error.h"
#include "shell/desktop.h"

namespace kz {
namespace {

using nlohmann::json;

// Gives the chooser one selectable filter for each entry. The extension "pdf" yields the patterns
// "*.pdf" and "*.PDF"; "001" has no upper-case form of its own and yields one pattern. The chooser
// takes over each filter, so nothing is released here.
void add_filters(GtkFileChooser* chooser, const std::vector<FileFilter>& filters) {
    for (const auto& f : filters) {
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, f.name.c_str());
        for (const auto& ext : f.extensions) {
            gtk_file_filter_add_pattern(filter, ("*." + ext).c_str());
            // Patterns are case-sensitive: statements arrive as .PDF as often as .pdf.
            std::string upper = ext;
            // Changes ASCII letters alone, whatever the locale, so the bytes of a multi-byte UTF-8
            // character stay whole.
            for (auto& c : upper) c = static_cast<char>(g_ascii_toupper(c));
            if (upper != ext) gtk_file_filter_add_pattern(filter, ("*." + upper).c_str());
        }
        gtk_file_chooser_add_filter(chooser, filter);
    }
}

// Points the chooser at default_path as far as it exists. When saving, "/home/a/report.pdf" opens
// /home/a with report.pdf proposed as the name, although that file need not exist yet; when
// opening, the file is selected only if it is there. An existing folder is entered and no name is
// set.
void set_start(GtkFileChooser* chooser, const std::string& default_path, bool saving) {
    if (default_path.empty()) return;
    if (g_file_test(default_path.c_str(), G_FILE_TEST_IS_DIR)) {
        gtk_file_chooser_set_current_folder(chooser, default_path.c_str());
        return;
    }
    g_autofree char* dir = g_path_get_dirname(default_path.c_str());
    g_autofree char* base = g_path_get_basename(default_path.c_str());
    if (g_file_test(dir, G_FILE_TEST_IS_DIR)) gtk_file_chooser_set_current_folder(chooser, dir);
    if (saving) {
        gtk_file_chooser_set_current_name(chooser, base);
    } else if (g_file_test(default_path.c_str(), G_FILE_TEST_EXISTS)) {
        gtk_file_chooser_set_filename(chooser, default_path.c_str());
    }
}

// Allocated for one dialog and deleted by its response handler, since the answer comes after the
// call that opened the dialog has returned.
struct ChooserState {
    DialogDone done;
    bool multiple = false;
};

// Any response but ACCEPT leaves the answer null. The names are copied into the JSON before GTK's
// strings are freed, and done runs before the state that holds it is deleted.
void on_chooser_response(GtkNativeDialog* dialog, gint response, gpointer data) {
    auto* state = static_cast<ChooserState*>(data);
    json answer = nullptr;
    if (response == GTK_RESPONSE_ACCEPT) {
        GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
        if (state->multiple) {
            answer = json::array();
            GSList* names = gtk_file_chooser_get_filenames(chooser);
            for (GSList* n = names; n; n = n->next) answer.push_back(static_cast<char*>(n->data));
            g_slist_free_full(names, g_free);
        } else {
            g_autofree char* name = gtk_file_chooser_get_filename(chooser);
            if (name) answer = name;
        }
    }
    state->done(std::move(answer));
    delete state;
    // A native chooser is a plain object, not a widget: this drops the reference its creation
    // gave.
    g_object_unref(dialog);
}

struct MessageState {
    DialogDone done;
    std::string ok_label;
    std::optional<std::string> cancel_label;
};

// Translates the response back into the label the caller supplied. Closing the box gives neither
// OK nor CANCEL, so the answer stays null.
void on_message_response(GtkDialog* dialog, gint response, gpointer data) {
    auto* state = static_cast<MessageState*>(data);
    json answer = nullptr;
    if (response == GTK_RESPONSE_OK) answer = state->ok_label;
    if (response == GTK_RESPONSE_CANCEL && state->cancel_label) answer = *state->cancel_label;
    state->done(std::move(answer));
    delete state;
    gtk_widget_destroy(GTK_WIDGET(dialog));
}

Result<void> launch_uri(const std::string& uri) {
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
        // Copied into a string before g_clear_error frees the message.
        const std::string text = error ? error->message : "no program opens this address";
        g_clear_error(&error);
        return std::unexpected(AppError::invalid("could not open {}: {}", uri, text));
    }
    return {};
}

std::string file_uri(const std::filesystem::path& path) {
    g_autoptr(GFile) file = g_file_new_for_path(path.c_str());
    g_autofree char* uri = g_file_get_uri(file);
    return uri;
}

// Holds nothing but the borrowed parent window. The three dialog calls show their dialog and
// return; whatever the answer needs travels in a heap state to the response handler, not in this
// object. show_fatal and reveal_items, by contrast, block their caller.
class GtkDesktop final : public Desktop {
public:
    explicit GtkDesktop(GtkWindow* parent) : parent_(parent) {}

    void open_dialog(const OpenDialogOptions& o, DialogDone done) override {
        const auto action = o.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                        : GTK_FILE_CHOOSER_ACTION_OPEN;
        // A null title lets GTK choose its own; an empty string would not.
        GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
            o.title.empty() ? nullptr : o.title.c_str(), parent_, action, nullptr, nullptr);
        GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
        gtk_file_chooser_set_select_multiple(chooser, o.multiple);
        // Restricts the choice to local files, since the answer is given as file paths.
        gtk_file_chooser_set_local_only(chooser, TRUE);
        add_filters(chooser, o.filters);
        set_start(chooser, o.default_path, false);
        run(dialog, new ChooserState{std::move(done), o.multiple});
    }

    void save_dialog(const SaveDialogOptions& o, DialogDone done) override {
        GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
            o.title.empty() ? nullptr : o.title.c_str(), parent_, GTK_FILE_CHOOSER_ACTION_SAVE,
            nullptr, nullptr);
        GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
        gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
        gtk_file_chooser_set_local_only(chooser, TRUE);
        add_filters(chooser, o.filters);
        set_start(chooser, o.default_path, true);
        run(dialog, new ChooserState{std::move(done), false});
    }

    void message_box(const MessageOptions& o, DialogDone done) override {
        const GtkMessageType type = o.kind == "warning" ? GTK_MESSAGE_WARNING
                                    : o.kind == "error" ? GTK_MESSAGE_ERROR
                                                        : GTK_MESSAGE_INFO;
        // The message is passed as an argument to "%s", so a percent sign in it stays text.
        GtkWidget* dialog = gtk_message_dialog_new(parent_, GTK_DIALOG_MODAL, type, GTK_BUTTONS_NONE,
                                                   "%s", o.message.c_str());
        gtk_window_set_title(GTK_WINDOW(dialog), o.title.c_str());
        break_long_words(GTK_MESSAGE_DIALOG(dialog));
        if (o.cancel_label) gtk_dialog_add_button(GTK_DIALOG(dialog), o.cancel_label->c_str(), GTK_RESPONSE_CANCEL);
        gtk_dialog_add_button(GTK_DIALOG(dialog), o.ok_label.c_str(), GTK_RESPONSE_OK);
        // With two buttons, Enter picks the cancelling one, so a confirmation takes a deliberate
        // choice.
        gtk_dialog_set_default_response(GTK_DIALOG(dialog), o.cancel_label ? GTK_RESPONSE_CANCEL : GTK_RESPONSE_OK);
        // The labels are copied because the options are only borrowed for the length of this call.
        auto* state = new MessageState{std::move(done), o.ok_label, o.cancel_label};
        g_signal_connect(dialog, "response", G_CALLBACK(on_message_response), state);
        gtk_widget_show(dialog);
    }

    Result<void> open_url(const std::string& url) override { return launch_uri(url); }

    Result<void> open_path(const std::filesystem::path& path) override {
        // Tested first, so that a missing file is reported as an I/O error with its path instead
        // of as a failed launch.
        if (!g_file_test(path.c_str(), G_FILE_TEST_EXISTS)) {
            return std::unexpected(io_error_at(path.string(), std::make_error_code(std::errc::no_such_file_or_directory)));
        }
        return launch_uri(file_uri(path));
    }

    // Asks the file manager on the session bus to show all the items, and falls back to opening
    // one folder. An empty list succeeds at once.
    Result<void> reveal_items(const std::vector<std::filesystem::path>& paths) override {
        if (paths.empty()) return {};
        GVariantBuilder uris;
        g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
        for (const auto& p : paths) g_variant_builder_add(&uris, "s", file_uri(p).c_str());
        GError* error = nullptr;
        g_autoptr(GDBusConnection) bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        if (bus) {
            // Building the argument tuple consumes the uris builder, which is why only the branch
            // without a bus clears it. The call waits for at most 5000 ms.
            g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
                bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(ass)", &uris, ""),
                nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
            if (reply) return {};
        } else {
            g_variant_builder_clear(&uris);
        }
        g_clear_error(&error);
        // No file manager answers on the bus: open the folder that holds the item.
        const auto& first = paths.front();
        // For "/home/a/x.pdf" this is "/home/a"; a directory is opened itself. Only the first path
        // counts here.
        const auto folder = std::filesystem::is_directory(first) ? first : first.parent_path();
        return launch_uri(file_uri(folder));
    }

    void show_fatal(const std::string& text) override {
        GtkWidget* dialog = gtk_message_dialog_new(parent_, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR,
                                                   GTK_BUTTONS_CLOSE, "%s", text.c_str());
        gtk_window_set_title(GTK_WINDOW(dialog), "Kavero Zederarevo");
        break_long_words(GTK_MESSAGE_DIALOG(dialog));
        // Runs an event loop of its own until the box is answered, so it works before the main
        // loop has started.
        gtk_dialog_run(GTK_DIALOG(dialog));
        gtk_widget_destroy(dialog);
    }

private:
    // A message may repeat a name or a path with no space in it for hundreds
    // of characters; its labels break such a word rather than stretch the box
    // past the screen.
    static void break_long_words(GtkMessageDialog* dialog) {
        // The list belongs to this function, the widgets in it to the dialog: only the list is
        // freed.
        GList* children = gtk_container_get_children(GTK_CONTAINER(gtk_message_dialog_get_message_area(dialog)));
        for (GList* child = children; child; child = child->next) {
            if (GTK_IS_LABEL(child->data)) gtk_label_set_line_wrap_mode(GTK_LABEL(child->data), PANGO_WRAP_WORD_CHAR);
        }
        g_list_free(children);
    }

    // Connects the handler before showing the dialog, so no response can be missed. From here on
    // the handler owns both state and dialog.
    static void run(GtkFileChooserNative* dialog, ChooserState* state) {
        gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
        g_signal_connect(dialog, "response", G_CALLBACK(on_chooser_response), state);
        gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
    }

    GtkWindow* parent_;
};

}  // namespace

std::unique_ptr<Desktop> make_gtk_desktop(void* parent_window) {
    return std::make_unique<GtkDesktop>(static_cast<GtkWindow*>(parent_window));
}

}  // namespace kz
