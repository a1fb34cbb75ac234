#pragma once
// The metadata half of every project implementation: the operations on the
// project's metadata database, the same for every back end (the Imaris back
// end replaces SetExperiment). The virtual operations keep the order of the
// implementation interface's slots; the families of annotations, meshes,
// masks and structures join them in their places.
//
// An operation that names an experiment first makes it current for the
// whole project (every holder of the accessor) and rewrites "currentExp";
// an unregistered name is reported as "Specified dbAccessor directory does
// not exist" and the operation answers its failure value.
#include <cstdint>
#include <string>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "projectfileio/coordinateframe.h"
#include "projectfileio/dbaccessor.h"
#include "projectfileio/projectiotypes.h"
#include "vfframework/vfexport.h"
#include "vfframework/vffilesystem/vfpath.h"

class VOXMIRA_API ProjectMeta {
 public:
  // Experiments. DeleteExperiment and CopyExperiment touch the entry named
  // after the experiment in the meshes folder: names that could point
  // anywhere else (empty, ".", "..", with a separator or a NUL) are refused
  // with false and nothing is changed.
  virtual bool DeleteExperiment(const std::string& name);
  // Registers without selecting; an existing name keeps its records.
  virtual void AddExperiment(const std::string& name);
  // An unregistered name is ignored.
  virtual void SetExperiment(const std::string& name);
  virtual bool CopyAnnotations(const std::string& prefix, const std::string& sourceExperiment,
                               const std::string& targetExperiment);
  // Does not register the target nor change the current experiment.
  virtual bool CopyExperiment(const std::string& sourceExperiment, const std::string& targetExperiment);
  // The stored "currentExp", or "default".
  virtual std::string GetCurrentExperiment();
  // In memory only; the annotation imports and exports hand it on.
  virtual void SetCoordinateFrame(ProjectIO::CoordinateFrame frame);

  // Vaa3D imports. The managers that read these files are not part of this
  // build: the experiment is selected and the import answers false.
  virtual bool ImportCountCSVFromVaa3D(const std::string& experiment, const std::string& file, glm::vec3 offset);
  virtual bool ImportSkeletonSWCFromVaa3D(const std::string& experiment, const std::string& file, glm::vec3 offset);

  virtual bool SetDVIDFields(const std::string& experiment, const std::string& server, const std::string& uuid,
                             const std::string& dataTypeName);
  virtual std::string GetDVIDServer(const std::string& experiment);
  virtual std::string GetDVIDUUID(const std::string& experiment);
  virtual std::string GetDVIDDataTypeName(const std::string& experiment);

  virtual void SetCitation(const std::string& citation);
  virtual std::string GetCitation();
  virtual void SetAcquisitionCoordinate(glm::vec3 coordinate);
  virtual glm::vec3 GetAcquisitionCoordinate();
  virtual std::string GetProjectName() = 0;

  virtual void SetLiveAcquisitionDirectory(const std::string& directory);
  virtual std::string GetLiveAcquisitionDirectory();
  virtual void SetLiveFilesPerImage(int filesPerImage);
  virtual int GetLiveFilesPerImage();
  virtual std::string GetBlockHash();
  virtual void SetBlockHash(const std::string& hash);

  // Render defaults suggested by the source's reader, written as render
  // settings of the experiment "default" (which they make current).
  virtual void ApplyWindowDefaults(const std::string& window);
  virtual void ApplyContrastDefaults(const std::string& contrast);
  virtual void ApplyAbsorptionModel();
  virtual void ApplyMIPModel();
  virtual bool IsSigned() const;

  // Makes a registered experiment current; reports and answers false for
  // any other name.
  bool SelectExperiment(const std::string& name);

  // Project properties (each getter answers its default when the record is
  // missing).
  float GetGrayLevelDensityRatio();
  void SetGrayLevelDensityRatio(float ratio);
  float GetSampleWeight();
  void SetSampleWeight(float weight);
  bool GetUseDensityRatio();
  void SetUseDensityRatio(bool use);
  glm::ivec3 GetUnpaddedImageDimensions();
  void SetUnpaddedImageDimensions(glm::ivec3 dimensions);
  std::uint16_t GetMedianFilterSize();
  void SetMedianFilterSize(std::uint16_t size);
  // Channel counted from 0.
  std::uint64_t GetTotalGrayLevelEstimate(int channel);
  VF::Path GetPathToMeshes() const { return m_meshPath; }

  // The stored threshold uniforms of the experiment's active render in the
  // render slot, as (low, high) sample ranges, one per channel.
  std::vector<glm::ivec2> GetThresholds(const std::string& experiment, int renderIndex, ProjectIO::DataType dataType,
                                        ProjectIO::Channels channels);
  // Stores an ROI mask raster, resampled to `size`, under "roiMask::<id>" of
  // the experiment.
  bool SetMaskRaster(Raster raster, int id, const std::string& experiment, glm::ivec3 size);

 protected:
  ProjectMeta() = default;
  // Owners delete through the implementation interface's virtual destructor.
  ~ProjectMeta() = default;

  // Every copy shares the open database and the current experiment.
  ProjectIO::DBAccessor m_dbAccessor;
  VF::Path m_meshPath;
  ProjectIO::CoordinateFrame m_coordinateFrame;
};
