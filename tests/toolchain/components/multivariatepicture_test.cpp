// What a user sees of the multivariate data tool through the scripted
// OpenVR runtime and the whole application: a project whose store holds a
// CSV table, its scatter plot put in front of the eye, a column put on the
// x axis from the tool's panel, and then each point's colour at the pixel
// where tools_oracle.py projects mvd_model.py's numpy position (over the
// CSV read by Python's csv module) through the plot's box, within 2
// pixels, where the eye was dark while the plot was hidden.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <json/json.h>

#include "core/core.h"
#include "foundation/multivariatedata/visualization.h"
#include "interactiveobject/interactiveobject.h"
#include "projectfileio/projectio.h"
#include "projects/voxelproject/voxelproject.h"
#include "support/programhome.h"
#include "support/scriptoracle.h"
#include "support/testfiles.h"
#include "support/toolharness.h"
#include "toolchain/components/multivariatedatatool/multivariatedatatoolmenuhandler.h"
#include "toolchain/support/convertedvolume.h"
#include "toolchain/support/pictureproject.h"
#include "toolchain/tool.h"
#include "toolchain/toolchain.h"
#include "vfframework/vfgui/vfguielement.h"

namespace {

const bool k_ownHome = TestSupport::UseProgramHome();
using TestSupport::PoseAt;

constexpr int k_eyeSize = 480;
const TestSupport::Pose12 k_head = PoseAt(glm::vec3(0.0f));
// The controller low and to the side, out of the plot's way.
const TestSupport::Pose12 k_hand = PoseAt(glm::vec3(0.25f, -0.25f, -0.2f));

class MultivariatePictureTest : public PictureProject::PictureTest {
 protected:
  void SetUp() override {
    PictureTest::SetUp();
    settings.SetBool("showBoundingBox", false);
    settings.SetBool("scaleBar", false);
  }
};

TEST_F(MultivariatePictureTest, ThePointsStandAtNumpysPixelsAfterAnAxisChange) {
  ASSERT_NO_FATAL_FAILURE(StartHarness(PictureProject::HeldStillDescription(k_eyeSize, k_head, k_hand, 8)));
  const std::filesystem::path folder =
      ConvertedVolume::WriteVolume(dir / "plotproject", glm::vec3(1.0f), ConvertedVolume::Zero());
  const std::filesystem::path csv = dir / "cells.csv";
  std::string text = "x,y,z,area_um2,cell_type";
  for (int i = 0; i < 9; ++i)
    text += "\n" + std::to_string((i * 5) % 9) + "," + std::to_string(i) + "," + std::to_string((i * 2) % 9) + "," +
            std::to_string(8 - i) + "," + (i % 2 ? "glia" : "neuron");
  TestSupport::WriteFileBytes(csv, text);
  {
    ProjectIO::Project handle = ProjectIO::OpenProject(VF::Path(folder.string()));
    ASSERT_EQ(handle.GetStatus(), ProjectIO::PS_VALID);
    ASSERT_TRUE(handle.ImportMultivariateDataCSV("default", csv.string()));
    handle.Close();
  }
  VoxelProject* project = PictureProject::Open(harness->GetCore(), folder);
  ASSERT_NE(project, nullptr);
  // The volume far behind the head.
  ASSERT_TRUE(PictureProject::Place(project, glm::vec3(0.0f, -5.0f, 0.0f), glm::vec3(0.0f, 0.0f, 1.0f), 0.0f, 0.01f));
  const std::shared_ptr<MVD::Visualization> plot = project->GetMultivariateDataMap().at(MVD::Annotation);
  ASSERT_EQ(plot->GetTable().GetColumns().size(), 5u);
  // The unit cube 0.3 across, 0.6 in front of the eye (room +y).
  const glm::mat4 box = glm::translate(glm::mat4(1.0f), glm::vec3(-0.15f, 0.6f, -0.15f)) *
                        glm::scale(glm::mat4(1.0f), glm::vec3(0.3f));
  plot->GetTransformObject()->SetTransform(box);
  // No colour axis: every point in the one colour of a plain plot.
  plot->SetAxisColumn(-1, 3);
  plot->Rebuild();

  const std::shared_ptr<Tool> tool = harness->GetToolchain().SetRightTool("MultivariateDataTool");
  ASSERT_NE(tool, nullptr);
  auto* menu = dynamic_cast<MultivariateDataToolMenuHandler*>(tool->GetComponent<ToolMenuHandler>());
  ASSERT_NE(menu, nullptr);
  const std::unique_ptr<VF::GUI::Element> panel = menu->BuildMenu();
  ASSERT_NE(panel, nullptr);

  plot->SetVisible(false);
  Frame(project);
  const TestSupport::ToolFrame before = Frame(project);
  plot->SetVisible(true);
  // "area_um2" onto x from the panel, as a user chooses it.
  VF::BasicEvents::GUIAction choose;
  choose.action = "var_area_um2";
  choose.argument = "1";
  menu->OnMenuEvent(choose);
  ASSERT_EQ(plot->GetAxisIndex().x, 3);
  plot->GetTransformObject()->SetTransform(box);
  Frame(project);
  const TestSupport::ToolFrame& frame = Frame(project);
  ASSERT_EQ(frame.eyes.size(), 2u);
  ASSERT_EQ(before.eyes.size(), 2u);

  Json::Value request(Json::objectValue);
  request["file"] = csv.string();
  for (int i = 0; i < 4; ++i) request["axes"].append(plot->GetAxisIndex()[i]);
  const Json::Value want = TestSupport::RunScriptOracle("mvd_model.py", "points", request);
  const auto& points = plot->GetPoints();
  ASSERT_EQ(points.size(), want["positions"].size());
  std::string list = "\"points\":[";
  for (Json::ArrayIndex i = 0; i < want["positions"].size(); ++i) {
    const glm::vec4 d(want["positions"][i][0].asFloat(), want["positions"][i][1].asFloat(),
                      want["positions"][i][2].asFloat(), 1.0f);
    const glm::vec3 p(box * d);
    list += std::string(i ? "," : "") + "[" + std::to_string(p.x) + "," + std::to_string(p.y) + "," +
            std::to_string(p.z) + "]";
  }
  list += "]";
  const std::vector<double> pixels =
      TestSupport::RunToolsOracleNumbers("project_world", harness->OracleRequest(k_head, k_hand, list));
  const std::size_t n = points.size();
  ASSERT_EQ(pixels.size(), 2u * 2u * n);
  if (const char* keep = std::getenv("VOXMIRA_KEEP_PICTURE")) {
    TestSupport::WriteFileBytes(std::string(keep) + "/plot0.raw",
                                std::string(frame.eyes[0].pixels.begin(), frame.eyes[0].pixels.end()));
  }
  for (std::size_t eye = 0; eye < 2; ++eye) {
    for (std::size_t i = 0; i < n; ++i) {
      const double px = pixels[eye * 2 * n + 2 * i], py = pixels[eye * 2 * n + 2 * i + 1];
      SCOPED_TRACE("eye " + std::to_string(eye) + ", point " + std::to_string(i) + " at " + std::to_string(px) +
                   ", " + std::to_string(py));
      ASSERT_TRUE(px > 4 && py > 4 && px < k_eyeSize - 4 && py < k_eyeSize - 4) << "out of view";
      const glm::ivec4 colour = points[i].m_color;
      // The pixel within 2 of the point nearest its colour, and the
      // brightest there before.
      int nearest = 1 << 30, brightest = 0;
      for (int y = static_cast<int>(py) - 2; y <= static_cast<int>(py) + 2; ++y)
        for (int x = static_cast<int>(px) - 2; x <= static_cast<int>(px) + 2; ++x) {
          const std::uint8_t* p = frame.eyes[eye].At(x, y);
          const std::uint8_t* q = before.eyes[eye].At(x, y);
          int distance = 0;
          for (int k = 0; k < 3; ++k) distance = std::max(distance, std::abs(static_cast<int>(p[k]) - colour[k]));
          nearest = std::min(nearest, distance);
          brightest = std::max({brightest, static_cast<int>(q[0]), static_cast<int>(q[1]), static_cast<int>(q[2])});
        }
      EXPECT_LT(nearest, 60) << "no pixel of the point's colour (" << colour.x << ", " << colour.y << ", "
                             << colour.z << ")";
      EXPECT_LT(brightest, 30) << "lit while the plot was hidden";
    }
  }
}

}  // namespace
