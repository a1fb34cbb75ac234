#pragma once
// Where a conversion's parent blocks come from. By default from their
// children's samples while those are in memory, whenever the budget holds
// the parents that are open at once; otherwise from the written children,
// read back level by level once a level is written. Forcing the second
// road lets both be compared on one input, and lets the failures that only
// it meets (a child that cannot be read back) be reached.
#include "misc/vfexport.h"

namespace ConversionRoads {

// Process-wide; conversions that start afterwards take it.
VOXMIRA_API void SetParentsReadBack(bool readBack);
VOXMIRA_API bool ParentsReadBack();

}  // namespace ConversionRoads
