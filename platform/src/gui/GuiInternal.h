// What the GUI units share behind the public headers.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <vector>

class TWindow;

namespace gui {
// Every live window of the layer, in creation order.
std::vector<TWindow*>& Windows();
GtkWidget* WindowWidget(TWindow* w);
GtkWidget* ClientArea(TWindow* w);

// Every title the layer gives a window goes through here: cut to what the
// window system carries (BoundedTitle), since a title past the X server's
// request length ends the whole client. Answers the title as set.
std::string SetWindowTitle(GtkWindow* window, const std::string& title);

// A dialog's nested modal loop, known to the application while it runs:
// the application's end (Terminate, a terminate signal) calls `end`, which
// gives the dialog's cancel answer and quits its loop, so that the main
// loop can end behind it. Made just before the loop runs; while the
// application is ending, `end` is called at once and the loop never runs.
class TModalLoop {
 public:
  explicit TModalLoop(std::function<void()> end);
  ~TModalLoop();
  TModalLoop(const TModalLoop&) = delete;
  TModalLoop& operator=(const TModalLoop&) = delete;

 private:
  friend struct TModalLoops;
  std::function<void()> end_;
};
}  // namespace gui

#include <webkit2/webkit2.h>

namespace gui {
// The engine's one web context and settings; null before EngineStart.
WebKitWebContext* EngineContext();
WebKitSettings* EngineSettings();
// Popup windows the engine opened for pages, freed on close or shutdown.
void ClosePopups();
// The web page `pageId` trusts the origin of its first committed main
// document (every web process is told, now and at its start).
void EngineTrustFirstCommit(guint64 pageId);
// That page committed its first main document: web processes started from
// now on are not told to trust it.
void EngineFirstCommitDone(guint64 pageId);
}  // namespace gui
