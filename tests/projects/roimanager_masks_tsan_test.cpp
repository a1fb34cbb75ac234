// A mesh fill on the region manager's pool while the frame thread goes on
// with the renderer's mask: strokes queued, the current mask reset and the
// manager's per-frame update, under ThreadSanitizer. The completion makes
// the raster the fill wrote the renderer's again (its upload is checked on
// a project's renderer in roimanager_masks_test.cpp).
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <glm/mat4x4.hpp>
#include <gtest/gtest.h>

#include "foundation/roimanager/roimanager.h"
#include "foundation/voxels/masks/maskstroke.h"
#include "foundation/voxels/render/densevoxelrenderer.h"
#include "support/glcontext.h"
#include "vfframework/vfmeshcollider.h"

namespace {

using RoiMaskFillTsanTest = TestSupport::GlTest;

TEST_F(RoiMaskFillTsanTest, StrokesAndResetsDuringAFillLeaveTheFillsRasterToItsCompletion) {
  constexpr int k_side = 64;
  DenseVoxelRenderer renderer;
  renderer.SetMaskBrickSize(glm::ivec3(k_side));
  ROIManager roi;
  roi.SetRenderer(&renderer);
  roi.SetMaskID(6);
  // A closed box from 0.25 to 0.75 of the unit cube.
  std::vector<float> vertices;
  for (int i = 0; i < 8; ++i)
    for (int axis = 0; axis < 3; ++axis) vertices.push_back(((i >> axis) & 1) != 0 ? 0.75f : 0.25f);
  std::vector<std::uint32_t> indices = {0, 1, 3, 0, 3, 2, 4, 7, 5, 4, 6, 7, 0, 4, 5, 0, 5, 1,
                                        2, 3, 7, 2, 7, 6, 0, 2, 6, 0, 6, 4, 1, 5, 7, 1, 7, 3};
  VF::MeshCollider mesh;
  mesh.SetTriangles(vertices, indices);
  glm::mat4 voxelToMesh(1.0f / k_side);
  voxelToMesh[3] = glm::vec4(glm::vec3(0.5f / k_side), 1.0f);
  const ROIManager::aabbf box(glm::vec3(0.0f), glm::vec3(1.0f));
  roi.MeshToMask(box, box, voxelToMesh, &renderer, &mesh);
  const std::shared_ptr<Raster> filling = renderer.GetMaskRaster();
  ASSERT_NE(filling, nullptr);
  MaskStroke stroke;
  stroke.position = glm::vec3(0.5f);
  stroke.radius = 0.1f;
  stroke.flags = 3;
  int frames = 0;
  for (; frames < 20000 && roi.GetHasRunningTasks(); ++frames) {
    EXPECT_TRUE(renderer.QueueMaskStroke(stroke));
    if (frames % 3 == 0) roi.ResetCurrentMask();
    roi.Update(nullptr, nullptr);
    renderer.ClearMaskStrokes();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_FALSE(roi.GetHasRunningTasks());
  EXPECT_EQ(renderer.GetMaskRaster(), filling);
  const std::uint16_t id = 6;
  std::uint16_t centre = 0;
  std::memcpy(&centre, filling->GetScanLinePtr(k_side / 2 + 1, k_side / 2 + 3) + 2 * (k_side / 2), 2);
  EXPECT_EQ(centre, id);
}

}  // namespace
