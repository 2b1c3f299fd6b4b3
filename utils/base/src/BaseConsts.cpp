/*
 * Holds the process-wide hooks, the date and time settings and the one shared settings object.
 * ConfigIni creates that object lazily under g_configLock, and its destructor clears the shared
 * pointer only for itself, so the next ConfigIni opens a new one. The log hook copies its service
 * out under its lock, so writes run without holding it.
 */
#include "base/BaseConsts.h"

#include "tessel/ProgramFolder.h"

TLogHook _Log;
IPtr<IDB> _DB;
TFormatSettings AppDateTimeFormat;

namespace {

std::mutex g_configLock;
TCvIniFile* g_config = nullptr;

void SetDateTimeFields(TFormatSettings& fs) {
  fs.DateSeparator = "-";
  fs.TimeSeparator = ":";
  fs.ShortDateFormat = "YYYY-MM-DD";
  fs.LongTimeFormat = "HH:NN:SS";
}

}  // namespace

TCvIniFile::~TCvIniFile() {
  // Only the shared object's own end empties the shared reference: any
  // other TCvIniFile going away must not orphan it.
  std::lock_guard<std::mutex> l(g_configLock);
  if (g_config == this) g_config = nullptr;
}

TCvIniFile* ConfigIni() {
  std::lock_guard<std::mutex> l(g_configLock);
  if (!g_config) g_config = new TCvIniFile(ProgramFolder() + "Config.ini");
  return g_config;
}

IPtr<ILog> TLogHook::Get() const {
  std::lock_guard<std::mutex> l(lock_);
  return log_;
}

void TLogHook::Set(IPtr<ILog> log) {
  {
    std::lock_guard<std::mutex> l(lock_);
    log_.swap(log);
  }
  // The old service is released outside the lock: its end may log.
}

void TLogHook::WriteMsg(const std::string& text, uint8_t level) const {
  if (IPtr<ILog> log = Get()) log->WriteMsg(text, level);
}

void TLogHook::WriteFmt(const std::string& fmt, const TValueList& args, uint8_t level) const {
  if (IPtr<ILog> log = Get()) log->WriteFmt(fmt, args, level);
}

void LogMsg(const std::string& text, uint8_t level) { _Log.WriteMsg(text, level); }
void LogFmt(const std::string& fmt, const TValueList& args, uint8_t level) { _Log.WriteFmt(fmt, args, level); }

void BaseUnitStart() {
  // Copying the current settings first changes only the four date and time fields.
  TFormatSettings fs = GetFormatSettings();
  SetDateTimeFields(fs);
  SetFormatSettings(fs);
  SetDateTimeFields(AppDateTimeFormat);
}

void BaseUnitEnd() {
  // The object is detached under the lock and deleted after it, because the destructor takes
  // g_configLock itself and std::mutex is not recursive.
  TCvIniFile* config;
  {
    std::lock_guard<std::mutex> l(g_configLock);
    config = g_config;
    g_config = nullptr;
  }
  delete config;
  AppDateTimeFormat = TFormatSettings{};
  _Log = nullptr;
  _DB = nullptr;
}
