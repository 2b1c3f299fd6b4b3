// Window handles and posted window messages. Engine-neutral (no GTK), so
// DeskBase and modules can hold handles and post messages.
//
// Handles are plain integers allocated by the layer: never reused, 0 means
// none. Every posted message and every queued call goes through one FIFO
// that the main loop drains on the main thread, so their order across
// windows is the order in which they were posted.
#pragma once

#include <cstdint>
#include <functional>

// HWND, WPARAM, LPARAM, LRESULT, TMessage, WM_CLOSE, WM_USER.
#include "deskbase/WinTypes.h"

inline constexpr uint32_t WM_KEYDOWN = 0x0100;

// Frees a payload that never reached its window.
using TPayloadFree = void (*)(WPARAM wParam, LPARAM lParam);

// What a handle delivers to (a window of the layer).
class IMessageTarget {
 public:
  virtual ~IMessageTarget() = default;
  // Runs on the main thread. The target may destroy itself inside; the
  // queue does not touch it afterwards.
  virtual void DispatchMessage(TMessage& msg) = 0;
};

// Main thread. A new handle delivering to `target`.
HWND AllocateWindowHandle(IMessageTarget* target);
// Main thread. The handle stops existing: later posts to it fail, and
// messages already queued for it are freed instead of delivered.
void ReleaseWindowHandle(HWND handle);
bool IsWindowHandle(HWND handle);

// Any thread. Queues the message for the window and wakes the main loop;
// false when the handle does not exist (any more) or the queue was shut
// down. The owner rule: with `freePayload` given, the layer owns the
// payload from this call on and frees it whenever the message is not
// delivered, including when this returns false; once delivered, the
// receiving handler owns it.
bool PostMessage(HWND handle, uint32_t msg, WPARAM wParam, LPARAM lParam,
                 TPayloadFree freePayload = nullptr);

// PostMessage with a heap object in WParam that the receiver deletes.
template <class T>
bool PostMessageOwned(HWND handle, uint32_t msg, T* payload, LPARAM lParam = 0) {
  return PostMessage(handle, msg, reinterpret_cast<WPARAM>(payload), lParam,
                     [](WPARAM w, LPARAM) { delete reinterpret_cast<T*>(w); });
}

// Any thread. Runs `fn` on the main thread, in FIFO order with posted
// messages. False (and `fn` dropped) after the queue was shut down.
bool QueueOnMainThread(std::function<void()> fn);

// Loop integration (the application object sets these up; tests drive
// them directly).
// The waker adds a source to the main loop that calls DispatchMainQueue.
// It is called, from the posting thread or from a dispatch, whenever items
// wait and no such source is pending: also while a handler runs, so that a
// nested loop inside the handler (a modal dialog), which cannot re-enter
// the running source, still delivers what was queued before it and what
// is posted during it.
void SetMainQueueWaker(void (*waker)());
// Main thread. Delivers what was queued when the call began, in order;
// re-entrant (a handler's nested loop may deliver the next items). Returns
// true when items remain: the calling source is then kept and counts as
// the pending one.
bool DispatchMainQueue();
// Main thread. Frees every pending payload, drops pending calls and
// refuses later posts.
void ShutdownMainQueue();
// Main thread. Accepts posts again after a shutdown (a test's next run).
void ResetMainQueue();
