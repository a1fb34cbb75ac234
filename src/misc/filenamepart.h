#pragma once
// A name the user gave (a project's, say) made into one component of a file
// name: a separator in it, or a name that is "." or "..", would put the file
// into another folder.
#include <string>

#include "misc/vfexport.h"

VOXMIRA_API std::string FileNamePart(std::string name);
