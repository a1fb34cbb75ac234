#pragma once
// Every shared record encoding at once, for the places that carry them all
// (the state buffer, multiplayer packets). Code that needs one record
// includes just that record's header.
#include "foundation/countingpointmanager/vfserialisationcountingpoint.h"
#include "foundation/decoratortoolmanager/vfserialisationdecorator.h"
#include "foundation/drawingmanager/vfserialisationdrawing.h"
#include "vfframework/vfserialisationint16rowtable.h"
#include "foundation/labelmanager/vfserialisationlabel.h"
#include "foundation/voxels/masks/vfserialisationmaskstroke.h"
#include "foundation/measuringtoolmanager/vfserialisationmeasuring.h"
#include "foundation/oniontrackingmanager/vfserialisationoniontracking.h"
#include "vfframework/vfserialisationraster.h"
#include "vrwidgets/vfserialisationwhiteboard.h"
