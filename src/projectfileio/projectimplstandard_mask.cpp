#include "projectfileio/projectimplstandard.h"

namespace ProjectIO {

Raster ProjectImplStandard::GetBlockWithMask(int frame, int path, std::uint64_t maskOffset, bool request,
                                             Predicate stillNeeded) {
  return ProjectImplInterface::GetBlockWithMask(frame, path, maskOffset, request, std::move(stillNeeded));
}

Raster ProjectImplStandard::GetMaskBlockRaster(int frame, int path) {
  return ProjectImplInterface::GetMaskBlockRaster(frame, path);
}

void ProjectImplStandard::RequestMaskBlock(int frame, int path, std::uint64_t maskOffset, bool request,
                                           Predicate stillNeeded) {
  ProjectImplInterface::RequestMaskBlock(frame, path, maskOffset, request, std::move(stillNeeded));
}

Raster ProjectImplStandard::GetMaskBlockSynchronous(int path, std::uint64_t maskOffset, MemoryReservation reservation,
                                                    bool addToCache) {
  return ProjectImplInterface::GetMaskBlockSynchronous(path, maskOffset, std::move(reservation), addToCache);
}

std::vector<std::uint16_t> ProjectImplStandard::GetAllMaskIDs(const std::string& experiment) {
  return ProjectImplInterface::GetAllMaskIDs(experiment);
}

void ProjectImplStandard::DeleteAllMaskBlocks() {}

void ProjectImplStandard::DeleteMaskBlocks(const std::vector<int>& /*paths*/, int /*frame*/) {}

VF::Path ProjectImplStandard::GetPathToVxkFile() { return m_vxkPath; }

void ProjectImplStandard::SetPathToVxkFile(const std::string& /*experiment*/) {}

void ProjectImplStandard::CloseVxkFile() {}

}  // namespace ProjectIO
