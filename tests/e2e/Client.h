// The client under test, end to end: a temporary program folder with the
// real web extension, Log.so in "System" (or not) and the script-object
// fixture module in "lib", the test HTTP server, and the test browser
// process on the test's X display.
#pragma once

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "TestFixtures.h"

namespace e2e {

using json = nlohmann::json;
using fixture::WaitFor;

struct TClientOptions {
  std::optional<std::string> token;  // the signing token, none when empty
  bool logModule = true;             // Log.so in "System"
  bool registryModule = false;       // a module that only the framework registry lists
  bool childForms = false;           // the child-form fixture module in "lib"

  TClientOptions& Token(const std::string& t) {
    token = t;
    return *this;
  }
  TClientOptions& WithoutLogModule() {
    logModule = false;
    return *this;
  }
  TClientOptions& WithChildForms() {
    childForms = true;
    return *this;
  }
  TClientOptions& WithRegistryModule() {
    registryModule = true;
    return *this;
  }
};

class TClient {
 public:
  explicit TClient(TClientOptions options = {});

  // Starts the test browser on `path` of the first server port (the query
  // may carry values for the page) and waits for its first page.
  void Start(const std::string& path, int windows = 1);

  // Runs script in window 0 (or `window`).
  void Js(const std::string& script, int window = 0);
  void Command(const std::string& line) { browser->Send(line); }
  size_t Mark() const { return browser->LineCount(); }

  // The JSON of the first "<tag> {...}" line from `from` on that `match`es.
  std::optional<json> Wait(const std::string& tag, const std::function<bool(const json&)>& match, int ms = 20000,
                           size_t from = 0);
  // The test browser's page windows now (its "state" line).
  json State();
  // Every "<tag> {...}" line so far.
  std::vector<json> All(const std::string& tag) const;
  // What the page reported with JS_MAIN.WriteLog("<prefix> ...") (or just
  // "<prefix>"): the rest.
  std::optional<std::string> Report(const std::string& prefix, size_t from = 0, int ms = 20000);

  // Runs `script` in window 0, which reports JSON with
  // JS_MAIN.WriteLog("<prefix> <json>"), and returns that JSON.
  std::optional<json> AskJson(const std::string& script, const std::string& prefix);

  fixture::TProgramFolder folder;
  std::unique_ptr<fixture::TTestServer> server;
  std::unique_ptr<fixture::TChildProcess> browser;

 private:
  TClientOptions options_;
};

// An X window found by its caption: its id, the place of its top-left
// corner on the screen and its size, as the X server has them.
struct TXWindow {
  std::string id;
  int left = 0, top = 0, width = 0, height = 0;
};
std::optional<TXWindow> XWindow(const std::string& caption);

// The typed values of a RAW line: {"s":..}, {"i":..}, {"b":..} or null.
inline json S(const std::string& s) { return {{"s", s}}; }
inline json I(int i) { return {{"i", i}}; }
inline json B(bool b) { return {{"b", b}}; }

}  // namespace e2e
