/*
 * Chains the Utils and PublicTypes unit steps into DeskBase's start and end.
 */
#include "deskbase/DeskBase.h"

#include "deskbase/PublicTypes.h"
#include "deskbase/Utils.h"

void DeskBaseUnitStart() { UtilsUnitStart(); }

void DeskBaseUnitEnd() {
  UtilsUnitEnd();
  PublicTypesUnitEnd();
}
