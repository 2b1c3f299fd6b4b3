// Window handles and window messages, without any toolkit header, so that
// DeskBase, the shell and modules can name windows and build messages; the
// platform layer (platform/Messages.h) allocates the handles and delivers
// the messages.
#pragma once

#include <cstdint>

// A window: a plain number that the layer allocates and never reuses; 0 is
// no window. Config.ini's MainFormHandle and the updater's command line
// carry it.
using HWND = uintptr_t;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;

// One window message; a handler may set Result.
struct TMessage {
  uint32_t Msg = 0;
  WPARAM WParam = 0;
  LPARAM LParam = 0;
  LRESULT Result = 0;
};

inline constexpr uint32_t WM_CLOSE = 16;
inline constexpr uint32_t WM_USER = 1024;
