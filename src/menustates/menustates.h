#pragma once
// Every menu state, for the hosts that push them by class.
#include "menustates/colorswitchmenustate.h"
#include "menustates/configmenustate.h"
#include "menustates/densevoxelactionmenustate.h"
#include "menustates/helpmenustate.h"
#include "menustates/mainmenustate.h"
#include "menustates/meshreviewmenustate.h"
#include "menustates/multiplechoicemenustate.h"
#include "menustates/projectviewerstate.h"
#include "menustates/rootmenustate.h"
#include "menustates/surveymenustate.h"
#include "menustates/toolselectionmenustate.h"
#include "menustates/transferfunctionmenustate.h"
