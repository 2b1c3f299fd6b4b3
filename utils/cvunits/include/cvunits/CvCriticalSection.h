// The lock of the utility classes: recursive, so a thread that holds it may
// take it again (an object destroyed inside a list's locked operation may
// call back into that list).
#pragma once

#include <mutex>

class TCvCriticalSection {
 public:
  TCvCriticalSection() = default;
  TCvCriticalSection(const TCvCriticalSection&) = delete;
  TCvCriticalSection& operator=(const TCvCriticalSection&) = delete;
  ~TCvCriticalSection() = default;

  void Enter();
  void Leave();

  // For std::lock_guard and kin.
  void lock() { Enter(); }
  void unlock() { Leave(); }

 private:
  std::recursive_mutex fCs;
};
