#pragma once
// A 64³ UINT16 volume of one brick (or a UINT8 one of several channels),
// written into a folder as conversion writes it, for the tests that open a
// project by its path.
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

// A `side`^3 volume in `parent`/volume; with `store` set, the metadata
// store is left closed in its folder (opening takes it up from there) and
// its path given in `store`; with `unit`, the voxel size is in that unit.
inline std::filesystem::path WriteCube(const std::filesystem::path& parent, const glm::vec3& voxelSize, int side,
                                       const Sample& sample, std::string* store = nullptr,
                                       const std::string& unit = {}) {
  std::filesystem::create_directories(parent);
  ProjectIO::Project file = ProjectIO::CreateProject(parent, "volume");
  file.SetUnpaddedImageDimensions(glm::ivec3(side));
  file.Init(ProjectIO::UINT16, ProjectIO::SingleChannel, glm::ivec3(side), 1, 0);
  Raster raster = Raster::ConstructEmpty(
      ProjectIO::DataTypeAndChannelToRasterType(ProjectIO::UINT16, ProjectIO::SingleChannel), glm::ivec3(side));
  auto* values = reinterpret_cast<std::uint16_t*>(raster.GetData());
  for (int z = 0; z < side; ++z)
    for (int y = 0; y < side; ++y)
      for (int x = 0; x < side; ++x) values[(z * side + y) * side + x] = sample(x, y, z);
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

// The 64^3 project's folder under `parent` (WriteCube).
inline std::filesystem::path WriteVolume(const std::filesystem::path& parent, const glm::vec3& voxelSize,
                                         const Sample& sample = Ramp(), std::string* store = nullptr,
                                         const std::string& unit = {}) {
  return WriteCube(parent, voxelSize, k_side, sample, store, unit);
}

// The value of channel c at voxel (x, y, z).
using ChannelSample = std::function<std::uint8_t(int x, int y, int z, int c)>;

// A `side`^3 UINT8 volume of `channels` interleaved channels in one brick,
// in `parent`/volume; the voxel size is `voxelSize`.
inline std::filesystem::path WriteChannels(const std::filesystem::path& parent, const glm::vec3& voxelSize, int side,
                                           ProjectIO::Channels channels, const ChannelSample& sample) {
  std::filesystem::create_directories(parent);
  ProjectIO::Project file = ProjectIO::CreateProject(parent, "volume");
  file.SetUnpaddedImageDimensions(glm::ivec3(side));
  file.Init(ProjectIO::UINT8, channels, glm::ivec3(side), 1, 0);
  Raster raster =
      Raster::ConstructEmpty(ProjectIO::DataTypeAndChannelToRasterType(ProjectIO::UINT8, channels), glm::ivec3(side));
  const int n = static_cast<int>(channels);
  for (int z = 0; z < side; ++z)
    for (int y = 0; y < side; ++y) {
      std::uint8_t* row = raster.GetScanLinePtr(y, z);
      for (int x = 0; x < side; ++x)
        for (int c = 0; c < n; ++c) row[x * n + c] = sample(x, y, z, c);
    }
  MemoryReservation reservation = file.GetReserver().MakeReservation(raster.GetDataSize());
  EXPECT_TRUE(file.AddBlock(std::move(raster), 0, 0, std::move(reservation), true));
  file.FinilizeConversion();
  file.SetVoxelSize(voxelSize);
  file.SetProjectCreationTime();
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
