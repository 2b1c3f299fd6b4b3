// The developer-tools window with real web views: a browser's inspector
// shown inside the one tools window and taken out and closed again, the
// same window serving the next browser, and the user's close.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "RunLoop.h"
#include "TestFixtures.h"
#include "platform/App.h"
#include "platform/Browser.h"
#include "platform/Engine.h"
#include "platform/EngineApp.h"
#include "platform/Window.h"
#include "shell/ToolsUnit.h"
#include "tessel/ProgramFolder.h"

namespace {

using fixture::RunUntil;

fixture::TProgramFolder* folder = nullptr;

class Environment : public ::testing::Environment {
 public:
  void SetUp() override {
    ASSERT_TRUE(fixture::StartApplication("test_tools"));
    folder = new fixture::TProgramFolder;
    folder->LinkLibraries(CORVANE_OUT);
    folder->WriteFile("page.html", "<html><body><p id=x>tools</p></body></html>");
    SetProgramFolder(folder->Path());
    GlobalCEFApp = new TEngineApplication;
    GlobalCEFApp->Set("Cache", folder->Path() + "Cache");
    ASSERT_TRUE(EngineStart());
  }
  void TearDown() override {
    ToolsUnitEnd();
    EngineShutdown();
    TApplication::Finalize();
    delete folder;
    delete GlobalCEFApp;
    GlobalCEFApp = nullptr;
  }
};
const auto* env = ::testing::AddGlobalTestEnvironment(new Environment);

// A page window's stand-in: a window with a browser on a local page.
struct TPage {
  TWindow window;
  TBrowser browser;
  explicit TPage(int width = 400, int height = 300) {
    window.SetSize(width, height);
    window.Show();
    EXPECT_TRUE(browser.CreateBrowser(&window, "file://" + folder->Path() + "page.html"));
  }
};

class Tools : public ::testing::Test {
 protected:
  void TearDown() override {
    SetToolsMainBrowser(nullptr);
    if (FormTools) FormTools->Hide();
  }
};

TEST_F(Tools, MadeOnFirstUseAsOneHiddenKeptAboveWindow) {
  TFormTools* tools = FormToolsNeeded();
  ASSERT_NE(tools, nullptr);
  EXPECT_EQ(FormToolsNeeded(), tools);
  EXPECT_EQ(FormTools, tools);
  EXPECT_FALSE(tools->Visible());
  EXPECT_EQ(tools->Caption(), "");
  EXPECT_TRUE(tools->StayOnTop());
  // The host the inspectors fill: the whole client area, 674 x 289.
  tools->Show();
  auto* client = static_cast<GtkWidget*>(tools->NativeClientArea());
  ASSERT_TRUE(RunUntil([&] { return gtk_widget_get_allocated_width(client) > 1; }));
  EXPECT_EQ(gtk_widget_get_allocated_width(client), 674);
  EXPECT_EQ(gtk_widget_get_allocated_height(client), 289);
}

TEST_F(Tools, ShowDevHostsTheInspectorAndCloseDevTakesItOutAndClosesIt) {
  TPage a, b;
  TFormTools* tools = FormToolsNeeded();
  // F12 twice in one page window, twice over: the same window serves again.
  for (int round = 0; round < 2; ++round) {
    tools->Show();
    tools->ShowDev(&a.browser);
    ASSERT_TRUE(RunUntil([&] { return a.browser.DevToolsHostedIn(tools); })) << round;
    EXPECT_TRUE(a.browser.DevToolsShowing());
    tools->CloseDev(&a.browser);
    tools->Hide();
    EXPECT_FALSE(a.browser.DevToolsHostedIn(tools)) << round;
    ASSERT_TRUE(RunUntil([&] { return !a.browser.DevToolsShowing(); })) << round;
  }
  // The next page window's browser.
  tools->Show();
  tools->ShowDev(&b.browser);
  ASSERT_TRUE(RunUntil([&] { return b.browser.DevToolsHostedIn(tools); }));
  EXPECT_FALSE(a.browser.DevToolsShowing());
  tools->CloseDev(&b.browser);
  ASSERT_TRUE(RunUntil([&] { return !b.browser.DevToolsShowing(); }));
}

TEST_F(Tools, TwoBrowsersInspectorsShareTheWindowAndCloseIndependently) {
  TPage a, b;
  TFormTools* tools = FormToolsNeeded();
  tools->Show();
  tools->ShowDev(&a.browser);
  ASSERT_TRUE(RunUntil([&] { return a.browser.DevToolsHostedIn(tools); }));
  tools->ShowDev(&b.browser);
  ASSERT_TRUE(RunUntil([&] { return b.browser.DevToolsHostedIn(tools); }));
  EXPECT_TRUE(a.browser.DevToolsHostedIn(tools));
  tools->CloseDev(&a.browser);
  ASSERT_TRUE(RunUntil([&] { return !a.browser.DevToolsShowing(); }));
  EXPECT_TRUE(b.browser.DevToolsHostedIn(tools));
  tools->CloseDev(&b.browser);
  ASSERT_TRUE(RunUntil([&] { return !b.browser.DevToolsShowing(); }));
}

// A page view as large as a main window (the engine docks its inspector
// into a view of this size by itself): the inspector goes into the tools
// window, never into the page view, also when the inspector's own buttons
// undock and dock it; the user's close box and the inspector's own close
// button take it out and close it.
TEST_F(Tools, ALargePagesInspectorGoesIntoTheToolsWindowAndNeverIntoThePage) {
  TPage big(1200, 900);
  SetToolsMainBrowser(&big.browser);
  TFormTools* tools = FormToolsNeeded();
  auto* pageView = static_cast<GtkWidget*>(big.browser.NativeView());
  WebKitWebInspector* inspector = webkit_web_view_get_inspector(WEBKIT_WEB_VIEW(pageView));
  auto inspectorView = [&] { return reinterpret_cast<GtkWidget*>(webkit_web_inspector_get_web_view(inspector)); };
  tools->Show();
  tools->ShowDev(&big.browser);
  ASSERT_TRUE(RunUntil([&] { return inspectorView() && gtk_widget_get_mapped(inspectorView()); }));
  EXPECT_TRUE(big.browser.DevToolsHostedIn(tools));
  EXPECT_NE(gtk_widget_get_parent(inspectorView()), pageView);
  // The inspector's undock and dock buttons.
  webkit_web_inspector_detach(inspector);
  EXPECT_TRUE(big.browser.DevToolsHostedIn(tools));
  webkit_web_inspector_attach(inspector);
  EXPECT_TRUE(big.browser.DevToolsHostedIn(tools));
  tools->Close();  // as the close box does
  EXPECT_FALSE(tools->Visible());
  ASSERT_TRUE(RunUntil([&] { return !big.browser.DevToolsShowing(); }));
  EXPECT_FALSE(big.browser.DevToolsHostedIn(tools));
  // And again, closed by the inspector's own close button this time: its
  // view leaves the tools window.
  tools->Show();
  tools->ShowDev(&big.browser);
  ASSERT_TRUE(RunUntil([&] { return big.browser.DevToolsHostedIn(tools); }));
  webkit_web_inspector_close(inspector);
  ASSERT_TRUE(RunUntil([&] { return !big.browser.DevToolsShowing(); }));
  GList* left = gtk_container_get_children(GTK_CONTAINER(tools->NativeClientArea()));
  EXPECT_EQ(g_list_length(left), 0u);
  g_list_free(left);
}

TEST_F(Tools, ABrowserWithoutItsPageViewShowsNothing) {
  TBrowser none;
  TFormTools* tools = FormToolsNeeded();
  tools->ShowDev(&none);
  tools->CloseDev(&none);
  EXPECT_FALSE(none.DevToolsShowing());
}

TEST_F(Tools, TheUsersCloseHidesTheWindowAndClosesTheMainWindowsInspector) {
  TPage mainPage, other;
  SetToolsMainBrowser(&mainPage.browser);
  TFormTools* tools = FormToolsNeeded();

  tools->Show();
  tools->ShowDev(&mainPage.browser);
  ASSERT_TRUE(RunUntil([&] { return mainPage.browser.DevToolsHostedIn(tools); }));
  tools->Close();  // as the close box does
  EXPECT_FALSE(tools->Visible());
  ASSERT_TRUE(RunUntil([&] { return !mainPage.browser.DevToolsShowing(); }));

  // Opened by another page window: the main window's browser has none to
  // close, and the other page's inspector stays open.
  tools->Show();
  tools->ShowDev(&other.browser);
  ASSERT_TRUE(RunUntil([&] { return other.browser.DevToolsHostedIn(tools); }));
  tools->Close();
  EXPECT_FALSE(tools->Visible());
  fixture::RunFor(300);
  EXPECT_TRUE(other.browser.DevToolsShowing());
  tools->CloseDev(&other.browser);
  ASSERT_TRUE(RunUntil([&] { return !other.browser.DevToolsShowing(); }));
}

}  // namespace
