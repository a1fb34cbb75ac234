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
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "projectfileio/coordinateframe.h"
#include "projectfileio/dbaccessor.h"
#include "projectfileio/projectiotypes.h"
#include "misc/vfexport.h"
#include "vfframework/vffilesystem/vfpath.h"

namespace SWCP {
struct Graph;
}
class MeshManager;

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
  // The experiment's stored cut planes; empty when there are none.
  virtual std::vector<glm::vec4> GetCutplanes(const std::string& experiment);
  // In memory only; the annotation imports and exports hand it on.
  virtual void SetCoordinateFrame(ProjectIO::CoordinateFrame frame);

  // Annotation families of an experiment: counting points, tracking series,
  // traces, measurements and skeletons. Counts read the records directly
  // (a damaged record is skipped with one warning); deletions remove the
  // family's records. Imports and exports go through a manager of the
  // family made for the one call over the project's database, given the
  // project's coordinate frame, and answer that manager's result; nothing
  // a manager throws reaches the caller.
  virtual int GetNumberOfCounts(const std::string& experiment);
  // Also sets the next unique id, "countUniqueID", to 0.
  virtual void DeleteCounts(const std::string& experiment);
  virtual bool ExportCountJSON(const std::string& experiment, const std::string& file);
  virtual bool ExportCountCSV(const std::string& experiment, const std::string& file);
  virtual bool ImportCountJSON(const std::string& experiment, const std::string& file);
  virtual bool ImportCountCSV(const std::string& experiment, const std::string& file);
  virtual bool ImportCountCSVFromVaa3D(const std::string& experiment, const std::string& file, glm::vec3 offset);
  // Into the current experiment: list i becomes counting points of colour
  // id i, given in the project's coordinate frame. Unique ids continue
  // after the experiment's stored ones, so no stored point is replaced.
  // At most seven series: at list 7 the user is told and the import stops,
  // keeping what it stored. False for no lists or when a write failed.
  virtual bool ImportCountLists(const std::vector<std::vector<glm::vec3>>& lists);
  virtual int GetNumberOfOnionSeries(const std::string& experiment);
  virtual bool DeleteOnionSeries(const std::string& experiment);
  virtual bool ExportOnionSeriesCSV(const std::string& experiment, const std::string& file);
  virtual bool ImportOnionSeriesCSV(const std::string& experiment, const std::string& file);
  virtual bool AddOnionSeries(const std::string& experiment, const std::map<int, glm::vec3>& series);
  // The points of all traces (one per frame of each trace).
  virtual int GetNumberOfTraces(const std::string& experiment);
  virtual bool DeleteTraces(const std::string& experiment);
  virtual bool ExportTraceJSON(const std::string& experiment, const std::string& file);
  virtual bool ExportTraceCSV(const std::string& experiment, const std::string& file);
  virtual bool ImportTraceJSON(const std::string& experiment, const std::string& file);
  virtual bool ImportTraceCSV(const std::string& experiment, const std::string& file);
  // Angles and distances together.
  virtual int GetNumberOfMeasurements(const std::string& experiment);
  virtual void DeleteMeasurements(const std::string& experiment);
  virtual bool ExportMeasurementJSON(const std::string& experiment, const std::string& file);
  virtual bool ExportMeasurementCSV(const std::string& experiment, const std::string& file);
  virtual bool ImportMeasurementJSON(const std::string& experiment, const std::string& file);
  virtual bool ImportMeasurementCSV(const std::string& experiment, const std::string& file);
  virtual int GetNumberOfSkeletonNodes(const std::string& experiment);
  virtual bool DeleteSkeletons(const std::string& experiment);
  virtual bool ExportSkeletonHOC(const std::string& experiment, const std::string& file);
  virtual bool ExportSkeletonSWC(const std::string& experiment, const std::string& file);
  virtual bool ExportSkeletonCSV(const std::string& experiment, const std::string& file);
  // "<stem>_adjacency.csv" and "<stem>_positions.csv" beside `file`; true
  // only when both were written.
  virtual bool ExportAdjacencyListCSV(const std::string& experiment, const std::string& file);
  virtual bool ImportSkeletonSWC(const std::string& experiment, const std::vector<std::string>& files);
  virtual bool ImportSkeletonSWCFromVaa3D(const std::string& experiment, const std::string& file, glm::vec3 offset);
  virtual bool ImportSkeletonHOC(const std::string& experiment, const std::vector<std::string>& files);
  // Into the current experiment.
  virtual bool ImportSWCGraph(const SWCP::Graph& graph);

  // Meshes. Imports, exports, deletion and renaming go to a new mesh
  // manager over the project's database (the mesh-I/O manager); the host
  // polls its progress, and the first poll that sees 100 releases it. A
  // list argument holds items separated by line breaks ("\r", "\n"; a run
  // counts as one, one at either end gives an empty item).
  //
  // True once the import is handed over.
  virtual bool ImportMeshOBJs(const std::string& experiment, const std::string& files);
  // The mesh manager's own result, on the caller's thread.
  virtual bool ImportMeshOBJsSync(const std::string& experiment, const std::vector<VF::Path>& files);
  // The i-th name to the i-th target; true once handed over.
  virtual bool ExportMeshOBJs(const std::string& experiment, const std::string& names, const std::string& targets);
  virtual void CancelMeshIO();
  // 0 without a mesh-I/O manager.
  virtual float GetMeshIOPercentage();
  virtual std::string GetMeshIOName();
  // (items done, items in all), or (0, 0).
  virtual std::pair<int, int> GetMeshIOItemizedProgress();
  // Mesh name to (vertex count, triangle count), from "meshMeta::".
  virtual std::map<std::string, std::pair<int, int>> GetMeshNamesAndSizes(const std::string& experiment);
  virtual void DeleteMeshByName(const std::string& experiment, const std::string& name);
  virtual void RenameMesh(const std::string& experiment, const std::string& oldName, const std::string& newName);
  virtual void DeleteAllMeshes(const std::string& experiment);
  // Colours are packed 0xAARRGGBB; the alpha byte is ignored on input and
  // 255 on output. False when the write failed.
  virtual bool SetMeshColor(const std::string& experiment, const std::string& name, int colour);
  // Consecutive meshes get consecutive palette entries from a random start.
  virtual bool RandomizeMeshColors(const std::string& experiment);
  virtual std::map<std::string, int> GetMeshColors(const std::string& experiment);
  // Zips the meshes folder into "<project>.meshz" beside it. The archive is
  // written under a temporary name, read back and only then put in place:
  // false, and the earlier archive stays, when any of that fails or there
  // is no meshes folder.
  virtual bool ZipMeshes();
  // Moves the geometry that older projects kept in "meshes::" records (and
  // their "meshMaterials::") into files of the meshes folder; each record
  // goes only once its file is on disk whole.
  virtual void MoveMeshesToNewLocation();

  // Molecular structures shown in an experiment: "pdb::<name>" holds the
  // structure's model transform, "embeddedPDBs::<name>" the structure itself
  // in its cache record form, so that the project carries it along.
  virtual bool SetPDB(const std::string& experiment, const std::string& name, const glm::mat4& transform);
  // In key (byte) order.
  virtual std::vector<std::string> GetPDBs(const std::string& experiment);
  // The embedded structure stays; it is no longer listed or loaded.
  virtual bool DeletePDB(const std::string& experiment, const std::string& name);
  // Copies the cache file "<name>.bin" of every listed structure from the
  // program data folder into the project. A structure without a cache file,
  // with a damaged one, or whose name is not one plain file name keeps its
  // earlier embedded value; each of the latter two is reported.
  virtual void EmbedPDBs(const std::string& experiment);

  // Mesh tags and reviews. A tag stays on its meshes when it is deleted.
  virtual std::vector<std::string> GetTags(const std::string& experiment);
  // False when the tag exists already.
  virtual bool CreateTag(const std::string& experiment, const std::string& tag);
  virtual bool DeleteTag(const std::string& experiment, const std::string& tag);
  // False for a tag the experiment does not have.
  virtual bool AddTagToMesh(const std::string& experiment, const std::string& tag, const std::string& mesh);
  virtual bool RemoveTagFromMesh(const std::string& experiment, const std::string& tag, const std::string& mesh);
  virtual std::vector<std::string> GetMeshTags(const std::string& experiment, const std::string& mesh);
  virtual void SetTagOpacity(const std::string& experiment, const std::string& tag, float opacity);
  // Entries graded "Good" or "Bad".
  virtual std::uint32_t GetNumberOfReviewedMeshes(const std::string& experiment);
  virtual bool DeleteMeshReview(const std::string& experiment);
  // False without stored review entries, or when the file cannot be
  // written whole.
  virtual bool ExportMeshReviewJSON(const std::string& experiment, const std::string& file);
  // False when the file does not open or parse (the stored document then
  // stays); true, storing nothing, for a document without "meshReview".
  virtual bool ImportMeshReviewJSON(const std::string& experiment, const std::string& file);

  virtual bool SetDVIDFields(const std::string& experiment, const std::string& server, const std::string& uuid,
                             const std::string& dataTypeName);
  virtual std::string GetDVIDServer(const std::string& experiment);
  virtual std::string GetDVIDUUID(const std::string& experiment);
  virtual std::string GetDVIDDataTypeName(const std::string& experiment);

  // Text labels of an experiment. A label made here is stored under
  // "labels::" and its UTC time stamp ("%Y-%m-%dT%TZ"); a label whose text
  // exists already replaces it. Stamps are keys, so a label made no later
  // than the latest stamped one takes the second after it: none replaces
  // another, and they stay in the order they were made.
  virtual bool CreateLabel(const std::string& experiment, const std::string& text);
  // False when no label carries the text.
  virtual bool DeleteLabel(const std::string& experiment, const std::string& text);
  // In the order of their keys, so labels made here come oldest first.
  virtual std::vector<std::string> GetLabels(const std::string& experiment);
  virtual bool ImportLabelsCSV(const std::string& experiment, const std::string& file);
  virtual bool ExportLabelsCSV(const std::string& experiment, const std::string& file);

  virtual void SetCitation(const std::string& citation);
  virtual std::string GetCitation();

  // The experiment's multivariate data table and its regions of interest.
  virtual int GetNumberOfMVDPoints(const std::string& experiment);
  // The loader's result; the table's name ("mvdName", the file's stem) is
  // stored only with a table that the loader stored.
  virtual bool ImportMultivariateDataCSV(const std::string& experiment, const std::string& file);
  virtual bool DeleteMultivariateData(const std::string& experiment);
  // The corners of a stored region; (0, 0, 0) for a region without a
  // (whole) record.
  virtual glm::vec3 GetMinROIPoint(const std::string& experiment, int id);
  virtual glm::vec3 GetMaxROIPoint(const std::string& experiment, int id);
  virtual void SetAcquisitionCoordinate(glm::vec3 coordinate);
  virtual glm::vec3 GetAcquisitionCoordinate();
  virtual std::string GetProjectName() = 0;

  // Masks: names, tags and colour maps of the 16-bit mask ids, and the mask
  // settings file (header "id,name,r,g,b", one "id,name,r,g,b" line per id).
  // A colour map is an RGBA8 raster of 256 x 256 pixels, one per id in id
  // order, numbered 0 to 255; a stored map of any other shape, or one that
  // cannot be read, counts as missing (with a warning): its ids show the
  // default palette of 24 colours.
  //
  // Writes the red, green and blue of colours[4i .. 4i + 2] for ids[i]; the
  // fourth byte of each id is ignored and the stored alpha stays. A colour
  // list shorter than four bytes per id is refused, and nothing is written.
  virtual void UpdateMaskColorMap(const std::string& experiment, const std::vector<std::uint16_t>& ids,
                                  const std::vector<std::uint8_t>& colours, std::uint8_t colourMap);
  // Each distinct id to its pixel's four bytes little-endian (red in the
  // low byte).
  virtual std::map<std::uint16_t, int> GetMaskIdColorMap(const std::string& experiment,
                                                         const std::vector<std::uint16_t>& ids,
                                                         std::uint8_t colourMap);
  // One name per given id, in the given order; an id without a name shows
  // its decimal id.
  virtual std::vector<std::string> GetMaskNamesByIDs(const std::string& experiment,
                                                     const std::vector<std::uint16_t>& ids);
  virtual std::vector<std::string> GetMaskTags(const std::string& experiment);
  // False when the tag exists already.
  virtual bool CreateMaskTag(const std::string& experiment, const std::string& tag);
  // False, writing nothing, when none of the tags existed. The ids keep
  // their copies of removed tags.
  virtual bool DeleteMaskTags(const std::string& experiment, const std::vector<std::string>& tags);
  // Every tag must exist in the experiment's tags, or nothing is written
  // and the answer is false; false too when the id had all of them.
  virtual bool AddTagsToMask(const std::string& experiment, const std::vector<std::string>& tags,
                             std::uint16_t id);
  virtual bool RemoveTagsFromMask(const std::string& experiment, const std::vector<std::string>& tags,
                                  std::uint16_t id);
  virtual std::vector<std::string> GetMaskTagsByID(const std::string& experiment, std::uint16_t id);
  // Colours of colour map 1, one line per distinct id in ascending order.
  virtual bool ExportMaskSettingsCSV(const std::string& experiment, const std::vector<std::uint16_t>& ids,
                                     const std::string& file);
  // Every line is read before anything is stored: a number that does not
  // read refuses the whole file (false, one line naming file, line and
  // field) and changes nothing. The first line is the header, whatever it
  // holds; lines of other than five fields are skipped.
  virtual bool ImportMaskSettingsCSV(const std::string& experiment, const std::string& file);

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

  // An empty name makes the id show its decimal id again.
  void RenameMask(const std::string& experiment, const std::string& name, std::uint16_t id);
  void ResetMaskNames(const std::string& experiment, const std::vector<std::uint16_t>& ids);
  // In the current experiment; the id's colours stay.
  void RemoveMaskNameAndTagsByID(std::uint16_t id);

 protected:
  ProjectMeta() = default;
  // Owners delete through the implementation interface's virtual destructor.
  ~ProjectMeta() = default;

  // The name write of RenameMask in the current experiment; false (reported)
  // when it failed.
  bool StoreMaskName(std::uint16_t id, const std::string& name);
  // The colour writes of UpdateMaskColorMap in the current experiment; false
  // when the colours were refused or the write failed (both reported).
  bool StoreMaskColours(const std::vector<std::uint16_t>& ids, const std::vector<std::uint8_t>& colours,
                        std::uint8_t colourMap);

  // Ends the mesh-I/O manager, waiting for its worker: a back end calls it
  // before its database closes.
  void ReleaseMeshIO();

  // Every copy shares the open database and the current experiment.
  ProjectIO::DBAccessor m_dbAccessor;
  VF::Path m_meshPath;
  ProjectIO::CoordinateFrame m_coordinateFrame;
  // The manager of the latest mesh file operation; empty when the project
  // opens. Used from one thread.
  std::shared_ptr<MeshManager> m_meshIOManager;
};
