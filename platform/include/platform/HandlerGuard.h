// Where the layer hands control to code outside it (a window's message
// handler, a call queued for the main thread, a timer's handler, a page
// message's receiver), whatever that code raises stops: it is written to
// the log (Base's _Log, skipped while that is empty) with what was being
// handled, and the loop goes on. Any thread.
#pragma once

#include <string>
#include <utility>

// Inside a catch: writes "<what>失败:<the exception's message>" to the log.
void ReportHandlerFault(const std::string& what);

// Runs `fn`; `what()` names what it was handling, asked only after a fault.
template <class Fn, class What>
void RunGuarded(Fn&& fn, What&& what) {
  try {
    std::forward<Fn>(fn)();
  } catch (...) {
    ReportHandlerFault(what());
  }
}
