// Pointing at a room object through the started application over the
// scripted OpenVR runtime, with the shipped catalogue's tools: the runtime
// sees one haptic pulse of 1000 microseconds on the right controller when
// the tip enters the object, none while it stays, one more when it comes
// back after leaving; the object hears the entries and the exit, and a
// trigger press over it grabs it and the object follows the hand.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "core/core.h"
#include "interactiveobject/interactivepoint.h"
#include "interactiveobject/objectscene.h"
#include "support/glcontext.h"
#include "support/toolharness.h"
#include "toolchain/components/defaulttoolobjectmover.h"
#include "toolchain/tool.h"
#include "toolchain/toolchain.h"

namespace {

using TestSupport::PoseAt;
using TestSupport::PoseJson;
using TestSupport::ToolHarness;

std::string Hand(const glm::vec3& position) { return "{\"right\":{\"pose\":" + PoseJson(PoseAt(position)) + "}}"; }

std::string TriggerFrame(const glm::vec3& position, const char* kind) {
  return "{\"right\":{\"pose\":" + PoseJson(PoseAt(position)) +
         (std::string(kind) == "press" ? ",\"pressed\":[\"trigger\"],\"touched\":[\"trigger\"]" : "") +
         "},\"events\":[{\"hand\":\"right\",\"kind\":\"" + kind + "\",\"button\":\"trigger\"}]}";
}

class ObjectMoverRuntimeTest : public TestSupport::GlTest {};

TEST_F(ObjectMoverRuntimeTest, EnteringAnObjectPulsesThousandMicrosecondsOnceAndATriggerGrabsIt) {
  for (const char* family : {"vive", "oculus"}) {
    SCOPED_TRACE(family);
    const glm::vec3 here(0.2f, 1.2f, -0.4f);
    const glm::vec3 away(0.9f, 1.2f, -0.4f);
    const glm::vec3 carried(0.2f, 1.4f, -0.4f);
    // Frames: 0-2 pointing (the pose is the application's from frame 1 on;
    // the object is added after it), 3-4 staying, 5-6 away, 7-8 back, 9
    // press, 10-11 carried, 12 release.
    std::vector<std::string> frames = {Hand(here), Hand(here), Hand(here), Hand(here), Hand(here), Hand(away),
                                       Hand(away), Hand(here), Hand(here), TriggerFrame(here, "press"),
                                       Hand(carried), Hand(carried), TriggerFrame(carried, "unpress"),
                                       Hand(carried)};
    std::string description = std::string("{\"family\":\"") + family + "\",\"frames\":[";
    for (std::size_t i = 0; i < frames.size(); ++i) description += (i > 0 ? "," : "") + frames[i];
    description += "]}";
    ToolHarness::Options options;
    options.description = description;
    ToolHarness harness(options);
    ASSERT_TRUE(harness.Started()) << harness.Failure();

    harness.RunFrame();
    harness.RunFrame();
    Toolchain& toolchain = harness.GetToolchain();
    const VF::VR::IControllerPtr right = toolchain.GetRightController();
    ASSERT_NE(right, nullptr);
    const std::shared_ptr<Tool> tool = toolchain.GetActiveTool(right);
    ASSERT_NE(tool, nullptr);
    DefaultToolObjectMover* mover = tool->GetComponent<DefaultToolObjectMover>();
    ASSERT_NE(mover, nullptr) << "the shipped " << tool->GetName() << " has no object mover";
    const glm::vec3 tip = mover->GetPointerTip(right);

    auto object = std::make_shared<InteractivePoint>();
    object->SetRadius(0.05f);
    object->SetPosition(tip);
    std::vector<bool> enters;
    int exits = 0;
    int grabs = 0;
    object->SetHoverEnterCallback([&enters](bool hand) { enters.push_back(hand); });
    object->SetHoverExitCallback([&exits](bool) { ++exits; });
    object->SetPressCallback([&grabs] { ++grabs; });
    harness.GetCore().GetObjectScene()->AddObject(object, "Default");

    std::vector<int> thousands;
    int others = 0;
    for (int frame = 2; frame < static_cast<int>(frames.size()); ++frame) {
      for (const TestSupport::ToolFrame::Pulse& pulse : harness.RunFrame().pulses) {
        if (pulse.device == 2 && pulse.axis == 0 && pulse.micros == 1000) {
          thousands.push_back(frame);
        } else if (pulse.micros != 250) {
          ++others;
        }
      }
      if (frame == 11) {
        EXPECT_TRUE(object->IsGrabbed());
        EXPECT_NEAR(object->GetPosition().z - tip.z, 0.2f, 1e-4f) << "raised by the hand (tracking y is world z)";
      }
    }
    // One pulse for each entry: the first right after the object appeared,
    // the second when the hand is back from frames 5-6 (what the runtime
    // hears trails the script by a frame), none while the tip stays.
    EXPECT_EQ(thousands, (std::vector<int>{3, 8}));
    EXPECT_EQ(others, 0);
    EXPECT_EQ(enters, (std::vector<bool>{true, true}));
    EXPECT_EQ(exits, 1);
    EXPECT_EQ(grabs, 1);
    EXPECT_FALSE(object->IsGrabbed());
    harness.GetCore().GetObjectScene()->RemoveObject(object, "Default");
  }
}

}  // namespace
