#pragma once
// Free functions that wrap the readers of providers in adapters and hand
// back a provider over the adapter. The given providers are not changed;
// their readers are shared. Adapters nest.
#include "foundation/voxels/readers/dataprovider.h"

VOXMIRA_API DataProvider Combine2(DataProvider first, DataProvider second);
VOXMIRA_API DataProvider Combine3(DataProvider first, DataProvider second, DataProvider third);
VOXMIRA_API DataProvider Combine4(DataProvider first, DataProvider second, DataProvider third, DataProvider fourth);
VOXMIRA_API DataProvider ExtractChannel(DataProvider provider, int channel);
VOXMIRA_API DataProvider Invert(DataProvider provider);
VOXMIRA_API DataProvider ConvertTo8Bit(DataProvider provider);
VOXMIRA_API DataProvider ConvertTo16Bit(DataProvider provider);
VOXMIRA_API DataProvider ConvertToFloat(DataProvider provider);
VOXMIRA_API DataProvider ApplyTransform(DataProvider provider, float factor, float offset);
