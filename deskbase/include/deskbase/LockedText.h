// A text that several threads read and write: each read is a copy taken
// under the lock, each write replaces the whole text.
#pragma once

#include <mutex>
#include <string>

class TLockedText {
 public:
  TLockedText() = default;
  TLockedText(const TLockedText&) = delete;
  TLockedText& operator=(const TLockedText&) = delete;

  std::string Get() const {
    std::lock_guard<std::mutex> l(lock_);
    return value_;
  }
  void Set(std::string value) {
    std::lock_guard<std::mutex> l(lock_);
    value_ = std::move(value);
  }
  operator std::string() const { return Get(); }
  TLockedText& operator=(std::string value) {
    Set(std::move(value));
    return *this;
  }
  bool empty() const { return Get().empty(); }

 private:
  mutable std::mutex lock_;
  std::string value_;
};
