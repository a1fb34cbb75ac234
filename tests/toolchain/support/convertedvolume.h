#pragma once
// A 64³ UINT16 volume of one brick, written into a folder as conversion
// writes it, for the tests that open a project by its path.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>

#include <gtest/gtest.h>
#include <glm/vec3.hpp>

#include "foundation/voxels/raster/raster.h"
#include "projectfileio/projectio.h"

namespace ConvertedVolume {

constexpr int k_side = 64;

// The value of voxel (x, y, z).
using Sample = std::function<std::uint16_t(int x, int y, int z)>;

// A ramp along the voxels' order in memory: `step` a voxel, wrapping at
// `wrap`.
inline Sample Ramp(int step = 7, int wrap = 4000) {
  return [step, wrap](int x, int y, int z) {
    const int i = (z * k_side + y) * k_side + x;
    return static_cast<std::uint16_t>((i * step) % wrap);
  };
}

// No value anywhere: nothing of the volume covers what a tool draws.
inline Sample Zero() {
  return [](int, int, int) { return std::uint16_t{0}; };
}

// The project's folder under `parent` is returned. With `unit`, the voxel
// size is in that unit. With `store` set, the metadata store is left closed
// in its folder (opening takes it up from there) and its path given in
// `store`.
inline std::filesystem::path WriteVolume(const std::filesystem::path& parent, const glm::vec3& voxelSize,
                                         const Sample& sample = Ramp(), std::string* store = nullptr,
                                         const std::string& unit = {}) {
  std::filesystem::create_directories(parent);
  ProjectIO::Project file = ProjectIO::CreateProject(parent, "volume");
  file.SetUnpaddedImageDimensions(glm::ivec3(k_side));
  file.Init(ProjectIO::UINT16, ProjectIO::SingleChannel, glm::ivec3(k_side), 1, 0);
  Raster raster = Raster::ConstructEmpty(
      ProjectIO::DataTypeAndChannelToRasterType(ProjectIO::UINT16, ProjectIO::SingleChannel), glm::ivec3(k_side));
  auto* values = reinterpret_cast<std::uint16_t*>(raster.GetData());
  for (int z = 0; z < k_side; ++z)
    for (int y = 0; y < k_side; ++y)
      for (int x = 0; x < k_side; ++x) values[(z * k_side + y) * k_side + x] = sample(x, y, z);
  MemoryReservation reservation = file.GetReserver().MakeReservation(raster.GetDataSize());
  EXPECT_TRUE(file.AddBlock(std::move(raster), 0, 0, std::move(reservation), true));
  file.FinilizeConversion();
  file.SetVoxelSize(voxelSize);
  if (!unit.empty()) file.SetVoxelUnit(unit);
  file.SetProjectCreationTime();
  if (store != nullptr) {
    *store = std::filesystem::path(file.GetDBAccessor().GetPath()).string();
    file.GetDBAccessor().Close();
  }
  file.Close();
  return parent / "volume";
}

// A series of `frames` time points of `channels`, every voxel of time point
// f holding the byte 20 + f, as conversion writes it, in `parent`/`name`;
// that folder is returned.
inline std::filesystem::path WriteSeries(const std::filesystem::path& parent, const std::string& name,
                                         const glm::vec3& voxelSize, ProjectIO::Channels channels, int frames) {
  std::filesystem::create_directories(parent);
  ProjectIO::Project file = ProjectIO::CreateProject(parent, name);
  file.SetUnpaddedImageDimensions(glm::ivec3(k_side));
  file.Init(ProjectIO::UINT16, channels, glm::ivec3(k_side), frames, 0);
  file.SetVoxelSize(voxelSize);
  for (int frame = 0; frame < frames; ++frame) {
    Raster raster =
        Raster::ConstructEmpty(ProjectIO::DataTypeAndChannelToRasterType(ProjectIO::UINT16, channels), glm::ivec3(k_side));
    std::memset(raster.GetData(), 20 + frame, raster.GetDataSize());
    MemoryReservation reservation = file.GetReserver().MakeReservation(raster.GetDataSize());
    EXPECT_TRUE(file.AddBlock(std::move(raster), frame, 0, std::move(reservation), true));
  }
  file.FinilizeConversion();
  file.SetProjectCreationTime();
  file.Close();
  return parent / name;
}

}  // namespace ConvertedVolume
