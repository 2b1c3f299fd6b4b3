// The engine application object: every setting and command-line switch the
// shell gives the engine, recorded in the order given (so the configuration
// can be checked as data), and applied where WebKitGTK has an equivalent.
// Engine-neutral: includes no GTK or WebKit header.
#pragma once

#include <string>
#include <vector>

class TEngineApplication {
 public:
  struct Entry {
    enum class Kind { Setting, Switch };
    Kind kind;
    std::string name;
    std::string value;  // Booleans as "True"/"False"; a switch without value: ""
  };

  // A named setting (EnableGPU, NoSandbox, Cache, LogFile, Locale, ...).
  void Set(const std::string& name, const std::string& value);
  void Set(const std::string& name, bool value) { Set(name, std::string(value ? "True" : "False")); }
  // A text literal is text: without this, it would pick the Boolean form.
  void Set(const std::string& name, const char* value) { Set(name, std::string(value ? value : "")); }
  // A command-line switch, passed without a value when `value` is empty.
  void AddCustomCommandLine(const std::string& name, const std::string& value = "");

  const std::vector<Entry>& Entries() const { return entries_; }
  // The last value given to a setting, or "" when never set.
  std::string Setting(const std::string& name) const;
  bool HasSwitch(const std::string& name) const;

 private:
  std::vector<Entry> entries_;
};

// The one engine application object of the process (null until created).
extern TEngineApplication* GlobalCEFApp;

// Main thread. The program body's last engine step in every process: frees
// GlobalCEFApp and leaves it null; in the browser process this shuts the
// engine down first (EngineShutdown). Nothing to do when there is no
// object, so a second call is harmless.
void FreeGlobalCEFApp();

// The layer's own wiring: what freeing the object shuts down, set by the
// engine of the browser process when it starts.
void SetEngineShutdownOnFree(void (*shutdown)());
