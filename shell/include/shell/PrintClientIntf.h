// The print client: an outside service that a module supplies. A print
// download hands it the files once they lie in their folder of the program
// folder. Called on the main thread.
#pragma once

#include <string>
#include <vector>

#include "tessel/Intf.h"

struct IPrintClient : IInterface {
  static constexpr TGUID IID = TGUID::Parse("{CD7C122A-812E-4678-8123-80EA1230BEC0}");

  // The names as the request gave them, and the folder relative to the
  // program folder; the answer is the client's own (callers discard it).
  virtual std::string PrintFiles(const std::vector<std::string>& AFileNames, const std::string& ADir) = 0;

 protected:
  ~IPrintClient() = default;
};
