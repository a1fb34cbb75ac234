// What a user sees of a stroke the drawing tool paints, through the
// scripted OpenVR runtime and the whole application: the trigger pressed,
// the hand swept sideways over eight frames and released; then, with the
// hand out of sight, the committed stroke is lit in both eyes, in its
// colour, at the pixels numpy projects its nodes to (which frames made a
// node is decided by scripts/drawing_model.py from tools_oracle.py's tips
// and the placement), and dark above it and in a corner. The strokes are
// drawn as the application draws them for each eye: the current project's
// drawing manager with the identity world matrix.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <json/json.h>

#include "core/core.h"
#include "foundation/drawingmanager/drawingmanager.h"
#include "foundation/voxels/octree/itransformation.h"
#include "foundation/voxels/raster/raster.h"
#include "projectfileio/projectio.h"
#include "projects/voxelproject/voxelproject.h"
#include "support/glcontext.h"
#include "support/scriptoracle.h"
#include "support/settingsscope.h"
#include "support/testfiles.h"
#include "support/toolharness.h"
#include "toolchain/support/pictureproject.h"
#include "toolchain/tool.h"
#include "toolchain/toolchain.h"
#include "vfframework/vfcamera.h"
#include "vfframework/vfvr/vrworldtransform.h"

namespace {

using PictureProject::Brightest;
using PictureProject::Found;
using PictureProject::Text;

using TestSupport::PoseAt;
using TestSupport::PoseJson;
using TestSupport::ToolHarness;

constexpr int k_eyeSize = 512;
constexpr int k_side = 64;
constexpr int k_sweep = 8;
// Green: the palette's (0, 240, 15).
constexpr int k_colour = 3;

const TestSupport::Pose12 k_head = PoseAt(glm::vec3(0.0f));
// Out of both eyes' sight, low and to the right.
const TestSupport::Pose12 k_away = PoseAt(glm::vec3(0.3f, -0.35f, -0.1f));

const glm::vec3 k_placePosition(0.05f, 0.4f, -0.02f);
const glm::vec3 k_placeAxis(0.3f, 1.0f, -0.2f);
constexpr float k_placeAngle = 0.6f;
constexpr float k_placeScale = 0.012f;

// The hand, held level, swept 2 cm a frame from left to right about 0.4
// in front of the eyes.
glm::vec3 HandAt(int i) { return {-0.08f + 0.02f * static_cast<float>(i), 0.01f, -0.33f}; }

std::string Event(const char* kind) {
  return std::string("{\"hand\":\"right\",\"kind\":\"") + kind + "\",\"button\":\"trigger\"}";
}

// The frame that finds the controller, one more frame there, the press,
// the sweep with the trigger held, the release, and the hand away.
std::string Description() {
  std::string text = "{\"family\":\"vive\",\"render_size\":[" + std::to_string(k_eyeSize) + "," +
                     std::to_string(k_eyeSize) + "],\"frames\":[";
  const std::string head = "\"head\":{\"pose\":" + PoseJson(k_head) + "}";
  text += "{" + head + ",\"right\":{\"pose\":" + PoseJson(PoseAt(HandAt(0))) + "}}";
  text += ",{\"right\":{\"pose\":" + PoseJson(PoseAt(HandAt(0))) + "}}";
  for (int i = 0; i < k_sweep; ++i) {
    text += ",{\"right\":{\"pose\":" + PoseJson(PoseAt(HandAt(i))) + ",\"pressed\":[\"trigger\"]}";
    text += i == 0 ? ",\"events\":[" + Event("press") + "]}" : std::string("}");
  }
  text += ",{\"right\":{\"pose\":" + PoseJson(PoseAt(HandAt(k_sweep))) + ",\"pressed\":[]},\"events\":[" +
          Event("unpress") + "]}";
  for (int i = 0; i < 4; ++i) text += ",{\"right\":{\"pose\":" + PoseJson(k_away) + "}}";
  return text + "]}";
}

Json::Value Vec(const glm::vec3& v) {
  Json::Value out(Json::arrayValue);
  for (int i = 0; i < 3; ++i) out.append(static_cast<double>(v[i]));
  return out;
}

class DrawingPictureTest : public PictureProject::PictureTest {
 protected:
  void SetUp() override {
    PictureTest::SetUp();
    settings.SetBool("showBoundingBox", false);
  }

  VoxelProject* OpenProject() {
    VoxelProject* project = PictureProject::OpenEmpty(harness->GetCore(), dir / "pictureproject");
    PictureProject::Place(project, k_placePosition, k_placeAxis, k_placeAngle, k_placeScale);
    return project;
  }

  // One frame as the application runs it for the project: the project's
  // update (its drawing manager turns the strokes into this frame's
  // geometry), the devices and tools, the eyes, and the frame geometry
  // emptied after the last eye.
  const TestSupport::ToolFrame& Frame(VoxelProject* project) {
    project->Update(0.016f);
    const TestSupport::ToolFrame& frame = harness->RunFrame();
    project->GetDrawingManager()->ClearFrameGeometry();
    return frame;
  }

};

TEST_F(DrawingPictureTest, ACommittedStrokeIsLitWhereNumpyProjectsItsNodes) {
  ASSERT_NO_FATAL_FAILURE(StartHarness(Description()));
  VoxelProject* project = OpenProject();
  ASSERT_NE(project, nullptr);
  DrawingManager* drawings = project->GetDrawingManager();
  ASSERT_NE(drawings, nullptr);
  harness->SetBeforeTools([drawings](int, VF::Camera& camera) { drawings->DrawStrokes(camera, glm::mat4(1.0f)); });

  Frame(project);
  const std::shared_ptr<Tool> tool = harness->GetToolchain().SetRightTool("DrawingTool");
  ASSERT_NE(tool, nullptr);
  drawings->SetColorIndex(k_colour, tool->rightHand);
  drawings->SetSavedColorIndex(k_colour, tool->rightHand);
  Frame(project);
  for (int i = 0; i < k_sweep; ++i) Frame(project);
  Frame(project);  // released
  ASSERT_EQ(drawings->GetCurrentUserDrawing().size(), 1u) << "the sweep was not committed as one stroke";
  const DrawingManager::Stroke stroke = drawings->GetCurrentUserDrawing()[0];
  Frame(project);
  Frame(project);
  const TestSupport::ToolFrame& frame = Frame(project);
  ASSERT_EQ(frame.eyes.size(), 2u);

  // numpy's tips of the sweep, and the ones that became nodes.
  Json::Value request(Json::objectValue);
  request["placement"]["position"] = Vec(k_placePosition);
  request["placement"]["axis"] = Vec(k_placeAxis);
  request["placement"]["angle"] = k_placeAngle;
  request["placement"]["scale"] = k_placeScale;
  for (int i = 0; i < k_sweep; ++i) {
    const std::vector<double> pose =
        TestSupport::RunToolsOracleNumbers("pose", harness->OracleRequest(k_head, PoseAt(HandAt(i))));
    ASSERT_EQ(pose.size(), 19u);
    Json::Value tip(Json::arrayValue);
    for (int k = 16; k < 19; ++k) tip.append(pose[static_cast<std::size_t>(k)]);
    request["tips"].append(tip);
    request["held"].append(true);
  }
  const Json::Value nodes = TestSupport::RunScriptOracle("drawing_model.py", "nodes", request);
  const Json::Value& world = nodes["world"];
  ASSERT_GE(world.size(), 5u) << nodes;
  ASSERT_EQ(stroke.size(), world.size()) << "the engine made another number of nodes than numpy";
  const glm::mat4 m = project->GetTransformation()->GetModelMatrix();
  for (Json::Value::ArrayIndex i = 0; i < world.size(); ++i) {
    const glm::vec3 placed(m * glm::vec4(stroke[i].position, 1.0f));
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(placed[k], world[i][k].asDouble(), 1e-4) << "node " << i;
  }

  // The interior nodes and the midpoints between them: each segment of a
  // line strip with adjacency lies between its two middle vertices.
  std::string list = "\"points\":[";
  std::vector<std::string> names;
  auto add = [&](const glm::dvec3& p, const std::string& name) {
    list += (names.empty() ? "" : ",") + std::string("[") + std::to_string(p.x) + "," + std::to_string(p.y) + "," +
            std::to_string(p.z) + "]";
    names.push_back(name);
  };
  auto at = [&](Json::Value::ArrayIndex i) {
    return glm::dvec3(world[i][0].asDouble(), world[i][1].asDouble(), world[i][2].asDouble());
  };
  const Json::Value::ArrayIndex n = world.size();
  for (Json::Value::ArrayIndex i = 1; i + 1 < n; ++i) {
    add(at(i), "node " + std::to_string(i));
    if (i + 2 < n) add((at(i) + at(i + 1)) * 0.5, "between nodes " + std::to_string(i) + " and " + std::to_string(i + 1));
  }
  const std::size_t lit = names.size();
  // 6 cm above the stroke's middle: dark.
  add((at(1) + at(n - 2)) * 0.5 + glm::dvec3(0.0, 0.0, 0.06), "above the stroke");
  list += "]";
  const std::vector<double> pixels =
      TestSupport::RunToolsOracleNumbers("project_world", harness->OracleRequest(k_head, k_away, list));
  const std::size_t count = names.size();
  ASSERT_EQ(pixels.size(), 4 * count);
  for (std::size_t eye = 0; eye < 2; ++eye) {
    for (std::size_t i = 0; i < count; ++i) {
      SCOPED_TRACE(names[i] + ", eye " + std::to_string(eye));
      const double px = pixels[eye * 2 * count + 2 * i];
      const double py = pixels[eye * 2 * count + 2 * i + 1];
      ASSERT_TRUE(px > 10 && py > 10 && px < k_eyeSize - 10 && py < k_eyeSize - 10) << px << ", " << py;
      const Found f = Brightest(frame.eyes[eye], px, py, 2);
      if (i >= lit) {
        EXPECT_FALSE(f.lit) << "lit at " << px << ", " << py << ": " << Text(f);
        continue;
      }
      ASSERT_TRUE(f.lit) << "nothing at " << px << ", " << py << ": " << Text(f);
      // Lit, the brush keeps its hue: green well above red and blue.
      EXPECT_GT(f.colour[1], f.colour[0] + 40) << Text(f);
      EXPECT_GT(f.colour[1], f.colour[2] + 40) << Text(f);
    }
    EXPECT_FALSE(Brightest(frame.eyes[eye], 12, 12, 8).lit) << "eye " << eye << " lit in a corner";
  }
}

}  // namespace
