// What a user sees of a grab, through the scripted OpenVR runtime and the
// whole application: a main and an attached project (converted 64³, voxel
// size (0.5, 0.5, 2)) in front of the head, the right hand's trigger
// pressed with its pointer tip inside the main project's box. With
// "showBoundingBox" the main project's box edges are orange and the
// attached project's blue in both eyes where numpy
// (scripts/transform_model.py "boxedges") projects them, and after the
// hand moved the main box is drawn where its new placement puts it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include <glm/gtc/matrix_transform.hpp>
#include <json/json.h>

#include "core/core.h"
#include "geometryrenderer/geometryrenderer.h"
#include "vfframework/vfcamera.h"
#include "foundation/voxels/octree/itransformation.h"
#include "support/scriptoracle.h"
#include "toolchain/components/transformationtool/transformationtool.h"
#include "toolchain/support/convertedvolume.h"
#include "toolchain/support/pictureproject.h"
#include "toolchain/support/placedprojecttest.h"
#include "toolchain/tool.h"
#include "toolchain/toolchain.h"
#include "vfframework/vfvr/vrworldtransform.h"

namespace {

using PlacedProject::Columns;
using PlacedProject::Vec;

constexpr int k_eye = 160;
const glm::vec3 k_voxelSize(0.5f, 0.5f, 2.0f);
const glm::vec3 k_axis(0.3f, -0.5f, 0.8f);
constexpr float k_angle = 0.5f;
constexpr float k_scale = 0.003f;

// The lines are drawn lit and glowing, so a pixel is told by its hue: the
// orange box's pixels are bright with red over green over blue, the blue
// box's (76, 157, 189 at alpha 100, over the black of the empty scene)
// have blue and green over red.
enum class Hue { Orange, Blue };
bool Is(const std::uint8_t* p, Hue hue) {
  const int r = p[0], g = p[1], b = p[2];
  if (hue == Hue::Orange) return r > 120 && r >= g && g >= b + 20;
  return b > r + 20 && g > r + 10;
}

class TransformationPictureTest : public PictureProject::PictureTest {
 protected:
  // The description: the head still, the right hand pressing the trigger
  // at `hand` from the first frame on, `frames` frames.
  static std::string Description(const glm::vec3& hand, int frames, const glm::vec3* movedTo = nullptr) {
    std::string text = "{\"family\":\"vive\",\"render_size\":[" + std::to_string(k_eye) + "," + std::to_string(k_eye) +
                       "],\"eye_to_head\":[[1,0,0,0,0,1,0,0,0,0,1,0],[1,0,0,0,0,1,0,0,0,0,1,0]],\"frames\":[{\"head\":"
                       "{\"pose\":" +
                       TestSupport::PoseJson(TestSupport::PoseAt(glm::vec3(0.0f))) + "},\"right\":{\"pose\":" +
                       TestSupport::PoseJson(TestSupport::PoseAt(hand)) +
                       ",\"pressed\":[\"trigger\"]},\"events\":[{\"hand\":\"right\",\"kind\":\"press\",\"button\":"
                       "\"trigger\"}]}";
    for (int i = 0; i < frames; ++i) text += ",{}";
    if (movedTo != nullptr) {
      text += ",{\"right\":{\"pose\":" + TestSupport::PoseJson(TestSupport::PoseAt(*movedTo)) + "}}";
      for (int i = 0; i < frames; ++i) text += ",{}";
    }
    return text + "]}";
  }

  // Each eye draws both projects' geometry with their placements before
  // the tools, as the application does.
  void DrawBothBeforeTools(VoxelProject* main, VoxelProject* attached) {
    harness->SetBeforeTools([main, attached](int, VF::Camera& eye) {
      for (VoxelProject* project : {main, attached}) {
        GeometryRenderer* front = project->GetGrFront();
        if (front != nullptr && project->GetTransformation() != nullptr)
          front->DrawLists(&eye, project->GetTransformation()->GetCorrectedTransform());
      }
    });
  }
  const TestSupport::ToolFrame& BothFrame(VoxelProject* main, VoxelProject* attached) {
    attached->Update(0.016f);
    return Frame(main);
  }

  // An opening may set the room moving: it is held where the numbers have
  // it.
  void HoldRoom() {
    VF::VRWorldTransform* world = harness->GetCore().GetVRWorldTransform();
    world->StopAnimation();
    world->SetRotation(0.0f);
    world->SetTranslation(glm::vec3(0.0f));
  }

  // The share of numpy's dash middles that have a pixel of `colour` within
  // 2 pixels, in both eyes.
  double Matched(const TestSupport::ToolFrame& frame, VoxelProject* project, const glm::vec3& position,
                 Hue hue) {
    const ITransformation* t = project->GetTransformation();
    const std::pair<glm::vec3, glm::vec3> box = t->GetBoundingBox();
    int points = 0;
    int matched = 0;
    for (const TestSupport::ToolFrame::Eye& eye : frame.eyes) {
      Json::Value request(Json::objectValue);
      request["min"] = Vec(box.first);
      request["max"] = Vec(box.second);
      request["voxelScale"] = Vec(t->GetVoxelScale());
      request["position"] = Vec(position);
      request["axis"] = Vec(k_axis);
      request["angle"] = k_angle;
      request["scale"] = k_scale;
      request["view"] = Columns(eye.view);
      request["projection"] = Columns(eye.projection);
      request["width"] = eye.width;
      request["height"] = eye.height;
      // The box drawing's dashes are a tenth of a room unit.
      request["dash"] = 0.1;
      const Json::Value answer = TestSupport::RunScriptOracle("transform_model.py", "boxedges", request);
      for (const Json::Value& pixel : answer["pixels"]) {
        const int x = static_cast<int>(std::lround(pixel[0].asDouble() - 0.5));
        const int y = static_cast<int>(std::lround(pixel[1].asDouble() - 0.5));
        if (x < 2 || y < 2 || x >= eye.width - 2 || y >= eye.height - 2) continue;
        ++points;
        bool found = false;
        for (int dy = -2; dy <= 2 && !found; ++dy)
          for (int dx = -2; dx <= 2 && !found; ++dx) found = Is(eye.At(x + dx, y + dy), hue);
        matched += found ? 1 : 0;
      }
    }
    EXPECT_GT(points, 20) << "too few edge points in view";
    return points > 0 ? static_cast<double>(matched) / points : 0.0;
  }
};

TEST_F(TransformationPictureTest, TheGrabbedBoxIsOrangeTheOtherBlueAndTheMovedBoxFollows) {
  settings.SetBool("showBoundingBox", true);
  settings.SetBool("forceIsotropicity", false);
  // In tracking space (y up, -z forward): the hand before the head.
  const glm::vec3 hand(0.0f, -0.02f, -0.35f);
  TestSupport::ToolHarness::Options options;
  options.description = Description(hand, 2);
  // The labels beside the controller would cover the edges.
  options.buttonLabels = false;
  harness = std::make_unique<TestSupport::ToolHarness>(options);
  ASSERT_TRUE(harness->Started()) << harness->Failure();
  HoldRoom();
  VoxelProject* main = PictureProject::Open(harness->GetCore(), ConvertedVolume::WriteVolume(dir / "main", k_voxelSize, ConvertedVolume::Zero()));
  VoxelProject* attached = PictureProject::Open(harness->GetCore(), ConvertedVolume::WriteVolume(dir / "attached", k_voxelSize, ConvertedVolume::Zero()), true);
  ASSERT_NE(main, nullptr);
  ASSERT_NE(attached, nullptr);
  std::shared_ptr<Tool> tool = harness->GetToolchain().SetRightTool("transformTool");
  ASSERT_NE(tool, nullptr);
  TransformationTool* transform = tool->GetComponent<TransformationTool>();
  ASSERT_NE(transform, nullptr);
  // A first run finds where the tip is in the room; the main box is put
  // about it and the attached one beside it, and the press comes again.
  DrawGeometryBeforeTools(main);
  // The controller is tracked from the runtime's second frame on.
  Frame(main);
  Frame(main);
  HoldRoom();
  ASSERT_NE(tool->controller, nullptr);
  const glm::vec3 tipRoom = transform->GetPointerTip(tool->controller);
  transform->OnUnpress(tool->controller, nullptr, VF::VR::IController::Trigger);
  const glm::vec3 attachedAt = tipRoom + glm::vec3(0.075f, 0.0f, 0.0f);
  ASSERT_TRUE(PictureProject::Place(main, tipRoom, k_axis, k_angle, k_scale));
  ASSERT_TRUE(PictureProject::Place(attached, attachedAt, k_axis, k_angle, k_scale));
  const glm::vec3 shift(0.03f, 0.0f, 0.0f);
  const glm::vec3 movedHand = hand + shift;
  harness->LoadDescription(Description(hand, 1, &movedHand));
  DrawBothBeforeTools(main, attached);
  HoldRoom();
  BothFrame(main, attached);
  {
    const TestSupport::ToolFrame& frame = BothFrame(main, attached);
    ASSERT_EQ(transform->GetGrabState(), TransformationTool::k_main) << "the tip was not inside the main box";
    ASSERT_TRUE(TransformationTool::SharedState().mainOnly);
    EXPECT_GE(Matched(frame, main, tipRoom, Hue::Orange), 0.9);
    EXPECT_GE(Matched(frame, attached, attachedAt, Hue::Blue), 0.9);
  }
  // The hand moved 3 cm to the right: the orange box is drawn there.
  BothFrame(main, attached);
  const TestSupport::ToolFrame& moved = BothFrame(main, attached);
  ASSERT_EQ(transform->GetGrabState(), TransformationTool::k_main);
  EXPECT_GE(Matched(moved, main, tipRoom + shift, Hue::Orange), 0.9);
  EXPECT_LT(Matched(moved, main, tipRoom, Hue::Orange), 0.5) << "the box is still drawn where it was";
  EXPECT_GE(Matched(moved, attached, attachedAt, Hue::Blue), 0.9);
}

}  // namespace
