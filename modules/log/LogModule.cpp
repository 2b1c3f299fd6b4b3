// Log.so: registers the log service ILog, writing to "log/log.log" of the
// program folder, and gives a process whose log hook is still empty (a
// render process before its page engine starts) that service.
#include "FileLog.h"
#include "base/BaseConsts.h"
#include "tessel/SysFactory.h"
#include "tessel/SysSvc.h"
#include "tessel/TesselModule.h"
#include "tessel/ProgramFolder.h"

namespace {

TObject* CreateDefaultLog(int32_t) { return new TFileLog(ProgramFolder() + "log/log.log"); }

class TLogModule : public TModule {
 public:
  TLogModule() {
    FFactory = new TSingletonFactory(ILog::IID, &CreateDefaultLog, false);
    try {
      IPtr<ILog> log;
      if (!_Log && Supports<ILog>(SysService(), log)) _Log = log;
    } catch (...) {
      delete FFactory;
      throw;
    }
  }

  ~TLogModule() override {
    // Base lets go of the hook before modules are unloaded; should it still
    // hold one of this library's logs, it must not outlive the code.
    IPtr<ILog> hooked = _Log.Get();
    if (TFileLog::IsOwnObject(hooked.get())) _Log = nullptr;
    hooked = nullptr;
    delete FFactory;
  }

 private:
  TSingletonFactory* FFactory = nullptr;
};

}  // namespace

TESSEL_MODULE_CLASS(TLogModule)

extern "C" __attribute__((visibility("default"))) const char ModuleDescription[] = "日志服务(ILog)";
