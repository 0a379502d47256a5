/* The smallest WebKitGTK program that shows a page: one window, one web
 * view, the URL from the command line. Prints "loadend" once the page has
 * finished loading, then exits (with WEBKIT_MINIMAL_STAY set it stays until
 * it is ended, so its memory can be read). The browser start-up benchmarks
 * compare the program's own browser and the main program with it. */
#include <stdlib.h>
#include <gtk/gtk.h>
#include <stdio.h>
#include <webkit2/webkit2.h>

static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    (void)view;
    (void)data;
    if (event != WEBKIT_LOAD_FINISHED) return;
    printf("loadend\n");
    fflush(stdout);
    if (!getenv("WEBKIT_MINIMAL_STAY")) gtk_main_quit();
}

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: %s URL\n", argv[0]);
        return 2;
    }
    gtk_init(&argc, &argv);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
    GtkWidget* view = webkit_web_view_new();
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), NULL);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
