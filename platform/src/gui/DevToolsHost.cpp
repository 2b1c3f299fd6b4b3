#include "DevToolsHost.h"

#include <gtk/gtk.h>

#include "GuiInternal.h"
#include "platform/Window.h"

namespace {

constexpr const char* kHostKey = "corvane-inspector-host";
constexpr const char* kConnectedKey = "corvane-inspector-connected";

TWindow* HostOf(WebKitWebInspector* inspector) {
  const auto handle = static_cast<HWND>(reinterpret_cast<uintptr_t>(g_object_get_data(G_OBJECT(inspector), kHostKey)));
  if (!handle) return nullptr;
  for (TWindow* w : gui::Windows())
    if (w->Handle() == handle) return w;
  return nullptr;
}

// The window of ours whose client area holds `view`, if any.
TWindow* HostOfView(GtkWidget* view) {
  GtkWidget* parent = gtk_widget_get_parent(view);
  if (!parent) return nullptr;
  for (TWindow* w : gui::Windows())
    if (gui::ClientArea(w) == parent) return w;
  return nullptr;
}

// The engine asks for a window for the inspector, or to dock it into the
// inspected page view (which it does for a view large enough, a main window
// for one, and for the inspector's own dock buttons): with a host, its view
// goes into the host either way, and the page view keeps its whole area.
gboolean PutIntoHost(WebKitWebInspector* inspector, gpointer) {
  TWindow* host = HostOf(inspector);
  WebKitWebViewBase* base = webkit_web_inspector_get_web_view(inspector);
  if (!host || !base) return FALSE;
  GtkWidget* view = GTK_WIDGET(base);
  GtkWidget* area = gui::ClientArea(host);
  if (gtk_widget_get_parent(view) == area) return TRUE;
  gui::TakeInspectorOut(inspector);
  // The client area keeps one main child; another browser's inspector
  // already there stays beneath the new one, as stacked child windows do.
  if (!gtk_bin_get_child(GTK_BIN(area)))
    gtk_container_add(GTK_CONTAINER(area), view);
  else
    gtk_overlay_add_overlay(GTK_OVERLAY(area), view);
  gtk_widget_show(view);
  return TRUE;
}

// The engine takes a docked inspector out of where it docked it (closing,
// or the inspector's undock button, after which it asks for a window). Out
// of a host of ours the view is taken here: the engine's own code would
// treat our container as the page view it docks into.
gboolean TakeOutOfHost(WebKitWebInspector* inspector, gpointer) {
  WebKitWebViewBase* base = webkit_web_inspector_get_web_view(inspector);
  if (!base || !HostOfView(GTK_WIDGET(base))) return FALSE;
  gui::TakeInspectorOut(inspector);
  return TRUE;
}

// The inspector closed itself (its page went, or its own close button).
void Closed(WebKitWebInspector* inspector, gpointer) { gui::TakeInspectorOut(inspector); }

}  // namespace

namespace gui {

void SetInspectorHost(WebKitWebInspector* inspector, TWindow* host) {
  g_object_set_data(G_OBJECT(inspector), kHostKey,
                    reinterpret_cast<gpointer>(static_cast<uintptr_t>(host ? host->Handle() : 0)));
  if (g_object_get_data(G_OBJECT(inspector), kConnectedKey)) return;
  g_object_set_data(G_OBJECT(inspector), kConnectedKey, GINT_TO_POINTER(1));
  g_signal_connect(inspector, "open-window", G_CALLBACK(PutIntoHost), nullptr);
  g_signal_connect(inspector, "attach", G_CALLBACK(PutIntoHost), nullptr);
  g_signal_connect(inspector, "detach", G_CALLBACK(TakeOutOfHost), nullptr);
  g_signal_connect(inspector, "closed", G_CALLBACK(Closed), nullptr);
}

void TakeInspectorOut(WebKitWebInspector* inspector) {
  WebKitWebViewBase* base = webkit_web_inspector_get_web_view(inspector);
  if (!base) return;
  GtkWidget* view = GTK_WIDGET(base);
  GtkWidget* parent = gtk_widget_get_parent(view);
  if (!parent) return;
  // Only out of a host of ours: the engine's own window or the inspected
  // view (docked) keep theirs.
  if (!HostOfView(view)) return;
  // The engine refers to the view without owning it and may still be
  // closing it: it outlives the removal until the loop runs again.
  g_object_ref(view);
  gtk_container_remove(GTK_CONTAINER(parent), view);
  g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, [](gpointer v) { g_object_unref(v); return G_SOURCE_REMOVE; }, view,
                  nullptr);
}

bool InspectorHostedIn(WebKitWebInspector* inspector, TWindow* host) {
  WebKitWebViewBase* base = webkit_web_inspector_get_web_view(inspector);
  return host && base && gtk_widget_get_parent(GTK_WIDGET(base)) == ClientArea(host);
}

}  // namespace gui
