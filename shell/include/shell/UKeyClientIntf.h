// The USB-key client: an outside service that a module supplies. The main
// window asks it to authenticate the user when config.cfg switches the key
// on, and tells it when a key check failed. Called on the main thread.
#pragma once

#include "tessel/Intf.h"

struct IUKeyClient : IInterface {
  static constexpr TGUID IID = TGUID::Parse("{5E0B7D42-9C1A-4F3E-8B6D-2A7C41E9D0F3}");

  // True when the user may go on.
  virtual bool Authenticate(bool AShowDialog) = 0;
  virtual void AuthFailed() = 0;

 protected:
  ~IUKeyClient() = default;
};
