#pragma once
// A name (a project's) made into one file-name component of a path the
// engine builds under one of its folders: a separator in it would put the
// file elsewhere, and "." or ".." would name a folder.
#include <string>

#include "misc/vfexport.h"

VOXMIRA_API std::string FileNamePart(std::string name);
