// The fixture record written to the program folder's print-trace.txt, one
// event a line: the test reads what a module did inside corvane's process.
// Only the print calls are kept: the load and unload marks run while the
// library is opened and at process exit (web processes load the module
// too), when the program folder's text may already be gone.
#include <fstream>
#include <mutex>
#include <sstream>

#include "FixtureTrace.h"
#include "tessel/ProgramFolder.h"

namespace {
std::mutex g_lock;
std::string TracePath() { return ProgramFolder() + "print-trace.txt"; }
}  // namespace

void FixtureTrace(const std::string& event) {
  if (event.find(":print") == std::string::npos) return;
  std::lock_guard<std::mutex> l(g_lock);
  std::ofstream(TracePath(), std::ios::app) << event << "\n";
}

std::vector<std::string> FixtureEvents() {
  std::lock_guard<std::mutex> l(g_lock);
  std::vector<std::string> out;
  std::ifstream in(TracePath());
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

void FixtureClearEvents() {
  std::lock_guard<std::mutex> l(g_lock);
  std::ofstream(TracePath(), std::ios::trunc);
}
