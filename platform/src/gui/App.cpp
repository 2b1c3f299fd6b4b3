#include "platform/App.h"

#include <glib-unix.h>
#include <gtk/gtk.h>

#include <csignal>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <utility>
#include <vector>

#include "GuiInternal.h"
#include "platform/Messages.h"
#include "platform/Monitors.h"
#include "platform/Window.h"

namespace {

std::thread::id mainThread;
std::atomic<bool> initialized{false};
bool terminated = false;
std::string title;

gboolean DispatchQueue(gpointer) {
  return DispatchMainQueue() ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

// Called from any thread when the queue turns non-empty. A source on the
// default context, never g_main_context_invoke: that would run the queue
// on the posting thread while no loop runs yet.
void WakeMainLoop() { g_idle_add_full(G_PRIORITY_DEFAULT, DispatchQueue, nullptr, nullptr); }

class TGdkMonitors : public IMonitors {
 public:
  int Count() const override { return gdk_display_get_n_monitors(gdk_display_get_default()); }
  TRect Bounds(int index) const override { return Get(index, false); }
  TRect WorkArea(int index) const override { return Get(index, true); }

 private:
  static TRect Get(int index, bool work) {
    GdkMonitor* m = gdk_display_get_monitor(gdk_display_get_default(), index);
    if (!m) return {};
    GdkRectangle r;
    if (work)
      gdk_monitor_get_workarea(m, &r);
    else
      gdk_monitor_get_geometry(m, &r);
    return {r.x, r.y, r.width, r.height};
  }
};
TGdkMonitors gdkMonitors;

// What a terminate signal asked for while modal loops were still up: it
// runs once the last of them has returned, on the main loop.
void (*pendingSignal)() = nullptr;

gboolean RunPendingSignal(gpointer) {
  if (auto fn = std::exchange(pendingSignal, nullptr)) fn();
  return G_SOURCE_REMOVE;
}

}  // namespace

namespace gui {

struct TModalLoops {
  static std::vector<TModalLoop*>& Running() {
    static std::vector<TModalLoop*> loops;
    return loops;
  }
  static bool Ending() { return terminated || pendingSignal; }
  // Innermost first; an `end` may not start a loop of its own.
  static void EndAll() {
    std::vector<TModalLoop*> loops = Running();
    for (auto it = loops.rbegin(); it != loops.rend(); ++it) {
      auto& list = Running();
      if (std::find(list.begin(), list.end(), *it) == list.end()) continue;
      if (auto end = std::exchange((*it)->end_, nullptr)) end();
    }
  }
};

TModalLoop::TModalLoop(std::function<void()> end) : end_(std::move(end)) {
  TModalLoops::Running().push_back(this);
  if (TModalLoops::Ending())
    if (auto e = std::exchange(end_, nullptr)) e();
}

TModalLoop::~TModalLoop() {
  auto& list = TModalLoops::Running();
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
  // The signal's own work runs in the loop that the dialogs were opened
  // from, not inside a dialog's loop.
  if (list.empty() && pendingSignal) g_idle_add(RunPendingSignal, nullptr);
}

}  // namespace gui

void AssertMainThread(const char* where) {
  if (!initialized.load() || std::this_thread::get_id() != mainThread) {
    std::fprintf(stderr, "corvane: %s called %s\n", where,
                 initialized.load() ? "off the main thread" : "before the application started");
    std::abort();
  }
}

bool TApplication::Initialize(int* argc, char*** argv) {
  if (initialized.load()) return true;
  setenv("GDK_BACKEND", "x11", 1);
  if (!gtk_init_check(argc, argv)) return false;
  mainThread = std::this_thread::get_id();
  initialized.store(true);
  terminated = false;
  ResetMainQueue();
  SetMonitors(&gdkMonitors);
  SetMainQueueWaker(WakeMainLoop);
  return true;
}

bool TApplication::Initialized() { return initialized.load(); }

void TApplication::Run() {
  AssertMainThread(__func__);
  if (terminated) return;
  gtk_main();
}

void TApplication::Terminate() {
  AssertMainThread(__func__);
  terminated = true;
  // A nested modal loop would keep the main loop from returning.
  gui::TModalLoops::EndAll();
  if (gtk_main_level() > 0) gtk_main_quit();
}

bool TApplication::Terminated() { return terminated; }

void TApplication::ProcessMessages() {
  AssertMainThread(__func__);
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
}

void TApplication::HandleMessage() {
  AssertMainThread(__func__);
  gtk_main_iteration_do(TRUE);
}

void TApplication::Minimize() {
  AssertMainThread(__func__);
  for (TWindow* w : gui::Windows())
    if (w->Visible()) w->Minimize();
}

void TApplication::Restore() {
  AssertMainThread(__func__);
  for (TWindow* w : gui::Windows())
    if (w->Visible() && w->WindowState() == TWindowState::Minimized) w->Restore();
}

void TApplication::SetTitle(const std::string& t) {
  AssertMainThread(__func__);
  title = t;
  g_set_application_name(t.c_str());
}

std::string TApplication::Title() { return title; }

bool TApplication::SetIcon(const std::string& file) {
  AssertMainThread(__func__);
  return gtk_window_set_default_icon_from_file(file.c_str(), nullptr);
}

void TApplication::OnTerminateSignal(void (*onSignal)()) {
  AssertMainThread(__func__);
  // With a modal dialog up, its caller is still on the stack: the dialogs
  // give their cancel answer first, and the program's own end follows once
  // they have all returned.
  auto run = [](gpointer fn) -> gboolean {
    auto onSignal = reinterpret_cast<void (*)()>(fn);
    if (gui::TModalLoops::Running().empty()) {
      onSignal();
    } else {
      pendingSignal = onSignal;
      gui::TModalLoops::EndAll();
    }
    return G_SOURCE_CONTINUE;
  };
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) g_unix_signal_add(sig, run, reinterpret_cast<gpointer>(onSignal));
}

bool TApplication::IsMainThread() {
  return initialized.load() && std::this_thread::get_id() == mainThread;
}

void TApplication::Finalize() {
  AssertMainThread(__func__);
  SetMainQueueWaker(nullptr);
  ShutdownMainQueue();
  SetMonitors(nullptr);
}
