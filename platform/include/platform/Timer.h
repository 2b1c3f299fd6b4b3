// A main-thread timer. The handler may stop, restart or destroy its timer.
#pragma once

#include <functional>
#include <memory>

class TTimer {
 public:
  TTimer() = default;
  ~TTimer();
  TTimer(const TTimer&) = delete;
  TTimer& operator=(const TTimer&) = delete;

  unsigned Interval() const { return interval_; }
  // Milliseconds; a running timer restarts with the new interval.
  void SetInterval(unsigned ms);
  bool Enabled() const { return source_ != 0; }
  void SetEnabled(bool enabled);

  std::function<void(TTimer&)> OnTimer;

 private:
  static int Tick(void* data);
  void Stop();
  unsigned interval_ = 1000;
  unsigned source_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
