/*
 * Shows one dialog of a kind at a time. A request made while one is up is either dropped or
 * queued, and queued requests run one after another from the first caller's frame once its dialog
 * returns.
 */
#include "platform/ModalKind.h"

#include <exception>
#include <utility>

#include "base/BaseConsts.h"
#include "platform/HandlerGuard.h"

TModalKind::TModalKind(std::string name, TWhenUp whenUp) : name_(std::move(name)), whenUp_(whenUp) {}

bool TModalKind::Show(std::function<void()> show) {
  if (up_) {
    if (whenUp_ == TWhenUp::Drop) {
      _Log.WriteFmt("对话框[%s]已在显示，未再弹出", {name_}, 7);
      return false;
    }
    waiting_.push_back(std::move(show));
    return true;
  }
  up_ = true;
  std::exception_ptr fault;
  try {
    show();
  } catch (...) {
    fault = std::current_exception();
  }
  // From this frame, so that none of them stands inside another.
  while (!waiting_.empty()) {
    std::function<void()> next = std::move(waiting_.front());
    waiting_.pop_front();
    RunGuarded(next, [this] { return "显示对话框[" + name_ + "]"; });
  }
  up_ = false;
  // The first dialog's exception is raised only after the queue is drained and up_ is cleared.
  if (fault) std::rethrow_exception(fault);
  return true;
}
