#pragma once
// What the menu tests that compare the volume pass with the numpy casters
// share: the settings that make the pass what the casters compute, the
// camera they look from, and the picture once streaming has caught up.
#include <cstdint>
#include <vector>

#include <glm/vec3.hpp>
#include <gtest/gtest.h>

#include "foundation/voxels/octree/octreedriver.h"
#include "projects/voxelproject/voxelproject.h"
#include "support/gldepthtarget.h"
#include "support/settingsscope.h"
#include "vfframework/vfcamera.h"

namespace MenuPictures {

// The casters read the nearest voxel of the one root brick and never fade.
inline void UseCasterSettings(TestSupport::SettingsScope& settings) {
  settings.SetInt("fallbackVideoMemoryMB", 64);
  settings.SetInt("maxLevel", 0);
  settings.SetFloat("blockStop", 1.0f);
  settings.SetBool("interpolateVoxels", false);
  settings.SetBool("distanceFade", false);
  settings.SetBool("useColorBlindMode", false);
}

// A 60-degree square view from `eye` onto `target`, y up.
inline void AimCamera(VF::Camera& camera, const glm::vec3& eye = glm::vec3(0.3f, 0.45f, 2.6f),
                      const glm::vec3& target = glm::vec3(0.0f), float near = 0.01f, float far = 100.0f) {
  camera.SetFieldOfView(60.0f, 1.0f);
  camera.SetClipPlanes(near, far);
  camera.SetUp(glm::vec3(0.0f, 1.0f, 0.0f));
  camera.SetEye(eye);
  camera.LookAt(target);
}

// The volume pass drawn into a square target until two rounds in a row
// miss no brick.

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
