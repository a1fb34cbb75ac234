#pragma once
// The volume pass of a project drawn into a square target until two rounds
// in a row miss no brick: the picture the user sees once streaming has
// caught up, which the numpy casters are compared with.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/voxels/octree/octreedriver.h"
#include "projects/voxelproject/voxelproject.h"
#include "support/gldepthtarget.h"
#include "vfframework/vfcamera.h"

namespace MenuPictures {

inline std::vector<std::uint8_t> SettledVolume(VoxelProject& project, VF::Camera& camera, int size) {
  OctreeDriver* octree = project.GetOctree();
  std::vector<std::uint8_t> picture;
  int quiet = 0;
  for (int i = 0; i < 600 && quiet < 2; ++i) {
    TestSupport::GlDepthTarget target(size);
    EXPECT_TRUE(target.Complete());
    target.BindCleared();
    project.OnNonUIRender(static_cast<int>(target.DepthTexture()), false, &camera);
    picture = target.ReadAndUnbind();
    octree->Update();
    quiet = octree->GetMissingBlockCount() == 0 && !octree->GetDrawList().empty() ? quiet + 1 : 0;
  }
  EXPECT_EQ(quiet, 2) << "the view never settled";
  return picture;
}

}  // namespace MenuPictures
