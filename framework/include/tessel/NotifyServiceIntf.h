// Notifications between modules: a flag number, an interface and an integer
// broadcast to every registered listener.
#pragma once

#include <cstdint>

#include "tessel/Intf.h"

struct INotify : IInterface {
  static constexpr TGUID IID = TGUID::Parse("{9D0B21A1-CCA0-422F-B11B-4650B506A573}");
  virtual void Notify(int32_t Flags, IInterface* Intf, int32_t Param) = 0;
};

// A method bound to its object. Listeners of one method are keyed by the
// method alone (Code), not by the object, so one method may be registered
// for one object at a time.
struct TSysNotifyEvent {
  using TCode = void (*)(void* data, int32_t Flags, IInterface* Intf, int32_t Param);
  void* Data = nullptr;
  TCode Code = nullptr;

  explicit operator bool() const { return Code != nullptr; }
  void operator()(int32_t Flags, IInterface* Intf, int32_t Param) const { Code(Data, Flags, Intf, Param); }

  // TSysNotifyEvent::Of<&TMyClass::OnNotify>(obj)
  template <auto Method, class T>
  static TSysNotifyEvent Of(T* obj) {
    TSysNotifyEvent e;
    e.Data = obj;
    e.Code = [](void* data, int32_t Flags, IInterface* Intf, int32_t Param) {
      (static_cast<T*>(data)->*Method)(Flags, Intf, Param);
    };
    return e;
  }
};

struct INotifyService : IInterface {
  static constexpr TGUID IID = TGUID::Parse("{F347E481-F6C3-48DA-BDD5-9452C69FCE30}");
  virtual void SendNotify(int32_t Flags, IInterface* Intf, int32_t Param) = 0;
  virtual void RegisterNotify(INotify* Notify) = 0;
  virtual void UnRegisterNotify(INotify* Notify) = 0;
  virtual void RegisterNotifyEx(int32_t Flags, INotify* Notify) = 0;
  virtual void UnRegisterNotifyEx(INotify* Notify) = 0;
  virtual void RegisterNotifyEvent(TSysNotifyEvent NotifyEvent) = 0;
  virtual void UnRegisterNotifyEvent(TSysNotifyEvent NotifyEvent) = 0;
  virtual void RegisterNotifyEventEx(int32_t Flags, TSysNotifyEvent NotifyEvent) = 0;
  virtual void UnRegisterNotifyEventEx(TSysNotifyEvent NotifyEvent) = 0;
};
