/*
 * Acts as a thin handle on one project back end, which is chosen when the object is made. The
 * constructors and factories prepare the back end; after that, control runs from a public method
 * through Forward to the ProjectImplInterface method it names, and the result comes straight back.
 * The calls that get thresholds and set mask rasters also add values read from the same back end.
 * The pointer m_impl is the only member used here, and Close empties it, so later calls find no
 * back end.
 */
#include "projectfileio/project.h"

#include <memory>

#include "projectfileio/projectimplimaris.h"
#include "projectfileio/projectimplmouselight.h"
#include "projectfileio/projectimplstandard.h"

namespace ProjectIO {

using Impl = ProjectImplInterface;

// Wires up the standard back end and stores it last, once it is ready for callers. No volume is
// set up or opened here: Init and OpenConvertedVolume remain separate calls.
Project::Project() {
  auto impl = std::make_shared<ProjectImplStandard>();
  impl->SetPointer(impl);
  // The reserver's purge reaches the back end through its self pointer.
  impl->InitMemoryReservation();
  m_impl = std::move(impl);
}

// Takes over a back end that is already wired up. Nothing here calls SetPointer or
// InitMemoryReservation, so whoever passes the pointer must have done both, as the two factories
// below do.
Project::Project(ProjectImplInterfacePtr impl) : m_impl(std::move(impl)) {}

// The test project is the default one, with the standard back end and its memory reservation; no
// special settings are applied here.
Project Project::CreateTestProject() { return Project(); }

// Repeats the sequence of the default constructor for another back end. A further factory needs
// the same order, self pointer before memory reservation, because the purge depends on that
// pointer.
Project Project::CreateMouselight() {
  auto impl = std::make_shared<ProjectImplMouselight>();
  impl->SetPointer(impl);
  impl->InitMemoryReservation();
  return Project(std::move(impl));
}

Project Project::CreateImaris() {
  auto impl = std::make_shared<ProjectImplImaris>();
  impl->SetPointer(impl);
  impl->InitMemoryReservation();
  return Project(std::move(impl));
}

// Terminate must come first, because Forward needs m_impl to reach the back end. The reset then
// drops this object's reference only; the back end itself is destroyed when its last owner lets
// go.
void Project::Close() {
  Forward(&Impl::Terminate);
  m_impl.reset();
}

// The live acquisition settings are not kept in this object. The setters and getters both go to
// the back end, so nothing of them is left here after Close.
void Project::SetLiveAcquisitionDirectory(std::string directory) {
  Forward(&Impl::SetLiveAcquisitionDirectory, directory);
}
std::string Project::GetLiveAcquisitionDirectory() { return Forward(&Impl::GetLiveAcquisitionDirectory); }
void Project::SetLiveFilesPerImage(int filesPerImage) { Forward(&Impl::SetLiveFilesPerImage, filesPerImage); }
int Project::GetLiveFilesPerImage() { return Forward(&Impl::GetLiveFilesPerImage); }

// The facade remembers none of these values: GetFrameCount, GetPyramidHeight, GetBlockSize and the
// like ask the back end again. The arguments are passed on as given, without range checks at this
// level.
void Project::Init(DataType dataType, Channels channels, glm::ivec3 blockSize, int frames, int levels) {
  Forward(&Impl::Init, dataType, channels, blockSize, frames, levels);
}
void Project::Wait() { Forward(&Impl::Wait); }
// The raster and the reservation are taken by value and moved on, so a caller that moves them in
// has given both up whatever the answer is. Frame and path stay separate; no block position is
// computed here.
bool Project::AddBlock(Raster raster, int frame, int path, MemoryReservation reservation, bool compress) {
  return Forward(&Impl::AddBlock, std::move(raster), frame, path, std::move(reservation), compress);
}
void Project::AbandonConversion() { Forward(&Impl::AbandonConversion); }
std::string Project::GetWriteFailure() { return Forward(&Impl::GetWriteFailure); }

// The public spelling differs from the back end's FinalizeConversion, so a search for one name
// misses the other.
void Project::FinilizeConversion() { Forward(&Impl::FinalizeConversion); }

// The short form supplies a predicate that answers true at every call, which means the caller sets
// no condition under which the block stops being needed. It goes through the overload below, so
// both forms share one route.
Raster Project::GetBlock(int frame, int path, bool request) {
  return GetBlock(frame, path, request, [] { return true; });
}
Raster Project::GetBlock(int frame, int path, bool request, Impl::Predicate stillNeeded) {
  using Method = Raster (Impl::*)(int, int, bool, Impl::Predicate);
  // The cast picks the GetBlock that takes a predicate, since a bare &Impl::GetBlock cannot be
  // deduced when the name is overloaded. The other methods are passed by bare name, so adding an
  // overload of one to the interface would call for the same cast here.
  return Forward(static_cast<Method>(&Impl::GetBlock), frame, path, request, std::move(stillNeeded));
}
// The mask offset is not derived from frame and path here, so choosing the one that belongs to the
// block is up to the caller.
Raster Project::GetBlockWithMask(int frame, int path, std::uint64_t maskOffset, bool request,
                                 Impl::Predicate stillNeeded) {
  return Forward(&Impl::GetBlockWithMask, frame, path, maskOffset, request, std::move(stillNeeded));
}
// There is no request flag or predicate in this form. The caller brings a memory reservation
// instead, and it is moved into the back end along with the call.
Raster Project::GetBlockSynchronous(int frame, int path, MemoryReservation reservation, bool addToCache) {
  return Forward(&Impl::GetBlockSynchronous, frame, path, std::move(reservation), addToCache);
}
// The frame is ignored and only the path goes on, so asking about path 9 in frame 0 or in frame 5
// is the same question. A caller that cares about one frame cannot learn it from this call.
bool Project::DoesBlockExist(int /*frame*/, int path) { return Forward(&Impl::DoesBlockExist, path); }
bool Project::AddDummyTimepoint(int frame) { return Forward(&Impl::AddDummyTimepoint, frame); }
bool Project::OpenConvertedVolume() { return Forward(&Impl::OpenConvertedVolume); }

std::string Project::GetBlockReadFailure(int frame, int path) {
  return Forward(&Impl::GetBlockReadFailure, frame, path);
}

Raster Project::GetMaskBlockRaster(int frame, int path) { return Forward(&Impl::GetMaskBlockRaster, frame, path); }
// The first argument is the path, not the frame as in GetMaskBlockRaster. A frame passed in its
// place would compile, because both are ints.
Raster Project::GetMaskBlockSynchronous(int path, std::uint64_t maskOffset, MemoryReservation reservation,
                                        bool addToCache) {
  return Forward(&Impl::GetMaskBlockSynchronous, path, maskOffset, std::move(reservation), addToCache);
}
std::vector<std::uint16_t> Project::GetAllMaskIDs(std::string experiment) {
  return Forward(&Impl::GetAllMaskIDs, experiment);
}
void Project::DeleteAllMaskBlocks() { Forward(&Impl::DeleteAllMaskBlocks); }
// The paths come before the frame, the reverse of the order used by the block getters.
void Project::DeleteMaskBlocks(std::vector<int> paths, int frame) { Forward(&Impl::DeleteMaskBlocks, paths, frame); }
// Differs from GetPathToVxkFile in two ways: it takes an experiment name, and it answers a plain
// string instead of a VF::Path.
std::string Project::GetVxkFilePathStr(std::string experiment) {
  return Forward(&Impl::GetVxkFilePathStr, experiment);
}

std::uint64_t Project::GetCacheSize() { return Forward(&Impl::GetCacheSize); }
// The three size setters are forwarded one by one and the facade does not compare their values.
// Keeping the size between its minimum and maximum is therefore not done at this level, and a
// caller can read the current size back with GetCacheSize.
void Project::SetCacheSize(std::uint64_t bytes) { Forward(&Impl::SetCacheSize, bytes); }
void Project::SetMinCacheSize(std::uint64_t bytes) { Forward(&Impl::SetMinCacheSize, bytes); }
void Project::SetMaxCacheSize(std::uint64_t bytes) { Forward(&Impl::SetMaxCacheSize, bytes); }
std::uint64_t Project::GetMaxCacheSize() { return Forward(&Impl::GetMaxCacheSize); }
MemoryReserver Project::GetReserver() { return Forward(&Impl::GetReserver); }

ProjectStatus Project::GetStatus() { return Forward(&Impl::GetStatus); }
int Project::GetFrameCount() { return Forward(&Impl::GetFrameCount); }
int Project::GetPyramidHeight() { return Forward(&Impl::GetPyramidHeight); }
int Project::GetTreeK() { return Forward(&Impl::GetTreeK); }
glm::ivec3 Project::GetBlockSize() { return Forward(&Impl::GetBlockSize); }
Channels Project::GetChannelCount() { return Forward(&Impl::GetChannelCount); }
DataType Project::GetDataType() { return Forward(&Impl::GetDataType); }
glm::mat4 Project::GetSWCTransform() { return Forward(&Impl::GetSWCTransform); }
glm::vec3 Project::GetVoxelSize() { return Forward(&Impl::GetVoxelSize); }
std::string Project::GetProjectHash() { return Forward(&Impl::GetProjectHash); }
std::string Project::GetProjectName() { return Forward(&Impl::GetProjectName); }
bool Project::IsSigned() { return Forward(&Impl::IsSigned); }
VF::Path Project::GetPathToVxgFile() { return Forward(&Impl::GetPathToVxgFile); }
VF::Path Project::GetPathToVxkFile() { return Forward(&Impl::GetPathToVxkFile); }

// Gives direct access to the metadata records, past the methods of this class. StoreRecord takes
// the accessor by non-const reference, so the value returned here has to be put in a variable
// before it can be passed there.
DBAccessor Project::GetDBAccessor() { return Forward(&Impl::GetDBAccessor); }

// The implementation answers whether the records went; the facade does not.
void Project::DeleteExperiment(std::string name) { Forward(&Impl::DeleteExperiment, name); }
void Project::AddExperiment(std::string name) { Forward(&Impl::AddExperiment, name); }
// The current experiment is held behind m_impl, not here. Methods with an experiment parameter
// pass on the caller's name as it is, even when empty; the facade does not put the current name in
// its place.
void Project::SetExperiment(std::string name) { Forward(&Impl::SetExperiment, name); }
// Three strings in a row: prefix, then source, then target. Exchanged names still compile, and
// nothing here compares the source with the target.
bool Project::CopyAnnotations(std::string prefix, std::string sourceExperiment, std::string targetExperiment) {
  return Forward(&Impl::CopyAnnotations, prefix, sourceExperiment, targetExperiment);
}
bool Project::CopyExperiment(std::string sourceExperiment, std::string targetExperiment) {
  return Forward(&Impl::CopyExperiment, sourceExperiment, targetExperiment);
}
std::string Project::GetCurrentExperiment() { return Forward(&Impl::GetCurrentExperiment); }
void Project::SetCoordinateFrame(CoordinateFrame frame) { Forward(&Impl::SetCoordinateFrame, frame); }
// Sets the three fields in one call, whereas the getters below read them one at a time for the
// experiment named.
bool Project::SetDVIDFields(std::string experiment, std::string server, std::string uuid, std::string dataTypeName) {
  return Forward(&Impl::SetDVIDFields, experiment, server, uuid, dataTypeName);
}
std::string Project::GetDVIDServer(std::string experiment) { return Forward(&Impl::GetDVIDServer, experiment); }
std::string Project::GetDVIDUUID(std::string experiment) { return Forward(&Impl::GetDVIDUUID, experiment); }
std::string Project::GetDVIDDataTypeName(std::string experiment) {
  return Forward(&Impl::GetDVIDDataTypeName, experiment);
}
void Project::SetCitation(std::string citation) { Forward(&Impl::SetCitation, citation); }
std::string Project::GetCitation() { return Forward(&Impl::GetCitation); }
void Project::SetAcquisitionCoordinate(glm::vec3 coordinate) { Forward(&Impl::SetAcquisitionCoordinate, coordinate); }
glm::vec3 Project::GetAcquisitionCoordinate() { return Forward(&Impl::GetAcquisitionCoordinate); }
std::string Project::GetBlockHash() { return Forward(&Impl::GetBlockHash); }
float Project::GetGrayLevelDensityRatio() { return Forward(&Impl::GetGrayLevelDensityRatio); }
void Project::SetGrayLevelDensityRatio(float ratio) { Forward(&Impl::SetGrayLevelDensityRatio, ratio); }
float Project::GetSampleWeight() { return Forward(&Impl::GetSampleWeight); }
void Project::SetSampleWeight(float weight) { Forward(&Impl::SetSampleWeight, weight); }
bool Project::GetUseDensityRatio() { return Forward(&Impl::GetUseDensityRatio); }
// At this level the flag and the ratio are independent: SetGrayLevelDensityRatio does not switch
// the flag on, and clearing the flag here sends no new ratio.
void Project::SetUseDensityRatio(bool use) { Forward(&Impl::SetUseDensityRatio, use); }
glm::ivec3 Project::GetUnpaddedImageDimensions() { return Forward(&Impl::GetUnpaddedImageDimensions); }
void Project::SetUnpaddedImageDimensions(glm::ivec3 dimensions) {
  Forward(&Impl::SetUnpaddedImageDimensions, dimensions);
}
std::uint16_t Project::GetMedianFilterSize() { return Forward(&Impl::GetMedianFilterSize); }
void Project::SetMedianFilterSize(std::uint16_t size) { Forward(&Impl::SetMedianFilterSize, size); }
std::uint64_t Project::GetTotalGrayLevelEstimate(int channel) {
  return Forward(&Impl::GetTotalGrayLevelEstimate, channel);
}
VF::Path Project::GetPathToMeshes() { return Forward(&Impl::GetPathToMeshes); }

// Window and contrast names travel as plain strings. No list of valid names is held here, and with
// no return value the caller gets no direct answer about whether the name was known.
void Project::ApplyWindowDefaults(std::string window) { Forward(&Impl::ApplyWindowDefaults, window); }
void Project::ApplyContrastDefaults(std::string contrast) { Forward(&Impl::ApplyContrastDefaults, contrast); }
void Project::ApplyAbsorptionModel() { Forward(&Impl::ApplyAbsorptionModel); }
void Project::ApplyMIPModel() { Forward(&Impl::ApplyMIPModel); }
// The back end wants the data type and the channel count as well. Callers do not pass them, so
// they are read from the same project and always describe the volume being asked about.
std::vector<glm::ivec2> Project::GetThresholds(std::string experiment, int renderIndex) {
  // With no back end, the call is left to Forward like the others. The two constants complete the
  // argument list, since a member pointer carries no default arguments, and they avoid two more
  // forwarded calls on the empty pointer.
  if (!m_impl) return Forward(&Impl::GetThresholds, experiment, renderIndex, UINT8, SingleChannel);
  return m_impl->GetThresholds(experiment, renderIndex, GetDataType(), GetChannelCount());
}
// The block size is added from the project itself, so callers cannot supply a differing one. The
// id is an int here, while the mask methods further down take 16-bit ids.
bool Project::SetMaskRaster(Raster raster, int id, std::string experiment) {
  if (!m_impl) return Forward(&Impl::SetMaskRaster, raster, id, experiment, glm::ivec3());
  // The order in which the arguments are evaluated does not matter, because GetBlockSize does not
  // touch the raster that is being moved.
  return m_impl->SetMaskRaster(std::move(raster), id, experiment, GetBlockSize());
}
bool Project::ImportSkeletonSWCFromVaa3D(std::string experiment, std::string file, glm::vec3 extent) {
  return Forward(&Impl::ImportSkeletonSWCFromVaa3D, experiment, file, extent);
}

std::vector<glm::vec4> Project::GetCutplanes(std::string experiment) {
  return Forward(&Impl::GetCutplanes, experiment);
}
int Project::GetNumberOfCounts(std::string experiment) {
  return Forward(&Impl::GetNumberOfCounts, experiment);
}
// Answers nothing, like DeleteMeasurements, whereas the deletions of traces, skeletons and onion
// series return a bool. A caller that wants to confirm the result can ask GetNumberOfCounts
// afterwards.
void Project::DeleteCounts(std::string experiment) {
  Forward(&Impl::DeleteCounts, experiment);
}
// In the file imports and exports of annotations the experiment comes first and the file second.
// Both are strings, so an exchange compiles. The bool is the back end's own answer, returned
// without being looked at.
bool Project::ExportCountJSON(std::string experiment, std::string file) {
  return Forward(&Impl::ExportCountJSON, experiment, file);
}
bool Project::ExportCountCSV(std::string experiment, std::string file) {
  return Forward(&Impl::ExportCountCSV, experiment, file);
}
bool Project::ImportCountJSON(std::string experiment, std::string file) {
  return Forward(&Impl::ImportCountJSON, experiment, file);
}
bool Project::ImportCountCSV(std::string experiment, std::string file) {
  return Forward(&Impl::ImportCountCSV, experiment, file);
}
// Takes points from memory and has no experiment parameter, so unlike the file imports around it
// the caller cannot name the target here.
bool Project::ImportCountLists(std::vector<std::vector<glm::vec3>> lists) {
  return Forward(&Impl::ImportCountLists, lists);
}
int Project::GetNumberOfOnionSeries(std::string experiment) {
  return Forward(&Impl::GetNumberOfOnionSeries, experiment);
}
bool Project::DeleteOnionSeries(std::string experiment) {
  return Forward(&Impl::DeleteOnionSeries, experiment);
}
bool Project::ExportOnionSeriesCSV(std::string experiment, std::string file) {
  return Forward(&Impl::ExportOnionSeriesCSV, experiment, file);
}
bool Project::ImportOnionSeriesCSV(std::string experiment, std::string file) {
  return Forward(&Impl::ImportOnionSeriesCSV, experiment, file);
}
// The map holds one point per key and iterates in ascending key order, whatever order the caller
// inserted in. Two points under the same key cannot both be passed.
bool Project::AddOnionSeries(std::string experiment, std::map<int, glm::vec3> series) {
  return Forward(&Impl::AddOnionSeries, experiment, series);
}
int Project::GetNumberOfTraces(std::string experiment) {
  return Forward(&Impl::GetNumberOfTraces, experiment);
}
bool Project::DeleteTraces(std::string experiment) {
  return Forward(&Impl::DeleteTraces, experiment);
}
bool Project::ExportTraceJSON(std::string experiment, std::string file) {
  return Forward(&Impl::ExportTraceJSON, experiment, file);
}
bool Project::ExportTraceCSV(std::string experiment, std::string file) {
  return Forward(&Impl::ExportTraceCSV, experiment, file);
}
bool Project::ImportTraceJSON(std::string experiment, std::string file) {
  return Forward(&Impl::ImportTraceJSON, experiment, file);
}
bool Project::ImportTraceCSV(std::string experiment, std::string file) {
  return Forward(&Impl::ImportTraceCSV, experiment, file);
}
int Project::GetNumberOfMeasurements(std::string experiment) {
  return Forward(&Impl::GetNumberOfMeasurements, experiment);
}
void Project::DeleteMeasurements(std::string experiment) {
  Forward(&Impl::DeleteMeasurements, experiment);
}
bool Project::ExportMeasurementJSON(std::string experiment, std::string file) {
  return Forward(&Impl::ExportMeasurementJSON, experiment, file);
}
bool Project::ExportMeasurementCSV(std::string experiment, std::string file) {
  return Forward(&Impl::ExportMeasurementCSV, experiment, file);
}
bool Project::ImportMeasurementJSON(std::string experiment, std::string file) {
  return Forward(&Impl::ImportMeasurementJSON, experiment, file);
}
bool Project::ImportMeasurementCSV(std::string experiment, std::string file) {
  return Forward(&Impl::ImportMeasurementCSV, experiment, file);
}
int Project::GetNumberOfSkeletonNodes(std::string experiment) {
  return Forward(&Impl::GetNumberOfSkeletonNodes, experiment);
}
bool Project::DeleteSkeletons(std::string experiment) {
  return Forward(&Impl::DeleteSkeletons, experiment);
}
bool Project::ExportSkeletonHOC(std::string experiment, std::string file) {
  return Forward(&Impl::ExportSkeletonHOC, experiment, file);
}
bool Project::ExportSkeletonSWC(std::string experiment, std::string file) {
  return Forward(&Impl::ExportSkeletonSWC, experiment, file);
}
bool Project::ExportSkeletonCSV(std::string experiment, std::string file) {
  return Forward(&Impl::ExportSkeletonCSV, experiment, file);
}
bool Project::ExportAdjacencyListCSV(std::string experiment, std::string file) {
  return Forward(&Impl::ExportAdjacencyListCSV, experiment, file);
}
// The SWC and HOC imports take a list of files, but a single bool answers for the whole list, so
// it cannot tell which file was the cause. An empty list is passed on as well.
bool Project::ImportSkeletonSWC(std::string experiment, std::vector<std::string> files) {
  return Forward(&Impl::ImportSkeletonSWC, experiment, files);
}
bool Project::ImportSkeletonHOC(std::string experiment, std::vector<std::string> files) {
  return Forward(&Impl::ImportSkeletonHOC, experiment, files);
}
// Like ImportCountLists, this takes data already in memory and leaves the caller no way to name an
// experiment.
bool Project::ImportSWCGraph(SWCP::Graph graph) {
  return Forward(&Impl::ImportSWCGraph, graph);
}
bool Project::CreateLabel(std::string experiment, std::string text) {
  return Forward(&Impl::CreateLabel, experiment, text);
}
// A label is addressed by its text alone, with no separate id, so the caller has to hold the text
// to delete it.
bool Project::DeleteLabel(std::string experiment, std::string text) {
  return Forward(&Impl::DeleteLabel, experiment, text);
}
std::vector<std::string> Project::GetLabels(std::string experiment) {
  return Forward(&Impl::GetLabels, experiment);
}
bool Project::ImportLabelsCSV(std::string experiment, std::string file) {
  return Forward(&Impl::ImportLabelsCSV, experiment, file);
}
bool Project::ExportLabelsCSV(std::string experiment, std::string file) {
  return Forward(&Impl::ExportLabelsCSV, experiment, file);
}
int Project::GetNumberOfMVDPoints(std::string experiment) {
  return Forward(&Impl::GetNumberOfMVDPoints, experiment);
}
bool Project::ImportMultivariateDataCSV(std::string experiment, std::string file) {
  return Forward(&Impl::ImportMultivariateDataCSV, experiment, file);
}
bool Project::DeleteMultivariateData(std::string experiment) {
  return Forward(&Impl::DeleteMultivariateData, experiment);
}
// The two corners of a region come from separate calls. If the region is changed between them, the
// corners may belong to different states.
glm::vec3 Project::GetMinROIPoint(std::string experiment, int id) {
  return Forward(&Impl::GetMinROIPoint, experiment, id);
}
glm::vec3 Project::GetMaxROIPoint(std::string experiment, int id) {
  return Forward(&Impl::GetMaxROIPoint, experiment, id);
}
// The files arrive packed in one string, and splitting it is left to the back end.
// ImportMeshOBJsSync takes a real list of paths instead, so the two are not interchangeable.
bool Project::ImportMeshOBJs(std::string experiment, std::string files) {
  return Forward(&Impl::ImportMeshOBJs, experiment, files);
}
bool Project::ImportMeshOBJsSync(std::string experiment, std::vector<VF::Path> files) {
  return Forward(&Impl::ImportMeshOBJsSync, experiment, files);
}
bool Project::ExportMeshOBJs(std::string experiment, std::string names, std::string targets) {
  return Forward(&Impl::ExportMeshOBJs, experiment, names, targets);
}
// Cancelling and the progress getters take no argument, so a caller cannot single out one import
// or export among several.
void Project::CancelMeshIO() { Forward(&Impl::CancelMeshIO); }
float Project::GetMeshIOPercentage() { return Forward(&Impl::GetMeshIOPercentage); }
std::string Project::GetMeshIOName() { return Forward(&Impl::GetMeshIOName); }
std::pair<int, int> Project::GetMeshIOItemizedProgress() { return Forward(&Impl::GetMeshIOItemizedProgress); }
// Keyed by mesh name, so each name appears once and the entries come out sorted by name.
std::map<std::string, std::pair<int, int>> Project::GetMeshNamesAndSizes(std::string experiment) {
  return Forward(&Impl::GetMeshNamesAndSizes, experiment);
}
void Project::DeleteMeshByName(std::string experiment, std::string name) {
  Forward(&Impl::DeleteMeshByName, experiment, name);
}
void Project::RenameMesh(std::string experiment, std::string oldName, std::string newName) {
  Forward(&Impl::RenameMesh, experiment, oldName, newName);
}
void Project::DeleteAllMeshes(std::string experiment) { Forward(&Impl::DeleteAllMeshes, experiment); }
// The colour travels as one int, the same type that GetMeshColors returns for each name; this
// layer neither packs nor unpacks it.
bool Project::SetMeshColor(std::string experiment, std::string name, int colour) {
  return Forward(&Impl::SetMeshColor, experiment, name, colour);
}
bool Project::RandomizeMeshColors(std::string experiment) { return Forward(&Impl::RandomizeMeshColors, experiment); }
std::map<std::string, int> Project::GetMeshColors(std::string experiment) {
  return Forward(&Impl::GetMeshColors, experiment);
}
bool Project::ZipMeshes() { return Forward(&Impl::ZipMeshes); }
void Project::MoveMeshesToNewLocation() { Forward(&Impl::MoveMeshesToNewLocation); }

bool Project::SetPDB(std::string experiment, std::string name, glm::mat4 transform) {
  return Forward(&Impl::SetPDB, experiment, name, transform);
}
std::vector<std::string> Project::GetPDBs(std::string experiment) { return Forward(&Impl::GetPDBs, experiment); }
bool Project::DeletePDB(std::string experiment, std::string name) { return Forward(&Impl::DeletePDB, experiment, name); }
void Project::EmbedPDBs(std::string experiment) { Forward(&Impl::EmbedPDBs, experiment); }

std::vector<std::string> Project::GetTags(std::string experiment) { return Forward(&Impl::GetTags, experiment); }
bool Project::CreateTag(std::string experiment, std::string tag) { return Forward(&Impl::CreateTag, experiment, tag); }
bool Project::DeleteTag(std::string experiment, std::string tag) { return Forward(&Impl::DeleteTag, experiment, tag); }
// Three strings in the order experiment, tag, mesh, which RemoveTagFromMesh shares. An exchanged
// tag and mesh would still compile.
bool Project::AddTagToMesh(std::string experiment, std::string tag, std::string mesh) {
  return Forward(&Impl::AddTagToMesh, experiment, tag, mesh);
}
bool Project::RemoveTagFromMesh(std::string experiment, std::string tag, std::string mesh) {
  return Forward(&Impl::RemoveTagFromMesh, experiment, tag, mesh);
}
std::vector<std::string> Project::GetMeshTags(std::string experiment, std::string mesh) {
  return Forward(&Impl::GetMeshTags, experiment, mesh);
}
void Project::SetTagOpacity(std::string experiment, std::string tag, float opacity) {
  Forward(&Impl::SetTagOpacity, experiment, tag, opacity);
}
// This count is unsigned, while the other annotation counts are ints, so comparing them mixes
// signedness.
std::uint32_t Project::GetNumberOfReviewedMeshes(std::string experiment) {
  return Forward(&Impl::GetNumberOfReviewedMeshes, experiment);
}
bool Project::DeleteMeshReview(std::string experiment) { return Forward(&Impl::DeleteMeshReview, experiment); }
bool Project::ExportMeshReviewJSON(std::string experiment, std::string file) {
  return Forward(&Impl::ExportMeshReviewJSON, experiment, file);
}
bool Project::ImportMeshReviewJSON(std::string experiment, std::string file) {
  return Forward(&Impl::ImportMeshReviewJSON, experiment, file);
}

// The ids and the colours are separate lists whose lengths are not compared here, so how many
// colour bytes go with an id is agreed between the caller and the back end. GetMaskIdColorMap
// answers differently, with one int per id, and an id listed twice gives one entry in its map.
void Project::UpdateMaskColorMap(std::string experiment, std::vector<std::uint16_t> ids,
                                 std::vector<std::uint8_t> colours, std::uint8_t colourMap) {
  Forward(&Impl::UpdateMaskColorMap, experiment, ids, colours, colourMap);
}
std::map<std::uint16_t, int> Project::GetMaskIdColorMap(std::string experiment, std::vector<std::uint16_t> ids,
                                                        std::uint8_t colourMap) {
  return Forward(&Impl::GetMaskIdColorMap, experiment, ids, colourMap);
}
// The result holds names without their ids, so the caller has to keep its own id list beside it.
std::vector<std::string> Project::GetMaskNamesByIDs(std::string experiment, std::vector<std::uint16_t> ids) {
  return Forward(&Impl::GetMaskNamesByIDs, experiment, ids);
}
std::vector<std::string> Project::GetMaskTags(std::string experiment) {
  return Forward(&Impl::GetMaskTags, experiment);
}
bool Project::CreateMaskTag(std::string experiment, std::string tag) {
  return Forward(&Impl::CreateMaskTag, experiment, tag);
}
// Mask tags are handled in lists where mesh tags go one at a time, and one bool covers the whole
// list.
bool Project::DeleteMaskTags(std::string experiment, std::vector<std::string> tags) {
  return Forward(&Impl::DeleteMaskTags, experiment, tags);
}
bool Project::AddTagsToMask(std::string experiment, std::vector<std::string> tags, std::uint16_t id) {
  return Forward(&Impl::AddTagsToMask, experiment, tags, id);
}
bool Project::RemoveTagsFromMask(std::string experiment, std::vector<std::string> tags, std::uint16_t id) {
  return Forward(&Impl::RemoveTagsFromMask, experiment, tags, id);
}
std::vector<std::string> Project::GetMaskTagsByID(std::string experiment, std::uint16_t id) {
  return Forward(&Impl::GetMaskTagsByID, experiment, id);
}
bool Project::ExportMaskSettingsCSV(std::string experiment, std::vector<std::uint16_t> ids, std::string file) {
  return Forward(&Impl::ExportMaskSettingsCSV, experiment, ids, file);
}
bool Project::ImportMaskSettingsCSV(std::string experiment, std::string file) {
  return Forward(&Impl::ImportMaskSettingsCSV, experiment, file);
}
void Project::RenameMask(std::string experiment, std::string name, std::uint16_t id) {
  Forward(&Impl::RenameMask, experiment, name, id);
}
void Project::ResetMaskNames(std::string experiment, std::vector<std::uint16_t> ids) {
  Forward(&Impl::ResetMaskNames, experiment, ids);
}
// Takes an id alone: unlike RenameMask and ResetMaskNames, the call cannot say which experiment is
// meant.
void Project::RemoveMaskNameAndTagsByID(std::uint16_t id) { Forward(&Impl::RemoveMaskNameAndTagsByID, id); }

}  // namespace ProjectIO
