#include "foundation/voxels/conversion/readerfacts.h"

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

bool StoreWhatTheReaderKnows(ProjectIO::Project& project, const DataProvider& input, std::string& reason) {
  const VF::Path database = project.GetDBAccessor().GetPath();
  if (!project.GetDBAccessor().IsOpen()) {
    reason = "its metadata database cannot be created in " + database.string();
    return false;
  }
  const glm::ivec3 size = input.GetSize();
  project.SetVoxelSize(input.GetVoxelDimensions());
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
