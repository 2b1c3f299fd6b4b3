#include "FileLog.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <set>

#include "tessel/ProgramFolder.h"
#include "tessel/SysUtils.h"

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

}  // namespace

std::string LogLine(const std::string& time, uint8_t level, const std::string& text) {
  std::string line = time + " [" + std::to_string(level) + "] ";
  line.reserve(line.size() + text.size() + 1);
  for (char c : text) {
    if (c == '\n')
      line += "\\n";
    else if (c == '\r')
      line += "\\r";
    else
      line += c;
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

void TFileLog::WriteMsg(const std::string& text, uint8_t level) { WriteLine(LogLine(DateTimeToStr(Now()), level, text)); }

void TFileLog::WriteFmt(const std::string& fmt, const TValueList& args, uint8_t level) {
  std::string text;
  try {
    text = Format(fmt, args);
  } catch (const Exception&) {
    // A format that does not fit its values still leaves a trace.
    text = fmt + " (bad format for its " + std::to_string(args.size()) + " values)";
  }
  WriteMsg(text, level);
}

IPtr<ILog> TFileLog::CreateFileLog(const std::string& fileName) {
  std::string name = fileName;
  for (char& c : name)
    if (c == '\\') c = '/';
  if (!name.empty() && name[0] != '/') name = ProgramFolder() + name;
  return IPtr<ILog>(new TFileLog(name));
}
