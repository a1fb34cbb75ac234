#pragma once
// A native project of two levels (nine blocks per frame) of pseudo-random
// samples, written through the store, finished and opened again.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "projectfileio/project.h"
#include "projectfileio/projectio.h"
#include "support/testfiles.h"

namespace TwoLevelProject {

// `setUp` runs on the new project before its blocks are written (voxel
// size, unit); block (frame, path) holds the bytes of seed
// `seed * frame + path + offset`.
inline ProjectIO::Project Write(const std::filesystem::path& parent, const std::string& name,
                                ProjectIO::DataType type, ProjectIO::Channels channels, int frames, glm::ivec3 block,
                                glm::ivec3 image, std::uint64_t seed, std::uint64_t offset,
                                const std::function<void(ProjectIO::Project&)>& setUp = nullptr) {
  {
    ProjectIO::Project project = ProjectIO::CreateProject(parent, name);
    project.SetUnpaddedImageDimensions(image);
    project.Init(type, channels, block, frames, 1);
    if (setUp) setUp(project);
    const Raster::DataType rasterType = ProjectIO::DataTypeAndChannelToRasterType(type, channels);
    for (int frame = 0; frame < frames; ++frame) {
      for (int path = 0; path < 9; ++path) {
        Raster raster = Raster::ConstructEmpty(rasterType, block);
        const std::string bytes = TestSupport::PseudoRandomBytes(raster.GetDataSize(), seed * frame + path + offset);
        std::memcpy(raster.GetData(), bytes.data(), bytes.size());
        EXPECT_TRUE(project.AddBlock(raster, frame, path, project.GetReserver().MakeReservation(raster.GetDataSize()),
                                     false));
      }
    }
    project.Wait();
    project.FinilizeConversion();
    project.Close();
  }
  ProjectIO::Project opened = ProjectIO::OpenProject(parent / name);
  EXPECT_EQ(opened.GetStatus(), ProjectIO::PS_VALID);
  return opened;
}

}  // namespace TwoLevelProject
