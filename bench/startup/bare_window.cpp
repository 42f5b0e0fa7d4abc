// The floor for the start-up benchmark: a bare WebKitGTK window of the
// application's size loading a one-line page, with nothing of the
// application around it. Takes --automation like the application, so the
// same WebDriver session reads its paint timing. With --without-gl it draws
// without GL, as the application does on a machine without a GPU render
// node, for a reference that draws the same way.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    bool automation = false;
    for (int i = 1; i < argc; ++i) {
        automation = automation || std::strcmp(argv[i], "--automation") == 0;
        if (std::strcmp(argv[i], "--without-gl") == 0) ::setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 1);
    }
    gtk_init(&argc, &argv);

    WebKitWebContext* context = webkit_web_context_new_ephemeral();
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                              "is-controlled-by-automation", automation, nullptr));
    if (automation) {
        webkit_web_context_set_automation_allowed(context, TRUE);
        g_signal_connect(context, "automation-started",
                         G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer v) {
                             g_signal_connect(session, "create-web-view",
                                              G_CALLBACK(+[](WebKitAutomationSession*, gpointer w) { return w; }), v);
                         }),
                         view);
    }

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1100, 760);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    g_signal_connect(view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer w) { gtk_widget_destroy(GTK_WIDGET(w)); }),
                     window);
    webkit_web_view_load_html(view, "<!DOCTYPE html><p>Kavero Zederarevo</p>", "app://localhost/");
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
