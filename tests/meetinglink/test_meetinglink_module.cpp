// MeetingLink.so loaded from disk by the module manager in this process,
// with a recording main window: the calls each message makes, and a watched
// meeting whose main window goes away, or whose module is unloaded, ending
// without a call into either (the client keeps running; its end reaches no
// freed code).
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "RunLoop.h"
#include "TestFixtures.h"
#include "base/BaseConsts.h"
#include "deskbase/MainFormInterface.h"
#include "platform/MessageBox.h"
#include "tessel/ProgramFolder.h"
#include "tessel/SysFactory.h"
#include "tessel/SysModuleMgr.h"

namespace fs = std::filesystem;

namespace {

class TRecordingMainForm : public Implements<TIntfObj, IMainForm> {
 public:
  // Records the code text itself, so a test can compare the exact script the module ran.
  void ExecuteJavaScript(const std::string& Code, const std::string&, int32_t) override { calls.push_back(Code); }
  // Records only the method name behind "call ", for example "call OnHstCloseMeeting", so
  // expectations do not depend on the values passed.
  void ExecuteJavaScript(const std::string& AMethodName, const TValueList&) override {
    calls.push_back("call " + AMethodName);
  }
  void ExecuteNewFormJavaScript(const std::string&, const std::string&, const std::string&, int32_t) override {}
  void ExecuteNewFormJavaScript(const std::string&, const std::string&, const TValueList&) override {}
  std::string NewPage(const std::string& formId, const std::string&, const std::string&, const std::string&,
                      const std::string&, const std::string&, const std::string&, const std::string&,
                      const std::string&, const std::string&, const std::string&, const std::string&) override {
    return formId;
  }
  std::string ExecuteChildFormMethod(const std::string&, const std::string&, const std::string&, int32_t) override {
    return "";
  }
  bool SubscribeMessage(uint32_t, TOnModuleMessageEvent) override { return true; }
  // A non-empty handler is recorded as "set <name>" and an empty one as "remove <name>". Either
  // way it replaces the stored handler, so after a removal Send finds none and the unload test
  // sees it empty.
  bool SetProcessMessageHandler(const std::string& name, TOnMethodProcessMessageReceived handler) override {
    calls.push_back(std::string(handler ? "set " : "remove ") + name);
    this->handler = std::move(handler);
    return true;
  }
  bool PostCefMessage(const std::string&, const TValueList&, int32_t) override { return false; }
  void ShowWaitDlg(const std::string&) override {}
  void CloseWaitDlg() override {}
  void ApplicationMinimize() override { calls.push_back("minimize"); }
  void ApplicationRestore() override { calls.push_back("restore"); }

  // Every recording call appends here in call order, and the tests compare the whole vector. The
  // first entry is "set hst_Client", made while the module loads.
  std::vector<std::string> calls;
  TOnMethodProcessMessageReceived handler;
};

class MeetingModule : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fixture::StartApplication("test_meetinglink_module"));
    SetProgramFolder(folder.Path());
    folder.WriteFile("Config.ini", "[MeetingLink.so]\r\nopen_mode=0\r\n");
    BaseUnitStart();
    // The script writes its pid to a temporary file and renames it to "started", so anyone who
    // sees "started" reads a whole pid. It then polls for "quit" every tenth of a second and
    // touches "ended" when it leaves.
    client.WriteFile("fmclient.sh",
                     "#!/bin/sh\nd=$(dirname \"$0\")\necho $$ > \"$d/started.tmp\"\nmv \"$d/started.tmp\" \"$d/started\"\n"
                     "while [ ! -e \"$d/quit\" ]; do sleep 0.1; done\ntouch \"$d/ended\"\n");
    chmod((client.Path() + "fmclient.sh").c_str(), 0755);
    // Points the user registry store into the client folder, so the file written next is the one
    // the module reads. That file's FilePath names the script as the client to start.
    setenv("XDG_CONFIG_HOME", (client.Path() + "config").c_str(), 1);
    client.WriteFile("config/Corvane/HKEY_CURRENT_USER.ini",
                     "[Software\\Fastonz\\FMDesktop]\r\nFilePath=" + client.Path() + "fmclient.sh\r\n");
    mgr = std::make_unique<TModuleMgr>();
    // Registers mainForm under the main window's interface before the module is loaded and
    // initialised, so the module can find it and set its handler during load.
    mainFormFactory = std::make_unique<TObjFactory>(IMainForm::IID, &mainForm);
    mgr->LoadModuleFromFile(MEETINGLINK_MODULE);
    mgr->Init();
  }
  void TearDown() override {
    // Lets any client still running leave its loop, so no test leaves a process behind.
    client.WriteFile("quit", "");
    // The main window goes before the module manager, so unloading never reaches a main window
    // that is being torn down.
    mainFormFactory.reset();
    // A handler that final could not remove goes with the main window, before
    // the library that holds its code.
    mainForm.handler = nullptr;
    mgr.reset();
    BaseUnitEnd();
    unsetenv("XDG_CONFIG_HOME");
  }

  // Calls the registered handler the way the main window would, with no browser and a fixed second
  // argument. Its result is ignored. A failed ASSERT here ends only Send; the calling test goes
  // on.
  void Send(const std::string& name, const std::vector<std::string>& params) {
    ASSERT_TRUE(mainForm.handler) << "no handler registered";
    bool result = false;
    mainForm.handler(nullptr, 1, name, params, result);
  }

  // A watched meeting, running.
  void OpenMeeting() {
    // Six values after the name: "meeting_open" and five more. The first test shows that five are
    // not enough.
    Send("hst_Client", {"meeting_open", "h", "1", "u", "p", "r"});
    ASSERT_TRUE(fixture::RunUntil([&] { return client.Exists("started"); })) << "the client did not start";
  }

  // The client ends, and the main loop gets to see it: the loop's watch
  // has reaped it, then the loop runs a moment more for what the watch
  // calls (the tests check that nothing is called).
  void EndClient() {
    // Read after OpenMeeting, which waited for "started", so the pid is complete.
    const int pid = std::stoi(client.ReadFile("started"));
    client.WriteFile("quit", "");
    // kill with signal 0 still succeeds for an unreaped child, so failure means the watch has
    // reaped it.
    ASSERT_TRUE(fixture::RunUntil([&] { return kill(pid, 0) != 0; })) << "the client was not reaped";
    // Gives the loop time to run whatever the watch queued after reaping; the tests then check
    // that it called nothing.
    fixture::RunFor(300);
  }

  // folder is the program folder that holds Config.ini. client holds the script, the registry
  // store and the marker files the script makes.
  fixture::TProgramFolder folder, client;
  TRecordingMainForm mainForm;
  std::unique_ptr<TModuleMgr> mgr;
  std::unique_ptr<TObjFactory> mainFormFactory;
};

// Each case differs from a valid open in exactly one way: a close with no meeting, another verb,
// other letter case in the verb or handler name, a missing value, or no values at all. No minimise
// is recorded, so none of them starts a meeting.
TEST_F(MeetingModule, MessagesThatOpenNoMeetingStartNothing) {
  struct Case {
    const char* name;
    std::vector<std::string> params;
  } cases[] = {
      {"hst_Client", {"meeting_close"}},  // no meeting runs
      {"hst_Client", {"meeting_other", "h", "1", "u", "p", "r"}},
      {"hst_Client", {"MEETING_OPEN", "h", "1", "u", "p", "r"}},
      {"hst_client", {"meeting_open", "h", "1", "u", "p", "r"}},
      {"hst_Client", {"meeting_open", "h", "1", "u", "p"}},  // one value short
      {"hst_Client", {}},
  };
  for (const Case& c : cases) Send(c.name, c.params);
  // A start minimises the main window before it starts the client.
  EXPECT_EQ(mainForm.calls, (std::vector<std::string>{"set hst_Client"}));
  EXPECT_FALSE(client.Exists("started"));
}

TEST_F(MeetingModule, AClientThatCannotStartEndsTheMeetingAtOnce) {
  struct Case {
    const char* mode;
    const char* filePath;
    std::vector<std::string> calls;
  } cases[] = {
      {"1", "", {"minimize", "restore"}},
      {"1", "/nonexistent/fm.exe", {"minimize", "restore"}},
      {"0", "", {"minimize", "call OnHstCloseMeeting", "restore"}},
      {"", "\\nonexistent\\fm.exe", {"minimize", "call OnHstCloseMeeting", "restore"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + " " + c.filePath);
    folder.WriteFile("Config.ini", std::string("[MeetingLink.so]\r\nopen_mode=") + c.mode + "\r\n");
    client.WriteFile("config/Corvane/HKEY_CURRENT_USER.ini",
                     std::string("[Software\\Fastonz\\FMDesktop]\r\nFilePath=") + c.filePath + "\r\n");
    // Each case compares only the calls its own message made.
    mainForm.calls.clear();
    Send("hst_Client", {"meeting_open", "h", "1", "u", "p", "r"});
    EXPECT_EQ(mainForm.calls, c.calls);
  }
}

// The store holds another key, so the client's key is missing. No "minimize" is recorded: the box
// comes before the main window is touched.
TEST_F(MeetingModule, WithoutTheClientsKeyAnErrorBoxOfNoWindowTellsTheUser) {
  client.WriteFile("config/Corvane/HKEY_CURRENT_USER.ini", "[Software\\Other]\r\nFilePath=/bin/true\r\n");
  std::vector<TMessageBoxShown> shown;
  // The box is modal, so pressing its OK button from the hook is what lets Send return.
  SetMessageBoxShownHook([&](const TMessageBoxShown& s) {
    shown.push_back(s);
    // Its OK button, pressed.
    gtk_button_clicked(GTK_BUTTON(gtk_dialog_get_widget_for_response(GTK_DIALOG(s.window), GTK_RESPONSE_OK)));
  });
  Send("hst_Client", {"meeting_open", "h", "1", "u", "p", "r"});
  // Cleared at once, so no later box in this fixture is pressed or recorded.
  SetMessageBoxShownHook(nullptr);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].text, "您没有安装互动终端，请安装互动终端后，再重新执行此操作.");
  EXPECT_EQ(shown[0].caption, "温馨提示");
  EXPECT_EQ(shown[0].icon, TMessageBoxIcon::Error);
  EXPECT_EQ(shown[0].owner, nullptr);
  EXPECT_FALSE(client.Exists("started"));
  EXPECT_EQ(mainForm.calls, (std::vector<std::string>{"set hst_Client"}));
}

// A window manager is needed for maximisation to show in _NET_WM_STATE, and the client here is the
// GTK window fixture.
TEST_F(MeetingModule, TheClientsFirstWindowIsMaximised) {
  fixture::TWindowManager wm;
  client.WriteFile("config/Corvane/HKEY_CURRENT_USER.ini",
                   std::string("[Software\\Fastonz\\FMDesktop]\r\nFilePath=") + FIXTURE_GTKWINDOW + "\r\n");
  Send("hst_Client", {"meeting_open", "h", "1", "u", "p", "r"});
  auto state = [] {
    return fixture::CommandOutput(
        "for w in $(xdotool search --onlyvisible --class '^fixture_gtkwindow$'); do xprop -id $w _NET_WM_STATE; "
        "done 2>/dev/null");
  };
  // Both atoms must appear: a window maximised one way only would not pass.
  EXPECT_TRUE(fixture::RunUntil([&] {
    const std::string s = state();
    return s.find("_NET_WM_STATE_MAXIMIZED_VERT") != std::string::npos &&
           s.find("_NET_WM_STATE_MAXIMIZED_HORZ") != std::string::npos;
  })) << state();
  // The page ends the meeting: the client is asked to end.
  Send("hst_Client", {"meeting_close"});
  // "restore" is recorded once the meeting has ended after the close message.
  EXPECT_TRUE(fixture::RunUntil([&] {
    return std::find(mainForm.calls.begin(), mainForm.calls.end(), "restore") != mainForm.calls.end();
  }));
}

// Only the setup and opening calls remain: with the main window gone before the client ends,
// neither restore nor any page call is made.
TEST_F(MeetingModule, AWatchedMeetingThatEndsAfterTheMainWindowWentCallsNothing) {
  OpenMeeting();
  mainFormFactory.reset();  // the main window is gone
  EndClient();
  EXPECT_EQ(mainForm.calls, (std::vector<std::string>{"set hst_Client", "minimize"}));
}

// The handler's removal is recorded, and "ended" is still absent, so unloading did not stop the
// client. After the client ends, nothing is added.
TEST_F(MeetingModule, UnloadingTheModuleCancelsTheWatchAndLeavesTheClientRunning) {
  OpenMeeting();
  mgr->UnLoadModule(MEETINGLINK_MODULE);
  EXPECT_FALSE(mainForm.handler) << "the handler outlived the module";
  EXPECT_FALSE(client.Exists("ended"));
  EndClient();
  EXPECT_EQ(mainForm.calls, (std::vector<std::string>{"set hst_Client", "minimize", "remove hst_Client"}));
}

}  // namespace
