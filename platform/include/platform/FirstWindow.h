// Asking the window manager to maximise the first window of a started
// program: the desktop has no "start maximised" request, so the layer
// waits for the program's first top-level window to appear and then asks
// for it to be maximised. Main thread only, with the application started
// (TApplication::Initialize).
#pragma once

#include <memory>

class TFirstWindowMaximizer {
 public:
  // Watches for the first top-level window whose owner process is `pid`
  // (as the window says of itself) and asks the window manager to maximise
  // it, once. Null when there is no window manager to ask. Waiting costs
  // nothing: it wakes only when the desktop's window list changes.
  static std::unique_ptr<TFirstWindowMaximizer> Watch(int pid);
  // Stops watching (the owner drops it when the program has ended).
  ~TFirstWindowMaximizer();
  TFirstWindowMaximizer(const TFirstWindowMaximizer&) = delete;
  TFirstWindowMaximizer& operator=(const TFirstWindowMaximizer&) = delete;

  // True once the request was sent; the watch is over then.
  bool Done() const { return done_; }

 private:
  explicit TFirstWindowMaximizer(int pid) : pid_(pid) {}
  void Scan();
  void Stop();
  friend struct TFirstWindowFilter;
  int pid_;
  bool done_ = false;
  bool watching_ = false;
};
