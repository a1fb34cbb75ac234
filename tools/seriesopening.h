#pragma once
// Opens the image series that one file belongs to, as the engine's series
// discovery finds it, with the reader that the series' file type calls for.
#include <string>
#include <vector>

#include "foundation/voxels/readers/dataprovider.h"

namespace VoxmiraTool {

struct OpenedSeries {
  DataProvider input;
  // The series' members in plane order (the file itself for one-file
  // types).
  std::size_t fileCount = 0;
  std::string typeName;
  // Files of the folder that the series discovery left out, each with why;
  // for the user, before the result.
  std::vector<std::string> warnings;
  // Set when nothing could be opened; says why, for the user.
  std::string error;
};

OpenedSeries OpenSeriesOfFile(const std::string& path);

}  // namespace VoxmiraTool
