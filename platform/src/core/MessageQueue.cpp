#include <deque>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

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
};

Queue& Q() {
  static Queue* q = new Queue;  // outlives every static destructor that may post
  return *q;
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
    if (q.items.empty()) waker = q.waker;
    q.items.push_back(std::move(item));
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
  bool wake;
  {
    std::lock_guard<std::mutex> g(q.lock);
    q.waker = waker;
    wake = !q.items.empty();
  }
  // Items posted before the loop existed still get delivered.
  if (wake && waker) waker();
}

bool DispatchMainQueue() {
  Queue& q = Q();
  size_t budget;
  {
    std::lock_guard<std::mutex> g(q.lock);
    budget = q.items.size();
  }
  // One item at a time, never holding the lock while a handler runs: the
  // handler may post, release handles or run a nested loop that dispatches.
  while (budget-- > 0) {
    Item item;
    IMessageTarget* target = nullptr;
    {
      std::lock_guard<std::mutex> g(q.lock);
      if (q.items.empty()) break;
      item = std::move(q.items.front());
      q.items.pop_front();
      if (item.handle) {
        auto it = q.targets.find(item.handle);
        if (it != q.targets.end()) target = it->second;
      }
    }
    if (!item.handle) {
      if (item.call) item.call();
    } else if (target) {
      item.freePayload = nullptr;  // the receiver owns the payload now
      target->DispatchMessage(item.msg);
    } else {
      item.Free();
    }
  }
  std::lock_guard<std::mutex> g(q.lock);
  return !q.items.empty();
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
