#pragma once
// A voxel project's frame as the application draws it, for the GL tests
// that look at a picture: a project of one bright brick opened, placed at
// the room's origin and made the session's current project, the camera
// aimed, the frame drawn after an update or until the project has settled,
// and the frame kept as raw RGBA beside the PNG a picture script writes of
// it.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <gtest/gtest.h>

#include "foundation/voxels/octree/itransformation.h"
#include "foundation/voxels/raster/raster.h"
#include "projectfileio/projectio.h"
#include "projects/voxelproject/voxelproject.h"
#include "support/gldepthtarget.h"
#include "support/testfiles.h"
#include "vfframework/vfcamera.h"

namespace TestSupport {

// A square view of 60 degrees from `eye` at `target`, clipped at 0.01 and
// 10 room units (what the scripts' "... 60 0.01 10" project with).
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
  GlDepthTarget target(size);
  EXPECT_TRUE(target.Complete());
  target.BindCleared();
  project.OnNonUIRender(static_cast<int>(target.DepthTexture()), false, &camera);
  return target.ReadAndUnbind();
}

// The frame once the project has loaded its first frame and is no longer
// busy (an update and a render pass each time, 200 at the most).
inline std::vector<std::uint8_t> SettledFrame(VoxelProject& project, VF::Camera& camera, int size) {
  project.LoadFirstFrame();
  std::vector<std::uint8_t> pixels;
  for (int i = 0; i < 200; ++i) {
    project.Update(1.0f / 60.0f);
    pixels = RenderFrame(project, camera, size);
    if (i > 5 && !project.IsBusy()) break;
  }
  return pixels;
}

inline void WriteRgba(const std::filesystem::path& file, const std::vector<std::uint8_t>& pixels) {
  std::ofstream out(file, std::ios::binary);
  out.write(reinterpret_cast<const char*>(pixels.data()), static_cast<std::streamsize>(pixels.size()));
}

// A frame kept in `folder` as "<stem>.rgba", and where its picture goes.
struct KeptFrame {
  std::filesystem::path raw;
  std::filesystem::path png;
};
inline KeptFrame KeepFrame(const std::filesystem::path& folder, const std::string& stem,
                           const std::vector<std::uint8_t>& pixels) {
  KeptFrame kept{folder / (stem + ".rgba"), folder / (stem + ".png")};
  WriteRgba(kept.raw, pixels);
  return kept;
}

// Writes "volume" under `parent`: one `brick`^3 brick of 220 of
// `voxelSize` voxels whose file stores `unit`, in each of `frames` time
// frames.
inline void WriteBrightBrick(const std::filesystem::path& parent, int brick, float voxelSize,
                             const std::string& unit, int frames = 1) {
  std::filesystem::create_directories(parent);
  ProjectIO::Project file = ProjectIO::CreateProject(parent, "volume");
  file.SetUnpaddedImageDimensions(glm::ivec3(brick));
  file.Init(ProjectIO::UINT8, ProjectIO::SingleChannel, glm::ivec3(brick), frames, 0);
  file.SetVoxelSize(glm::vec3(voxelSize));
  file.SetVoxelUnit(unit);
  for (int frame = 0; frame < frames; ++frame) {
    Raster raster = Raster::ConstructEmpty(
        ProjectIO::DataTypeAndChannelToRasterType(ProjectIO::UINT8, ProjectIO::SingleChannel), glm::ivec3(brick));
    std::memset(raster.GetData(), 220, raster.GetDataSize());
    MemoryReservation reservation = file.GetReserver().MakeReservation(raster.GetDataSize());
    EXPECT_TRUE(file.AddBlock(std::move(raster), frame, 0, std::move(reservation), true));
  }
  file.FinilizeConversion();
  file.SetProjectCreationTime();
  file.Close();
}

// WriteBrightBrick's project (of `frames` time frames) under `parent`,
// opened for `core` and kept in
// `projects` (a failed open fails the test; the project is returned all
// the same).
inline VoxelProject* OpenBrightProject(std::vector<std::unique_ptr<VoxelProject>>& projects, Core* core,
                                       const std::filesystem::path& parent, int brick, float voxelSize,
                                       const std::string& unit, int frames = 1) {
  WriteBrightBrick(parent, brick, voxelSize, unit, frames);
  projects.push_back(std::make_unique<VoxelProject>(core));
  VoxelProject* project = projects.back().get();
  project->Init();
  EXPECT_TRUE(project->OpenProjectFile((parent / "volume").string().c_str(), false)) << parent.string();
  return project;
}

// The project shown about the room's origin, unturned, `scale` room units
// to its unit.
inline void PlaceAtRoomOrigin(VoxelProject& project, float scale) {
  ITransformation* placement = project.GetTransformation();
  placement->SetPosition(glm::vec3(0.0f));
  placement->SetRotation(glm::mat4(1.0f));
  placement->SetScale(scale);
}

// `project` shown about the room's origin at `scale` (PlaceAtRoomOrigin) as
// the current project of `core` (a SessionCore), its first frame loaded.
template <class SessionCoreT>
void ShowAtRoomOrigin(SessionCoreT& core, VoxelProject& project, float scale) {
  PlaceAtRoomOrigin(project, scale);
  core.SetCurrentProject(&project);
  project.SetIsCurrent(true);
  project.LoadFirstFrame();
}

// One frame as the application makes it: the project's update, then its
// render pass into a `size` square; kept in `folder` as "<stem>.rgba"
// beside the PNG that `pictures`'s "png" command (framepictures.py) writes
// of it.
inline std::vector<std::uint8_t> UpdatedFrame(VoxelProject& project, VF::Camera& camera, int size,
                                              const std::filesystem::path& folder, const std::string& stem,
                                              const std::function<std::string(const std::string&)>& pictures) {
  project.Update(1.0f / 60.0f);
  std::vector<std::uint8_t> pixels = RenderFrame(project, camera, size);
  EXPECT_EQ(pixels.size(), static_cast<std::size_t>(size * size * 4));
  const KeptFrame kept = KeepFrame(folder, stem, pixels);
  pictures("png " + ShellQuote(kept.raw.string()) + " " + std::to_string(size) + " " + ShellQuote(kept.png.string()));
  return pixels;
}

}  // namespace TestSupport
