#pragma once
// What the DVID slice tests share beside the stand-in: a small project
// whose experiment names a DVID source, and the grabber's texture as the
// GPU holds it.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "foundation/dvidgrabber/dvidgrabber.h"
#include "foundation/voxels/raster/raster.h"
#include "projectfileio/projectio.h"
#include "dvidstandin.h"

namespace DVIDTesting {

// A cube of 16 zero voxels of `voxelSize` in `folder`/`name`; with a
// `server`, its experiment "default" names it with k_uuid and k_name. With
// `store`, the path of its metadata store, closed, is given there. The .vxg
// file's path.
inline std::string WriteSliceProject(const fs::path& folder, const std::string& name, const std::string& server,
                                     std::string* store = nullptr, const glm::vec3& voxelSize = glm::vec3(1.0f)) {
  constexpr int k_brick = 8;
  ProjectIO::Project project = ProjectIO::CreateProject(folder, name);
  project.SetUnpaddedImageDimensions(glm::ivec3(2 * k_brick));
  project.Init(ProjectIO::UINT8, ProjectIO::SingleChannel, glm::ivec3(k_brick), 1, 1);
  const Raster::DataType type = ProjectIO::DataTypeAndChannelToRasterType(ProjectIO::UINT8, ProjectIO::SingleChannel);
  for (int node = 0; node < 9; ++node) {
    Raster raster = Raster::ConstructEmpty(type, glm::ivec3(k_brick));
    std::fill(raster.GetData(), raster.GetData() + raster.GetDataSize(), 0);
    MemoryReservation reservation = project.GetReserver().MakeReservation(raster.GetDataSize());
    EXPECT_TRUE(project.AddBlock(std::move(raster), 0, node, std::move(reservation), true));
  }
  project.FinilizeConversion();
  project.SetVoxelSize(voxelSize);
  project.SetProjectCreationTime();
  if (!server.empty()) {
    EXPECT_TRUE(project.SetDVIDFields("default", server, k_uuid, k_name));
  }
  if (store != nullptr) {
    *store = fs::path(project.GetDBAccessor().GetPath()).string();
    project.GetDBAccessor().Close();
  }
  project.Close();
  const fs::path file = folder / name / (name + ".vxg");
  EXPECT_TRUE(fs::exists(file)) << file;
  return file.string();
}

// The texture's level 0 as the GPU holds it, one byte per texel.
inline std::string SliceTextureBytes(const DVIDGrabber& grabber, int* width = nullptr, int* height = nullptr) {
  GLint w = 0;
  GLint h = 0;
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, grabber.GetTexture()->GetName());
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
  std::string bytes(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), '\x55');
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RED, GL_UNSIGNED_BYTE, bytes.data());
  glBindTexture(GL_TEXTURE_2D, 0);
  if (width != nullptr) *width = w;
  if (height != nullptr) *height = h;
  return bytes;
}

}  // namespace DVIDTesting
