// The notification service: delivery order, flag filters, the listener
// keys, per-listener error capture and the service's own registration.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <stdexcept>
#include <thread>

#include "ServiceFixtures.h"
#include "tessel/SvcInfoObj.h"
#include "tessel/SysNotifyService.h"

using namespace fixtures;

namespace {

std::vector<std::string> g_heard;

// A module-style listener: uncounted, answers INotify.
class TListener : public Implements<TIntfObj, INotify> {
 public:
  explicit TListener(std::string name) : name_(std::move(name)) {}
  void Notify(int32_t Flags, IInterface* Intf, int32_t Param) override {
    g_heard.push_back(name_ + ":" + std::to_string(Flags) + ":" + std::to_string(Param) + (Intf ? ":intf" : ""));
    if (onNotify) onNotify();
  }
  std::function<void()> onNotify;

 private:
  std::string name_;
};

// A counted listener: registration keeps it alive.
class TCountedListener : public Implements<TInterfacedObject, INotify> {
 public:
  ~TCountedListener() override { g_heard.push_back("freed"); }
  void Notify(int32_t, IInterface*, int32_t) override { g_heard.push_back("counted"); }
};

class TEventTarget {
 public:
  explicit TEventTarget(std::string name) : name_(std::move(name)) {}
  void OnNotify(int32_t Flags, IInterface*, int32_t) { g_heard.push_back(name_ + ":" + std::to_string(Flags)); }

 private:
  std::string name_;
};

class NotifyTest : public ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    g_heard.clear();
    service = new TNotifyService;
  }
  void TearDown() override {
    delete service;
    ServiceTest::TearDown();
  }
  IPtr<INotifyService> Notify() { return SysService()->Notify(); }

  TNotifyService* service = nullptr;
};

}  // namespace

// Notify() resolves to this same service object, and its ISvcInfo describes it. Once the object is
// deleted, the system service stops answering INotifyService: QueryInterface returns E_NOINTERFACE
// and Notify() throws EIntfCastError instead of handing back a dangling pointer.
TEST_F(NotifyTest, ServesItselfUntilFreed) {
  IPtr<INotifyService> found = Notify();
  EXPECT_EQ(found.get(), static_cast<INotifyService*>(service));
  IPtr<ISvcInfo> info;
  ASSERT_TRUE(Supports<ISvcInfo>(found, info));
  EXPECT_EQ(info->GetTitle(), "系统通知服务接口(INotifyService)");
  EXPECT_EQ(info->GetVersion(), "20110716.001");
  EXPECT_EQ(info->GetComments(), "注册、发送通知，用于模块之间通讯。");
  EXPECT_EQ(info->GetModuleName(), "libTessel_Core.so");
  // Both references are released before the delete so that no IPtr outlives the object it points
  // at.
  found = nullptr;
  info = nullptr;
  delete service;
  service = nullptr;
  IPtr<INotifyService> after;
  EXPECT_EQ(SysService()->QueryInterface(INotifyService::IID, after.out()), E_NOINTERFACE);
  EXPECT_THROW(SysService()->Notify(), EIntfCastError);
}

// Delivery ignores how an entry was registered: interface listeners and method events share one
// list, kept in registration order.
TEST_F(NotifyTest, DeliversToEveryListenerInRegistrationOrder) {
  Notify()->SendNotify(1, nullptr, 0);  // nobody listens: nothing happens
  TListener a("a"), b("b");
  TEventTarget e("e");
  // The registration order is b, then the event on e, then a, and this is exactly the order of the
  // records expected below.
  Notify()->RegisterNotify(&b);
  Notify()->RegisterNotifyEvent(TSysNotifyEvent::Of<&TEventTarget::OnNotify>(&e));
  Notify()->RegisterNotify(&a);
  TFoo payload;
  // The payload is passed as an IFoo, so the two interface listeners see a non-null Intf and
  // record ":intf". The event target does not record the interface.
  Notify()->SendNotify(1001, static_cast<IFoo*>(&payload), 7);
  EXPECT_EQ(g_heard, (std::vector<std::string>{"b:1001:7:intf", "e:1001", "a:1001:7:intf"}));
  Notify()->UnRegisterNotify(&a);
  Notify()->UnRegisterNotify(&b);
  // The event is removed with a freshly built TSysNotifyEvent for the same method and object. This
  // shows that event keys compare by value.
  Notify()->UnRegisterNotifyEvent(TSysNotifyEvent::Of<&TEventTarget::OnNotify>(&e));
  g_heard.clear();
  Notify()->SendNotify(1, nullptr, 0);
  EXPECT_TRUE(g_heard.empty());
}

// An Ex registration only receives notifications whose flags equal its filter, while a plain
// registration receives every flag value.
TEST_F(NotifyTest, FlagFiltersCompareForEquality) {
  TListener plain("plain"), only5("only5");
  TEventTarget e("e5");
  Notify()->RegisterNotify(&plain);
  Notify()->RegisterNotifyEx(5, &only5);
  Notify()->RegisterNotifyEventEx(5, TSysNotifyEvent::Of<&TEventTarget::OnNotify>(&e));
  Notify()->SendNotify(5, nullptr, 0);
  Notify()->SendNotify(1001, nullptr, 0);
  Notify()->SendNotify(7, nullptr, 0);  // 7 shares bits with 5: still not equal
  // Tracing the three sends: flag 5 reaches plain, only5 and e5. Flags 1001 and 7 each reach only
  // plain. That gives five records in all.
  EXPECT_EQ(g_heard, (std::vector<std::string>{"plain:5:0", "only5:5:0", "e5:5", "plain:1001:0", "plain:7:0"}));
  Notify()->UnRegisterNotify(&plain);
  Notify()->UnRegisterNotify(&only5);
  Notify()->UnRegisterNotifyEvent(TSysNotifyEvent::Of<&TEventTarget::OnNotify>(&e));
}

// The key for an interface entry is the listener alone, regardless of whether it was registered
// plain or with a filter.
TEST_F(NotifyTest, UnregistrationRemovesTheEarliestEntryUnderTheKey) {
  TListener twice("twice");
  Notify()->RegisterNotify(&twice);
  // The same listener is now registered twice, once plain and once with filter 3. A send with flag
  // 3 reaches both entries, which gives two records.
  Notify()->RegisterNotifyEx(3, &twice);
  Notify()->SendNotify(3, nullptr, 0);
  EXPECT_EQ(g_heard.size(), 2u);
  // The plain operation removes whichever came first; the Ex entry stays.
  Notify()->UnRegisterNotifyEx(&twice);
  g_heard.clear();
  // Flag 1 now reaches nobody, while flag 3 still reaches the filtered entry. So the Ex unregister
  // removed the earlier, plain entry.
  Notify()->SendNotify(1, nullptr, 0);
  Notify()->SendNotify(3, nullptr, 0);
  EXPECT_EQ(g_heard, std::vector<std::string>{"twice:3:0"});
  // This call removes the remaining filtered entry.
  Notify()->UnRegisterNotify(&twice);
  Notify()->UnRegisterNotify(&twice);  // not registered: nothing

  // One method of two objects shares a key: both hear, and unregistering
  // through either removes the one registered first.
  TEventTarget first("first"), second("second");
  // first is registered plain and second with filter 9. Since the method is the same, both entries
  // share one key.
  Notify()->RegisterNotifyEvent(TSysNotifyEvent::Of<&TEventTarget::OnNotify>(&first));
  Notify()->RegisterNotifyEventEx(9, TSysNotifyEvent::Of<&TEventTarget::OnNotify>(&second));
  g_heard.clear();
  Notify()->SendNotify(9, nullptr, 0);
  EXPECT_EQ(g_heard, (std::vector<std::string>{"first:9", "second:9"}));
  // The call is made through second, yet first's entry is removed because it was registered
  // earlier. That is why only second hears the next send.
  Notify()->UnRegisterNotifyEventEx(TSysNotifyEvent::Of<&TEventTarget::OnNotify>(&second));
  g_heard.clear();
  Notify()->SendNotify(9, nullptr, 0);
  EXPECT_EQ(g_heard, std::vector<std::string>{"second:9"});
  // Made through first, this call removes the one entry left under the key, which is second's.
  Notify()->UnRegisterNotifyEvent(TSysNotifyEvent::Of<&TEventTarget::OnNotify>(&first));
}

// TObjFactory makes the fake log the ILog service for the rest of the test's scope.
TEST_F(NotifyTest, ListenerErrorsAreLoggedPerListenerAndDeliveryGoesOn) {
  IPtr<TFakeLog> log(new TFakeLog);
  TObjFactory logFactory(ILog::IID, log.get());
  TListener failing("failing"), plainError("plainError"), after("after");
  // A framework Exception and a std::runtime_error are both caught per listener. Each yields one
  // log line, made of the fixed prefix followed by its message, and delivery still reaches after.
  failing.onNotify = [] { throw Exception("磁盘已满"); };
  plainError.onNotify = [] { throw std::runtime_error("out of range"); };
  Notify()->RegisterNotify(&failing);
  Notify()->RegisterNotify(&plainError);
  Notify()->RegisterNotify(&after);
  Notify()->SendNotify(1001, nullptr, 0);
  EXPECT_EQ(g_heard, (std::vector<std::string>{"failing:1001:0", "plainError:1001:0", "after:1001:0"}));
  ASSERT_EQ(log->lines.size(), 2u);
  EXPECT_EQ(log->lines[0].text, "处理Notify方法出错：磁盘已满");
  EXPECT_EQ(log->lines[1].text, "处理Notify方法出错：out of range");
  // Listener errors are logged at level 7.
  EXPECT_EQ(log->lines[0].level, 7);
  for (TListener* l : {&failing, &plainError, &after}) Notify()->UnRegisterNotify(l);
}

// With no ILog service present, the error is swallowed and the remaining listeners still run.
TEST_F(NotifyTest, ErrorLinesAreDroppedWithoutALogService) {
  TListener failing("failing"), after("after");
  failing.onNotify = [] { throw Exception("x"); };
  Notify()->RegisterNotify(&failing);
  Notify()->RegisterNotify(&after);
  Notify()->SendNotify(1, nullptr, 0);
  EXPECT_EQ(g_heard.back(), "after:1:0");
  // A log service registered later gets the next error: it is looked up
  // for each line.
  IPtr<TFakeLog> log(new TFakeLog);
  TObjFactory logFactory(ILog::IID, log.get());
  Notify()->SendNotify(1, nullptr, 0);
  EXPECT_EQ(log->lines.size(), 1u);
  Notify()->UnRegisterNotify(&failing);
  Notify()->UnRegisterNotify(&after);
}

// adder registers late in the middle of the send, and remover unregisters removed and then itself
// while it is running.
TEST_F(NotifyTest, ListenersChangedDuringADelivery) {
  TListener late("late"), adder("adder"), remover("remover"), removed("removed");
  adder.onNotify = [&] { service->RegisterNotify(&late); };
  remover.onNotify = [&] {
    service->UnRegisterNotify(&removed);
    service->UnRegisterNotify(&remover);  // itself, while it runs
  };
  Notify()->RegisterNotify(&adder);
  Notify()->RegisterNotify(&remover);
  Notify()->RegisterNotify(&removed);
  Notify()->SendNotify(1, nullptr, 0);
  // Registered during the delivery: heard from the next one on; removed
  // during it: not called after its removal.
  EXPECT_EQ(g_heard, (std::vector<std::string>{"adder:1:0", "remover:1:0"}));
  // The hook is cleared so the second send does not register late a second time.
  adder.onNotify = nullptr;
  g_heard.clear();
  Notify()->SendNotify(2, nullptr, 0);
  EXPECT_EQ(g_heard, (std::vector<std::string>{"adder:2:0", "late:2:0"}));
  Notify()->UnRegisterNotify(&adder);
  Notify()->UnRegisterNotify(&late);
}

// Listeners on the heap, as module objects are: one listener's Notify frees
// others, before and after their turn. A freed listener is never touched
// again, and a counted one goes as soon as it is unregistered.
TEST_F(NotifyTest, ListenersFreedDuringADeliveryAreNeverTouchedAgain) {
  auto* early = new TListener("early");
  auto* killer = new TListener("killer");
  auto* late = new TListener("late");
  auto* after = new TListener("after");
  // A raw pointer is kept because c's scope ends below, which leaves the registration as the
  // counted listener's only owner.
  INotify* counted = nullptr;
  {
    IPtr<INotify> c(new TCountedListener);
    counted = c.get();
    Notify()->RegisterNotify(early);
    Notify()->RegisterNotify(killer);
    Notify()->RegisterNotify(counted);
    Notify()->RegisterNotify(late);
    Notify()->RegisterNotify(after);
  }
  // During its turn, killer unregisters and deletes early (already called) and late (not yet
  // called), then nulls both pointers. It then unregisters counted, which frees it on the spot.
  killer->onNotify = [&] {
    for (TListener** gone : {&early, &late}) {
      service->UnRegisterNotify(*gone);
      delete *gone;
      *gone = nullptr;
    }
    service->UnRegisterNotify(counted);
  };
  Notify()->SendNotify(1, nullptr, 0);
  // early ran before killer did. "freed" comes from counted's destructor during killer's turn, so
  // counted never records "counted". late is skipped, and after still runs.
  EXPECT_EQ(g_heard, (std::vector<std::string>{"early:1:0", "killer:1:0", "freed", "after:1:0"}));
  killer->onNotify = nullptr;
  g_heard.clear();
  Notify()->SendNotify(2, nullptr, 0);
  EXPECT_EQ(g_heard, (std::vector<std::string>{"killer:2:0", "after:2:0"}));
  // Only killer and after are left. They are unregistered before being deleted.
  for (TListener* l : {killer, after}) {
    Notify()->UnRegisterNotify(l);
    delete l;
  }
}

TEST_F(NotifyTest, CountedListenersLiveWhileRegisteredAndGoWithTheService) {
  {
    IPtr<INotify> listener(new TCountedListener);
    // The IPtr is released at the end of the block, so the registration alone keeps the listener
    // alive for the send below.
    Notify()->RegisterNotify(listener.get());
  }
  Notify()->SendNotify(1, nullptr, 0);
  EXPECT_EQ(g_heard, std::vector<std::string>{"counted"});
  delete service;  // frees its entries without notifying anyone
  service = nullptr;
  // "freed" appears only once the service is gone, which confirms the service held the last
  // reference.
  EXPECT_EQ(g_heard, (std::vector<std::string>{"counted", "freed"}));
}

// The factory makes TSvcInfoObj answer ISvcInfoEx on the system service. GetSvcInfo then passes
// one record per service to the getter, and the first record is the notification service.
TEST_F(NotifyTest, TheDirectoryReportsTheService) {
  TIntfFactory directory(ISvcInfoEx::IID, [](int) -> TObject* { return new TSvcInfoObj; });
  IPtr<ISvcInfoEx> dir;
  ASSERT_EQ(SysService()->QueryInterface(ISvcInfoEx::IID, dir.out()), S_OK);
  IPtr<TRecordGetter> getter(new TRecordGetter);
  dir->GetSvcInfo(getter.get());
  ASSERT_GE(getter->records.size(), 1u);
  EXPECT_EQ(getter->records[0].GUID, GUIDToString(INotifyService::IID));
  EXPECT_EQ(getter->records[0].Title, "系统通知服务接口(INotifyService)");
  EXPECT_EQ(getter->records[0].ModuleName, "libTessel_Core.so");
}

namespace {
// alive_ counts constructions minus destructions and heard_ counts calls. Both are atomic because
// the sender thread calls Notify.
class TCountingListener : public Implements<TInterfacedObject, INotify> {
 public:
  TCountingListener(std::atomic<int>& heard, std::atomic<int>& alive) : heard_(heard), alive_(alive) { ++alive_; }
  ~TCountingListener() override { --alive_; }
  void Notify(int32_t, IInterface*, int32_t) override { ++heard_; }

 private:
  std::atomic<int>& heard_;
  std::atomic<int>& alive_;
};
}  // namespace

TEST_F(NotifyTest, DeliveriesOnAnotherThreadWhileListenersComeAndGo) {
  std::atomic<int> steadyHeard{0}, passingHeard{0}, alive{0};
  std::atomic<int> deliveries{0};
  std::atomic<bool> stop{false};
  // steady is registered before the sender thread starts, so it is in place for every delivery.
  IPtr<INotify> steady(new TCountingListener(steadyHeard, alive));
  Notify()->RegisterNotify(steady.get());
  // On each pass, the sender looks the service up again and sends flag 1. It counts a delivery
  // only after SendNotify returns.
  std::thread sender([&] {
    while (!stop) {
      SysService()->Notify()->SendNotify(1, nullptr, 0);
      ++deliveries;
    }
  });
  while (steadyHeard == 0) std::this_thread::yield();  // the sender is delivering
  for (int i = 0; i < 500; ++i) {
    // Counted: a delivery under way keeps its listener alive.
    IPtr<INotify> passing(new TCountingListener(passingHeard, alive));
    Notify()->RegisterNotifyEx(1, passing.get());
    std::this_thread::yield();
    Notify()->UnRegisterNotifyEx(passing.get());
  }
  stop = true;
  sender.join();
  // The steady listener heard every delivery exactly once, and no passing
  // one outlived the deliveries (none was kept by a reference left over).
  EXPECT_EQ(steadyHeard.load(), deliveries.load());
  EXPECT_EQ(alive.load(), 1);
  Notify()->UnRegisterNotify(steady.get());
  steady = nullptr;
  EXPECT_EQ(alive.load(), 0);
}
