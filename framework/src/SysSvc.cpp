#include "tessel/SysSvc.h"

#include <mutex>

#include "CoreUnit.h"
#include "tessel/SysFactoryMgr.h"

namespace {

// The name and parameter that SysService hands to the next query. Kept per
// thread: services are asked for from the main loop, download workers and
// the meeting wait thread, and one thread's SysService call must not
// redirect another thread's query.
//
// The name is reached through a plain pointer: a web process frees its
// module objects from an exit handler, which runs after the exiting
// thread's thread_local objects are destroyed, and those modules still ask
// for services. The owner frees a thread's name when the thread ends; a
// name made again after that lives to the end of the process.
thread_local std::string* t_serviceName = nullptr;
thread_local int32_t t_param = 0;

struct TServiceNameOwner {
  ~TServiceNameOwner() {
    delete t_serviceName;
    t_serviceName = nullptr;
  }
};
thread_local TServiceNameOwner t_serviceNameOwner;

std::string& ServiceName() {
  if (!t_serviceName) {
    (void)&t_serviceNameOwner;  // registers the owner's end with this thread
    t_serviceName = new std::string;
  }
  return *t_serviceName;
}

class TSysService : public Implements<TInterfacedObject, ISysService> {
 public:
  HRESULT GetInterface(const TGUID& iid, void** obj) override {
    if (Implements::GetInterface(iid, obj) == S_OK) return S_OK;
    TSysFactoryManager* mgr = FactoryManager();
    // One lookup at a time, so a factory is asked with its own parameter
    // and a singleton is made once.
    std::lock_guard lock(mgr->Lock());
    TFactory* f = mgr->FindFactory(CurrentName(iid));
    if (!f) return E_NOINTERFACE;
    f->prepare(t_param);
    return f->GetIntf(iid, obj);
  }

  IPtr<INotifyService> Notify() override { return as<INotifyService>(static_cast<ISysService*>(this)); }
  IPtr<IModuleLoader> ModuleLoader() override { return as<IModuleLoader>(static_cast<ISysService*>(this)); }

  bool GetObjRef(const TGUID& IID, IPtr<IObjRef>& holder) override {
    holder = nullptr;
    TSysFactoryManager* mgr = FactoryManager();
    std::lock_guard lock(mgr->Lock());
    TFactory* f = mgr->FindFactory(CurrentName(IID));
    if (!f) return false;
    f->prepare(t_param);
    holder = f->GetObjRef();
    return true;
  }

 private:
  // An empty name becomes the GUID text of the query and stays until the
  // next SysService call.
  static std::string CurrentName(const TGUID& iid) {
    std::string& name = ServiceName();
    if (name.empty()) name = GUIDToString(iid);
    return name;
  }
};

std::mutex g_serviceLock;
IPtr<ISysService> g_service;

}  // namespace

IPtr<ISysService> SysService(const std::string& serviceName, int32_t param) {
  ServiceName() = serviceName;
  t_param = param;
  std::lock_guard lock(g_serviceLock);
  if (!g_service) g_service = IPtr<ISysService>(new TSysService);
  return g_service;
}

void TesselCoreUnitEnd() {
  IPtr<ISysService> service;
  {
    std::lock_guard lock(g_serviceLock);
    service = std::move(g_service);
  }
  service = nullptr;  // the object goes once no caller holds it
  ServiceName().clear();
  t_param = 0;
  tessel_detail::FreeFactoryManager();
}
