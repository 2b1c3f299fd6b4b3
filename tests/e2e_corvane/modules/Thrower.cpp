// A module of "lib" whose handlers raise: the window message 2000 it
// subscribes to on the main window, and its page message "thrower_page".
// Its page message "thrower_post" posts 2000 to the main window; pages
// send either through JS_THROWER.Send(name). JS_THROWER.Raise() sends
// "thrower_page" and then raises an int, no exception class at all. What
// it did goes to the program folder's thrower-trace.txt, one event a line.
#include <fstream>

#include "deskbase/MainFormInterface.h"
#include "deskbase/PublicTypes.h"
#include "platform/Messages.h"
#include "tessel/ProgramFolder.h"
#include "tessel/SysSvc.h"
#include "tessel/TesselModule.h"

namespace {

constexpr uint32_t kMessage = 2000;

void Record(const std::string& event) { std::ofstream(ProgramFolder() + "thrower-trace.txt", std::ios::app) << event << "\n"; }

std::string Send(const TJsArgs& a) {
  return _OnPostCefMessage && _OnPostCefMessage(std::get<std::string>(a[0]), {}, 0) ? "0" : "-1";
}

std::string Raise(const TJsArgs&) {
  if (_OnPostCefMessage) _OnPostCefMessage("thrower_page", {}, 0);
  throw 42;
}

const TJsClassInfo throwerClass{"TThrower", {{"Send", {TJsParamKind::Text}, Send}, {"Raise", {}, Raise}}};

class TThrowerModule : public TModule {
 public:
  TThrowerModule() { AddJsClass({"JS_THROWER", &throwerClass}); }

  void Init() override {
    IPtr<IMainForm> mainForm;
    if (!Supports<IMainForm>(SysService(), mainForm)) return;
    mainForm->SubscribeMessage(kMessage, [](TMessage& m) {
      Record("message " + std::to_string(m.Msg));
      throw Exception("window message fault");
    });
    mainForm->SetProcessMessageHandler("thrower_page", {this, &TThrowerModule::Page});
    mainForm->SetProcessMessageHandler("thrower_post", {this, &TThrowerModule::Post});
  }

  void final() override {
    IPtr<IMainForm> mainForm;
    if (Supports<IMainForm>(SysService(), mainForm)) {
      mainForm->SubscribeMessage(kMessage, nullptr);
      mainForm->SetProcessMessageHandler("thrower_page", nullptr);
      mainForm->SetProcessMessageHandler("thrower_post", nullptr);
    }
    Record("final");
  }

  void Page(TObject*, int32_t, const std::string&, const std::vector<std::string>&, bool&) {
    Record("page");
    throw Exception("page message fault");
  }
  void Post(TObject*, int32_t, const std::string&, const std::vector<std::string>&, bool& Result) {
    Record("post");
    PostMessage(_MainFormHandle, kMessage, 0, 0);
    Result = true;
  }
};

}  // namespace

TESSEL_MODULE_CLASS(TThrowerModule)
