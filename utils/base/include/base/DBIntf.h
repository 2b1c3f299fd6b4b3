// Database interfaces that deliverables may offer one day; nothing in the
// system implements or uses them yet. Only their identities and parents
// are fixed.
#pragma once

#include "tessel/Intf.h"

struct IDB : IInterface {
  static constexpr TGUID IID = TGUID::Parse("{FC3B34E7-55E3-492E-B029-31646DC7522C}");
};

struct IDBConnection : IInterface {
  static constexpr TGUID IID = TGUID::Parse("{C2AF5DCA-985A-4915-B2CB-4F3FDD321BA5}");
};

// The operation interfaces have no identity of their own: they are passed
// around, never asked for.
struct IOperInterface : IInterface {};
struct IOperConnection : IOperInterface {};
struct IOperQuery : IOperInterface {};
