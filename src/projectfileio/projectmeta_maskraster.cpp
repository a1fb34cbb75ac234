// ROI mask rasters kept in the metadata database, one record per mask id.
#include <string>

#include "misc/logging.h"
#include "projectfileio/projectmeta.h"
#include "vfframework/vffilesystem/memorystream.h"
#include "vfframework/vfserialisation.h"
#include "vfframework/vfserialisationraster.h"

bool ProjectMeta::SetMaskRaster(Raster raster, int id, const std::string& experiment, glm::ivec3 size) {
  if (!SelectExperiment(experiment)) return false;
  const std::string key = m_dbAccessor.ComposeKey("roiMask::" + std::to_string(id));
  // An empty raster resamples to zeros of no meaning: a record of it would
  // read back as a mask that says nothing.
  const Raster resized = raster.Valid() ? raster.Resize(size, false) : Raster();
  raster = Raster();
  if (!resized.Valid()) {
    Print(2, "The ROI mask %d could not be resampled to %d x %d x %d; nothing was stored.", id, size.x, size.y, size.z);
    return false;
  }
  auto* memory = new VF::MemoryFileAppenable();
  VF::FileHandle stream(memory, VF::Path());
  VFSerialisation::Write(stream, resized);
  return m_dbAccessor.PutRaw(key, std::string(memory->GetPointerConst(), memory->GetSize()));
}
