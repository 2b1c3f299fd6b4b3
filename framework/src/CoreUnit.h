// Unit-end steps shared between the service accessor and the manager.
#pragma once

namespace tessel_detail {
// Frees the factory manager (and with it every factory still registered)
// and forgets it, so a later FactoryManager call starts afresh.
void FreeFactoryManager();
}  // namespace tessel_detail
