/* The smallest browser process on this engine: GTK windows with one web
 * view each (later ones sharing the first one's web process) and the
 * one-function extension. The benchmark runs it beside the system's test
 * browser; both speak the same line protocol:
 *   stdout: "LOADED <monotonic us>"  first main-frame load finished
 *           "ALL_LOADED"             every window's page finished
 *           "MSG <latency us> <text>" a stamped message reached the view
 *           "PAGE_OPEN <n> <us>"     a page asked for page window n; its call's stamp
 *           "PAGE_LOADED <n> <us>"   page window n's first main-frame load finished
 *           "PAGE_CLOSED <n>"        page window n is gone
 *   page:   "!NEWPAGE <url>"         opens a page window on <url> in the asking
 *                                    view's web process (a related view)
 *           "!CLOSEPAGE <n>"         closes page window n
 *   stdin:  "js <script>"            runs script in the first window
 *           "open <n>"               opens windows until there are n
 *           "quit"
 * Arguments: <url> <web extension folder> <data folder>. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <webkit2/webkit2.h>

static const char* url;
static WebKitWebContext* context;
static GPtrArray* views;
static int loaded;
static GPtrArray* pages; /* page windows by number, NULL once closed */

static void open_page(WebKitWebView* opener, const char* page_url, gint64 stamp);
static void close_page(int n);

static gboolean on_message(WebKitWebView* v, WebKitUserMessage* m, gpointer unused) {
  (void)unused;
  GVariant* p = webkit_user_message_get_parameters(m);
  if (p && g_variant_is_of_type(p, G_VARIANT_TYPE("(xs)"))) {
    gint64 stamp;
    const char* text;
    g_variant_get(p, "(x&s)", &stamp, &text);
    printf("MSG %" G_GINT64_FORMAT " %s\n", g_get_monotonic_time() - stamp, text);
    fflush(stdout);
    if (strncmp(text, "!NEWPAGE ", 9) == 0)
      open_page(v, text + 9, stamp);
    else if (strncmp(text, "!CLOSEPAGE ", 11) == 0)
      close_page(atoi(text + 11));
  }
  return TRUE;
}

static void on_page_load(WebKitWebView* v, WebKitLoadEvent e, gpointer n) {
  (void)v;
  if (e != WEBKIT_LOAD_FINISHED) return;
  printf("PAGE_LOADED %d %" G_GINT64_FORMAT "\n", GPOINTER_TO_INT(n), g_get_monotonic_time());
  fflush(stdout);
}

/* What a page window costs on this engine: a window with a view related to
 * its opener, so it lives in the opener's web process. */
static void open_page(WebKitWebView* opener, const char* page_url, gint64 stamp) {
  int n = (int)pages->len;
  GtkWidget* w = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(w), 800, 600);
  GtkWidget* v = webkit_web_view_new_with_related_view(opener);
  g_ptr_array_add(pages, w);
  printf("PAGE_OPEN %d %" G_GINT64_FORMAT "\n", n, stamp);
  fflush(stdout);
  g_signal_connect(v, "user-message-received", G_CALLBACK(on_message), NULL);
  g_signal_connect(v, "load-changed", G_CALLBACK(on_page_load), GINT_TO_POINTER(n));
  gtk_container_add(GTK_CONTAINER(w), v);
  gtk_widget_show_all(w);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(v), page_url);
}

static void close_page(int n) {
  if (n < 0 || n >= (int)pages->len || !g_ptr_array_index(pages, n)) return;
  gtk_widget_destroy(g_ptr_array_index(pages, n));
  g_ptr_array_index(pages, n) = NULL;
  printf("PAGE_CLOSED %d\n", n);
  fflush(stdout);
}

static void on_load(WebKitWebView* v, WebKitLoadEvent e, gpointer unused) {
  (void)v, (void)unused;
  if (e != WEBKIT_LOAD_FINISHED) return;
  if (++loaded == 1) printf("LOADED %" G_GINT64_FORMAT "\n", g_get_monotonic_time());
  if (loaded == (int)views->len) printf("ALL_LOADED %d\n", loaded);
  fflush(stdout);
}

static void open_window(void) {
  GtkWidget* w = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(w), 800, 600);
  GtkWidget* v = views->len ? webkit_web_view_new_with_related_view(g_ptr_array_index(views, 0))
                            : webkit_web_view_new_with_context(context);
  g_ptr_array_add(views, v);
  g_signal_connect(v, "user-message-received", G_CALLBACK(on_message), NULL);
  g_signal_connect(v, "load-changed", G_CALLBACK(on_load), NULL);
  gtk_container_add(GTK_CONTAINER(w), v);
  gtk_widget_show_all(w);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(v), url);
}

static gboolean on_stdin(GIOChannel* ch, GIOCondition c, gpointer unused) {
  (void)c, (void)unused;
  char* line = NULL;
  gsize len = 0;
  if (g_io_channel_read_line(ch, &line, &len, NULL, NULL) != G_IO_STATUS_NORMAL) {
    gtk_main_quit();
    return G_SOURCE_REMOVE;
  }
  g_strchomp(line);
  if (strncmp(line, "js ", 3) == 0)
    webkit_web_view_evaluate_javascript(g_ptr_array_index(views, 0), line + 3, -1, NULL, NULL, NULL, NULL, NULL);
  else if (strncmp(line, "open ", 5) == 0)
    for (int n = atoi(line + 5); (int)views->len < n;) open_window();
  else if (strcmp(line, "quit") == 0)
    gtk_main_quit();
  g_free(line);
  return G_SOURCE_CONTINUE;
}

static void init_ext(WebKitWebContext* ctx, gpointer dir) {
  webkit_web_context_set_web_extensions_directory(ctx, dir);
}

int main(int argc, char** argv) {
  if (argc < 4) return 2;
  url = argv[1];
  setenv("GDK_BACKEND", "x11", 1);
  gtk_init(&argc, &argv);
  WebKitWebsiteDataManager* data =
      webkit_website_data_manager_new("base-data-directory", argv[3], "base-cache-directory", argv[3], NULL);
  context = webkit_web_context_new_with_website_data_manager(data);
  g_signal_connect(context, "initialize-web-extensions", G_CALLBACK(init_ext), argv[2]);
  views = g_ptr_array_new();
  pages = g_ptr_array_new();
  GIOChannel* in = g_io_channel_unix_new(0);
  g_io_add_watch(in, G_IO_IN | G_IO_HUP, on_stdin, NULL);
  open_window();
  gtk_main();
  return 0;
}
