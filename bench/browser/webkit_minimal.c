/* The smallest WebKitGTK program that shows a page: one window, one web
 * view, the URL from the command line. Prints "loadend" once the page has
 * finished loading, then exits (with WEBKIT_MINIMAL_STAY set it stays until
 * it is ended, so its memory and its window can be looked at). With
 * WEBKIT_MINIMAL_CA naming a PEM file, a certificate that file's authority
 * signs for the page's host is allowed and the page loaded again, as the
 * program's browser does with its extra authority. A request the engine
 * cancels on its own (it now and then does so with a secure page's first
 * request, a few milliseconds after the load started) is made again, up to
 * five times, as the program's browser does too; any other failure is final:
 * the engine's error page stays and no "loadend" follows. The browser
 * start-up benchmarks compare the program's own browser and the main program
 * with it. */
#include <gtk/gtk.h>
#include <stdio.h>
#include <stdlib.h>
#include <webkit2/webkit2.h>

#define CANCEL_RETRIES 5

static gboolean g_failed = FALSE;  /* the attempt under way failed: its end is no load end */
static gboolean g_gave_up = FALSE; /* a final failure: nothing after it is a load end */
static int g_cancel_retries = 0;
static gchar* g_cancelled = NULL; /* the address whose request the engine cancelled */

/* The cancelled request is made again once its failed attempt has ended. */
static gboolean load_cancelled_again(gpointer view) {
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), g_cancelled);
    return G_SOURCE_REMOVE;
}

static gboolean trusted_by_extra_authority(GTlsCertificate* certificate, const char* uri) {
    const char* ca = getenv("WEBKIT_MINIMAL_CA");
    if (!ca || !*ca || !certificate) return FALSE;
    GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, NULL);
    if (!parsed) return FALSE;
    gboolean trusted = FALSE;
    const char* host = g_uri_get_host(parsed);
    const int port = g_uri_get_port(parsed);
    GTlsDatabase* database = g_tls_file_database_new(ca, NULL);
    if (host && database) {
        GSocketConnectable* identity = g_network_address_new(host, port > 0 ? port : 443);
        trusted = g_tls_database_verify_chain(database, certificate,
                                              G_TLS_DATABASE_PURPOSE_AUTHENTICATE_SERVER, identity,
                                              NULL, G_TLS_DATABASE_VERIFY_NONE, NULL, NULL) == 0;
        g_object_unref(identity);
    }
    if (database) g_object_unref(database);
    g_uri_unref(parsed);
    return trusted;
}

static gboolean on_tls_error(WebKitWebView* view, gchar* uri, GTlsCertificate* certificate,
                             GTlsCertificateFlags errors, gpointer data) {
    (void)errors;
    (void)data;
    if (!trusted_by_extra_authority(certificate, uri)) return FALSE;
    GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, NULL);
    webkit_web_context_allow_tls_certificate_for_host(webkit_web_view_get_context(view),
                                                      certificate, g_uri_get_host(parsed));
    g_uri_unref(parsed);
    g_failed = TRUE;
    webkit_web_view_load_uri(view, uri);
    return TRUE;
}

static gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent event, gchar* uri,
                               GError* error, gpointer data) {
    (void)event;
    (void)data;
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED) && !g_gave_up &&
        g_cancel_retries < CANCEL_RETRIES) {
        ++g_cancel_retries;
        g_free(g_cancelled);
        g_cancelled = g_strdup(uri);
        g_failed = TRUE;
        g_idle_add(load_cancelled_again, view);
        return TRUE; /* no error page: the attempt made again follows */
    }
    g_failed = TRUE;
    g_gave_up = TRUE;
    return FALSE;
}

static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    (void)view;
    (void)data;
    if (g_gave_up) return; /* the engine's error page loading */
    if (event == WEBKIT_LOAD_STARTED) g_failed = FALSE;
    if (event != WEBKIT_LOAD_FINISHED || g_failed) return;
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
    g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), NULL);
    g_signal_connect(view, "load-failed-with-tls-errors", G_CALLBACK(on_tls_error), NULL);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
