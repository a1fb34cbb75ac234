#pragma once
// What the tool benchmarks that need an open project share: the GL
// context, the resource archive and its shader, texture and render-scheme
// folders, and a converted project of blank uint16 bricks written and
// opened on a session Core.
#include <filesystem>
#include <memory>

#include "benchratio.h"
#include "foundation/voxels/benchglcontext.h"
#include "foundation/voxels/raster/raster.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "projectfileio/projectio.h"
#include "projects/voxelproject/voxelproject.h"
#include "support/dataarchive.h"
#include "support/sessioncore.h"
#include "vfframework/vfshader/shadermanager.h"
#include "vfframework/vftexture/vftexturemanager.h"

namespace BenchSupport {

// The context and the archive of the build's data.vf with its folders;
// false when any is missing.
inline bool StartRoomResources() {
  if (!MakeGlContext() || !TestSupport::MountResourceArchiveOnce(VOXMIRA_DATA_VF)) return false;
  ShaderManager::GetInstance().SetShaderFolder("shaders/");
  TextureManager::GetInstance().SetTextureDirectory("Textures/");
  return RenderSchemes::OpenSchemeFile("shaders/RenderSchemes.xml");
}

// A project of (block << height)^3 voxels in bricks of block^3, every node
// of the full octree stored blank, written as "volume" in `parent` and
// opened on `core`; null when a step fails.
inline std::unique_ptr<VoxelProject> OpenBlankProject(TestSupport::SessionCore& core,
                                                      const std::filesystem::path& parent, int block, int height) {
  std::filesystem::create_directories(parent);
  StdoutSilenced quiet;
  ProjectIO::Project file = ProjectIO::CreateProject(parent, "volume");
  file.SetUnpaddedImageDimensions(glm::ivec3(block << height));
  file.Init(ProjectIO::UINT16, ProjectIO::SingleChannel, glm::ivec3(block), 1, height);
  int nodes = 0;
  for (int level = 0, count = 1; level <= height; ++level, count *= 8) nodes += count;
  for (int node = 0; node < nodes; ++node) {
    Raster raster = Raster::ConstructEmpty(Raster::R16, glm::ivec3(block));
    MemoryReservation reservation = file.GetReserver().MakeReservation(raster.GetDataSize());
    if (!file.AddBlock(std::move(raster), 0, node, std::move(reservation), true)) return nullptr;
  }
  file.FinilizeConversion();
  file.SetProjectCreationTime();
  file.Close();
  auto project = std::make_unique<VoxelProject>(&core);
  project->Init();
  if (!project->OpenProjectFile((parent / "volume").string().c_str(), false)) return nullptr;
  return project;
}

}  // namespace BenchSupport
