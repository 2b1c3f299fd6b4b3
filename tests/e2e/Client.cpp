/*
 * Sets up and drives the client under test. The constructor fills the temporary program folder
 * with libraries and fixture modules according to the options and starts the test server; Start
 * then launches the test browser against that server. The other methods work on the browser's
 * output lines: Js and Command send input, Wait and All read "<tag> {json}" lines, and Report and
 * AskJson pick out what the page wrote with WriteLog. A mark taken before sending makes a later
 * wait skip older lines. XWindow reads a window's geometry from the X command-line tools.
 */
#include "Client.h"

#include <filesystem>

namespace e2e {

TClient::TClient(TClientOptions options) : options_(std::move(options)) {
  folder.LinkLibraries(CORVANE_OUT);
  folder.Install("webext", CORVANE_RENDER_EXTENSION);
  folder.Install("lib", FIXTURE_JSMODULES "/JsFixture.so");
  if (options_.logModule) folder.Install("System", LOG_MODULE);
  if (options_.childForms) {
    // Beside the program's own libraries, where the module's RUNPATH looks.
    folder.Install("", FIXTURE_TRACE_LIB);
    folder.Install("lib", FIXTURE_CHILDFORMS "/ChildForms.so");
  }
  if (options_.registryModule) {
    folder.Install("extra", FIXTURE_JSMODULES "/RegistryOnly.so");
    folder.WriteFile("Config.xml",
                     "<Doc><SYSTEM><LOADMODULE><TEST R=\"Module=($APP_PATH)extra\\RegistryOnly.so;load=True\"/>"
                     "</LOADMODULE></SYSTEM></Doc>");
  }
  server = std::make_unique<fixture::TTestServer>(E2E_PAGES, options_.token);
}

void TClient::Start(const std::string& path, int windows) {
  std::vector<std::string> argv = {TEST_BROWSER, "--folder", folder.Path(), "--url", server->Url(path),
                                   "--windows", std::to_string(windows)};
  if (options_.token) {
    argv.push_back("--token");
    argv.push_back(*options_.token);
  }
  browser = std::make_unique<fixture::TChildProcess>(argv);
  // With several windows the browser is awaited until "ALL_LOADED", otherwise until "LOADED", for
  // up to 30 seconds.
  if (!browser->WaitPrefix(windows > 1 ? "ALL_LOADED" : "LOADED", 30000))
    throw std::runtime_error("the test browser did not load its first page");
}

void TClient::Js(const std::string& script, int window) {
  // Window 0 takes the plain "js" command; any other window is named after "jsw".
  browser->Send(window == 0 ? "js " + script : "jsw " + std::to_string(window) + " " + script);
}

std::optional<json> TClient::Wait(const std::string& tag, const std::function<bool(const json&)>& match, int ms,
                                  size_t from) {
  std::string prefix = tag + " ";
  json found;
  auto line = browser->WaitLine(
      [&](const std::string& l) {
        if (l.rfind(prefix, 0) != 0) return false;
        // Parsing without exceptions turns a malformed line into a discarded value, which is
        // skipped rather than thrown.
        json j = json::parse(l.substr(prefix.size()), nullptr, false);
        if (j.is_discarded() || !match(j)) return false;
        // WaitLine yields only the text, so the parsed JSON is kept here for the caller.
        found = j;
        return true;
      },
      ms, from);
  if (!line) return std::nullopt;
  return found;
}

json TClient::State() {
  // The mark is taken before sending, so an older STATE line cannot answer this request.
  size_t mark = Mark();
  Command("state");
  auto j = Wait("STATE", [](const json&) { return true; }, 20000, mark);
  if (!j) throw std::runtime_error("the test browser did not answer \"state\"");
  return *j;
}

std::vector<json> TClient::All(const std::string& tag) const {
  std::vector<json> out;
  std::string prefix = tag + " ";
  for (const auto& l : browser->Lines())
    if (l.rfind(prefix, 0) == 0) out.push_back(json::parse(l.substr(prefix.size()), nullptr, false));
  return out;
}

std::optional<std::string> TClient::Report(const std::string& prefix, size_t from, int ms) {
  auto j = Wait(
      "MODULE",
      [&](const json& m) {
        if (m["name"] != "mainform_WriteLog" || m["args"].empty()) return false;
        std::string text = m["args"][0];
        // Matches the exact prefix or the prefix plus a space: "KEY F5" accepts "KEY F5 2" but not
        // "KEY F55".
        return text == prefix || text.rfind(prefix + " ", 0) == 0;
      },
      ms, from);
  if (!j) return std::nullopt;
  std::string text = (*j)["args"][0];
  // "LOADS 3" with prefix "LOADS" gives "3"; a bare "LOADS" gives "".
  return text.size() > prefix.size() ? text.substr(prefix.size() + 1) : "";
}

std::optional<json> TClient::AskJson(const std::string& script, const std::string& prefix) {
  size_t mark = Mark();
  Js(script);
  auto text = Report(prefix, mark);
  if (!text) return std::nullopt;
  json j = json::parse(*text, nullptr, false);
  if (j.is_discarded()) return std::nullopt;
  return j;
}

std::optional<TXWindow> XWindow(const std::string& caption) {
  TXWindow w;
  // The anchored pattern matches only the exact caption, and head keeps the first match.
  w.id = fixture::CommandOutput("xdotool search --name '^" + caption + "$' | head -1");
  while (!w.id.empty() && (w.id.back() == '\n' || w.id.back() == ' ')) w.id.pop_back();
  if (w.id.empty()) return std::nullopt;
  const std::string info = fixture::CommandOutput("xwininfo -id " + w.id);
  auto value = [&](const std::string& label, int& out) {
    const size_t at = info.find(label + ":");
    if (at == std::string::npos) return false;
    // Takes the number after "label:"; stoi skips the spaces, so "Width: 800" gives 800.
    out = std::stoi(info.substr(at + label.size() + 1));
    return true;
  };
  // If any of the four fields is missing, nothing is returned.
  if (!value("Absolute upper-left X", w.left) || !value("Absolute upper-left Y", w.top) || !value("Width", w.width) ||
      !value("Height", w.height))
    return std::nullopt;
  return w;
}

}  // namespace e2e
