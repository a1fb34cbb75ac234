#include "foundation/voxels/conversion/readerfacts.h"

#include <cmath>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "misc/logging.h"

bool StoreWhatTheReaderKnows(ProjectIO::Project& project, const DataProvider& input, std::string& reason) {
  const VF::Path database = project.GetDBAccessor().GetPath();
  if (!project.GetDBAccessor().IsOpen()) {
    reason = "its metadata database cannot be created in " + database.string();
    return false;
  }
  const glm::ivec3 size = input.GetSize();
  // A source that states no size for an axis (0, or no number) is stored
  // at 1 there, as the readers of formats without sizes report: a project's
  // voxel size is read as a size, and one of no size is refused.
  const glm::vec3 stated = input.GetVoxelDimensions();
  glm::vec3 voxelSize = stated;
  for (int axis = 0; axis < 3; ++axis)
    if (!std::isfinite(voxelSize[axis]) || !(voxelSize[axis] > 0.0f)) voxelSize[axis] = 1.0f;
  if (voxelSize != stated)
    Print(1, "The source states the voxel size (%g, %g, %g); %s stores (%g, %g, %g), 1 where it states no size.",
          static_cast<double>(stated.x), static_cast<double>(stated.y), static_cast<double>(stated.z),
          project.GetPathToVxgFile().string().c_str(), static_cast<double>(voxelSize.x),
          static_cast<double>(voxelSize.y), static_cast<double>(voxelSize.z));
  project.SetVoxelSize(voxelSize);
  project.SetVoxelUnit(input.GetVoxelUnit());
  // The rescale values and the shift of signed samples, from the readers
  // that have them (DICOM, NIfTI); a project of any other source holds no
  // record.
  DataProvider reader = input;  // shares the reader; the query is not const
  const glm::vec4 rescale = reader.GetDCMBiasAndScale();
  if (rescale != glm::vec4(0.0f)) project.SaveDCMBiasAndScale(rescale);
  // The conversion is the project's making: "YYYY-MM-DDThh:mm:ssZ", UTC.
  project.SetProjectCreationTime();
  // The series' own window, in the stored units: a viewer's first look.
  // Kept with the type it was read for, so that samples narrowed to
  // 8 bits on the way never take a window of 16-bit ones.
  const glm::vec2 window = reader.GetSampleWindow();
  const ProjectIO::DataType type = reader.GetDataType();
  if (window.y > 0.0f && (type == ProjectIO::UINT8 || type == ProjectIO::UINT16)) {
    project.SaveDCMWindow(glm::vec3(window, type == ProjectIO::UINT8 ? 255.0f : 65535.0f));
  }
  // The database refuses every write after one failed, so the last one
  // reading back vouches for those before it as well.
  project.SetUnpaddedImageDimensions(size);
  if (project.GetUnpaddedImageDimensions() != size) {
    reason = "its metadata cannot be written to " + database.string();
    return false;
  }
  return true;
}
