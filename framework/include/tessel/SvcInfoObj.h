// The service directory: reports a description of every registered service.
#pragma once

#include <string>

#include "tessel/SvcInfoIntf.h"

class TSvcInfoObj : public Implements<TInterfacedObject, ISvcInfo, ISvcInfoEx> {
 public:
  std::string GetModuleName() override;
  std::string GetTitle() override;
  std::string GetVersion() override;
  std::string GetComments() override;
  // Each registered factory's records, in registration order.
  void GetSvcInfo(ISvcInfoGetter* getter) override;
};

// The file name, without folder, of the framework library itself: the
// module name of the framework's own services.
std::string FrameworkLibraryName();
