// A page message as it arrives in the browser process. Engine-neutral.
#pragma once

#include <string>

#include "tessel/Exception.h"

struct TPageMessage {
  std::string name;      // compared exactly, letter case included
  std::string frameUri;  // the address of the frame whose script object sent it
  // That frame's security origin as the engine serialises it
  // ("scheme://host[:port]"; "null" for an opaque one).
  std::string frameOrigin;
  // By position: Int, Bool or Text; a position the sender left empty is
  // TValue::Other().
  TValueList values;
};
