#pragma once
// The metadata half of every project implementation: the operations on the
// project's metadata database. This holds the shared state and the few
// operations that the project handle needs today; the annotation, mesh,
// mask and render-setting families join it with their own sources.
#include <string>

#include "projectfileio/coordinateframe.h"
#include "projectfileio/dbaccessor.h"
#include "vfframework/vfexport.h"
#include "vfframework/vffilesystem/vfpath.h"

class VOXMIRA_API ProjectMeta {
 public:
  virtual void SetLiveAcquisitionDirectory(const std::string& directory);
  virtual std::string GetLiveAcquisitionDirectory();
  virtual void SetLiveFilesPerImage(int filesPerImage);
  virtual int GetLiveFilesPerImage();
  virtual std::string GetProjectName() = 0;
  virtual bool IsSigned() const;

 protected:
  ProjectMeta() = default;
  // Owners delete through the implementation interface's virtual destructor.
  ~ProjectMeta() = default;

  // Every copy shares the open database and the current experiment.
  ProjectIO::DBAccessor m_dbAccessor;
  VF::Path m_meshPath;
  ProjectIO::CoordinateFrame m_coordinateFrame;
};
