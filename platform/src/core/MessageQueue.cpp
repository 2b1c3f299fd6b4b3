#include <deque>
#include <string>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/HandlerGuard.h"
#include "platform/Messages.h"

namespace {

struct Item {
  HWND handle = 0;  // 0: a queued call
  TMessage msg;
  TPayloadFree freePayload = nullptr;
  std::function<void()> call;

  void Free() {
    if (freePayload) freePayload(msg.WParam, msg.LParam);
    freePayload = nullptr;
  }
};

struct Queue {
  std::mutex lock;
  std::deque<Item> items;
  std::unordered_map<HWND, IMessageTarget*> targets;
  HWND nextHandle = 1;
  bool shutDown = false;
  void (*waker)() = nullptr;
  // A wake was asked for and its dispatch has not begun. The loop never
  // re-enters a source that is running a handler, so a handler's nested
  // loop (a modal dialog) gets messages only through a further wake.
  bool armed = false;
};

Queue& Q() {
  static Queue* q = new Queue;  // outlives every static destructor that may post
  return *q;
}

// Under the lock: the waker to call (outside the lock) when no wake is
// pending yet, and marks one pending.
void (*ArmWake(Queue& q))() {
  if (q.armed || !q.waker) return nullptr;
  q.armed = true;
  return q.waker;
}

// Queues under the lock; wakes the loop outside it.
bool Push(Item&& item) {
  Queue& q = Q();
  void (*waker)() = nullptr;
  {
    std::lock_guard<std::mutex> g(q.lock);
    if (q.shutDown || (item.handle && !q.targets.count(item.handle))) {
      item.Free();
      return false;
    }
    q.items.push_back(std::move(item));
    waker = ArmWake(q);
  }
  if (waker) waker();
  return true;
}

}  // namespace

HWND AllocateWindowHandle(IMessageTarget* target) {
  Queue& q = Q();
  std::lock_guard<std::mutex> g(q.lock);
  HWND h = q.nextHandle++;
  q.targets[h] = target;
  return h;
}

void ReleaseWindowHandle(HWND handle) {
  Queue& q = Q();
  std::lock_guard<std::mutex> g(q.lock);
  q.targets.erase(handle);
}

bool IsWindowHandle(HWND handle) {
  Queue& q = Q();
  std::lock_guard<std::mutex> g(q.lock);
  return q.targets.count(handle) != 0;
}

bool PostMessage(HWND handle, uint32_t msg, WPARAM wParam, LPARAM lParam, TPayloadFree freePayload) {
  Item item;
  item.handle = handle;
  item.msg.Msg = msg;
  item.msg.WParam = wParam;
  item.msg.LParam = lParam;
  item.freePayload = freePayload;
  if (!handle) {
    item.Free();
    return false;
  }
  return Push(std::move(item));
}

bool QueueOnMainThread(std::function<void()> fn) {
  Item item;
  item.call = std::move(fn);
  return Push(std::move(item));
}

void SetMainQueueWaker(void (*waker)()) {
  Queue& q = Q();
  void (*wake)() = nullptr;
  {
    std::lock_guard<std::mutex> g(q.lock);
    q.waker = waker;
    q.armed = false;  // a wake of the former loop is gone with it
    // Items posted before the loop existed still get delivered.
    if (!q.items.empty()) wake = ArmWake(q);
  }
  if (wake) wake();
}

bool DispatchMainQueue() {
  Queue& q = Q();
  size_t budget;
  {
    std::lock_guard<std::mutex> g(q.lock);
    budget = q.items.size();
    q.armed = false;  // the wake that called us is running now
  }
  // One item at a time, never holding the lock while a handler runs: the
  // handler may post, release handles or run a nested loop that dispatches.
  while (budget-- > 0) {
    Item item;
    IMessageTarget* target = nullptr;
    void (*wake)() = nullptr;
    {
      std::lock_guard<std::mutex> g(q.lock);
      if (q.items.empty()) break;
      item = std::move(q.items.front());
      q.items.pop_front();
      if (item.handle) {
        auto it = q.targets.find(item.handle);
        if (it != q.targets.end()) target = it->second;
      }
      // The handler may run a nested loop, which cannot re-enter this
      // dispatch: a pending wake lets it deliver what is still queued.
      if (!q.items.empty()) wake = ArmWake(q);
    }
    if (wake) wake();
    // What a handler raises stays here: the next item is still delivered.
    if (!item.handle) {
      if (item.call) RunGuarded(item.call, [] { return std::string("主线程排队调用"); });
    } else if (target) {
      item.freePayload = nullptr;  // the receiver owns the payload now
      RunGuarded([&] { target->DispatchMessage(item.msg); }, [&] {
        return "窗口[" + std::to_string(item.handle) + "]处理消息[" + std::to_string(item.msg.Msg) + "]";
      });
    } else {
      item.Free();
    }
  }
  std::lock_guard<std::mutex> g(q.lock);
  if (q.items.empty()) return false;
  // The caller's source stays and is the pending wake.
  if (q.waker) q.armed = true;
  return true;
}

void ShutdownMainQueue() {
  Queue& q = Q();
  std::deque<Item> pending;
  {
    std::lock_guard<std::mutex> g(q.lock);
    q.shutDown = true;
    pending.swap(q.items);
  }
  for (Item& item : pending) item.Free();
}

void ResetMainQueue() {
  Queue& q = Q();
  std::lock_guard<std::mutex> g(q.lock);
  q.shutDown = false;
}
