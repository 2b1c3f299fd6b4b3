// Optional splash screen that an outside module may register; the module
// manager shows progress on it while modules load and initialise.
#pragma once

#include <cstdint>
#include <string>

#include "tessel/Intf.h"

struct ISplashForm : IInterface {
  static constexpr TGUID IID = TGUID::Parse("{AE9B77A3-1D67-400B-A03B-428F3A79444D}");
  virtual void ShowSplash() = 0;
  virtual void SetSplashText(const std::string& text) = 0;
  // Milliseconds the splash stays up at least; 0 means the default.
  virtual uint32_t GetMinShowTime() = 0;
  virtual void CloseSplash() = 0;
};
