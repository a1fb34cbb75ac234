#pragma once
// A placed project made ready for slices that a numpy model reads back: the
// grey map, maximum intensity, the colour, jitter, cut, region and depth
// options off, a window of [0, `window`] sample units, and the volume pass
// drawn from an eye beside `target` until every brick is resident (two
// quiet frames in a row). Fails the test when it never settles.
#include <gtest/gtest.h>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "foundation/voxels/octree/octreedriver.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "projects/voxelproject/voxelproject.h"
#include "support/gldepthtarget.h"
#include "vfframework/vfcamera.h"

namespace SlicedVolume {

inline void GreyLook(VoxelProject& project, float window) {
  RenderSchemes* schemes = project.GetRenderSchemes();
  ASSERT_NE(schemes, nullptr);
  schemes->SetCurrentPalette(0);
  RenderSchemes::Render* render = schemes->GetCurrentRender();
  ASSERT_NE(render, nullptr);
  render->EnableOption("COLORRGB", false, false);
  for (const char* option : {"JITTER", "CUT_PLANE", "ROI", "ZMAP"}) render->EnableOption(option, false, false);
  render->EnableOption("MAXPROJECTION", true, true);
  render->GetVec2Uniform("Window")->value = glm::vec2(0.0f, window / 65535.0f);
  render->GetVec2Uniform("Threshold")->value = glm::vec2(0.0f, 1.0f);
}

inline void Settle(VoxelProject& project, float window, const glm::vec3& eye, const glm::vec3& target) {
  ASSERT_NO_FATAL_FAILURE(GreyLook(project, window));
  VF::Camera camera;
  camera.SetFieldOfView(60.0f, 1.0f);
  camera.SetClipPlanes(0.01f, 100.0f);
  camera.SetUp(glm::vec3(0.0f, 0.0f, 1.0f));
  camera.SetEye(eye);
  camera.LookAt(target);
  camera.Update();
  OctreeDriver* octree = project.GetOctree();
  octree->SetUseFakeHeadPosition(true);
  octree->SetFakeHeadPosition(camera.GetEye());
  int quiet = 0;
  for (int i = 0; i < 600 && quiet < 2; ++i) {
    TestSupport::GlDepthTarget depth(64);
    depth.BindCleared();
    project.OnNonUIRender(static_cast<int>(depth.DepthTexture()), false, &camera);
    depth.ReadAndUnbind();
    octree->Update();
    quiet = octree->GetMissingBlockCount() == 0 && !octree->GetDrawList().empty() ? quiet + 1 : 0;
  }
  ASSERT_EQ(quiet, 2) << "the volume never settled";
}

}  // namespace SlicedVolume
