// One kind of modal box that pages can ask for again while it is up. A
// box's nested loop goes on delivering page messages and window messages,
// and each of a burst would open its box inside the one before, until the
// stack runs out; so a kind has one box up at a time, and a box asked for
// meanwhile is either not shown (and logged) or shown after it. Main thread
// only; an object lives at least as long as a box of its kind is up.
#pragma once

#include <deque>
#include <functional>
#include <string>

class TModalKind {
 public:
  enum class TWhenUp {
    // Not shown: the log says that a box of this kind was up.
    Drop,
    // Shown once the box that is up has closed, after every one asked for
    // before it, one at a time.
    AfterIt,
  };
  // `name`: what the log calls the box (its caption).
  TModalKind(std::string name, TWhenUp whenUp);
  TModalKind(const TModalKind&) = delete;
  TModalKind& operator=(const TModalKind&) = delete;

  // `show` shows one box of this kind and returns once it has closed. It
  // runs now when no box of the kind is up. While one is, Drop answers
  // false and `show` never runs; AfterIt keeps it for the frame that showed
  // the box up, which runs what was kept, in order, once its own `show` has
  // returned (what those raise is logged). What the first `show` raises
  // reaches its caller, after the kept ones.
  bool Show(std::function<void()> show);
  bool Up() const { return up_; }

 private:
  std::string name_;
  TWhenUp whenUp_;
  bool up_ = false;
  std::deque<std::function<void()>> waiting_;
};
