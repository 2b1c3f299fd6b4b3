// SysService: the process-wide accessor of every service.
//
//   IPtr<ILog> log;
//   if (Supports<ILog>(SysService(), log)) ...
//
// Call SysService again before every query: the name a query looks up stays
// set (an empty one becomes the GUID text of the first query) until the
// next SysService call. The name and parameter are kept per thread.
#pragma once

#include <cstdint>
#include <string>

#include "tessel/SysSvcIntf.h"

IPtr<ISysService> SysService(const std::string& serviceName = std::string(), int32_t param = 0);

// The framework library's unit end: drops the service object, clears the
// current name and frees the factory manager, which frees the factories
// still registered, the last registered first. Call it once no other thread
// uses services any more; a later SysService or FactoryManager call starts
// afresh.
void TesselCoreUnitEnd();
