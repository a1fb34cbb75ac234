#include "projectfileio/projectimplinterface.h"

#include <leveldb/options.h>

#include "misc/logging.h"

namespace ProjectIO {

ProjectImplInterface::~ProjectImplInterface() = default;

Raster ProjectImplInterface::GetBlock(int frame, int path, bool request) {
  return GetBlock(frame, path, request, [] { return true; });
}

// Back ends without mask files serve the image block alone.
Raster ProjectImplInterface::GetBlockWithMask(int frame, int path, std::uint64_t /*maskOffset*/, bool request,
                                              Predicate stillNeeded) {
  return GetBlock(frame, path, request, std::move(stillNeeded));
}

Raster ProjectImplInterface::GetMaskBlockRaster(int /*frame*/, int /*path*/) { return Raster(); }

void ProjectImplInterface::RequestMaskBlock(int /*frame*/, int /*path*/, std::uint64_t /*maskOffset*/,
                                            bool /*request*/, Predicate /*stillNeeded*/) {}

// The reservation goes back with the argument when this returns.
Raster ProjectImplInterface::GetMaskBlockSynchronous(int /*path*/, std::uint64_t /*maskOffset*/,
                                                     MemoryReservation /*reservation*/, bool /*addToCache*/) {
  return Raster();
}

std::vector<std::uint16_t> ProjectImplInterface::GetAllMaskIDs(const std::string& /*experiment*/) { return {}; }

std::string ProjectImplInterface::GetVxkFilePathStr(const std::string& experiment) {
  const std::string suffix = experiment == "default" ? std::string() : "_" + experiment;
  const VF::Path volume = GetPathToVxgFile();
  const VF::Path mask = volume.parent_path() / (volume.stem().string() + suffix + ".vxk");
  return mask.string();
}

void ProjectImplInterface::DeleteAllMaskBlocks() {}

void ProjectImplInterface::DeleteMaskBlocks(const std::vector<int>& /*paths*/, int /*frame*/) {}

std::string ProjectImplInterface::GetProjectHash() { return std::string(); }

void ProjectImplInterface::AbandonConversion() {}

std::string ProjectImplInterface::GetWriteFailure() { return std::string(); }

std::string ProjectImplInterface::GetBlockReadFailure(int /*frame*/, int /*path*/) { return std::string(); }

bool ProjectImplInterface::AddDummyTimepoint(int frame) {
  Print(2, "Project %s is read-only: time point %d cannot be added as a copy.", GetProjectName().c_str(), frame);
  return false;
}

bool ProjectImplInterface::OpenConvertedVolume() {
  Print(2, "Project %s was not converted here: there is no new volume to open.", GetProjectName().c_str());
  return false;
}

VF::Path ProjectImplInterface::GetPathToVxkFile() { return VF::Path(); }

void ProjectImplInterface::SetPathToVxkFile(const std::string& /*experiment*/) {}

void ProjectImplInterface::CloseVxkFile() {}

glm::vec3 ProjectImplInterface::GetProjectDimensions(glm::vec3 voxelSize) {
  const int height = GetPyramidHeight();
  int scale = 1;
  for (int level = 0; level < height; ++level) scale *= 2;
  const glm::ivec3 blocks = GetBlockSize();
  return glm::vec3(static_cast<float>(scale * blocks.x) * voxelSize.x,
                   static_cast<float>(scale * blocks.y) * voxelSize.y,
                   static_cast<float>(scale * blocks.z) * voxelSize.z);
}

bool ProjectImplInterface::DoesBlockExist(int /*path*/) { return true; }

// The accessor keeps the database and its options to itself and takes the
// two choices that callers make (create a missing database, refuse an
// existing one); its reason for a refusal goes to the log. Asking the
// library again would open a folder that this process may hold under
// another spelling a second time.
bool ProjectImplInterface::InitDB(const leveldb::Options& options) {
  std::string problem;
  if (m_dbAccessor.Open(options.create_if_missing, options.error_if_exists, problem)) return true;
  Print(2, "%s", problem.empty() ? "The metadata database could not be opened" : problem.c_str());
  PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
  return false;
}

void ProjectImplInterface::SetPointer(const ProjectImplInterfacePtr& self) { m_self = self; }

// weak_ptr::lock takes a share only while the use count is above zero
// (compare-and-swap on the count), so it never revives a dying back end.
ProjectImplInterfacePtr ProjectImplInterface::Lock() const { return m_self.lock(); }

}  // namespace ProjectIO
