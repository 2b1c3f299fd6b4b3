/*
 * Reports fixed texts describing the description service itself. GetSvcInfo holds the manager's
 * lock and hands the getter to each registered factory that offers the extended description
 * interface, so one call gathers the whole registry.
 */
#include "tessel/SvcInfoObj.h"

#include <dlfcn.h>

#include <mutex>

#include "tessel/SysFactoryMgr.h"

std::string FrameworkLibraryName() {
  Dl_info info{};
  // Asks the loader which file holds this function's own address: /opt/x/libfw.so yields libfw.so,
  // and a failed lookup yields an empty name.
  if (!dladdr(reinterpret_cast<void*>(&FrameworkLibraryName), &info) || !info.dli_fname) return std::string();
  std::string path = info.dli_fname;
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string TSvcInfoObj::GetModuleName() { return FrameworkLibraryName(); }
std::string TSvcInfoObj::GetTitle() { return "接口说明服务(ISvcInfoEx)"; }
std::string TSvcInfoObj::GetVersion() { return "20100607.001"; }
std::string TSvcInfoObj::GetComments() { return "用于获取当前系统所有接口信息"; }

void TSvcInfoObj::GetSvcInfo(ISvcInfoGetter* getter) {
  if (!getter) return;
  TSysFactoryManager* mgr = FactoryManager();
  std::lock_guard lock(mgr->Lock());
  TSysFactoryList& list = mgr->FactoryList();
  int n = list.Count();
  for (int i = 0; i < n && i < list.Count(); ++i) {
    IPtr<ISvcInfoEx> infoEx;
    if (::Supports<ISvcInfoEx>(list.Items(i), infoEx)) infoEx->GetSvcInfo(getter);
  }
}
