#include "FileLog.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <set>

#include "tessel/ProgramFolder.h"
#include "tessel/SysUtils.h"
#include "tessel/TextCodec.h"

namespace {

std::mutex g_liveLock;
std::set<ILog*>& LiveLogs() {
  static std::set<ILog*> live;
  return live;
}

// mkdir -p of the folder part of `file`.
void MakeFolderOf(const std::string& file) {
  size_t slash = file.rfind('/');
  if (slash == std::string::npos || slash == 0) return;
  std::string dir = file.substr(0, slash);
  for (size_t i = 1; i <= dir.size(); ++i) {
    if (i == dir.size() || dir[i] == '/') {
      std::string part = dir.substr(0, i);
      if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return;
    }
  }
}

void AppendHex(std::string& out, uint32_t value, int digits) {
  static const char* hex = "0123456789abcdef";
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += hex[(value >> shift) & 0xF];
}

}  // namespace

std::string BoundedLogText(std::string_view text) {
  const std::string_view head = Utf8Head(text, kMaxLoggedChars);
  if (head.size() == text.size()) return std::string(text);
  return std::string(head) + "…（其余" + std::to_string(Utf8Length(text.substr(head.size()))) + "个字符未记录）";
}

std::string LogLine(const std::string& time, uint8_t level, const std::string& text) {
  std::string line = time + " [" + std::to_string(level) + "] ";
  line.reserve(line.size() + text.size() + 1);
  for (size_t i = 0; i < text.size();) {
    const size_t at = i;
    const int32_t cp = NextCodePoint(text, i);
    if (cp < 0) {
      // Not UTF-8: kept byte for byte, as it came.
      line += text[at];
      continue;
    }
    // Whatever a terminal or a reader could take for the end of a line or
    // a command: control characters (C0, DEL, C1, NEL among them) and the
    // Unicode line and paragraph separators.
    if (cp == '\n') {
      line += "\\n";
    } else if (cp == '\r') {
      line += "\\r";
    } else if (cp == '\t') {
      line += "\\t";
    } else if (cp < 0x20 || cp == 0x7F) {
      line += "\\x";
      AppendHex(line, static_cast<uint32_t>(cp), 2);
    } else if ((cp >= 0x80 && cp < 0xA0) || cp == 0x2028 || cp == 0x2029) {
      line += "\\u";
      AppendHex(line, static_cast<uint32_t>(cp), 4);
    } else {
      line.append(text, at, i - at);
    }
  }
  line += '\n';
  return line;
}

TFileLog::TFileLog(std::string fileName) : file_(std::move(fileName)) {
  std::lock_guard<std::mutex> l(g_liveLock);
  LiveLogs().insert(this);
}

TFileLog::~TFileLog() {
  {
    std::lock_guard<std::mutex> l(g_liveLock);
    LiveLogs().erase(this);
  }
  if (fd_ >= 0) close(fd_);
}

bool TFileLog::IsOwnObject(ILog* log) {
  std::lock_guard<std::mutex> l(g_liveLock);
  return log && LiveLogs().count(log) > 0;
}

void TFileLog::WriteLine(const std::string& line) {
  std::lock_guard<std::mutex> l(lock_);
  if (fd_ < 0) {
    MakeFolderOf(file_);
    fd_ = open(file_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd_ < 0) return;  // no log file: the line is dropped, the caller goes on
  }
  // Other processes (and other logs of this one) append to the same file:
  // each line goes in whole, in one append, under the file's lock.
  flock(fd_, LOCK_EX);
  const char* p = line.data();
  size_t left = line.size();
  while (left > 0) {
    ssize_t n = write(fd_, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  flock(fd_, LOCK_UN);
}

void TFileLog::WriteMsg(const std::string& text, uint8_t level) {
  WriteLine(LogLine(DateTimeToStr(Now()), level, BoundedLogText(text)));
}

void TFileLog::WriteFmt(const std::string& fmt, const TValueList& args, uint8_t level) {
  // Each text bounded by itself: a long one leaves the values after it in
  // the line.
  TValueList bounded;
  bounded.reserve(args.size());
  for (const TValue& v : args) bounded.push_back(v.IsText() ? TValue(BoundedLogText(v.AsText())) : v);
  const std::string format = BoundedLogText(fmt);
  std::string text;
  try {
    text = Format(format, bounded);
  } catch (const Exception&) {
    // A format that does not fit its values still leaves a trace.
    text = format + " (bad format for its " + std::to_string(args.size()) + " values)";
  }
  WriteLine(LogLine(DateTimeToStr(Now()), level, text));
}

IPtr<ILog> TFileLog::CreateFileLog(const std::string& fileName) {
  std::string name = fileName;
  for (char& c : name)
    if (c == '\\') c = '/';
  if (!name.empty() && name[0] != '/') name = ProgramFolder() + name;
  return IPtr<ILog>(new TFileLog(name));
}
