#pragma once
// An octree driver over a project that stores only a blank root brick, for
// the benches that upload the bricks they draw or count themselves: one
// channel, one frame, `levels` levels of `brick`^3 bricks over `edge`^3
// voxels, written as "bench" in its own folder and opened from there; no
// render schemes.
#include <filesystem>
#include <memory>

#include "foundation/voxels/octree/octreedriver.h"
#include "foundation/voxels/raster/raster.h"
#include "foundation/voxels/render/densevoxelrenderer.h"
#include "projectfileio/projectio.h"
#include "projects/usercoordinateframetransformation.h"
#include "support/testfiles.h"

namespace BenchSupport {

struct RootOnlyOctree {
  // Members in this order: the driver goes first, the folder last.
  TestSupport::TempDir dir;
  ProjectIO::Project project;
  UserCoordinateFrameTransformation transformation;
  DenseVoxelRenderer renderer;
  std::unique_ptr<OctreeDriver> driver;

  void Open(ProjectIO::DataType type, Raster::DataType brickType, int edge, int brick, int levels) {
    ProjectIO::Project written = ProjectIO::CreateProject(dir.Path(), "bench");
    written.SetUnpaddedImageDimensions(glm::ivec3(edge));
    written.Init(type, ProjectIO::SingleChannel, glm::ivec3(brick), 1, levels);
    Raster root = Raster::ConstructEmpty(brickType, glm::ivec3(brick));
    MemoryReservation reservation = written.GetReserver().MakeReservation(root.GetDataSize());
    written.AddBlock(std::move(root), 0, 0, std::move(reservation), true);
    written.FinilizeConversion();
    written.Close();
    project = ProjectIO::OpenProject(dir.Path() / "bench");
    renderer.Init(4, 4);
    driver = std::make_unique<OctreeDriver>();
    driver->Init(project, &transformation, nullptr, &renderer, nullptr, false, nullptr);
  }
};

}  // namespace BenchSupport
