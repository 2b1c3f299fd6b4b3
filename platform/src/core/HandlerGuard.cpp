#include "platform/HandlerGuard.h"

#include "base/BaseConsts.h"
#include "tessel/Exception.h"

void ReportHandlerFault(const std::string& what) {
  const std::string message = CurrentErrorMessage();
  try {
    _Log.WriteFmt("%s失败:%s", {what, message}, 7);
  } catch (...) {
    // A log service that fails as well has nobody left to tell.
  }
}
