// A temporary program folder with fixture modules copied into it, and a
// log service that records what the framework writes.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "FixtureTrace.h"
#include "tessel/LogIntf.h"
#include "tessel/ProgramFolder.h"
#include "tessel/SysFactory.h"

namespace fs = std::filesystem;

// Uncounted, so the factories' release at final leaves it served.
class TRecordingLog : public Implements<TIntfObj, ILog> {
 public:
  void WriteMsg(const std::string& text, uint8_t level) override { lines.push_back(std::to_string(level) + " " + text); }
  void WriteFmt(const std::string& fmt, const TValueList& args, uint8_t level) override {
    WriteMsg(Format(fmt, args), level);
  }
  IPtr<ILog> CreateFileLog(const std::string&) override { return nullptr; }
  std::vector<std::string> lines;
};

class TProgramFolder {
 public:
  TProgramFolder() {
    char tmpl[] = "/tmp/corvane-modtest-XXXXXX";
    root = mkdtemp(tmpl);
    root += "/";
    SetProgramFolder(root);
  }
  ~TProgramFolder() {
    std::error_code ec;
    fs::remove_all(root, ec);
    SetProgramFolder("");
  }
  // Copies the fixture `fixture` (e.g. "Good.so") to `relPath` below the
  // program folder and answers the full path.
  std::string Put(const std::string& fixture, const std::string& relPath) const {
    std::string to = root + relPath;
    fs::create_directories(fs::path(to).parent_path());
    fs::copy_file(std::string(CORVANE_FIXTURES) + "/" + fixture, to, fs::copy_options::overwrite_existing);
    return to;
  }
  std::string Write(const std::string& relPath, const std::string& text) const {
    std::string to = root + relPath;
    fs::create_directories(fs::path(to).parent_path());
    std::ofstream(to, std::ios::binary) << text;
    return to;
  }
  // The framework registry with `body` inside its root element.
  void Registry(const std::string& body) const {
    Write("Config.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Doc>" + body + "</Doc>\n");
  }
  std::string Read(const std::string& relPath) const {
    std::ifstream in(root + relPath, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::string root;
};

// Whether any library from below `folder` is mapped into the process.
inline bool MappedFrom(const std::string& folder) {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line))
    if (line.find(folder) != std::string::npos) return true;
  return false;
}

// The events of the fixtures, without the load marks (for order checks
// that are about the module objects).
inline std::vector<std::string> EventsWithout(const std::vector<std::string>& skip) {
  std::vector<std::string> out;
  for (const std::string& e : FixtureEvents()) {
    bool keep = true;
    for (const std::string& s : skip)
      if (e.size() >= s.size() && e.compare(e.size() - s.size(), s.size(), s) == 0) keep = false;
    if (keep) out.push_back(e);
  }
  return out;
}
