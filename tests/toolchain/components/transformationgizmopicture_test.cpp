// What a user sees of the transformation tool's gizmo, through the scripted
// OpenVR runtime and the whole application: the right hand holds the tool
// before the head (a catalogue tool without the controller's model), and
// in both eyes the three arrows' shafts and cones are drawn in
// the accent colour where numpy (scripts/transform_model.py "gizmo", then
// "segmentpixels") projects them from the tracked pose, within 2 pixels.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include <glm/gtc/matrix_transform.hpp>
#include <json/json.h>

#include "core/core.h"
#include "support/scriptoracle.h"
#include "toolchain/components/transformationtool/transformationtool.h"
#include "toolchain/support/pictureproject.h"
#include "toolchain/support/placedprojecttest.h"
#include "toolchain/support/segmentpixels.h"
#include "toolchain/tool.h"
#include "toolchain/toolchain.h"
#include "vfframework/vfvr/vrworldtransform.h"

namespace {

using PlacedProject::Vec;

constexpr int k_eye = 160;

// The accent ("AccentSolid", a blue) drawn glowing over the black of the
// empty room: blue over red, green over red.
bool IsAccent(const std::uint8_t* p) { return p[2] > p[0] + 40 && p[1] > p[0] + 20; }

class TransformationGizmoPictureTest : public PictureProject::PictureTest {};

TEST_F(TransformationGizmoPictureTest, TheArrowsAreDrawnAtThePointerTipWhereNumpyProjectsThem) {
  // In tracking space (y up, -z forward): the hand before the head,
  // pointing to the left and turned a little, so that all three arrows
  // are seen slanting.
  const glm::mat3 turn(glm::rotate(glm::rotate(glm::mat4(1.0f), 1.5707963f, glm::vec3(0.0f, 1.0f, 0.0f)), 0.5f,
                                   glm::normalize(glm::vec3(0.2f, 1.0f, 0.4f))));
  const glm::vec3 hand(0.0f, -0.02f, -0.35f);
  TestSupport::ToolHarness::Options options;
  options.description =
      PictureProject::HeldStillDescription(k_eye, TestSupport::PoseAt(glm::vec3(0.0f)), TestSupport::PoseAt(hand, turn), 4);
  options.buttonLabels = false;
  // The tool without a scene: the controller's model would hide the cones
  // that point into it.
  options.catalogue =
      "<tools><tool name=\"transformTool\" order=\"1\"><component class=\"DefaultToolDevices\"/>"
      "<component class=\"TransformationTool\"/></tool><tool name=\"None\" order=\"2\"/></tools>";
  harness = std::make_unique<TestSupport::ToolHarness>(options);
  ASSERT_TRUE(harness->Started()) << harness->Failure();
  VF::VRWorldTransform* world = harness->GetCore().GetVRWorldTransform();
  world->StopAnimation();
  world->SetRotation(0.0f);
  world->SetTranslation(glm::vec3(0.0f));
  std::shared_ptr<Tool> tool = harness->GetToolchain().SetRightTool("transformTool");
  ASSERT_NE(tool, nullptr);
  // The controller is tracked from the runtime's second frame on.
  harness->RunFrame();
  harness->RunFrame();
  const TestSupport::ToolFrame& frame = harness->RunFrame();
  ASSERT_NE(tool->controller, nullptr);
  ASSERT_EQ(frame.eyes.size(), 2u);

  Json::Value request(Json::objectValue);
  request["room"]["angle"] = 0.0;
  request["room"]["shift"] = Vec(glm::vec3(0.0f));
  request["pose"]["position"] = Vec(tool->controller->GetPosition());
  Json::Value o(Json::arrayValue);
  for (int col = 0; col < 3; ++col)
    for (int row = 0; row < 3; ++row) o.append(tool->controller->GetOrientation()[col][row]);
  request["pose"]["orientation"] = o;
  request["tipOffset"] = 0.07;
  const Json::Value gizmo = TestSupport::RunScriptOracle("transform_model.py", "gizmo", request);
  ASSERT_EQ(gizmo["cones"].size(), 6u);

  for (const TestSupport::ToolFrame::Eye& eye : frame.eyes) {
    // The shafts, then the cones' axes tip to base.
    Json::Value axes = gizmo["lines"];
    for (const Json::Value& cone : gizmo["cones"]) {
      Json::Value segment(Json::arrayValue);
      segment.append(cone[0][0]);
      segment.append(cone[1][0]);
      axes.append(segment);
    }
    SegmentPixels::KeepEye("GIZMO_PICTURE_DUMP", eye, static_cast<int>(&eye - frame.eyes.data()));
    const SegmentPixels::Match m = SegmentPixels::InEye(eye, axes, 5, IsAccent);
    EXPECT_EQ(m.points, 45) << "every shaft and cone point in view";
    EXPECT_EQ(m.matched, m.points) << "shaft and cone points without an accent pixel within 2 pixels:" << m.missed;
    // Far from the gizmo the room stays dark: the arrows are not smeared
    // over the picture.
    int accentPixels = 0;
    for (int y = 0; y < eye.height; ++y)
      for (int x = 0; x < eye.width; ++x) accentPixels += IsAccent(eye.At(x, y)) ? 1 : 0;
    EXPECT_GT(accentPixels, 0);
    EXPECT_LT(accentPixels, eye.width * eye.height / 4);
  }
}

}  // namespace
