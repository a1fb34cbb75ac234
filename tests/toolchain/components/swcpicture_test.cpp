// What a user sees of a skeleton traced with the controller, through the
// scripted OpenVR runtime and the whole application: three trigger clicks
// at three scripted tips place three joined nodes where numpy puts the
// tips (tools_oracle.py pose), each node drawn in both eyes at the pixel
// numpy projects it to (project_world); with the hand then held at a
// fourth tip, the blue preview line from the last node to the tip lies
// where numpy (transform_model.py "segmentpixels") projects it, within 2
// pixels.
#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <glm/geometric.hpp>
#include <json/json.h>

#include "foundation/swcmanager/swcmanager.h"
#include "foundation/voxels/octree/itransformation.h"
#include "projects/voxelproject/voxelproject.h"
#include "support/scriptoracle.h"
#include "support/swcmanagerprobe.h"
#include "support/toolharness.h"
#include "vfframework/vfvr/vrworldtransform.h"
#include "toolchain/components/swctool/swctoollogic.h"
#include "toolchain/components/swctool/swctoolscene.h"
#include "toolchain/support/placedpointspicture.h"
#include "toolchain/support/placedprojecttest.h"
#include "toolchain/support/segmentpixels.h"
#include "toolchain/tool.h"
#include "toolchain/toolchain.h"

namespace {

using PictureProject::Brightest;
using PictureProject::Text;
using PlacedPointsPicture::Event;
using PlacedPointsPicture::k_eyeSize;
using PlacedPointsPicture::k_head;
using PlacedProject::Vec;
using TestSupport::PoseAt;
using TestSupport::PoseJson;

// The hand, held level (tracking space): three nodes about 0.35 in front
// of the eyes, then the tip the preview line runs to.
const glm::vec3 k_nodes[] = {{-0.08f, 0.05f, -0.33f}, {0.02f, 0.07f, -0.35f}, {0.07f, -0.02f, -0.32f}};
const glm::vec3 k_hover(-0.06f, -0.07f, -0.31f);

// Per node: a frame there, the trigger pressed, released; then the hand
// at the hover tip for the rest.
std::string Description() {
  std::string text = "{\"family\":\"vive\",\"render_size\":[" + std::to_string(k_eyeSize) + "," +
                     std::to_string(k_eyeSize) + "],\"frames\":[";
  text += "{\"head\":{\"pose\":" + PoseJson(k_head) + "},\"right\":{\"pose\":" + PoseJson(PoseAt(k_nodes[0])) + "}}";
  for (const glm::vec3& hand : k_nodes) {
    const std::string pose = "\"pose\":" + PoseJson(PoseAt(hand));
    text += ",{\"right\":{" + pose + "}}";
    text += ",{\"right\":{" + pose + ",\"pressed\":[\"trigger\"]},\"events\":[" + Event("press") + "]}";
    text += ",{\"right\":{" + pose + ",\"pressed\":[]},\"events\":[" + Event("unpress") + "]}";
  }
  for (int i = 0; i < 6; ++i) text += ",{\"right\":{\"pose\":" + PoseJson(PoseAt(k_hover)) + "}}";
  return text + "]}";
}

// The preview's blue, (0, 0, 255) at alpha 200 over the dark room.
bool IsPreviewBlue(const std::uint8_t* p) { return p[2] > 60 && p[2] > p[0] + 40 && p[2] > p[1] + 40; }

glm::vec3 TipOf(TestSupport::ToolHarness& harness, const glm::vec3& hand) {
  const std::vector<double> pose = TestSupport::RunToolsOracleNumbers("pose", harness.OracleRequest(k_head, PoseAt(hand)));
  EXPECT_EQ(pose.size(), 19u);
  return pose.size() == 19u ? glm::vec3(pose[16], pose[17], pose[18]) : glm::vec3(NAN);
}

using SWCPictureTest = PlacedPointsPicture::PlacedPointsPictureTest;

TEST_F(SWCPictureTest, ThreeTracedNodesAndTheLineToTheTipStandWhereNumpyPutsThem) {
  settings.SetBool("swcCutR", false);
  settings.SetBool("lockRadiusR", false);
  settings.SetInt("assistedTracingCh.R", 0);
  settings.SetBool("cylinderPreviewSWC", false);
  TestSupport::ToolHarness::Options options;
  options.description = Description();
  // The labels beside the controller would cover the line.
  options.buttonLabels = false;
  harness = std::make_unique<TestSupport::ToolHarness>(options);
  ASSERT_TRUE(harness->Started()) << harness->Failure();
  harness->GetCore().GetVRWorldTransform()->SetRotation(0.0f);
  harness->GetCore().GetVRWorldTransform()->SetTranslation(glm::vec3(0.0f));
  VoxelProject* project =
      OpenPlaced(ConvertedVolume::WriteVolume(dir / "pictureproject", glm::vec3(1.0f), ConvertedVolume::Zero()));
  ASSERT_NE(project, nullptr);
  DrawGeometryBeforeTools(project);
  Frame(project);
  const std::shared_ptr<Tool> tool = harness->GetToolchain().SetRightTool("SWCTool");
  ASSERT_NE(tool, nullptr);
  auto* scene = dynamic_cast<SWCToolScene*>(tool->GetComponent<DefaultToolScene>());
  ASSERT_NE(scene, nullptr);
  scene->SetRadiusStep(2);  // value 3: nodes of world radius 0.009
  for (std::size_t i = 0; i < std::size(k_nodes); ++i) {
    Frame(project);
    Frame(project);  // pressed
    Frame(project);  // released
  }
  SWCManager* manager = project->GetSWCManager();
  ASSERT_NE(manager, nullptr);
  ASSERT_EQ(SWCManagerProbe(*manager).Graph().vertices.size(), std::size(k_nodes));
  ASSERT_EQ(SWCManagerProbe(*manager).Graph().edges.size(), std::size(k_nodes) - 1);

  // The nodes where numpy puts the tips, in the room.
  const ITransformation* placement = project->GetTransformation();
  std::vector<glm::vec3> nodes;
  std::string list = "\"points\":[";
  for (std::size_t i = 0; i < std::size(k_nodes); ++i) {
    const glm::vec3 tip = TipOf(*harness, k_nodes[i]);
    const glm::vec4 v = manager->GetVertex(static_cast<std::int64_t>(i), true);
    const glm::vec3 room = placement->VoxelToRoom(glm::vec3(v.y, v.z, v.w));
    EXPECT_LT(glm::distance(room, tip), 1e-4f) << "node " << i;
    nodes.push_back(tip);
    list += (i > 0 ? "," : "") + std::string("[") + std::to_string(tip.x) + "," + std::to_string(tip.y) + "," +
            std::to_string(tip.z) + "]";
  }
  list += "]";
  const glm::vec3 hoverTip = TipOf(*harness, k_hover);

  Frame(project);
  Frame(project);
  const TestSupport::ToolFrame& frame = Frame(project);
  ASSERT_EQ(frame.eyes.size(), 2u);
  ASSERT_EQ(tool->GetComponent<SWCToolLogic>()->GetMode(), SWCToolLogic::Segment);

  // Each node drawn where numpy projects it.
  const std::vector<double> pixels =
      TestSupport::RunToolsOracleNumbers("project_world", harness->OracleRequest(k_head, PoseAt(k_hover), list));
  const std::size_t n = std::size(k_nodes);
  ASSERT_EQ(pixels.size(), 4 * n);
  for (std::size_t eye = 0; eye < 2; ++eye) {
    for (std::size_t i = 0; i < n; ++i) {
      const double px = pixels[eye * 2 * n + 2 * i];
      const double py = pixels[eye * 2 * n + 2 * i + 1];
      ASSERT_TRUE(px > 10 && py > 10 && px < k_eyeSize - 10 && py < k_eyeSize - 10) << px << ", " << py;
      EXPECT_TRUE(Brightest(frame.eyes[eye], px, py, 2).lit)
          << "node " << i << " not drawn in eye " << eye << " at " << px << ", " << py << ": "
          << Text(Brightest(frame.eyes[eye], px, py, 2));
    }
    EXPECT_FALSE(Brightest(frame.eyes[eye], 12, 12, 8).lit) << "eye " << eye << " lit in a corner";
  }

  // The preview line from the last node to the tip, blue within 2 pixels
  // of numpy's line, away from the sphere at the node and from the
  // controller (blue itself), which hides the line's end at the tip.
  for (const TestSupport::ToolFrame::Eye& eye : frame.eyes) {
    const glm::vec3 from = nodes.back();
    const glm::vec3 along = hoverTip - from;
    Json::Value segment(Json::arrayValue);
    segment.append(Vec(from + 0.1f * along));
    segment.append(Vec(from + 0.5f * along));
    Json::Value segments(Json::arrayValue);
    segments.append(segment);
    const int index = static_cast<int>(&eye - frame.eyes.data());
    SegmentPixels::KeepEye("SWC_PICTURE_DUMP", eye, index);
    const SegmentPixels::Match m = SegmentPixels::InEye(eye, segments, 11, IsPreviewBlue);
    EXPECT_EQ(m.points, 11) << "the line's middle in view";
    EXPECT_EQ(m.matched, m.points) << "line points without a blue pixel within 2 pixels:" << m.missed;
  }
}

}  // namespace
