// Polling for what another process does to files.
#pragma once

#include <unistd.h>

#include <chrono>
#include <functional>

namespace e2e {

inline bool WaitFor(const std::function<bool()>& done, int ms = 20000) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    usleep(20000);
  }
  return true;
}

}  // namespace e2e
