// What a presenter sees of the teleprompter through the scripted OpenVR
// runtime and the whole application (selector state 3): the rounded panel
// in both eyes where numpy projects its corners (the corners from
// teleprompter_model.py, the eyes from tools_oracle.py).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "core/core.h"
#include "datalibraries/teleprompterscriptlibrary.h"
#include "support/glcontext.h"
#include "support/scriptoracle.h"
#include "support/settingsscope.h"
#include "support/testfiles.h"
#include "support/toolharness.h"
#include "vfframework/vfopengl.h"
#include "vfframework/vfvr/vrworldtransform.h"
#include "vfframework/vfgui/vfguilabel.h"
#include "vrwidgets/teleprompter.h"
#include "support/teleprompterprobe.h"

namespace {

using TestSupport::PoseAt;
using TestSupport::PoseJson;

// Width and height asked for in each eye's picture, and also the upper bound that the projected
// corners are checked against.
constexpr int k_eyeSize = 512;
const TestSupport::Pose12 k_head = PoseAt(glm::vec3(0.0f));

// Builds a bare JSON member without enclosing braces, to be embedded in an oracle request. The
// comma goes before each point but the first, so an empty list gives "points":[] and the single
// point (1, 2, 3) gives "points":[[1.000000,2.000000,3.000000]].
std::string Points(const std::vector<glm::vec3>& points) {
  std::string text = "\"points\":[";
  for (std::size_t i = 0; i < points.size(); ++i)
    text += (i ? ",[" : "[") + std::to_string(points[i].x) + "," + std::to_string(points[i].y) + "," +
            std::to_string(points[i].z) + "]";
  return text + "]";
}

class TeleprompterPictureTest : public TestSupport::GlTest {
 protected:
  void TearDown() override {
    // The harness goes first, while the base fixture has not yet been torn down.
    harness.reset();
    GlTest::TearDown();
  }
  // Declared before the harness, so it is constructed earlier and destroyed later than the
  // harness.
  TestSupport::SettingsScope settings;
  std::unique_ptr<TestSupport::ToolHarness> harness;
};

// Works in two passes: at 1.6 m both eyes are compared as a frame pair for shape and text
// position, then at 1.45 m the first eye's picture is read as text.
TEST_F(TeleprompterPictureTest, TheRoundedPanelFacesTheHeadWhereNumpyProjectsItAndItsFirstLineReads) {
  TestSupport::ToolHarness::Options options;
  // The script lists five frames: the first sets the head pose and the other four are empty
  // objects. The test itself calls RunFrame four times.
  options.description = "{\"family\":\"vive\",\"render_size\":[" + std::to_string(k_eyeSize) + "," +
                        std::to_string(k_eyeSize) + "],\"frames\":[{\"head\":{\"pose\":" + PoseJson(k_head) +
                        "}},{},{},{},{}]}";
  options.catalogue = "<tools><tool name=\"None\" displayName=\"None\" order=\"1\"/></tools>";
  harness = std::make_unique<TestSupport::ToolHarness>(options);
  ASSERT_TRUE(harness->Started()) << harness->Failure();
  Core& core = harness->GetCore();
  // With no rotation and no offset, the world transform adds nothing to the head pose that is
  // handed to the projection oracle as k_head.
  core.GetVRWorldTransform()->SetRotation(0.0f);
  core.GetVRWorldTransform()->SetTranslation(glm::vec3(0.0f));
  Teleprompter* prompter = core.GetTeleprompter();
  TeleprompterScriptLibrary* library = core.GetTeleprompterScriptLibrary();
  ASSERT_NE(prompter, nullptr);
  ASSERT_NE(library, nullptr);
  // This frame has to run before the panel is placed, since its view matrix supplies the viewing
  // direction.
  const TestSupport::ToolFrame first = harness->RunFrame();
  ASSERT_EQ(first.eyes.size(), 2u);

  // 1.6 m ahead of the head, where the whole panel is in view.
  const glm::mat4 eyeToWorld = glm::inverse(first.eyes[0].view);
  // The third column of the inverted view matrix is the eye's backward axis, hence the minus sign.
  // An unrotated eye has (0, 0, 1) there and looks along (0, 0, -1).
  const glm::vec3 forward = -glm::normalize(glm::vec3(eyeToWorld[2]));
  const glm::vec3 head = core.GetVRWorldTransform()->GetHeadPositionWorld();
  const glm::vec3 position = head + 1.6f * forward;
  ASSERT_TRUE(library->CreateScript("talk", "Welcome to the imaging lab. Today we trace neurons through the cortex."));
  prompter->SetScript("talk");
  prompter->SetPosition(position);
  prompter->SetVisible(true);
  prompter->Update(0.0f);
  prompter->Draw();
  ASSERT_TRUE(TeleprompterProbe::HasPanelTexture(*prompter));

  // A background of its own colour: the panel is black under its text.
  harness->SetBeforeTools([](int, VF::Camera&) {
    // Only the colour buffer is cleared. The callback stays set for the later frames, so both
    // pictures of the pair start from the same background.
    glClearColor(0.2f, 0.4f, 0.6f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
  });
  const TestSupport::ToolFrame without = harness->RunFrame();
  prompter->Update(0.0f);
  const TestSupport::ToolFrame with = harness->RunFrame();
  ASSERT_EQ(without.eyes.size(), 2u);
  ASSERT_EQ(with.eyes.size(), 2u);

  Json::Value request(Json::objectValue);
  // Appending to a missing member turns it into an array, so position and head need no set-up.
  for (int i = 0; i < 3; ++i) request["position"].append(position[i]);
  for (int i = 0; i < 3; ++i) request["head"].append(head[i]);
  request["single"] = false;
  request["height"] = 0;
  const Json::Value model = TestSupport::RunScriptOracle("teleprompter_model.py", "billboard", request)["corners"];
  ASSERT_EQ(model.size(), 3u);
  std::vector<glm::vec3> corners;
  for (int c = 0; c < 3; ++c) corners.emplace_back(model[c][0].asFloat(), model[c][1].asFloat(), model[c][2].asFloat());
  // The model returns three corners and the fourth completes the parallelogram opposite corner 0.
  // With (0,0), (2,0) and (0,1) it is (2,1), so the four are not listed in order around the edge.
  corners.push_back(corners[1] + corners[2] - corners[0]);
  const std::vector<double> pixels =
      TestSupport::RunToolsOracleNumbers("project_world", harness->OracleRequest(k_head, k_head, Points(corners)));
  // Two eyes times four corners times x and y makes 16 numbers, eye by eye. Corner 2 of eye 1 is
  // at 1 * 8 + 2 * 2 = 12 and 13.
  ASSERT_EQ(pixels.size(), 16u);

  TestSupport::TempDir dir;
  for (std::size_t eye = 0; eye < 2; ++eye) {
    SCOPED_TRACE("eye " + std::to_string(eye));
    const std::string tag = std::to_string(eye);
    // The file holds pixel bytes alone, so width and height travel in the request.
    TestSupport::WriteFileBytes(dir / ("without" + tag + ".raw"),
                                std::string(without.eyes[eye].pixels.begin(), without.eyes[eye].pixels.end()));
    TestSupport::WriteFileBytes(dir / ("with" + tag + ".raw"),
                                std::string(with.eyes[eye].pixels.begin(), with.eyes[eye].pixels.end()));
    Json::Value panel(Json::objectValue);
    panel["without"] = (dir / ("without" + tag + ".raw")).string();
    panel["with"] = (dir / ("with" + tag + ".raw")).string();
    panel["width"] = with.eyes[eye].width;
    panel["height"] = with.eyes[eye].height;
    // Each bound starts at the opposite end of its range, so that the first corner inside the
    // picture replaces it.
    double left = k_eyeSize, right = 0, bottom = k_eyeSize, top = 0;
    for (int c = 0; c < 4; ++c) {
      const double x = pixels[eye * 8 + static_cast<std::size_t>(c) * 2];
      const double y = pixels[eye * 8 + static_cast<std::size_t>(c) * 2 + 1];
      Json::Value point(Json::arrayValue);
      point.append(x);
      point.append(y);
      panel["corners"].append(point);
      left = std::min(left, x);
      right = std::max(right, x);
      bottom = std::min(bottom, y);
      top = std::max(top, y);
    }
    // All corners must lie within the picture, or the counts below would judge a cut-off panel.
    ASSERT_GT(left, 0.0);
    ASSERT_LT(right, k_eyeSize);
    ASSERT_GT(bottom, 0.0);
    ASSERT_LT(top, k_eyeSize);
    const Json::Value counts = TestSupport::RunScriptOracle("teleprompter_model.py", "panel", panel);
    EXPECT_EQ(counts["outside"].asInt(), 0) << "the panel reaches past its projected corners";
    EXPECT_GT(counts["inside"].asInt(), 1000);
    EXPECT_EQ(counts["unchanged"].asInt(), 0) << "the panel leaves holes inside its projected corners";
    // The zero expected next means something only if enough corner pixels were examined, hence
    // this minimum.
    EXPECT_GT(counts["corners"].asInt(), 20);
    EXPECT_EQ(counts["corners_changed"].asInt(), 0) << "the panel's corners are not rounded off";
    // A three-line script reads from the panel's top, upright.
    EXPECT_GT(counts["ink_top"].asInt(), 200);
    EXPECT_EQ(counts["ink_bottom"].asInt(), 0) << "the script is shown upside down";
  }

  // Near enough to read, the first line whole: no letter lies under the
  // rounded corners.
  const glm::vec3 reading = head + 1.45f * forward;
  prompter->SetPosition(reading);
  prompter->Update(0.0f);
  const TestSupport::ToolFrame near = harness->RunFrame();
  ASSERT_EQ(near.eyes.size(), 2u);
  // Overwrites the position in place; head, single and height carry over from the first request.
  for (int i = 0; i < 3; ++i) request["position"][i] = reading[i];
  const Json::Value nearModel =
      TestSupport::RunScriptOracle("teleprompter_model.py", "billboard", request)["corners"];
  ASSERT_EQ(nearModel.size(), 3u);
  std::vector<glm::vec3> nearCorners;
  for (int c = 0; c < 3; ++c)
    nearCorners.emplace_back(nearModel[c][0].asFloat(), nearModel[c][1].asFloat(), nearModel[c][2].asFloat());
  nearCorners.push_back(nearCorners[1] + nearCorners[2] - nearCorners[0]);
  const std::vector<double> nearPixels =
      TestSupport::RunToolsOracleNumbers("project_world", harness->OracleRequest(k_head, k_head, Points(nearCorners)));
  ASSERT_EQ(nearPixels.size(), 16u);
  TestSupport::WriteFileBytes(dir / "near.raw", std::string(near.eyes[0].pixels.begin(), near.eyes[0].pixels.end()));
  Json::Value read(Json::objectValue);
  read["path"] = (dir / "near.raw").string();
  read["width"] = near.eyes[0].width;
  read["height"] = near.eyes[0].height;
  // Only the first eye is read, so the first eight of the 16 numbers are used.
  for (int c = 0; c < 4; ++c) {
    Json::Value point(Json::arrayValue);
    point.append(nearPixels[static_cast<std::size_t>(c) * 2]);
    point.append(nearPixels[static_cast<std::size_t>(c) * 2 + 1]);
    for (const Json::Value& coordinate : point) {
      ASSERT_GT(coordinate.asDouble(), 0.0) << "the panel reaches out of the eye's picture";
      ASSERT_LT(coordinate.asDouble(), k_eyeSize) << "the panel reaches out of the eye's picture";
    }
    read["corners"].append(point);
  }
  const Json::Value lines = TestSupport::RunScriptOracle("teleprompter_model.py", "eye_read", read)["lines"];
  const auto* label = dynamic_cast<const VF::GUI::Label*>(
      VF::GUI::FindChild(TeleprompterProbe::GetDocument(*prompter), "TeleprompterText"));
  // The cast also gives null when the child found is not a label.
  ASSERT_NE(label, nullptr);
  // The label's own line break marker <n> ends the first line, so the expected text follows the
  // actual wrapping. Without a marker, find returns npos and substr keeps the whole text. "Welcome
  // to <n>the lab" would give "Welcome to" once the loop below drops the trailing space.
  std::string firstLine = label->GetText().substr(0, label->GetText().find("<n>"));
  while (!firstLine.empty() && firstLine.back() == ' ') firstLine.pop_back();
  ASSERT_FALSE(firstLine.empty());
  // Checked before lines[0] is used, so that an empty reading stops here with a clear message.
  ASSERT_GE(lines.size(), 1u) << "tesseract reads nothing on " << (dir / "near.png").string();
  EXPECT_EQ(lines[0].asString(), firstLine) << (dir / "near.png").string();

  library->RemoveScript("talk");
}

}  // namespace
