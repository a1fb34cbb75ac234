#pragma once
// The name a new narration is recorded under, shared by the radial Record
// and the panel's record button: the script on the teleprompter when it is
// shown and its library holds scripts, else the main project's name, else
// the local time stamp. The name becomes a file name in the library, so it
// is reduced to one plain file-name component first.
#include <string>

#include "misc/vfexport.h"

class Core;

// Separators, "..", control characters and the rename filter's characters
// become "_"; an empty or all-dot result becomes "_".
VOXMIRA_API std::string NarratorFileNameComponent(const std::string& name);
VOXMIRA_API std::string NarratorRecordingName(const Core& core);
