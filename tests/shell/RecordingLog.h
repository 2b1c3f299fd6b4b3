// A log service for tests: records every line, and the file logs it made.
#pragma once

#include <string>
#include <vector>

#include "base/BaseConsts.h"
#include "tessel/LogIntf.h"

class RecordingLog : public Implements<TInterfacedObject, ILog> {
 public:
  struct Line {
    std::string text;
    uint8_t level;
  };
  std::vector<Line> lines;
  std::string fileName;  // set on a log made by CreateFileLog
  std::vector<IPtr<RecordingLog>> fileLogs;

  void WriteMsg(const std::string& text, uint8_t level) override { lines.push_back({text, level}); }
  void WriteFmt(const std::string& fmt, const TValueList& args, uint8_t level) override {
    lines.push_back({Format(fmt, args), level});
  }
  IPtr<ILog> CreateFileLog(const std::string& name) override {
    IPtr<RecordingLog> child(new RecordingLog);
    child->fileName = name;
    fileLogs.push_back(child);
    return IPtr<ILog>(child.get());
  }

  // Makes a new recording log the process's _Log.
  static IPtr<RecordingLog> Install() {
    IPtr<RecordingLog> log(new RecordingLog);
    _Log = IPtr<ILog>(log.get());
    return log;
  }
  static void Uninstall() { _Log = nullptr; }
};
