#include "projectfileio/projectmeta.h"

#include <cstring>

namespace {
const char* const k_liveDirectoryKey = "liveDirectory";
const char* const k_liveFilesPerImageKey = "liveFilesPerImage";
}  // namespace

void ProjectMeta::SetLiveAcquisitionDirectory(const std::string& directory) {
  m_dbAccessor.PutValue<std::string>(k_liveDirectoryKey, directory);
}

std::string ProjectMeta::GetLiveAcquisitionDirectory() {
  return m_dbAccessor.GetValue<std::string>(k_liveDirectoryKey, std::string());
}

// A project-wide counter: the raw four bytes of the int under the bare key.
void ProjectMeta::SetLiveFilesPerImage(int filesPerImage) {
  std::string bytes(sizeof(int), '\0');
  std::memcpy(bytes.data(), &filesPerImage, sizeof(int));
  m_dbAccessor.PutRaw(k_liveFilesPerImageKey, bytes);
}

int ProjectMeta::GetLiveFilesPerImage() {
  std::string bytes;
  if (!m_dbAccessor.GetRaw(k_liveFilesPerImageKey, bytes) || bytes.size() < sizeof(int)) return 0;
  int value = 0;
  std::memcpy(&value, bytes.data(), sizeof(int));
  return value;
}

bool ProjectMeta::IsSigned() const { return false; }
