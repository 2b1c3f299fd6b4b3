// MeetingLink's module object. In every process it adds JS_HST; in the
// browser process it handles "hst_Client": it starts the outside meeting
// client named by the current user's registry, minimises the application
// while the client runs and restores it when the client ends. The wait is
// a child watch on the main loop, so the windows keep working meanwhile;
// everything here runs on the main thread.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Js_HstClientClass.h"
#include "base/BaseConsts.h"
#include "deskbase/MainFormInterface.h"
#include "deskbase/PublicTypes.h"
#include "deskbase/Utils.h"
#include "platform/App.h"
#include "platform/FirstWindow.h"
#include "platform/MessageBox.h"
#include "platform/ModalKind.h"
#include "platform/Process.h"
#include "platform/UserRegistry.h"
#include "tessel/SysSvc.h"
#include "tessel/TesselModule.h"

namespace {

const char* const kClientKey = "Software\\Fastonz\\FMDesktop";
const char* const kModuleEntryKey = "SYSTEM\\LOADMODULE\\USER";

// The client's command line, one argument per value: a value holding a
// blank or a shell character reaches the client as it was given.
std::vector<std::string> MeetingClientArguments(const std::string& program, const std::vector<std::string>& p) {
  return {program, "-link", "TCP:" + p[1] + ":" + p[2], "-uname", p[3], "-upwd", p[4], "-rid", p[5],
          "-utype", "1", "-run", "RV"};
}

// A path from the registry names folders with "\" as Windows does.
std::string ClientProgram(std::string path) {
  for (char& c : path)
    if (c == '\\') c = '/';
  return path;
}

class TUserModule : public TModule {
 public:
  TUserModule() { AddJsClass({"JS_HST", &THstClientExtension}); }
  // Should final not have run, the watch still must not outlive the code.
  ~TUserModule() override { client_.reset(); }

  void Init() override {
    IPtr<IMainForm> mainForm;
    if (Supports<IMainForm>(SysService(), mainForm))
      mainForm->SetProcessMessageHandler(
          "hst_Client", [this](TObject* Sender, int32_t sourceProcess, const std::string& AName,
                               const std::vector<std::string>& AParams, bool& Result) {
            HstProcessMessageReceived(Sender, sourceProcess, AName, AParams, Result);
          });
    TModule::Init();
  }

  void final() override {
    IPtr<IMainForm> mainForm;
    if (Supports<IMainForm>(SysService(), mainForm)) mainForm->SetProcessMessageHandler("hst_Client", nullptr);
    // The client keeps running; its end is no longer ours to report, as
    // this library may be gone by then.
    client_.reset();
    clientWindow_.reset();
    TModule::final();
  }

  static void RegisterModule(IRegistry* Reg) { WriteModuleEntry(Reg, kModuleEntryKey, true); }
  static void UnRegisterModule(IRegistry* Reg) { DeleteModuleEntry(Reg, kModuleEntryKey); }

  void HstProcessMessageReceived(TObject*, int32_t, const std::string& AName,
                                 const std::vector<std::string>& AParams, bool&) {
    AssertMainThread("MeetingLink hst_Client");
    if (AName != "hst_Client" || AParams.empty()) return;
    if (AParams[0] == "meeting_open") {
      // The senders always send every value; a shorter message is nobody's.
      if (AParams.size() < 6 || client_) return;
      OpenMeeting(AParams);
    } else if (AParams[0] == "meeting_close") {
      // Only a watched meeting is closed from the page.
      if (client_ && watched_) client_->Terminate();
    }
  }

 private:
  void OpenMeeting(const std::vector<std::string>& AParams) {
    const std::optional<TUserRegistryKey> key = TUserRegistryKey::Open(kClientKey);
    if (!key) {
      _Log.WriteMsg("没有找到注册表信息", 7);
      // The box's loop takes a page's next request at once: while it is up,
      // the user has been told.
      missingClientBox_.Show([] {
        ShowMessageBox("您没有安装互动终端，请安装互动终端后，再重新执行此操作.", "温馨提示", TMessageBoxIcon::Error);
      });
      return;
    }
    const std::vector<std::string> argv =
        MeetingClientArguments(ClientProgram(key->ReadString("FilePath").value_or("")), AParams);
    IPtr<IMainForm> mainForm = as<IMainForm>(SysService());
    watched_ = ConfigIni()->ReadString("MeetingLink.so", "open_mode", "1") != "1";
    mainForm->ApplicationMinimize();
    client_ = TProgram::Start(argv, "", [this](int) { MeetingEnded(); });
    // A client that cannot start ends at once.
    if (!client_) return MeetingEnded();
    // The client starts maximised, where the desktop offers a way.
    clientWindow_ = TFirstWindowMaximizer::Watch(client_->Pid());
  }

  void MeetingEnded() {
    client_.reset();
    clientWindow_.reset();
    // The main window may be gone by now (the program is ending).
    IPtr<IMainForm> mainForm;
    if (!Supports<IMainForm>(SysService(), mainForm)) return;
    if (watched_) mainForm->ExecuteJavaScript("OnHstCloseMeeting", TValueList{});
    mainForm->ApplicationRestore();
  }

  // The client of the meeting that runs, none otherwise.
  std::unique_ptr<TProgram> client_;
  // Maximises the client's first window once it appears.
  std::unique_ptr<TFirstWindowMaximizer> clientWindow_;
  // The running meeting tells the page when it ends and may be closed from
  // it ("open_mode" other than "1"); in place it only restores.
  bool watched_ = false;
  TModalKind missingClientBox_{"温馨提示", TModalKind::TWhenUp::Drop};
};

}  // namespace

TESSEL_MODULE_CLASS(TUserModule)
