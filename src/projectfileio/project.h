#pragma once
// The handle through which every part of the engine reaches a project: a
// small value whose copies share one implementation. Copying and destroying
// handles on several threads is safe (the share count is atomic); one handle
// object must not be assigned while another thread uses it. A handle is
// empty only after Close or after it was moved from; an empty handle may
// only be assigned to or destroyed, anything else is reported and answers
// with an empty value.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "foundation/memorymanagement/memoryreservation.h"
#include "foundation/memorymanagement/memoryreserver.h"
#include "foundation/swcmanager/swcgraph.h"
#include "foundation/voxels/raster/raster.h"
#include "projectfileio/coordinateframe.h"
#include "projectfileio/dbaccessor.h"
#include "projectfileio/projectimplinterface.h"
#include "projectfileio/projectiotypes.h"
#include "projectfileio/projecttypes.h"
#include "vfframework/vfassert.h"
#include "misc/vfexport.h"
#include "vfframework/vffilesystem/vfpath.h"

namespace ProjectIO {

class VOXMIRA_API Project {
 public:
  // A new native back end bound to no file, wired to its own memory
  // budget; PS_INVALID until it is opened or initialised.
  Project();
  explicit Project(ProjectImplInterfacePtr impl);
  static Project CreateTestProject();
  // A new Imaris back end, unbound until the opener opens it (PS_INVALID
  // until then), wired to its own memory budget.
  static Project CreateImaris();
  // A new MouseLight back end, unbound (PS_INVALID) until opened by
  // OpenMouselight, wired to its own memory budget.
  static Project CreateMouselight();
  Project(const Project& other) = default;
  Project(Project&& other) noexcept = default;
  Project& operator=(const Project& other) = default;
  Project& operator=(Project&& other) noexcept = default;
  ~Project() = default;

  // Stops the back end's workers and gives up this handle's share; other
  // handles keep the back end alive.
  void Close();

  virtual void SetLiveAcquisitionDirectory(std::string directory);
  virtual std::string GetLiveAcquisitionDirectory();
  virtual void SetLiveFilesPerImage(int filesPerImage);
  virtual int GetLiveFilesPerImage();

  void Init(DataType dataType, Channels channels, glm::ivec3 blockSize, int frames, int levels);
  void Wait();
  bool AddBlock(Raster raster, int frame, int path, MemoryReservation reservation, bool compress);
  // The conversion's closing step; the implementation calls it FinalizeConversion.
  void FinilizeConversion();
  // A conversion that failed: the volume file must not be completed.
  void AbandonConversion();
  // Why writing the volume stopped; empty while every write succeeded.
  std::string GetWriteFailure();

  Raster GetBlock(int frame, int path, bool request);
  Raster GetBlock(int frame, int path, bool request, ProjectImplInterface::Predicate stillNeeded);
  Raster GetBlockWithMask(int frame, int path, std::uint64_t maskOffset, bool request,
                          ProjectImplInterface::Predicate stillNeeded);
  Raster GetBlockSynchronous(int frame, int path, MemoryReservation reservation, bool addToCache);
  // Whether a block exists does not depend on the frame.
  bool DoesBlockExist(int frame, int path);
  // The file, frame, block path and reason of a block whose read failed;
  // empty while it has not failed. Such a block is not read again by
  // GetBlock: callers that wait for it stop waiting.
  std::string GetBlockReadFailure(int frame, int path);
  // Frame `frame` (at least 1, at most the frame count) becomes a copy of
  // frame `frame` - 1 without writing a record: its index entries name the
  // previous frame's records, and the frame count becomes `frame` + 1. Index
  // growth, the copy and the header rewrite happen as one step, so readers
  // never see a frame count above the index. False, with a line naming the
  // project and nothing changed, on signed and custom-key projects (their
  // signature covers the headers and index), on read-only back ends, while
  // converting, or when the index cannot grow.
  bool AddDummyTimepoint(int frame);
  // A project whose conversion has just finished (PS_CONVERSION_DONE) is
  // opened again in place and serves blocks (PS_VALID) through every handle
  // that shares it. False, with a line naming the project, in any other
  // state or when the finished file does not open.
  bool OpenConvertedVolume();

  Raster GetMaskBlockRaster(int frame, int path);
  Raster GetMaskBlockSynchronous(int path, std::uint64_t maskOffset, MemoryReservation reservation,
                                 bool addToCache);
  std::vector<std::uint16_t> GetAllMaskIDs(std::string experiment);
  void DeleteAllMaskBlocks();
  void DeleteMaskBlocks(std::vector<int> paths, int frame);
  std::string GetVxkFilePathStr(std::string experiment);

  std::uint64_t GetCacheSize();
  void SetCacheSize(std::uint64_t bytes);
  void SetMinCacheSize(std::uint64_t bytes);
  void SetMaxCacheSize(std::uint64_t bytes);
  std::uint64_t GetMaxCacheSize();
  MemoryReserver GetReserver();

  ProjectStatus GetStatus();
  int GetFrameCount();
  int GetPyramidHeight();
  int GetTreeK();
  glm::ivec3 GetBlockSize();
  Channels GetChannelCount();
  DataType GetDataType();
  glm::mat4 GetSWCTransform();
  glm::vec3 GetVoxelSize();
  std::string GetProjectHash();
  std::string GetProjectName();
  bool IsSigned();
  VF::Path GetPathToVxgFile();
  VF::Path GetPathToVxkFile();

  // Shares the open database and the current experiment with the project.
  DBAccessor GetDBAccessor();

  // Experiments and project properties. An operation that names an
  // experiment makes it current for the whole project first.
  void DeleteExperiment(std::string name);
  void AddExperiment(std::string name);
  void SetExperiment(std::string name);
  bool CopyAnnotations(std::string prefix, std::string sourceExperiment, std::string targetExperiment);
  bool CopyExperiment(std::string sourceExperiment, std::string targetExperiment);
  std::string GetCurrentExperiment();
  void SetCoordinateFrame(CoordinateFrame frame);
  bool SetDVIDFields(std::string experiment, std::string server, std::string uuid, std::string dataTypeName);
  std::string GetDVIDServer(std::string experiment);
  std::string GetDVIDUUID(std::string experiment);
  std::string GetDVIDDataTypeName(std::string experiment);
  void SetCitation(std::string citation);
  std::string GetCitation();
  void SetAcquisitionCoordinate(glm::vec3 coordinate);
  glm::vec3 GetAcquisitionCoordinate();
  std::string GetBlockHash();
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
  std::uint64_t GetTotalGrayLevelEstimate(int channel);
  VF::Path GetPathToMeshes();

  // Render defaults and the stored thresholds as sample ranges of the
  // project's data type, one (low, high) per channel.
  void ApplyWindowDefaults(std::string window);
  void ApplyContrastDefaults(std::string contrast);
  void ApplyAbsorptionModel();
  void ApplyMIPModel();
  std::vector<glm::ivec2> GetThresholds(std::string experiment, int renderIndex);
  // Stores an ROI mask raster resampled to the project's block size.
  bool SetMaskRaster(Raster raster, int id, std::string experiment);

  // Annotation families of an experiment: counts, deletions, files through
  // the family's manager (in the project's coordinate frame), labels,
  // multivariate data and region corners.
  std::vector<glm::vec4> GetCutplanes(std::string experiment);
  int GetNumberOfCounts(std::string experiment);
  void DeleteCounts(std::string experiment);
  bool ExportCountJSON(std::string experiment, std::string file);
  bool ExportCountCSV(std::string experiment, std::string file);
  bool ImportCountJSON(std::string experiment, std::string file);
  bool ImportCountCSV(std::string experiment, std::string file);
  bool ImportCountLists(std::vector<std::vector<glm::vec3>> lists);
  int GetNumberOfOnionSeries(std::string experiment);
  bool DeleteOnionSeries(std::string experiment);
  bool ExportOnionSeriesCSV(std::string experiment, std::string file);
  bool ImportOnionSeriesCSV(std::string experiment, std::string file);
  bool AddOnionSeries(std::string experiment, std::map<int, glm::vec3> series);
  int GetNumberOfTraces(std::string experiment);
  bool DeleteTraces(std::string experiment);
  bool ExportTraceJSON(std::string experiment, std::string file);
  bool ExportTraceCSV(std::string experiment, std::string file);
  bool ImportTraceJSON(std::string experiment, std::string file);
  bool ImportTraceCSV(std::string experiment, std::string file);
  int GetNumberOfMeasurements(std::string experiment);
  void DeleteMeasurements(std::string experiment);
  bool ExportMeasurementJSON(std::string experiment, std::string file);
  bool ExportMeasurementCSV(std::string experiment, std::string file);
  bool ImportMeasurementJSON(std::string experiment, std::string file);
  bool ImportMeasurementCSV(std::string experiment, std::string file);
  int GetNumberOfSkeletonNodes(std::string experiment);
  bool DeleteSkeletons(std::string experiment);
  bool ExportSkeletonHOC(std::string experiment, std::string file);
  bool ExportSkeletonSWC(std::string experiment, std::string file);
  bool ExportSkeletonCSV(std::string experiment, std::string file);
  bool ExportAdjacencyListCSV(std::string experiment, std::string file);
  bool ImportSkeletonSWC(std::string experiment, std::vector<std::string> files);
  bool ImportSkeletonHOC(std::string experiment, std::vector<std::string> files);
  bool ImportSWCGraph(SWCP::Graph graph);
  bool CreateLabel(std::string experiment, std::string text);
  bool DeleteLabel(std::string experiment, std::string text);
  std::vector<std::string> GetLabels(std::string experiment);
  bool ImportLabelsCSV(std::string experiment, std::string file);
  bool ExportLabelsCSV(std::string experiment, std::string file);
  int GetNumberOfMVDPoints(std::string experiment);
  bool ImportMultivariateDataCSV(std::string experiment, std::string file);
  bool DeleteMultivariateData(std::string experiment);
  glm::vec3 GetMinROIPoint(std::string experiment, int id);
  glm::vec3 GetMaxROIPoint(std::string experiment, int id);

  // Services computed from the root block of frame 0. Both wait for the
  // back end to deliver it and give up, storing nothing, when it cannot be
  // read. The histogram is computed once per project.
  void EstimateHistogram();
  void CreateBlockHash();
  // The root block of frame 0, waited for in a few bounded rounds, or an
  // empty raster (reported on one line naming `service`) once the back end
  // has shown that it cannot deliver it.
  Raster ReadRootBlock(const char* service);
  // Active render, palette and the render settings of this project's
  // stored current experiment, taken from `source`.
  void CopyShaderSettingsFromProject(Project& source);
  // Whether `raster` has the shape of a mask colour map.
  static bool IsMaskColorMap(const Raster& raster);
  // Region ids of the current experiment, ascending.
  std::vector<int> GetRoiIDList();
  // Now, in UTC ("%Y-%m-%dT%TZ").
  void SetProjectCreationTime();
  std::string GetProjectCreationTime();
  void SetVoxelSize(glm::vec3 voxelSize);
  void SetVoxelUnit(std::string unit);
  std::string GetVoxelUnit();
  void SaveNIfTIAffine(glm::mat4 affine);
  glm::mat4 GetNIfTIAffine();
  void SaveDCMBiasAndScale(glm::vec4 biasAndScale);
  glm::vec4 GetDCMBiasAndScale();
  // The window a DICOM series names: centre and width in stored sample
  // units, and the largest sample of the type they were read for (255 or
  // 65535). All 0 in a project that holds none.
  void SaveDCMWindow(glm::vec3 window);
  glm::vec3 GetDCMWindow();
  // The padded volume that the root block covers, in the units of the voxel
  // size, and in voxels.
  glm::vec3 GetProjectDimensions();
  glm::ivec3 GetProjectDimensionsInUnitVoxels();
  // Points are placed against the padded size in voxels; the extent given
  // is not used.
  bool ImportCountCSVFromVaa3D(std::string experiment, std::string file, glm::vec3 extent);
  bool ImportSkeletonSWCFromVaa3D(std::string experiment, std::string file, glm::vec3 extent);

  // Meshes: file work handed to a mesh manager (polled with the progress
  // getters), sizes and colours, the meshes folder and its archive.
  bool ImportMeshOBJs(std::string experiment, std::string files);
  bool ImportMeshOBJsSync(std::string experiment, std::vector<VF::Path> files);
  bool ExportMeshOBJs(std::string experiment, std::string names, std::string targets);
  void CancelMeshIO();
  float GetMeshIOPercentage();
  std::string GetMeshIOName();
  std::pair<int, int> GetMeshIOItemizedProgress();
  std::map<std::string, std::pair<int, int>> GetMeshNamesAndSizes(std::string experiment);
  void DeleteMeshByName(std::string experiment, std::string name);
  void RenameMesh(std::string experiment, std::string oldName, std::string newName);
  void DeleteAllMeshes(std::string experiment);
  bool SetMeshColor(std::string experiment, std::string name, int colour);
  bool RandomizeMeshColors(std::string experiment);
  std::map<std::string, int> GetMeshColors(std::string experiment);
  bool ZipMeshes();
  void MoveMeshesToNewLocation();

  // Molecular structures of an experiment: their transforms, and their
  // parsed copies embedded from the structure cache.
  bool SetPDB(std::string experiment, std::string name, glm::mat4 transform);
  std::vector<std::string> GetPDBs(std::string experiment);
  bool DeletePDB(std::string experiment, std::string name);
  void EmbedPDBs(std::string experiment);

  // Mesh tags and review results.
  std::vector<std::string> GetTags(std::string experiment);
  bool CreateTag(std::string experiment, std::string tag);
  bool DeleteTag(std::string experiment, std::string tag);
  bool AddTagToMesh(std::string experiment, std::string tag, std::string mesh);
  bool RemoveTagFromMesh(std::string experiment, std::string tag, std::string mesh);
  std::vector<std::string> GetMeshTags(std::string experiment, std::string mesh);
  void SetTagOpacity(std::string experiment, std::string tag, float opacity);
  std::uint32_t GetNumberOfReviewedMeshes(std::string experiment);
  bool DeleteMeshReview(std::string experiment);
  bool ExportMeshReviewJSON(std::string experiment, std::string file);
  bool ImportMeshReviewJSON(std::string experiment, std::string file);

  // Masks: colour maps (number 1 unless the caller names another), names
  // and tags of mask ids, and the mask settings file.
  void UpdateMaskColorMap(std::string experiment, std::vector<std::uint16_t> ids, std::vector<std::uint8_t> colours,
                          std::uint8_t colourMap = 1);
  std::map<std::uint16_t, int> GetMaskIdColorMap(std::string experiment, std::vector<std::uint16_t> ids,
                                                 std::uint8_t colourMap = 1);
  std::vector<std::string> GetMaskNamesByIDs(std::string experiment, std::vector<std::uint16_t> ids);
  std::vector<std::string> GetMaskTags(std::string experiment);
  bool CreateMaskTag(std::string experiment, std::string tag);
  bool DeleteMaskTags(std::string experiment, std::vector<std::string> tags);
  bool AddTagsToMask(std::string experiment, std::vector<std::string> tags, std::uint16_t id);
  bool RemoveTagsFromMask(std::string experiment, std::vector<std::string> tags, std::uint16_t id);
  std::vector<std::string> GetMaskTagsByID(std::string experiment, std::uint16_t id);
  bool ExportMaskSettingsCSV(std::string experiment, std::vector<std::uint16_t> ids, std::string file);
  bool ImportMaskSettingsCSV(std::string experiment, std::string file);
  void RenameMask(std::string experiment, std::string name, std::uint16_t id);
  void ResetMaskNames(std::string experiment, std::vector<std::uint16_t> ids);
  // In the current experiment.
  void RemoveMaskNameAndTagsByID(std::uint16_t id);

 protected:
  // Reports a call on an empty handle and answers with an empty value.
  template <typename Method, typename... Args>
  auto Forward(Method method, Args&&... args) {
    using Result = std::invoke_result_t<Method, ProjectImplInterface&, Args...>;
    if (!m_impl) {
      VXASSERT(m_impl != nullptr, "The project was used after Close");
      if constexpr (std::is_void_v<Result>) {
        return;
      } else {
        return Result{};
      }
    }
    return std::invoke(method, *m_impl, std::forward<Args>(args)...);
  }

  ProjectImplInterfacePtr m_impl;
};

}  // namespace ProjectIO
