// What a user sees of the measuring tool through the scripted OpenVR
// runtime and the whole application: the controller held up in front of
// the eye shows its tablet screen on the "display" node (the screen's
// buffer against the text model, and the quad in the eye against
// screen_oracle.py's mapping of that buffer), and a stored distance's white
// label glows at the pixel numpy projects it to (the placement from its
// numbers, the room's drop of 0.012 below the last anchor), where the eye
// was dark before the distance was stored.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <GL/glew.h>
#include <glm/gtc/matrix_transform.hpp>
#include <json/json.h>

#include "core/core.h"
#include "foundation/measuringtoolmanager/measuringtoolmanager.h"
#include "projects/voxelproject/voxelproject.h"
#include "support/jsontext.h"
#include "support/programhome.h"
#include "support/scriptoracle.h"
#include "support/testfiles.h"
#include "support/toolharness.h"
#include "toolchain/components/measuringtool/measuringtoolscene.h"
#include "toolchain/support/pictureproject.h"
#include "toolchain/support/tabletscreenmodel.h"
#include "toolchain/tool.h"
#include "toolchain/toolchain.h"
#include "vfframework/vfcamera.h"

namespace {

// Settings and libraries go to a home of this program's own, not the
// machine user's.
const bool k_ownHome = TestSupport::UseProgramHome();
using PictureProject::Brightest;
using PictureProject::Text;
using TestSupport::PoseAt;

constexpr int k_eyeSize = 640;
// Both eyes at the head, looking along tracking -z; the controller held
// level in front, the display's centre 0.1 in front of the eye.
const TestSupport::Pose12 k_head = PoseAt(glm::vec3(0.0f));
const TestSupport::Pose12 k_hand = PoseAt(glm::vec3(0.0f, -0.032f, -0.15f));

// The project: turned, at scale 0.01 beyond the controller, up and to the
// right, so that the label stands clear of it.
const glm::vec3 k_position(0.13f, 0.45f, 0.1f);
const glm::vec3 k_axis(0.2f, 1.0f, 0.1f);
constexpr float k_angle = 0.5f;
constexpr float k_scale = 0.01f;
// The stored distance's two anchors (data units).
const glm::vec3 k_first(-3.0f, 2.0f, 1.0f), k_last(1.0f, -1.0f, 0.0f);

std::string Description(int frames) { return PictureProject::HeldStillDescription(k_eyeSize, k_head, k_hand, frames); }

class MeasuringPictureTest : public PictureProject::PictureTest {
 protected:
  void SetUp() override {
    PictureTest::SetUp();
    settings.SetBool("showBoundingBox", false);
    settings.SetBool("scaleBar", false);
  }
};

TEST_F(MeasuringPictureTest, TheDisplayShowsTheScreenAndAStoredLabelStandsWhereNumpyPutsIt) {
  ASSERT_NO_FATAL_FAILURE(StartHarness(Description(8)));
  VoxelProject* project = PictureProject::OpenEmpty(harness->GetCore(), dir / "pictureproject");
  ASSERT_NE(project, nullptr);
  ASSERT_TRUE(PictureProject::Place(project, k_position, k_axis, k_angle, k_scale));
  DrawGeometryBeforeTools(project);
  MeasuringToolManager* manager = project->GetMeasuringToolManager();
  ASSERT_NE(manager, nullptr);

  Frame(project);
  const std::shared_ptr<Tool> tool = harness->GetToolchain().SetRightTool("MeasuringTool");
  ASSERT_NE(tool, nullptr);
  auto* scene = dynamic_cast<MeasuringToolScene*>(tool->GetComponent<DefaultToolScene>());
  ASSERT_NE(scene, nullptr);
  Frame(project);
  const TestSupport::ToolFrame before = Frame(project);
  ASSERT_EQ(before.eyes.size(), 2u);

  manager->AddDistance({k_first, k_last}, {});
  Frame(project);
  const TestSupport::ToolFrame& frame = Frame(project);
  ASSERT_EQ(frame.eyes.size(), 2u);

  // numpy's label: the last anchor through the placement's numbers, then
  // 0.012 down in the room; its pixel in each eye.
  const glm::mat4 placement = glm::translate(glm::mat4(1.0f), k_position) *
                              glm::rotate(glm::mat4(1.0f), k_angle, glm::normalize(k_axis)) *
                              glm::scale(glm::mat4(1.0f), glm::vec3(k_scale));
  Json::Value request(Json::objectValue);
  for (int col = 0; col < 4; ++col)
    for (int row = 0; row < 4; ++row) request["placement"].append(placement[col][row]);
  for (int i = 0; i < 3; ++i) request["point"].append(k_last[i]);
  request["drop"] = 0.012;
  const Json::Value world = TestSupport::RunScriptOracle("measuring_model.py", "label", request)["world"];
  ASSERT_EQ(world.size(), 3u);
  const std::string list = "\"points\":[[" + std::to_string(world[0].asDouble()) + "," +
                           std::to_string(world[1].asDouble()) + "," + std::to_string(world[2].asDouble()) + "]]";
  const std::vector<double> pixels =
      TestSupport::RunToolsOracleNumbers("project_world", harness->OracleRequest(k_head, k_hand, list));
  ASSERT_EQ(pixels.size(), 4u);
  // The label's texels are white text on black: the whitest pixel near its
  // centre is white through the eye's encoding, and was dark before.
  for (std::size_t eye = 0; eye < 2; ++eye) {
    SCOPED_TRACE("eye " + std::to_string(eye));
    const double px = pixels[2 * eye], py = pixels[2 * eye + 1];
    ASSERT_TRUE(px > 20 && py > 20 && px < k_eyeSize - 20 && py < k_eyeSize - 20) << px << ", " << py;
    const auto whitest = [&](const TestSupport::ToolFrame::Eye& picture) {
      int best = 0;
      for (int y = static_cast<int>(py) - 6; y <= static_cast<int>(py) + 6; ++y)
        for (int x = static_cast<int>(px) - 10; x <= static_cast<int>(px) + 10; ++x) {
          const std::uint8_t* p = picture.At(x, y);
          best = std::max(best, static_cast<int>(std::min(p[0], std::min(p[1], p[2]))));
        }
      return best;
    };
    EXPECT_GT(whitest(frame.eyes[eye]), 200) << "no white label near " << px << ", " << py << ": "
                                             << Text(Brightest(frame.eyes[eye], px, py, 6));
    EXPECT_LT(whitest(before.eyes[eye]), 40) << "lit before the distance was stored";
  }

  // The screen: the distance screen of nothing in progress.
  const std::vector<std::uint8_t> screen = TabletScreenModel::Read(scene->GetScreen());
  TabletScreenModel::ExpectShows(screen, {{{{"Distance Mode", "00ff00ff"}}, 10, 20},
                                          {{{"Local: ", nullptr}, {"0.00", "a0a010ff"}}, 10, 45},
                                          {{{"Total: ", nullptr}, {"0.00", "a0a010ff"}}, 10, 65}});
  // ... and on the display, upright, where numpy puts the quad.
  TestSupport::TempDir scratch;
  TestSupport::WriteFileBytes(scratch / "screen.raw", std::string(screen.begin(), screen.end()));
  Json::Value display = TestSupport::ParseJson(harness->OracleRequest(k_head, k_hand));
  for (std::size_t eye = 0; eye < 2; ++eye) {
    const auto& raw = frame.eyes[eye].pixels;
    const std::filesystem::path path = scratch / ("eye" + std::to_string(eye) + ".raw");
    TestSupport::WriteFileBytes(path, std::string(raw.begin(), raw.end()));
    display["eyesRaw"].append(path.string());
  }
  display["models"] = VOXMIRA_CONTROLLER_MODELS_JSON;
  display["file"] = "models/controllers/controller_vive.bdae";
  display["screen"] = (scratch / "screen.raw").string();
  display["screenSize"].append(TabletScreenModel::k_width);
  display["screenSize"].append(TabletScreenModel::k_height);
  display["srgb"] = true;
  display["tolerance"] = 8;
  const Json::Value answer = TestSupport::RunScriptOracle("screen_oracle.py", "display", display);
  const std::string output = TestSupport::CompactJson(answer);
  ASSERT_EQ(answer["eyes"].size(), 2u) << output;
  for (Json::ArrayIndex eye = 0; eye < 2; ++eye) {
    SCOPED_TRACE("display, eye " + std::to_string(eye));
    const Json::Value& e = answer["eyes"][eye];
    EXPECT_GT(e["pixels"].asInt(), 40000) << output;
    const int uniform = e["uniform"].asInt();
    EXPECT_GT(uniform, 20000) << output;
    EXPECT_GE(e["uniformMatching"].asInt(), uniform * 99 / 100) << output;
    const int ink = e["ink"].asInt();
    EXPECT_GT(ink, 3000) << output;
    EXPECT_GE(e["inkMatching"].asInt(), ink * 99 / 100) << output;
    EXPECT_LT(e["flipped"].asInt(), ink / 4) << output;
    EXPECT_LT(e["mirrored"].asInt(), ink / 4) << output;
  }
}

}  // namespace
