// The log service's writer: whole lines appended to one file.
#pragma once

#include <mutex>
#include <string>
#include <string_view>

#include "tessel/LogIntf.h"

class TFileLog : public Implements<TInterfacedObject, ILog> {
 public:
  // `fileName` is created (mode 0600, its folder too) at the first line.
  explicit TFileLog(std::string fileName);
  ~TFileLog() override;

  void WriteMsg(const std::string& text, uint8_t level) override;
  void WriteFmt(const std::string& fmt, const TValueList& args, uint8_t level) override;
  // A relative name is taken in the program folder; "\" separates folders.
  IPtr<ILog> CreateFileLog(const std::string& fileName) override;

  const std::string& FileName() const { return file_; }

  // Whether `log` is an object of this library (the log hook must not keep
  // one once the library is about to be unloaded).
  static bool IsOwnObject(ILog* log);

 private:
  void WriteLine(const std::string& line);

  std::mutex lock_;
  int fd_ = -1;
  std::string file_;
};

// The most characters of one text that a line takes, as many as the
// longest window title: a page may hand over texts of any length, and a
// line per call would otherwise let it fill the disk.
inline constexpr size_t kMaxLoggedChars = 4096;
// `text` whole when it holds at most kMaxLoggedChars characters (Utf8Head's:
// a malformed byte counts as one); otherwise its first kMaxLoggedChars and
// a mark of how many were left out, "…（其余N个字符未记录）". Applied to
// every text a caller gives: WriteMsg's, WriteFmt's format and each of its
// text values.
std::string BoundedLogText(std::string_view text);

// "2021-07-05 08:03:09 [7] text": the time, the level and the text, one
// line whatever the text holds: line feed, carriage return and tab are
// written \n, \r and \t, every other control character of ASCII (C0, DEL)
// as \x and two hexadecimal digits (ESC: \x1b), the C1 controls (NEL
// included) and the line and paragraph separators U+2028 and U+2029 as \u
// and four (\u0085, \u2028). Only whole UTF-8 characters are judged; bytes
// that are not UTF-8 are kept as they are.
std::string LogLine(const std::string& time, uint8_t level, const std::string& text);
