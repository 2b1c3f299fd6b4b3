#include "tessel/SysNotifyService.h"

#include <cxxabi.h>

#include <algorithm>

#include "tessel/LogIntf.h"
#include "tessel/SvcInfoObj.h"
#include "tessel/SysFactory.h"
#include "tessel/SysMsg.h"
#include "tessel/SysSvc.h"

namespace {

intptr_t KeyOf(INotify* Notify) { return reinterpret_cast<intptr_t>(static_cast<void*>(Notify)); }
// The method alone: the same method of two objects has one key.
intptr_t KeyOf(TSysNotifyEvent NotifyEvent) { return reinterpret_cast<intptr_t>(NotifyEvent.Code); }

}  // namespace

TIntfNotify::TIntfNotify(INotify* Notify) {
  // An uncounted object answers -1 and is never freed by a release.
  if (Notify) FCounted = Notify->_AddRef() != -1;
  FNotifyIntf = IPtr<INotify>::Attach(Notify);
}

TIntfNotify::~TIntfNotify() {
  if (!FCounted) FNotifyIntf.Forget();
}

void TIntfNotify::SendNotify(int32_t Flags, IInterface* Intf, int32_t Param) {
  if (FNotifyIntf) FNotifyIntf->Notify(Flags, Intf, Param);
}

void TIntfNotifyEx::SendNotify(int32_t Flags, IInterface* Intf, int32_t Param) {
  if (Flags == FFlags) TIntfNotify::SendNotify(Flags, Intf, Param);
}

void TEventNotify::SendNotify(int32_t Flags, IInterface* Intf, int32_t Param) {
  if (FNotifyEvent) FNotifyEvent(Flags, Intf, Param);
}

void TEventNotifyEx::SendNotify(int32_t Flags, IInterface* Intf, int32_t Param) {
  if (Flags == FFlags) TEventNotify::SendNotify(Flags, Intf, Param);
}

TNotifyService::TNotifyService() {
  // The factory never frees the service: its owner does.
  Factory = new TObjFactory(INotifyService::IID, this, false, false);
}

TNotifyService::~TNotifyService() {
  std::vector<TEntry> list;
  {
    std::lock_guard lock(FLock);
    list.swap(FList);
  }
  // In list order, without notifying anyone; a listener whose last
  // reference goes here may still unregister itself, finding nothing.
  for (TEntry& e : list) e.Wrapper.reset();
  list.clear();
  delete Factory;
}

void TNotifyService::SendNotify(int32_t Flags, IInterface* Intf, int32_t Param) {
  IPtr<IInterface> hold(Intf);
  // Each step looks the next entry up afresh, so an entry removed by an
  // earlier listener is neither called nor kept alive by this delivery.
  uint64_t next = 0, end = 0;
  {
    std::lock_guard lock(FLock);
    end = FNextId;
  }
  for (;;) {
    std::shared_ptr<TNotifyObj> listener;
    {
      std::lock_guard lock(FLock);
      auto it = std::lower_bound(FList.begin(), FList.end(), next,
                                 [](const TEntry& e, uint64_t id) { return e.Id < id; });
      if (it == FList.end() || it->Id >= end) break;
      next = it->Id + 1;
      listener = it->Wrapper;
    }
    try {
      listener->SendNotify(Flags, Intf, Param);
    } catch (const Exception& e) {
      WriteErrFmt(_Err_ModuleNotify, {e.Message()});
    } catch (const std::exception& e) {
      WriteErrFmt(_Err_ModuleNotify, {std::string(e.what())});
    } catch (abi::__forced_unwind&) {
      throw;  // thread cancellation must go on unwinding
    } catch (...) {
      WriteErrFmt(_Err_ModuleNotify, {std::string("unknown exception")});
    }
  }
}

void TNotifyService::RegisterNotify(INotify* Notify) { RegNotify(KeyOf(Notify), new TIntfNotify(Notify)); }
void TNotifyService::UnRegisterNotify(INotify* Notify) { UnRegNotify(KeyOf(Notify)); }
void TNotifyService::RegisterNotifyEx(int32_t Flags, INotify* Notify) {
  RegNotify(KeyOf(Notify), new TIntfNotifyEx(Flags, Notify));
}
void TNotifyService::UnRegisterNotifyEx(INotify* Notify) { UnRegNotify(KeyOf(Notify)); }
void TNotifyService::RegisterNotifyEvent(TSysNotifyEvent NotifyEvent) {
  RegNotify(KeyOf(NotifyEvent), new TEventNotify(NotifyEvent));
}
void TNotifyService::UnRegisterNotifyEvent(TSysNotifyEvent NotifyEvent) { UnRegNotify(KeyOf(NotifyEvent)); }
void TNotifyService::RegisterNotifyEventEx(int32_t Flags, TSysNotifyEvent NotifyEvent) {
  RegNotify(KeyOf(NotifyEvent), new TEventNotifyEx(Flags, NotifyEvent));
}
void TNotifyService::UnRegisterNotifyEventEx(TSysNotifyEvent NotifyEvent) { UnRegNotify(KeyOf(NotifyEvent)); }

void TNotifyService::RegNotify(intptr_t key, TNotifyObj* wrapper) {
  std::shared_ptr<TNotifyObj> owned(wrapper);
  std::lock_guard lock(FLock);
  FList.push_back(TEntry{FNextId++, std::to_string(key), std::move(owned)});
}

void TNotifyService::UnRegNotify(intptr_t key) {
  std::shared_ptr<TNotifyObj> removed;
  {
    std::lock_guard lock(FLock);
    std::string text = std::to_string(key);
    auto it = std::find_if(FList.begin(), FList.end(), [&](const TEntry& e) { return e.Key == text; });
    if (it == FList.end()) return;
    removed = std::move(it->Wrapper);
    FList.erase(it);
  }
  // Released outside the lock: a listener freed here may call back.
}

void TNotifyService::WriteErrFmt(const std::string& fmt, const TValueList& values) {
  try {
    IPtr<ILog> log;
    if (::Supports<ILog>(SysService(), log)) log->WriteFmt(fmt, values, 7);
  } catch (abi::__forced_unwind&) {
    throw;
  } catch (...) {
    // A log that fails is no log: the line is dropped and delivery goes on.
  }
}

std::string TNotifyService::GetModuleName() { return FrameworkLibraryName(); }
std::string TNotifyService::GetTitle() { return "系统通知服务接口(INotifyService)"; }
std::string TNotifyService::GetVersion() { return "20110716.001"; }
std::string TNotifyService::GetComments() { return "注册、发送通知，用于模块之间通讯。"; }
