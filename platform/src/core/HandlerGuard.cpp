#include "platform/HandlerGuard.h"

#include "base/BaseConsts.h"
#include "tessel/Exception.h"

namespace {

std::string CurrentMessage() {
  try {
    throw;
  } catch (const Exception& e) {
    return e.Message();
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown error";
  }
}

}  // namespace

void ReportHandlerFault(const std::string& what) {
  const std::string message = CurrentMessage();
  try {
    _Log.WriteFmt("%s失败:%s", {what, message}, 7);
  } catch (...) {
    // A log service that fails as well has nobody left to tell.
  }
}
