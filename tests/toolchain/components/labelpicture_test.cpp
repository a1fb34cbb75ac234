// What a user sees of a label the label tool places, through the scripted
// OpenVR runtime and the whole application: a Trigger press and release at
// a scripted tip over a project holding the text "Nucleus", then, with the
// hand moved out of sight, the label's board lit in both eyes at the pixel
// numpy projects the tip to (tools_oracle.py pose and project_world), and
// the eye dark in its corner.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/labelmanager/labelmanager.h"
#include "projectfileio/project.h"
#include "projects/voxelproject/voxelproject.h"
#include "support/settingsscope.h"
#include "support/testfiles.h"
#include "support/toolharness.h"
#include "toolchain/support/pictureproject.h"
#include "toolchain/components/labeltool/labeltoollogic.h"
#include "toolchain/tool.h"
#include "toolchain/toolchain.h"

namespace {

using PictureProject::Brightest;
using PictureProject::Found;
using PictureProject::Text;
using TestSupport::PoseAt;
using TestSupport::PoseJson;

constexpr int k_eyeSize = 256;
const TestSupport::Pose12 k_head = PoseAt(glm::vec3(0.0f));
const TestSupport::Pose12 k_away = PoseAt(glm::vec3(0.3f, -0.35f, -0.1f));
const glm::vec3 k_hand(0.02f, 0.01f, -0.33f);

std::string Event(const char* kind) {
  return std::string("{\"hand\":\"right\",\"kind\":\"") + kind + "\",\"button\":\"trigger\"}";
}

std::string Description() {
  const std::string pose = "\"pose\":" + PoseJson(PoseAt(k_hand));
  std::string text = "{\"family\":\"vive\",\"render_size\":[" + std::to_string(k_eyeSize) + "," +
                     std::to_string(k_eyeSize) + "],\"frames\":[";
  text += "{\"head\":{\"pose\":" + PoseJson(k_head) + "},\"right\":{" + pose + "}}";
  text += ",{\"right\":{" + pose + "}}";
  text += ",{\"right\":{" + pose + ",\"pressed\":[\"trigger\"]},\"events\":[" + Event("press") + "]}";
  text += ",{\"right\":{" + pose + ",\"pressed\":[]},\"events\":[" + Event("unpress") + "]}";
  for (int i = 0; i < 4; ++i) text += ",{\"right\":{\"pose\":" + PoseJson(k_away) + "}}";
  return text + "]}";
}

class LabelPictureTest : public PictureProject::PictureTest {
 protected:
  void SetUp() override {
    PictureTest::SetUp();
    settings.SetBool("showBoundingBox", false);
    settings.SetBool("showLabels", true);
  }
};

TEST_F(LabelPictureTest, APlacedLabelsBoardIsLitWhereNumpyProjectsTheTip) {
  ASSERT_NO_FATAL_FAILURE(StartHarness(Description()));
  VoxelProject* project = PictureProject::OpenEmpty(harness->GetCore(), dir / "pictureproject");
  ASSERT_NE(project, nullptr);
  PictureProject::Place(project, glm::vec3(0.05f, 0.4f, -0.02f), glm::vec3(0.3f, 1.0f, -0.2f), 0.6f, 0.012f);
  ProjectIO::Project file = project->GetProjectFile();
  ASSERT_TRUE(file.CreateLabel(file.GetCurrentExperiment(), "Nucleus"));
  LabelManager* manager = project->GetLabelManager();
  manager->LoadLabelsFromDB();
  manager->SetCurrentLabelIndex(0);
  DrawGeometryBeforeTools(project);

  Frame(project);
  const std::shared_ptr<Tool> tool = harness->GetToolchain().SetRightTool("LabelTool");
  ASSERT_NE(tool, nullptr);
  LabelToolLogic* logic = tool->GetComponent<LabelToolLogic>();
  ASSERT_NE(logic, nullptr);
  // The largest size step, so that the board covers more than a pixel.
  logic->m_sizeStep = LabelToolLogic::k_largestStep;
  logic->m_labelSize = LabelToolLogic::k_largestStep * LabelToolLogic::k_sizePerStep;
  Frame(project);
  Frame(project);  // pressed
  Frame(project);  // released
  ASSERT_EQ(manager->GetPlacedLabels().size(), 1u);
  Frame(project);
  const TestSupport::ToolFrame& frame = Frame(project);
  ASSERT_EQ(frame.eyes.size(), 2u);

  const std::vector<double> pose = TestSupport::RunToolsOracleNumbers("pose", harness->OracleRequest(k_head, PoseAt(k_hand)));
  ASSERT_EQ(pose.size(), 19u);
  const std::string list = "\"points\":[[" + std::to_string(pose[16]) + "," + std::to_string(pose[17]) + "," +
                           std::to_string(pose[18]) + "]]";
  const std::vector<double> pixels =
      TestSupport::RunToolsOracleNumbers("project_world", harness->OracleRequest(k_head, k_away, list));
  ASSERT_EQ(pixels.size(), 4u);
  for (std::size_t eye = 0; eye < 2; ++eye) {
    SCOPED_TRACE("eye " + std::to_string(eye));
    const double px = pixels[eye * 2], py = pixels[eye * 2 + 1];
    ASSERT_TRUE(px > 10 && py > 10 && px < k_eyeSize - 10 && py < k_eyeSize - 10) << px << ", " << py;
    const Found f = Brightest(frame.eyes[eye], px, py, 3);
    EXPECT_TRUE(f.lit) << "nothing at " << px << ", " << py << ": " << Text(f);
    EXPECT_FALSE(Brightest(frame.eyes[eye], 12, 12, 8).lit);
  }
}

}  // namespace
