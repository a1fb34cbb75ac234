#pragma once
// Every shared record encoding at once, for the places that carry them all
// (the state buffer, multiplayer packets). Code that needs one record
// includes just that record's header.
#include "vfframework/vfserialisationcountingpoint.h"
#include "vfframework/vfserialisationdecorator.h"
#include "vfframework/vfserialisationdrawing.h"
#include "vfframework/vfserialisationint16rowtable.h"
#include "vfframework/vfserialisationlabel.h"
#include "vfframework/vfserialisationmaskstroke.h"
#include "vfframework/vfserialisationmeasuring.h"
#include "vfframework/vfserialisationoniontracking.h"
#include "vfframework/vfserialisationraster.h"
#include "vfframework/vfserialisationwhiteboard.h"
