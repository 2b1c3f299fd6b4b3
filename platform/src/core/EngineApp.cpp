/*
 * Holds the process-wide application object and keeps settings and command-line switches in one
 * ordered list that the lookups scan. Freeing the object first runs the registered shutdown
 * callback.
 */
#include "platform/EngineApp.h"

TEngineApplication* GlobalCEFApp = nullptr;

namespace {
void (*shutdownOnFree)() = nullptr;
}  // namespace

void SetEngineShutdownOnFree(void (*shutdown)()) { shutdownOnFree = shutdown; }

void FreeGlobalCEFApp() {
  if (!GlobalCEFApp) return;
  // The callback runs while the object still exists, and only when there is one to free.
  if (shutdownOnFree) shutdownOnFree();
  delete GlobalCEFApp;
  GlobalCEFApp = nullptr;
}

void TEngineApplication::Set(const std::string& name, const std::string& value) {
  entries_.push_back({Entry::Kind::Setting, name, value});
}

void TEngineApplication::AddCustomCommandLine(const std::string& name, const std::string& value) {
  entries_.push_back({Entry::Kind::Switch, name, value});
}

std::string TEngineApplication::Setting(const std::string& name) const {
  // Scans from the newest entry, so a name set twice yields its last value; an unset name yields
  // an empty string.
  for (auto it = entries_.rbegin(); it != entries_.rend(); ++it)
    if (it->kind == Entry::Kind::Setting && it->name == name) return it->value;
  return "";
}

bool TEngineApplication::HasSwitch(const std::string& name) const {
  for (const auto& e : entries_)
    if (e.kind == Entry::Kind::Switch && e.name == name) return true;
  return false;
}
