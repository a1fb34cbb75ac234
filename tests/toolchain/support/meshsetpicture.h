#pragma once
// The mesh set's main pass as a tool test looks at it: the set updated for
// the camera's eye, then drawn into a square target cleared to a
// background colour (0 to 255), read back RGBA, bottom row first.
#include <cstdint>
#include <vector>

#include <GL/glew.h>
#include <gtest/gtest.h>
#include <glm/mat4x4.hpp>
#include <glm/matrix.hpp>
#include <glm/vec3.hpp>

#include "foundation/meshset/meshset.h"
#include "support/gldepthtarget.h"
#include "vfframework/vfcamera.h"

namespace ToolPictures {

inline std::vector<std::uint8_t> DrawMeshSet(MeshSet& meshes, VF::Camera& camera, int size,
                                             const glm::vec3& background) {
  meshes.Update(nullptr, glm::vec3(glm::inverse(meshes.GetMeshSetWorldMatrix()) * glm::vec4(camera.GetEye(), 1.0f)),
                0.0f);
  TestSupport::GlDepthTarget target(size);
  EXPECT_TRUE(target.Complete());
  target.BindCleared();
  glClearColor(background.x / 255.0f, background.y / 255.0f, background.z / 255.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LESS);
  meshes.OnNonUIRender(&camera);
  glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
  return target.ReadAndUnbind();
}

}  // namespace ToolPictures
