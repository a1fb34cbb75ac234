// What a user sees of the wristwatch through the scripted OpenVR runtime and
// the whole application: a left controller held in front of the head set,
// the toolchain's wrist update placing the watch, and in both eyes its
// digit quads at 10:01 showing the marks of 1, 0, 0 and 1 where numpy
// projects them (the watch's place from wristwatch_model.py over the
// generator's vertices, the eyes from tools_oracle.py).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/core.h"
#include "support/glcontext.h"
#include "support/jsontext.h"
#include "support/scriptoracle.h"
#include "support/settingsscope.h"
#include "support/testfiles.h"
#include "support/toolharness.h"
#include "vfframework/vfvr/vrworldtransform.h"
#include "vrwidgets/wristclock.h"
#include "vrwidgets/wristwatch.h"

namespace {

using TestSupport::PoseAt;
using TestSupport::PoseJson;

constexpr int k_eyeSize = 256;
const TestSupport::Pose12 k_head = PoseAt(glm::vec3(0.0f));
// Held so that the watch's face, which looks back along the controller,
// is 0.1 m in front of the eyes.
const TestSupport::Pose12 k_hand = PoseAt(glm::vec3(0.032f, 0.0f, -0.12f));

WristClockTime g_now;
WristClockTime TestClock() { return g_now; }

class WristwatchPictureTest : public TestSupport::GlTest {
 protected:
  void SetUp() override {
    GlTest::SetUp();
    if (HasFatalFailure()) return;
    settings.SetBool("isPrimaryWristHand", true);
    SetWristClock(&TestClock);
  }
  void TearDown() override {
    SetWristClock(nullptr);
    harness.reset();
    GlTest::TearDown();
  }

  TestSupport::SettingsScope settings;
  std::unique_ptr<TestSupport::ToolHarness> harness;
};

TEST_F(WristwatchPictureTest, TheWatchAtTheLeftControllerShowsTheTimeWhereNumpyProjectsIt) {
  TestSupport::ToolHarness::Options options;
  const std::string pose = "{\"pose\":" + PoseJson(k_hand) + "}";
  options.description = "{\"family\":\"vive\",\"render_size\":[" + std::to_string(k_eyeSize) + "," +
                        std::to_string(k_eyeSize) + "],\"frames\":[{\"head\":{\"pose\":" + PoseJson(k_head) +
                        "},\"left\":" + pose + "},{\"left\":" + pose + "},{\"left\":" + pose + "}]}";
  // Hands that carry a tool without a model: the test controller's box
  // would otherwise stand between the eyes and the face it holds up.
  options.catalogue = "<tools><tool name=\"None\" displayName=\"None\" order=\"1\"/></tools>";
  harness = std::make_unique<TestSupport::ToolHarness>(options);
  ASSERT_TRUE(harness->Started()) << harness->Failure();
  harness->GetCore().GetVRWorldTransform()->SetRotation(0.0f);
  harness->GetCore().GetVRWorldTransform()->SetTranslation(glm::vec3(0.0f));
  Wristwatch* watch = harness->GetCore().GetWristwatch();
  ASSERT_NE(watch, nullptr);
  ASSERT_NE(watch->GetModel(), nullptr);
  // Switching to the head set through the selector alone leaves the family.
  ASSERT_EQ(watch->GetControllerModel(), 0);
  for (const WristClockTime time : {WristClockTime{9, 59}, WristClockTime{10, 0}, WristClockTime{10, 1}}) {
    g_now = time;
    watch->Update();
  }
  // The eyes draw the watch as the application's scene pass does.
  harness->SetBeforeTools([watch](int, VF::Camera&) { watch->Draw(); });
  harness->RunFrame();
  const TestSupport::ToolFrame& frame = harness->RunFrame();
  ASSERT_EQ(frame.eyes.size(), 2u);

  const std::vector<double> hand = TestSupport::RunToolsOracleNumbers("pose", harness->OracleRequest(k_head, k_hand));
  ASSERT_EQ(hand.size(), 19u);
  Json::Value request(Json::objectValue);
  for (int i = 0; i < 16; ++i) request["hand"].append(hand[static_cast<std::size_t>(i)]);
  request["left"] = true;
  request["family"] = 0;
  request["primary"] = true;
  request["models"] = VOXMIRA_WIDGET_MODELS_JSON;
  const Json::Value model = TestSupport::RunScriptOracle("wristwatch_model.py", "", request);
  ASSERT_EQ(model["marks"].size(), 16u);
  const glm::mat4& placed = watch->GetTransform();
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) EXPECT_NEAR(placed[c][r], model["watch"][c * 4 + r].asFloat(), 2e-6f) << c << r;

  std::string points = "\"points\":[";
  for (Json::ArrayIndex i = 0; i < model["marks"].size(); ++i) {
    const Json::Value& p = model["marks"][i];
    points += (i ? ",[" : "[") + std::to_string(p[0].asDouble()) + "," + std::to_string(p[1].asDouble()) + "," +
              std::to_string(p[2].asDouble()) + "]";
  }
  points += "]";
  const std::vector<double> pixels =
      TestSupport::RunToolsOracleNumbers("project_world", harness->OracleRequest(k_head, k_hand, points));
  ASSERT_EQ(pixels.size(), 64u);
  const int digits[4] = {1, 0, 0, 1};
  for (std::size_t eye = 0; eye < 2; ++eye) {
    for (int q = 0; q < 4; ++q) {
      for (int k = 0; k < 4; ++k) {
        const std::size_t at = eye * 32 + static_cast<std::size_t>(q * 4 + k) * 2;
        const int x = static_cast<int>(pixels[at]), y = static_cast<int>(pixels[at + 1]);
        SCOPED_TRACE("eye " + std::to_string(eye) + " quad " + std::to_string(q) + " cell " + std::to_string(k) +
                     " at " + std::to_string(x) + "," + std::to_string(y));
        ASSERT_TRUE(x >= 0 && x < k_eyeSize && y >= 0 && y < k_eyeSize);
        const std::uint8_t* rgb = frame.eyes[eye].At(x, y);
        if ((digits[q] >> k & 1) != 0) {
          for (int c = 0; c < 3; ++c) EXPECT_GE(rgb[c], 200) << c;
        } else {
          for (int c = 0; c < 3; ++c) EXPECT_LE(rgb[c], 40) << c;
        }
      }
    }
  }
}

}  // namespace
