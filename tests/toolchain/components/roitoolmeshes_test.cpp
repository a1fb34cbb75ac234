// The ROI panel's Meshes tab on a full Core over converted projects: its
// controls as one table of (event, argument, value, check) -> (stored
// variable as config.xml holds it, read with xml.etree by
// scripts/countingmenu_model.py; label text; warning), the channel list of
// a one-channel project and of none, and "Create surfaces?" with an
// invalid box, an unlocked one, a busy mesh manager and a locked box.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include <json/json.h>

#include "configsettings/configmanager.h"
#include "core/core.h"
#include "foundation/meshes/meshmanager.h"
#include "foundation/roimanager/roimanager.h"
#include "projectfileio/project.h"
#include "projects/voxelproject/voxelproject.h"
#include "support/logcapture.h"
#include "support/scriptoracle.h"
#include "toolchain/components/roitool/roitoollogic.h"
#include "toolchain/components/roitool/roitoolmenuhandler.h"
#include "toolchain/components/roitool/roitoolscene.h"
#include "toolchain/support/maskedvolume.h"
#include "toolchain/support/toolpanelfixture.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguislider.h"
#include "virtualdisplay/virtualdisplay.h"

namespace {

using namespace ToolPanel;

struct Hand : PanelHand<RoiToolScene, RoiToolLogic, RoiToolMenuHandler> {
  static constexpr const char* k_tool = "RoiTool";
};

class RoiToolMeshesTest : public ToolPanelFixture<Hand> {
 protected:
  void SetUp() override {
    ToolPanelFixture::SetUp();
    if (HasFatalFailure()) return;
    for (const char* name : {"positiveMask", "mcConnectedComponents", "mcSimpl"}) m_settings.SetBool(name, false);
  }

  // The variables as the saved config.xml holds them.
  static Json::Value Stored(const std::vector<std::string>& names) {
    Json::Value request(Json::objectValue);
    request["file"] = ConfigFile().string();
    for (const std::string& name : names) request["names"].append(name);
    return TestSupport::RunScriptOracle("countingmenu_model.py", "config", request);
  }

  static int Height(VoxelProject& project) {
    ProjectIO::Project file = project.GetProjectFile();
    return file.GetPyramidHeight();
  }
};

// Each control stores its variable (saved at once), writes its label and
// sets the warning; segmentation mode and components exclude each other.
TEST_F(RoiToolMeshesTest, ControlsStoreTheirVariablesAndShowTheirValues) {
  VoxelProject* project = OpenMasked();
  ASSERT_NE(project, nullptr);
  const int height = Height(*project);
  MeshManager* meshes = project->GetMeshManager();
  ASSERT_NE(meshes, nullptr);
  Hand& hand = MakeHand(true);
  hand.Send("meshesTab");
  hand.menu->Update(0.0f);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Row {
    const char* event;
    const char* argument;
    float value;
    bool checked;
    const char* variable;
    const char* stored;
    const char* label;
    std::string text;
  };
  // The depth the user reads: round(height x d x 0.5 + 1), halves up.
  auto shown = [height](double d) { return std::to_string(static_cast<int>(std::floor(height * d * 0.5 + 1.0 + 0.5))); };
  const Row rows[] = {
      {"mc_sliders", "mc_smoothness", 12.6f, false, "mcSmoothness", "12", "smoothness_selection_label", "12"},
      {"mc_sliders", "mc_smoothness", -1.0f, false, "mcSmoothness", "0", "smoothness_selection_label", "0"},
      {"mc_sliders", "mc_smoothness", 6.5f, false, "mcSmoothness", "7", "smoothness_selection_label", "7"},
      {"mc_sliders", "mc_smoothness", nan, false, "mcSmoothness", "0", "smoothness_selection_label", "0"},
      {"mc_sliders", "mc_depth", 1.0f, false, "mcDepth", "1", "depth_selection_label", shown(1.0)},
      {"mc_sliders", "mc_depth", 0.1f, false, "mcDepth", "0.1", "depth_selection_label", shown(0.1)},
      {"mc_sliders", "mc_depth", 9.0f, false, "mcDepth", "2", "depth_selection_label", shown(2.0)},
      {"positive_mask", "", 0.0f, true, "positiveMask", "True", nullptr, ""},
      {"simplify_mesh", "", 0.0f, true, "mcSimpl", "True", nullptr, ""},
      {"separate_components", "", 0.0f, true, "mcConnectedComponents", "True", nullptr, ""},
      {"mc_segmentations", "", 0.0f, true, "mcConnectedComponents", "False", nullptr, ""},
  };
  for (const Row& row : rows) {
    const std::string when = std::string(row.event) + " " + row.argument + " " + std::to_string(row.value);
    hand.Send(row.event, row.argument, row.checked);
    if (std::string(row.event) == "mc_sliders") {
      VF::BasicEvents::GUIAction slide;
      slide.action = row.event;
      slide.argument = row.argument;
      slide.value = row.value;
      slide.inProgress = false;
      hand.menu->OnMenuEvent(slide);
    }
    const Json::Value stored = Stored({row.variable});
    const std::string value = stored[row.variable]["value"].asString();
    if (stored[row.variable]["tag"].asString() == "float")
      EXPECT_NEAR(std::stod(value), std::stod(row.stored), 1e-6) << when << "\n" << stored.toStyledString();
    else
      EXPECT_EQ(value, row.stored) << when << "\n" << stored.toStyledString();
    if (row.label != nullptr) EXPECT_EQ(Text(hand.Find(row.label)), row.text) << when;
    if (std::string(row.argument) == "mc_depth")
      EXPECT_EQ(hand.Find("precision_warning_text")->m_visible, std::stoi(row.text) > 2) << when;
  }
  EXPECT_TRUE(meshes->GetMeshSegmentationMode());
  // Components checked while segmentation mode is on turns the mode off;
  // unchecked it only stores false.
  hand.Send("separate_components", {}, true);
  EXPECT_FALSE(meshes->GetMeshSegmentationMode());
  EXPECT_TRUE(hand.menu->GetRefreshPending());
  hand.menu->Update(0.0f);
  hand.Send("mc_segmentations", {}, true);
  hand.Send("separate_components", {}, false);
  EXPECT_TRUE(meshes->GetMeshSegmentationMode());
  EXPECT_EQ(Stored({"mcConnectedComponents"})["mcConnectedComponents"]["value"].asString(), "False");

  // The refresh reads everything back; a one-channel project shows the
  // segmentation switch and hides the channel list.
  hand.menu->RefreshMenu();
  EXPECT_TRUE(Checked(hand.Find("positive_mask_checkbox")));
  EXPECT_TRUE(Checked(hand.Find("simpl_checkbox")));
  EXPECT_FALSE(Checked(hand.Find("components_checkbox")));
  EXPECT_TRUE(Checked(hand.Find("seg_checkbox")));
  EXPECT_EQ(Text(hand.Find("depth_selection_label")), shown(2.0));
  auto* depth = dynamic_cast<VF::GUI::Slider*>(hand.Find("mc_depth_slider"));
  ASSERT_NE(depth, nullptr);
  EXPECT_FLOAT_EQ(depth->GetValue(), 2.0f);
  ASSERT_EQ(project->GetChannelCount(), 1);
  EXPECT_TRUE(hand.Find("MC_Segmentation")->m_visible);
  EXPECT_FALSE(hand.Find("MC_CheckboxList")->m_visible);
  // A channel the project lacks is refused.
  TestSupport::LogCapture log;
  hand.Send("MC_Chn", "2");
  hand.Send("MC_Chn", "two");
  EXPECT_EQ(meshes->GetMeshCreationChannel(), 0);
  EXPECT_TRUE(log.Has("no channel 2")) << log.Text();

  // Without a project both lists are hidden and the shown depth is 1.
  m_core->CloseProjects();
  m_project = nullptr;
  hand.menu->RefreshMenu();
  EXPECT_FALSE(hand.Find("MC_Segmentation")->m_visible);
  EXPECT_FALSE(hand.Find("MC_CheckboxList")->m_visible);
  EXPECT_EQ(Text(hand.Find("depth_selection_label")), "1");
}

// "Create surfaces?": Cancel does nothing; Create stores the sliders and
// stops with the log line on an invalid box, silently on an unlocked one,
// with the waiting line while the mesh manager is busy; on a locked box it
// hands smoothing and depth to the mesh manager and starts the surfaces.
TEST_F(RoiToolMeshesTest, CreatingSurfacesStopsWhereTheBoxOrTheManagerSaySo) {
  VoxelProject* project = OpenMasked();
  ASSERT_NE(project, nullptr);
  const int height = Height(*project);
  MeshManager* meshes = project->GetMeshManager();
  ROIManager* rois = project->GetROIManager();
  Hand& hand = MakeHand(true);
  hand.Send("meshesTab");
  hand.menu->Update(0.0f);
  auto* smoothness = dynamic_cast<VF::GUI::Slider*>(hand.Find("mc_smoothness_slider"));
  auto* depth = dynamic_cast<VF::GUI::Slider*>(hand.Find("mc_depth_slider"));
  ASSERT_NE(smoothness, nullptr);
  ASSERT_NE(depth, nullptr);
  smoothness->SetValue(5.0f);
  depth->SetValue(1.0f);

  const int iterationsBefore = meshes->GetMeshSmoothingIterations();
  const float storedBefore = ConfigManager::GetFloatVariable("mcSmoothness");
  hand.Send("create_mesh");
  ASSERT_TRUE(m_core->GetVirtualDisplay()->IsViewVisible(7));
  EXPECT_EQ(Text(VF::GUI::FindChild(m_machine->GetPromptRoot(), "promptTitle")), "Create surfaces?");
  Answer("Cancel");
  EXPECT_EQ(meshes->GetMeshSmoothingIterations(), iterationsBefore);
  EXPECT_EQ(ConfigManager::GetFloatVariable("mcSmoothness"), storedBefore);

  const std::string invalid = "[[[[[[[[[[[[[[Invalid ROI]]]]]]]]]]]]]]";
  const std::string waiting = "[[[[[[[[[[[[[[Waiting on previous tasks.]]]]]]]]]]]]]]";
  {
    TestSupport::LogCapture log;
    rois->SetRoiBB(glm::vec3(0.0f), glm::vec3(0.0f), true);
    ASSERT_FALSE(rois->IsRoiValid());
    hand.Send("create_mesh");
    Answer("Create");
    EXPECT_TRUE(log.Has(invalid)) << log.Text();
    EXPECT_FLOAT_EQ(ConfigManager::GetFloatVariable("mcSmoothness"), 5.0f);
    EXPECT_FLOAT_EQ(ConfigManager::GetFloatVariable("mcDepth"), 1.0f);
  }
  const glm::vec3 half = project->GetStackSize() * 0.25f;
  rois->SetRoiBB(-half, half, true);
  ASSERT_TRUE(rois->IsRoiValid());
  {
    TestSupport::LogCapture log;
    rois->SetLocked(false);
    hand.Send("create_mesh");
    Answer("Create");
    EXPECT_FALSE(log.Has(invalid) || log.Has(waiting)) << log.Text();
    EXPECT_FALSE(meshes->HasPendingTasks());
  }
  {
    TestSupport::LogCapture log;
    rois->SetLocked(true);
    meshes->AddPendingTasks(1);
    hand.Send("create_mesh");
    Answer("Create");
    EXPECT_TRUE(log.Has(waiting)) << log.Text();
    meshes->AddPendingTasks(-1);
  }
  smoothness->SetValue(3.0f);
  hand.Send("create_mesh");
  Answer("Create");
  EXPECT_EQ(meshes->GetMeshSmoothingIterations(), 3);
  EXPECT_EQ(meshes->GetMeshCreationDepth(), static_cast<int>(std::floor(height * 0.5 + 0.5)));
  EXPECT_TRUE(rois->GetLocked());
}

}  // namespace
