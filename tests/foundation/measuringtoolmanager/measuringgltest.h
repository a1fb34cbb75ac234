#pragma once
// What the GL tests of the measurements share: the numbers handed to the
// numpy scripts, the camera of a frame, a frame drawn as the application
// draws it, and a project of one bright brick.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <gtest/gtest.h>

#include "projects/openedprojectgltest.h"
#include "support/gldepthtarget.h"
#include "vfframework/vfcamera.h"

namespace MeasuringGlTesting {

inline std::string G9(double value) {
  char text[32];
  std::snprintf(text, sizeof(text), "%.9g", value);
  return text;
}
inline std::string Point(const glm::vec3& v) { return G9(v.x) + "," + G9(v.y) + "," + G9(v.z); }
// The sixteen numbers of `m`, column after column.
inline std::string MatrixText(const glm::mat4& m) {
  std::string text;
  for (int i = 0; i < 16; ++i) text += (i ? "," : "") + G9(m[i / 4][i % 4]);
  return text;
}

// A square view of 60 degrees from `eye` at `target`, clipped at 0.01 and
// 10 room units (what the scripts' "pixels ... 60 0.01 10" project with).
inline void Aim(VF::Camera& camera, const glm::vec3& eye, const glm::vec3& target, const glm::vec3& up) {
  camera.SetFieldOfView(60.0f, 1.0f);
  camera.SetClipPlanes(0.01f, 10.0f);
  camera.SetUp(up);
  camera.SetEye(eye);
  camera.LookAt(target);
  camera.Update();
}

// The project's render pass into a `size` square target, read back RGBA.
inline std::vector<std::uint8_t> RenderFrame(VoxelProject& project, VF::Camera& camera, int size) {
  TestSupport::GlDepthTarget target(size);
  EXPECT_TRUE(target.Complete());
  target.BindCleared();
  project.OnNonUIRender(static_cast<int>(target.DepthTexture()), false, &camera);
  return target.ReadAndUnbind();
}

inline void WriteRgba(const std::filesystem::path& file, const std::vector<std::uint8_t>& pixels) {
  std::ofstream out(file, std::ios::binary);
  out.write(reinterpret_cast<const char*>(pixels.data()), static_cast<std::streamsize>(pixels.size()));
}

// Writes "volume" under `parent`: one `brick`^3 brick of 220 of
// `voxelSize` voxels whose file stores `unit`.
inline void WriteBrightBrick(const std::filesystem::path& parent, int brick, float voxelSize,
                             const std::string& unit) {
  std::filesystem::create_directories(parent);
  ProjectIO::Project file = ProjectIO::CreateProject(parent, "volume");
  file.SetUnpaddedImageDimensions(glm::ivec3(brick));
  file.Init(ProjectIO::UINT8, ProjectIO::SingleChannel, glm::ivec3(brick), 1, 0);
  file.SetVoxelSize(glm::vec3(voxelSize));
  file.SetVoxelUnit(unit);
  Raster raster = Raster::ConstructEmpty(
      ProjectIO::DataTypeAndChannelToRasterType(ProjectIO::UINT8, ProjectIO::SingleChannel), glm::ivec3(brick));
  std::memset(raster.GetData(), 220, raster.GetDataSize());
  MemoryReservation reservation = file.GetReserver().MakeReservation(raster.GetDataSize());
  EXPECT_TRUE(file.AddBlock(std::move(raster), 0, 0, std::move(reservation), true));
  file.FinilizeConversion();
  file.SetProjectCreationTime();
  file.Close();
}

}  // namespace MeasuringGlTesting
