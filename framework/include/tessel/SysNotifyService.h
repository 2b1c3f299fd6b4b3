// The notification service: broadcasts a flag number, an interface and an
// integer to every registered listener, one after the other on the
// sender's thread. Registers itself as the INotifyService service.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "tessel/NotifyServiceIntf.h"
#include "tessel/SvcInfoIntf.h"

class TObjFactory;

// One registration.
class TNotifyObj {
 public:
  virtual ~TNotifyObj() = default;
  virtual void SendNotify(int32_t Flags, IInterface* Intf, int32_t Param) = 0;
};

// Holds a counted reference to its listener while registered. An uncounted
// listener (a module object) is freed by its owner, possibly while a
// delivery still holds this wrapper: the wrapper never touches it again
// once it goes, as releasing it would do nothing anyway.
class TIntfNotify : public TNotifyObj {
 public:
  explicit TIntfNotify(INotify* Notify);
  ~TIntfNotify() override;
  void SendNotify(int32_t Flags, IInterface* Intf, int32_t Param) override;

 protected:
  IPtr<INotify> FNotifyIntf;

 private:
  bool FCounted = false;
};

// Passes on only notifications whose flags equal its own.
class TIntfNotifyEx : public TIntfNotify {
 public:
  TIntfNotifyEx(int32_t Flags, INotify* Notify) : TIntfNotify(Notify), FFlags(Flags) {}
  void SendNotify(int32_t Flags, IInterface* Intf, int32_t Param) override;

 private:
  int32_t FFlags;
};

class TEventNotify : public TNotifyObj {
 public:
  explicit TEventNotify(TSysNotifyEvent NotifyEvent) : FNotifyEvent(NotifyEvent) {}
  void SendNotify(int32_t Flags, IInterface* Intf, int32_t Param) override;

 protected:
  TSysNotifyEvent FNotifyEvent;
};

class TEventNotifyEx : public TEventNotify {
 public:
  TEventNotifyEx(int32_t Flags, TSysNotifyEvent NotifyEvent) : TEventNotify(NotifyEvent), FFlags(Flags) {}
  void SendNotify(int32_t Flags, IInterface* Intf, int32_t Param) override;

 private:
  int32_t FFlags;
};

// Uncounted: the module manager creates and frees it, before the framework's
// unit end (which would otherwise free the factory it registered through).
class TNotifyService : public Implements<TIntfObj, ISvcInfo, INotifyService> {
 public:
  TNotifyService();
  ~TNotifyService() override;

  // Delivers to every listener registered when the delivery starts, in
  // registration order; a listener's error is logged and the next one is
  // called. A listener unregistered during a delivery (by itself or by
  // another listener, which may then free it) is not called after its
  // removal, and its wrapper goes at once unless it is the one being
  // called. The lock is never held while a listener runs, so listeners may
  // register and unregister from any thread; a counted listener being
  // called stays alive until its call returns.
  void SendNotify(int32_t Flags, IInterface* Intf, int32_t Param) override;
  // Registering twice makes two entries. Unregistering removes the earliest
  // entry under the listener's key, whatever kind registered it; a method
  // is keyed without its object.
  void RegisterNotify(INotify* Notify) override;
  void UnRegisterNotify(INotify* Notify) override;
  void RegisterNotifyEx(int32_t Flags, INotify* Notify) override;
  void UnRegisterNotifyEx(INotify* Notify) override;
  void RegisterNotifyEvent(TSysNotifyEvent NotifyEvent) override;
  void UnRegisterNotifyEvent(TSysNotifyEvent NotifyEvent) override;
  void RegisterNotifyEventEx(int32_t Flags, TSysNotifyEvent NotifyEvent) override;
  void UnRegisterNotifyEventEx(TSysNotifyEvent NotifyEvent) override;

  std::string GetModuleName() override;
  std::string GetTitle() override;
  std::string GetVersion() override;
  std::string GetComments() override;

  // Takes ownership of the wrapper.
  void RegNotify(intptr_t key, TNotifyObj* wrapper);
  void UnRegNotify(intptr_t key);
  // One error line to the log service when one is registered (level 7);
  // otherwise the line is dropped.
  void WriteErrFmt(const std::string& fmt, const TValueList& values);

 private:
  struct TEntry {
    uint64_t Id;  // registration order, never reused: a delivery's place
    std::string Key;
    // Shared only with the delivery calling it, for the time of the call.
    std::shared_ptr<TNotifyObj> Wrapper;
  };

  std::mutex FLock;  // guards FList and FNextId; never held while a listener runs
  std::vector<TEntry> FList;  // ascending Id
  uint64_t FNextId = 0;
  TObjFactory* Factory = nullptr;
};
