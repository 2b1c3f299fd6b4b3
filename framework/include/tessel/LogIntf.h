// The log service, declared by the framework and implemented by the log
// module (System/Log.so). Calls come from every thread without a lock.
#pragma once

#include <cstdint>
#include <string>

#include "tessel/Intf.h"

// Levels are one-byte numbers: 7 for ordinary lines, 5 for a download request.
struct ILog : IInterface {
  static constexpr TGUID IID = TGUID::Parse("{472FD4AD-F589-4D4D-9051-A20D37B7E236}");
  virtual void WriteMsg(const std::string& text, uint8_t level) = 0;
  // Writes Format(fmt, args); %s takes texts, %d whole numbers.
  virtual void WriteFmt(const std::string& fmt, const TValueList& args, uint8_t level) = 0;
  // A new log writing to `fileName` (its folder is created when missing).
  virtual IPtr<ILog> CreateFileLog(const std::string& fileName) = 0;
};
