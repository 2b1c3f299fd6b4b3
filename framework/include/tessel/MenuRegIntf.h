// Menu and tool entries that modules register in the framework registry.
// Obtained from an IRegistry reference; nothing here saves the file.
#pragma once

#include <string>

#include "tessel/Intf.h"

struct IMenuReg : IInterface {
  static constexpr TGUID IID = TGUID::Parse("{89934683-EC0C-4DE8-ABA8-057C9DF63599}");
  virtual void RegMenu(const std::string& key, const std::string& path) = 0;
  virtual void UnRegMenu(const std::string& key) = 0;
  virtual void RegToolItem(const std::string& key, const std::string& caption, const std::string& hint) = 0;
  virtual void UnRegToolItem(const std::string& key) = 0;
};
