// What every deliverable of a process shares: the settings object on
// Config.ini, the process-wide date and time format, the log hook `_Log`
// and the database hook `_DB`.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "base/DBIntf.h"
#include "tessel/IniFile.h"
#include "tessel/LogIntf.h"
#include "tessel/SysUtils.h"

// Base's INI-file class. Destroying the object that ConfigIni() hands out
// makes the next ConfigIni() call open a new one on the same file.
class TCvIniFile : public TIniFile {
 public:
  using TIniFile::TIniFile;
  ~TCvIniFile() override;
};

// The shared settings object on "Config.ini" of the program folder,
// created on first use and owned by Base (freed by BaseUnitEnd). Never
// fails: with no readable file, reads give the callers' defaults.
TCvIniFile* ConfigIni();

// The log hook: the current log service or none. Safe to read, set and
// write through from any thread; every write is skipped while it is empty.
class TLogHook {
 public:
  TLogHook() = default;
  TLogHook(const TLogHook&) = delete;
  TLogHook& operator=(const TLogHook&) = delete;

  IPtr<ILog> Get() const;
  void Set(IPtr<ILog> log);
  TLogHook& operator=(IPtr<ILog> log) {
    Set(std::move(log));
    return *this;
  }
  TLogHook& operator=(std::nullptr_t) {
    Set(nullptr);
    return *this;
  }
  explicit operator bool() const { return Get() != nullptr; }

  // Level 7 is the one for ordinary lines.
  void WriteMsg(const std::string& text, uint8_t level = 7) const;
  void WriteFmt(const std::string& fmt, const TValueList& args, uint8_t level = 7) const;

 private:
  mutable std::mutex lock_;
  IPtr<ILog> log_;
};

extern TLogHook _Log;
// Shorthands for _Log.WriteMsg / _Log.WriteFmt.
void LogMsg(const std::string& text, uint8_t level = 7);
void LogFmt(const std::string& fmt, const TValueList& args, uint8_t level = 7);

// The database hook; nothing in the system sets or reads it.
extern IPtr<IDB> _DB;

// The four date and time fields that Base's start sets; the others stay empty.
extern TFormatSettings AppDateTimeFormat;

// Base's unit start: the process-wide date separator "-", time separator
// ":", short date format "YYYY-MM-DD" and long time format "HH:NN:SS", and
// the same in AppDateTimeFormat.
void BaseUnitStart();
// Base's unit end, before the module libraries unload: frees the shared
// settings object, empties AppDateTimeFormat, releases _Log and _DB.
void BaseUnitEnd();
