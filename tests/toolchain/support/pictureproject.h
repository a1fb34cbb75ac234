#pragma once
// A converted 64³ UINT16 project opened straight into a Core, for the tests
// that read a tool's pixels; by default empty, so that nothing of the volume
// covers what the tool draws.
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "core/core.h"
#include "foundation/voxels/octree/itransformation.h"
#include "geometryrenderer/geometryrenderer.h"
#include "projects/voxelproject/voxelproject.h"
#include "support/glcontext.h"
#include "support/settingsscope.h"
#include "support/testfiles.h"
#include "toolchain/support/toolharness.h"
#include "vfframework/vfcamera.h"
#include "vfframework/vfvr/vrworldtransform.h"
#include "toolchain/support/convertedvolume.h"

namespace PictureProject {

// The brightest pixel of an eye's neighbourhood: lit when its channels add
// up to more than 60.
struct Found {
  bool lit = false;
  glm::ivec3 colour{0};
  int x = 0;
  int y = 0;
};

inline Found Brightest(const TestSupport::ToolFrame::Eye& eye, double px, double py, int radius) {
  Found found;
  int best = -1;
  const int cx = static_cast<int>(std::floor(px));
  const int cy = static_cast<int>(std::floor(py));
  for (int y = cy - radius; y <= cy + radius; ++y) {
    for (int x = cx - radius; x <= cx + radius; ++x) {
      if (x < 0 || y < 0 || x >= eye.width || y >= eye.height) continue;
      const std::uint8_t* p = eye.At(x, y);
      const int sum = p[0] + p[1] + p[2];
      if (sum > best) {
        best = sum;
        found = {sum > 60, glm::ivec3(p[0], p[1], p[2]), x, y};
      }
    }
  }
  return found;
}

inline std::string Text(const Found& f) {
  return "(" + std::to_string(f.colour.x) + ", " + std::to_string(f.colour.y) + ", " + std::to_string(f.colour.z) +
         ") at " + std::to_string(f.x) + ", " + std::to_string(f.y);
}

// Opens the project at `path` into `core` as its main project (or its
// attached one) and the current one, its first frame loaded.
inline VoxelProject* Open(Core& core, const std::filesystem::path& path, bool attached = false) {
  auto* project = new VoxelProject(&core, attached);
  project->Init();
  EXPECT_TRUE(project->OpenProjectFile(path.string().c_str(), false));
  if (attached) {
    core.SetAttachedProject(project);
  } else {
    core.SetProject(project);
  }
  project->SetIsCurrent(true);
  project->LoadFirstFrame();
  return project;
}

// An empty volume written into folder `parent` and opened as the main
// project.
inline VoxelProject* OpenEmpty(Core& core, const std::filesystem::path& parent,
                               const glm::vec3& voxelSize = glm::vec3(1.0f)) {
  return Open(core, ConvertedVolume::WriteVolume(parent, voxelSize, ConvertedVolume::Zero()));
}

// One update (it takes the isotropic setting into the voxel scale), then
// the project placed in the room's own frame at
// translate(position) rotate(axis, angle) scale(scale); false (with a
// failure) when the project has no placement.
inline bool Place(VoxelProject* project, const glm::vec3& position, const glm::vec3& axis, float angle, float scale) {
  project->Update(1.0f / 60.0f);
  ITransformation* placement = project->GetTransformation();
  EXPECT_NE(placement, nullptr);
  if (placement == nullptr) return false;
  placement->SetRoomOffset(glm::vec3(0.0f));
  placement->SetRoomRotation(glm::mat4(1.0f));
  placement->SetPosition(position);
  placement->SetRotation(glm::rotate(glm::mat4(1.0f), angle, glm::normalize(axis)));
  placement->SetScale(scale);
  return true;
}

// The scripted runtime's description of a head set whose two eyes sit at
// the head, square views `eyeSize` across, the head and the right hand
// held still at `head` and `hand` for one frame and `frames` more.
inline std::string HeldStillDescription(int eyeSize, const TestSupport::Pose12& head, const TestSupport::Pose12& hand,
                                        int frames) {
  std::string text = "{\"family\":\"vive\",\"render_size\":[" + std::to_string(eyeSize) + "," +
                     std::to_string(eyeSize) +
                     "],\"eye_to_head\":[[1,0,0,0,0,1,0,0,0,0,1,0],[1,0,0,0,0,1,0,0,0,0,1,0]],\"frames\":[{\"head\":"
                     "{\"pose\":" +
                     TestSupport::PoseJson(head) + "},\"right\":{\"pose\":" + TestSupport::PoseJson(hand) + "}}";
  for (int i = 0; i < frames; ++i) text += ",{}";
  return text + "]}";
}

// The scripted head-set run of a picture test, its settings and its files.
class PictureTest : public TestSupport::GlTest {
 protected:
  void SetUp() override {
    GlTest::SetUp();
    settings.SetBool("demoMode", false);
  }
  void TearDown() override {
    harness.reset();
    GlTest::TearDown();
  }

  // The harness started on the runtime's script, in a room neither turned
  // nor moved.
  void StartHarness(const std::string& description) {
    TestSupport::ToolHarness::Options options;
    options.description = description;
    harness = std::make_unique<TestSupport::ToolHarness>(options);
    ASSERT_TRUE(harness->Started()) << harness->Failure();
    harness->GetCore().GetVRWorldTransform()->SetRotation(0.0f);
    harness->GetCore().GetVRWorldTransform()->SetTranslation(glm::vec3(0.0f));
  }

  // Each eye draws the project's geometry with its placement before the
  // tools, as the application does.
  void DrawGeometryBeforeTools(VoxelProject* project) {
    harness->SetBeforeTools([project](int, VF::Camera& eye) {
      GeometryRenderer* front = project->GetGrFront();
      if (front != nullptr && project->GetTransformation() != nullptr)
        front->DrawLists(&eye, project->GetTransformation()->GetCorrectedTransform());
    });
  }

  // One frame of the application as it runs for the project: the
  // project's update (its managers draw into its geometry), the devices and
  // tools, and each eye.
  const TestSupport::ToolFrame& Frame(VoxelProject* project) {
    project->Update(0.016f);
    return harness->RunFrame();
  }

  TestSupport::SettingsScope settings;
  TestSupport::TempDir dir;
  std::unique_ptr<TestSupport::ToolHarness> harness;
};

}  // namespace PictureProject
