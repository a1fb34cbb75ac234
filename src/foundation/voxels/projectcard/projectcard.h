#pragma once
// The card the exhibit-mode screensaver restores to open the next project of
// the volume library: a card that names that project and nothing else.
#include <memory>
#include <string>

#include "cards/cardrecord.h"
#include "misc/vfexport.h"

// A new default card whose m_projectName is `name`, owned by the returned
// pointer. Throws std::bad_alloc when memory runs out, leaking nothing.
VOXMIRA_API std::shared_ptr<CardRecord> MakeProjectCard(std::string name);
