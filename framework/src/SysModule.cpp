#include "tessel/SysModule.h"

#include "tessel/SysSvc.h"

TModule::TModule() {
  // The raising form: a module cannot live without the notification service.
  IPtr<INotifyService> notify = as<INotifyService>(SysService());
  notify->RegisterNotify(this);
}

TModule::~TModule() {
  // At program end the service may be gone already; then there is nothing
  // to leave.
  IPtr<INotifyService> notify;
  if (Supports<INotifyService>(SysService(), notify)) notify->UnRegisterNotify(this);
}

void TModule::Notify(int32_t, IInterface*, int32_t) {}

void TModule::RegisterModule(IRegistry*) {}

void TModule::UnRegisterModule(IRegistry*) {}
