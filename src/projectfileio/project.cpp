#include "projectfileio/project.h"

#include <memory>

#include "projectfileio/projectimplstandard.h"

namespace ProjectIO {

using Impl = ProjectImplInterface;

Project::Project() {
  auto impl = std::make_shared<ProjectImplStandard>();
  impl->SetPointer(impl);
  // The reserver's purge reaches the back end through its self pointer.
  impl->InitMemoryReservation();
  m_impl = std::move(impl);
}

Project::Project(ProjectImplInterfacePtr impl) : m_impl(std::move(impl)) {}

Project Project::CreateTestProject() { return Project(); }

void Project::Close() {
  Forward(&Impl::Terminate);
  m_impl.reset();
}

void Project::SetLiveAcquisitionDirectory(std::string directory) {
  Forward(&Impl::SetLiveAcquisitionDirectory, directory);
}
std::string Project::GetLiveAcquisitionDirectory() { return Forward(&Impl::GetLiveAcquisitionDirectory); }
void Project::SetLiveFilesPerImage(int filesPerImage) { Forward(&Impl::SetLiveFilesPerImage, filesPerImage); }
int Project::GetLiveFilesPerImage() { return Forward(&Impl::GetLiveFilesPerImage); }

void Project::Init(DataType dataType, Channels channels, glm::ivec3 blockSize, int frames, int levels) {
  Forward(&Impl::Init, dataType, channels, blockSize, frames, levels);
}
void Project::Wait() { Forward(&Impl::Wait); }
bool Project::AddBlock(Raster raster, int frame, int path, MemoryReservation reservation, bool compress) {
  return Forward(&Impl::AddBlock, std::move(raster), frame, path, std::move(reservation), compress);
}
void Project::FinilizeConversion() { Forward(&Impl::FinalizeConversion); }

Raster Project::GetBlock(int frame, int path, bool request) {
  return GetBlock(frame, path, request, [] { return true; });
}
Raster Project::GetBlock(int frame, int path, bool request, Impl::Predicate stillNeeded) {
  using Method = Raster (Impl::*)(int, int, bool, Impl::Predicate);
  return Forward(static_cast<Method>(&Impl::GetBlock), frame, path, request, std::move(stillNeeded));
}
Raster Project::GetBlockWithMask(int frame, int path, std::uint64_t maskOffset, bool request,
                                 Impl::Predicate stillNeeded) {
  return Forward(&Impl::GetBlockWithMask, frame, path, maskOffset, request, std::move(stillNeeded));
}
Raster Project::GetBlockSynchronous(int frame, int path, MemoryReservation reservation, bool addToCache) {
  return Forward(&Impl::GetBlockSynchronous, frame, path, std::move(reservation), addToCache);
}
bool Project::DoesBlockExist(int /*frame*/, int path) { return Forward(&Impl::DoesBlockExist, path); }

Raster Project::GetMaskBlockRaster(int frame, int path) { return Forward(&Impl::GetMaskBlockRaster, frame, path); }
Raster Project::GetMaskBlockSynchronous(int path, std::uint64_t maskOffset, MemoryReservation reservation,
                                        bool addToCache) {
  return Forward(&Impl::GetMaskBlockSynchronous, path, maskOffset, std::move(reservation), addToCache);
}
std::vector<std::uint16_t> Project::GetAllMaskIDs(std::string experiment) {
  return Forward(&Impl::GetAllMaskIDs, experiment);
}
void Project::DeleteAllMaskBlocks() { Forward(&Impl::DeleteAllMaskBlocks); }
void Project::DeleteMaskBlocks(std::vector<int> paths, int frame) { Forward(&Impl::DeleteMaskBlocks, paths, frame); }
std::string Project::GetVxkFilePathStr(std::string experiment) {
  return Forward(&Impl::GetVxkFilePathStr, experiment);
}

std::uint64_t Project::GetCacheSize() { return Forward(&Impl::GetCacheSize); }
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

DBAccessor Project::GetDBAccessor() { return Forward(&Impl::GetDBAccessor); }

}  // namespace ProjectIO
