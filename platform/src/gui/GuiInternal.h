// What the GUI units share behind the public headers.
#pragma once

#include <gtk/gtk.h>

#include <vector>

class TWindow;

namespace gui {
// Every live window of the layer, in creation order.
std::vector<TWindow*>& Windows();
GtkWidget* WindowWidget(TWindow* w);
GtkWidget* ClientArea(TWindow* w);
}  // namespace gui

#include <webkit2/webkit2.h>

namespace gui {
// The engine's one web context and settings; null before EngineStart.
WebKitWebContext* EngineContext();
WebKitSettings* EngineSettings();
// Popup windows the engine opened for pages, freed on close or shutdown.
void ClosePopups();
}  // namespace gui
