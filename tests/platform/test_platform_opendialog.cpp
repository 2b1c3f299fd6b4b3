// The window's open-file dialog: the Windows filter text it reads, its
// letter-case-blind matching, and the real GTK dialog under Xvfb, answered
// through the test seam and once by real key events.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <memory>

#include "RunLoop.h"
#include "TestFixtures.h"
#include "platform/App.h"
#include "platform/Messages.h"
#include "platform/OpenDialog.h"
#include "platform/Timer.h"
#include "platform/Window.h"

// From gdkx.h, whose X11 macros (None, ...) clash with the layer's names.
extern "C" unsigned long gdk_x11_window_get_xid(GdkWindow* window);

namespace {

using fixture::RunUntil;

class Environment : public ::testing::Environment {
 public:
  void SetUp() override { ASSERT_TRUE(fixture::StartApplication("test_platform_opendialog")); }
  void TearDown() override { TApplication::Finalize(); }
};
const auto* env = ::testing::AddGlobalTestEnvironment(new Environment);

// Answers the next shown dialog from the main loop (not inside the map
// event that reported it) and records what it was built with.
struct TAnswer {
  std::vector<TFileFilterPair> filters;
  bool multiSelect = false;
  void* window = nullptr;
  void* owner = nullptr;
  int shown = 0;
  std::function<void(TOpenDialogShown&)> act;

  TAnswer() {
    SetOpenDialogShownHook([this](TOpenDialogShown& d) {
      ++shown;
      filters = d.filters;
      multiSelect = d.multiSelect;
      window = d.window;
      owner = d.owner;
      auto* job = new std::pair<TOpenDialogShown*, TAnswer*>(&d, this);
      g_idle_add(
          [](gpointer data) -> gboolean {
            std::unique_ptr<std::pair<TOpenDialogShown*, TAnswer*>> j(
                static_cast<std::pair<TOpenDialogShown*, TAnswer*>*>(data));
            if (j->second->act) j->second->act(*j->first);
            return G_SOURCE_REMOVE;
          },
          job);
    });
  }
  ~TAnswer() { SetOpenDialogShownHook(nullptr); }
};

TEST(FileFilter, PairsAreReadFromTheWindowsFilterTextAndMalformedPartsSkipped) {
  using P = std::vector<TFileFilterPair>;
  struct Case {
    std::string filter;
    P pairs;
  } cases[] = {
      {"sheet文件|*.xls;*.xlsx|所有文件|*.*|", P{{"sheet文件", {"*.xls", "*.xlsx"}}, {"所有文件", {"*.*"}}}},
      {"Text|*.txt", P{{"Text", {"*.txt"}}}},  // no closing "|"
      {"", P{}},
      {"onlyname|", P{}},                       // a name without patterns
      {"a||b|*.y|", P{{"b", {"*.y"}}}},        // an empty pattern field
      {"a|*.x|dangling", P{{"a", {"*.x"}}}},    // a name without its field
      {"a| *.x ; ;*.y |", P{{"a", {"*.x", "*.y"}}}},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseFileFilter(c.filter), c.pairs) << c.filter;
}

TEST(FileFilter, PatternsMatchWithoutRegardToLetterCase) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"*.xls", "report.xls", true},   {"*.xls", "REPORT.XLS", true}, {"*.XLSX", "a.xlsx", true},
      {"*.xls", "a.xlsx", false},      {"*.xls", "xls", false},       {"*.*", "Makefile", true},
      {"*.*", "a.b", true},            {"?.txt", "A.TXT", true},      {"?.txt", "ab.txt", false},
      {"*", "anything", true},         {"数据*.csv", "数据1.CSV", true},
  };
  for (const auto& c : cases) EXPECT_EQ(MatchFilePattern(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

// Whether the dialog's current GTK filter lets `name` through.
bool CurrentFilterShows(void* dialog, const char* name) {
  GtkFileFilter* f = gtk_file_chooser_get_filter(GTK_FILE_CHOOSER(dialog));
  if (!f) return true;
  GtkFileFilterInfo info{};
  info.contains = GTK_FILE_FILTER_DISPLAY_NAME;
  info.display_name = name;
  return gtk_file_filter_filter(f, &info);
}

TEST(OpenDialog, ShowsTheFilterAndOptionTransientForItsWindowAndAnswersWithFullPaths) {
  TWindow window;
  window.Show();
  TOpenDialog dialog(&window);
  dialog.SetFilter("sheet文件|*.xls;*.xlsx|所有文件|*.*|");
  dialog.SetMultiSelect(true);
  TAnswer answer;
  std::vector<std::pair<std::string, bool>> seen;
  answer.act = [&](TOpenDialogShown& d) {
    for (const char* n : {"a.XLS", "b.xlsx", "c.txt"}) seen.emplace_back(n, CurrentFilterShows(d.window, n));
    EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(d.window)));
    d.Choose({"/tmp/x/a.XLS", "/tmp/x/b.xlsx"});
  };
  ASSERT_TRUE(dialog.Execute());
  EXPECT_EQ(dialog.Files(), (std::vector<std::string>{"/tmp/x/a.XLS", "/tmp/x/b.xlsx"}));
  EXPECT_EQ(answer.filters, (std::vector<TFileFilterPair>{{"sheet文件", {"*.xls", "*.xlsx"}}, {"所有文件", {"*.*"}}}));
  EXPECT_TRUE(answer.multiSelect);
  EXPECT_EQ(answer.owner, window.NativeWindow());
  // The first pair is the one shown, and it ignores letter case.
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, bool>>{{"a.XLS", true}, {"b.xlsx", true}, {"c.txt", false}}));

  // Reused: the next run keeps filter and option; a cancel leaves no files.
  answer.act = [](TOpenDialogShown& d) { d.Cancel(); };
  EXPECT_FALSE(dialog.Execute());
  EXPECT_TRUE(dialog.Files().empty());
  EXPECT_EQ(answer.shown, 2);
  EXPECT_TRUE(answer.multiSelect);
  EXPECT_EQ(answer.filters.size(), 2u);
  EXPECT_EQ(dialog.Filter(), "sheet文件|*.xls;*.xlsx|所有文件|*.*|");
}

TEST(OpenDialog, PostedWindowMessagesArriveWhileItIsUp) {
  TWindow window;
  window.Show();
  TOpenDialog dialog(&window);
  TAnswer answer;
  TOpenDialogShown* up = nullptr;
  std::vector<uint32_t> seen;
  window.OnMessage = [&](TWindow&, TMessage& m, bool& handled) {
    handled = true;
    seen.push_back(m.Msg);
    if (m.Msg == WM_USER + 2 && up) up->Cancel();
  };
  answer.act = [&](TOpenDialogShown& d) {
    up = &d;
    PostMessage(window.Handle(), WM_USER + 1, 0, 0);
    PostMessage(window.Handle(), WM_USER + 2, 0, 0);
  };
  EXPECT_FALSE(dialog.Execute());
  EXPECT_EQ(seen, (std::vector<uint32_t>{WM_USER + 1, WM_USER + 2}));
}

TEST(OpenDialog, AWindowClosedWhileItsDialogIsUpEndsTheDialogAsCancelled) {
  auto* window = new TWindow;
  window->Show();
  auto* dialog = new TOpenDialog(window);
  TAnswer answer;
  answer.act = [&](TOpenDialogShown&) {
    // What a page window does when it closes: its dialog goes with it.
    delete dialog;
    delete window;
  };
  EXPECT_FALSE(dialog->Execute());
  EXPECT_EQ(answer.shown, 1);
}

TEST(OpenDialog, ARealUserTypesAPathAndPressesEnter) {
  if (std::system("command -v xdotool >/dev/null") != 0) GTEST_SKIP() << "xdotool missing";
  fixture::TProgramFolder folder;
  folder.WriteFile("Typed Report.XLSX", "x");
  const std::string path = folder.Path() + "Typed Report.XLSX";
  TWindow window;
  window.Show();
  TOpenDialog dialog(&window);
  dialog.SetFilter("sheet文件|*.xls;*.xlsx|");
  TAnswer answer;
  TOpenDialogShown* up = nullptr;
  TTimer guard;  // only against keys that went astray
  guard.SetInterval(static_cast<unsigned>(fixture::Limit(20000).count()));
  guard.OnTimer = [&](TTimer&) {
    if (up) up->Cancel();
  };
  // Typed as a person who watches the field: one key at a time, each once
  // the entry shows the one before. The entry completes what it has listed
  // of the folder being typed, whenever that listing arrives; a completion
  // that stays selected is typed over, and one the entry took in (seen on
  // a loaded machine, where the keys come apart) is taken out again with
  // BackSpace. A key that shows nothing for a second is pressed again; a
  // key that was only late then shows twice, and the second goes the same
  // way. Enter goes once the field holds the whole path, and again while
  // the dialog stays, since a Return can go to the completion's popup.
  auto xdotool = [](const std::string& args) { ASSERT_EQ(std::system(("xdotool " + args + " &").c_str()), 0); };
  std::string before = "\n";  // what the field held typed when the last key went
  int polls = 0;
  TTimer keys;
  keys.SetInterval(20);
  keys.OnTimer = [&](TTimer&) {
    GtkWidget* f = gtk_window_get_focus(GTK_WINDOW(up->window));
    if (!f || std::string(G_OBJECT_TYPE_NAME(f)) != "GtkFileChooserEntry") return;
    const std::string text = gtk_entry_get_text(GTK_ENTRY(f));
    int from = 0, to = 0;
    const bool tail = gtk_editable_get_selection_bounds(GTK_EDITABLE(f), &from, &to) &&
                      to == static_cast<int>(g_utf8_strlen(text.c_str(), -1));
    const std::string typed = tail ? text.substr(0, g_utf8_offset_to_pointer(text.c_str(), from) - text.c_str()) : text;
    if (typed == before && ++polls < 50) return;
    before = typed;
    polls = 0;
    if (typed == path && text == path)
      xdotool("key Return");
    else if (path.compare(0, typed.size(), typed) == 0 && typed.size() < path.size())
      xdotool("type '" + path.substr(typed.size(), 1) + "'");
    else
      xdotool("key End BackSpace");
  };
  answer.act = [&](TOpenDialogShown& d) {
    up = &d;
    guard.SetEnabled(true);
    gtk_window_present(GTK_WINDOW(d.window));
    auto xid = gdk_x11_window_get_xid(gtk_widget_get_window(GTK_WIDGET(d.window)));
    xdotool("windowfocus --sync " + std::to_string(xid) + " key --clearmodifiers ctrl+l");
    keys.SetEnabled(true);
  };
  ASSERT_TRUE(dialog.Execute());
  EXPECT_EQ(dialog.Files(), std::vector<std::string>{path});
}

}  // namespace
