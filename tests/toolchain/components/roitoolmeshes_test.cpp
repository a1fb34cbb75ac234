// The ROI panel's Meshes tab on a full Core over converted projects: its
// controls as one table of (event, argument, value, check) -> (stored
// variable as config.xml holds it, read with xml.etree by
// scripts/countingmenu_model.py; label text; warning), the channel list of
// a one-channel project and of none, and "Create surfaces?" with an
// invalid box, an unlocked one, a busy mesh manager and a locked box.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <thread>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <set>
#include <vector>
#include <limits>
#include <string>

#include <json/json.h>

#include "configsettings/configmanager.h"
#include "core/core.h"
#include "foundation/meshes/meshmanager.h"
#include "foundation/roimanager/roimanager.h"
#include "foundation/voxels/octree/bricktexture.h"
#include "foundation/voxels/octree/itransformation.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "foundation/voxels/render/densevoxelrenderer.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "hud/hud.h"
#include "projectfileio/project.h"
#include "projects/voxelproject/voxelproject.h"
#include "pythonengine/pythonengine.h"
#include "support/pythonhome.h"
#include "taskmanager/taskmanager.h"
#include "support/logcapture.h"
#include "support/jsontext.h"
#include "support/treepaths.h"
#include "support/testfiles.h"
#include "support/rasterbytes.h"
#include "support/slicoracle.h"
#include "support/scriptoracle.h"
#include "toolchain/components/roitool/roitoollogic.h"
#include "toolchain/components/roitool/roitoolmenuhandler.h"
#include "toolchain/components/roitool/roitoolscene.h"
#include "toolchain/support/convertedvolume.h"
#include "toolchain/support/maskedvolume.h"
#include "toolchain/support/toolpanelfixture.h"
#include "vfframework/vfgui/vfguibutton.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguislider.h"
#include "vfframework/vfopengl.h"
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

  std::string Hud() const { return m_core->GetHUD() != nullptr ? m_core->GetHUD()->GetText() : "(no HUD)"; }

  static int Height(VoxelProject& project) {
    ProjectIO::Project file = project.GetProjectFile();
    return file.GetPyramidHeight();
  }

  // A right hand's panel on the Meshes tab.
  Hand& MeshesHand() {
    Hand& hand = MakeHand(true);
    hand.Send("meshesTab");
    hand.menu->Update(0.0f);
    return hand;
  }

  // The supervoxels' set-up: the project's whole box locked, the Meshes tab
  // with its sliders at `compactness` and `count`, and the current render's
  // "Threshold"; null threshold when something is missing.
  struct Supervoxels {
    Hand* hand = nullptr;
    Element* icon = nullptr;
    RenderSchemes::Render::Vec2Uniform* threshold = nullptr;
  };
  Supervoxels PrepareSupervoxels(VoxelProject& project, float compactness, float count) {
    ROIManager* rois = project.GetROIManager();
    const glm::vec3 half = project.GetStackSize() * 0.5f;
    rois->SetRoiBB(-half, half, true);
    rois->SetLocked(true);
    Supervoxels s;
    s.hand = &MeshesHand();
    auto* compactnessSlider = dynamic_cast<VF::GUI::Slider*>(s.hand->Find("segmentCompactnessSlider"));
    auto* countSlider = dynamic_cast<VF::GUI::Slider*>(s.hand->Find("segmentCountSlider"));
    s.icon = s.hand->Find("supervoxelLoadingIcon");
    RenderSchemes* schemes = project.GetRenderSchemes();
    RenderSchemes::Render* render = schemes->GetRender(schemes->GetCurrentRenderID());
    if (compactnessSlider == nullptr || countSlider == nullptr || s.icon == nullptr || render == nullptr) return s;
    compactnessSlider->SetValue(compactness);
    countSlider->SetValue(count);
    EXPECT_FLOAT_EQ(compactnessSlider->GetValue(), compactness);
    EXPECT_FLOAT_EQ(countSlider->GetValue(), count);
    s.threshold = render->GetVec2Uniform("Threshold");
    return s;
  }

  // "Create" of the shown prompt pressed, its answer run on the frame's
  // pass over the pool, without waiting for the tasks it starts.
  void PressCreate() {
    Element* prompt = m_machine->GetPromptRoot();
    auto* yes = dynamic_cast<VF::GUI::PointerElement*>(VF::GUI::FindChild(prompt, "Option2Button"));
    ASSERT_NE(yes, nullptr);
    ASSERT_EQ(Text(VF::GUI::FindChild(prompt, "option2Label")), "Create");
    VF::BasicEvents::GUIAction press;
    press.action = yes->m_action;
    press.inProgress = false;
    m_core->GetEventManager()->Emit(press, k_promptLayer);
    TaskManager::GetInstance()->ProcessCallbacks();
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
  Hand& hand = MeshesHand();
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
    if (row.label != nullptr) {
      EXPECT_EQ(Text(hand.Find(row.label)), row.text) << when;
    }
    if (std::string(row.argument) == "mc_depth") {
      EXPECT_EQ(hand.Find("precision_warning_text")->m_visible, std::stoi(row.text) > 2) << when;
    }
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

// The depth the user reads on a project of pyramid height 5 (only the root
// brick written: the panel reads the height from the project file):
// round(5 x d x 0.5 + 1), halves away from zero, the warning above 2.
TEST_F(RoiToolMeshesTest, TheDepthShownOnAFiveLevelPyramid) {
  m_core->CloseProjects();
  m_project = nullptr;
  {
    std::filesystem::create_directories(m_dir / "pyramid");
    ProjectIO::Project file = ProjectIO::CreateProject(m_dir / "pyramid", "volume");
    file.SetUnpaddedImageDimensions(glm::ivec3(4 << 5));
    file.Init(ProjectIO::UINT16, ProjectIO::SingleChannel, glm::ivec3(4), 1, 5);
    Raster root = Raster::ConstructEmpty(Raster::R16, glm::ivec3(4));
    MemoryReservation reservation = file.GetReserver().MakeReservation(root.GetDataSize());
    ASSERT_TRUE(file.AddBlock(std::move(root), 0, 0, std::move(reservation), true));
    file.FinilizeConversion();
    file.SetVoxelSize(glm::vec3(1.0f));
    file.Close();
  }
  VoxelProject* project = OpenFolder(m_dir / "pyramid" / "volume");
  ASSERT_NE(project, nullptr);
  ASSERT_EQ(Height(*project), 5);
  Hand& hand = MeshesHand();
  const struct {
    float value;
    const char* stored;
    const char* shown;
    bool warning;
  } rows[] = {
      {1.0f, "1", "4", true},     // 3.5 rounds up
      {0.1f, "0.1", "1", false},  // 1.25
      {0.2f, "0.2", "2", false},  // 1.5 rounds up
      {0.0f, "0", "1", false},
      {2.0f, "2", "6", true},
      {-3.0f, "0", "1", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE("depth " + std::to_string(row.value));
    VF::BasicEvents::GUIAction slide;
    slide.action = "mc_sliders";
    slide.argument = "mc_depth";
    slide.value = row.value;
    slide.inProgress = false;
    hand.menu->OnMenuEvent(slide);
    const Json::Value stored = Stored({"mcDepth"});
    EXPECT_NEAR(std::stod(stored["mcDepth"]["value"].asString()), std::stod(row.stored), 1e-6) << stored;
    EXPECT_EQ(Text(hand.Find("depth_selection_label")), row.shown);
    EXPECT_EQ(hand.Find("precision_warning_text")->m_visible, row.warning);
  }
}

// A project of three 8-bit channels shows the channel list's first three
// pairs in place of the segmentation switch; "MC_Chn" moves the check from
// channel 0 to 2 and the refresh keeps it there. At a fixed level with the
// mask-octree preview on, the depth slider is hidden; off, it is back.
TEST_F(RoiToolMeshesTest, ThreeChannelsShowTheirListAndAFixedLevelHidesTheDepthSlider) {
  m_core->CloseProjects();
  m_project = nullptr;
  const auto sample = [](int x, int y, int z, int c) { return static_cast<std::uint8_t>((x + 2 * y + 3 * z + 50 * c) % 256); };
  VoxelProject* project = OpenFolder(ConvertedVolume::WriteChannels(m_dir / "channels", glm::vec3(0.5f, 0.5f, 2.0f), 48,
                                                                    ProjectIO::ThreeChannels, sample));
  ASSERT_NE(project, nullptr);
  ASSERT_EQ(project->GetChannelCount(), 3);
  MeshManager* meshes = project->GetMeshManager();
  ASSERT_NE(meshes, nullptr);
  Hand& hand = MeshesHand();
  Element* list = hand.Find("MC_CheckboxList");
  ASSERT_NE(list, nullptr);
  EXPECT_TRUE(list->m_visible);
  EXPECT_FALSE(hand.Find("MC_Segmentation")->m_visible);
  auto children = [list] {
    std::vector<std::pair<bool, bool>> shown;  // (visible, checked) of children 0..7
    for (int i = 0; i < 8; ++i) {
      std::pair<bool, bool> state{false, false};
      list->CallOnChild(i, [&state](Element* child) { state = {child->m_visible, Checked(child)}; });
      shown.push_back(state);
    }
    return shown;
  };
  using Shown = std::vector<std::pair<bool, bool>>;
  const Shown first = {{true, true}, {true, false}, {true, false}, {true, false},
                       {true, false}, {true, false}, {false, false}, {false, false}};
  EXPECT_EQ(children(), first);

  hand.Send("MC_Chn", "2");
  EXPECT_EQ(meshes->GetMeshCreationChannel(), 2);
  const Shown third = {{true, false}, {true, false}, {true, false}, {true, false},
                       {true, true}, {true, false}, {false, false}, {false, false}};
  EXPECT_EQ(children(), third);
  hand.menu->RefreshMenu();
  EXPECT_EQ(children(), third);
  // Channel 3 is the one this project lacks.
  hand.Send("MC_Chn", "3");
  EXPECT_EQ(meshes->GetMeshCreationChannel(), 2);

  Element* depth = hand.Find("mc_depth_slider");
  ASSERT_NE(depth, nullptr);
  EXPECT_TRUE(depth->m_visible);
  const std::shared_ptr<DenseVoxelRenderer> renderer = project->GetDVR().lock();
  ASSERT_NE(renderer, nullptr);
  OctreeDriver* octree = project->GetOctree();
  ASSERT_NE(octree, nullptr);
  struct Row {
    int resolution;
    bool preview;
    bool shown;
  };
  for (const Row row : {Row{1, true, false}, Row{1, false, true}, Row{0, true, true}}) {
    octree->SetResolutionMode(row.resolution);
    renderer->SetMaskOctreePreview(row.preview);
    hand.menu->RefreshMenu();
    EXPECT_EQ(depth->m_visible, row.shown) << "resolution " << row.resolution << ", preview " << row.preview;
  }
  renderer->SetMaskOctreePreview(false);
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
  Hand& hand = MeshesHand();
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
  // A box that is not shown: the surfaces are of the whole data, which
  // becomes the shown box.
  const glm::vec3 quarter = project->GetStackSize() * 0.125f;
  rois->SetRoiBB(-quarter, quarter, false);
  rois->SetIsRoiDrawn(false);
  ASSERT_FALSE(rois->GetShowRoi());
  hand.Send("create_mesh");
  Answer("Create");
  EXPECT_EQ(meshes->GetMeshSmoothingIterations(), 3);
  EXPECT_EQ(meshes->GetMeshCreationDepth(), static_cast<int>(std::floor(height * 0.5 + 0.5)));
  EXPECT_TRUE(rois->GetLocked());
  ITransformation* transformation = project->GetTransformation();
  ASSERT_NE(transformation, nullptr);
  const std::pair<glm::vec3, glm::vec3> data = transformation->GetDataBox();
  EXPECT_NE(data.first, -quarter);
  EXPECT_EQ(rois->GetMin(), data.first);
  EXPECT_EQ(rois->GetMax(), data.second);
  EXPECT_TRUE(rois->GetShowRoi());
  EXPECT_TRUE(rois->GetIsRoiDrawn());
  EXPECT_TRUE(rois->GetPerformRoi());
  EXPECT_TRUE(RoiToolLogic::s_surfaceGenerationActive);
  RoiToolLogic::s_surfaceGenerationActive = false;
}

// In segmentation mode "Create" asks the project for one surface per
// intensity value and marks the intensity request; the box stays locked.
TEST_F(RoiToolMeshesTest, CreatingInSegmentationModeAsksForTheIntensitySurfaces) {
  VoxelProject* project = OpenMasked();
  ASSERT_NE(project, nullptr);
  MeshManager* meshes = project->GetMeshManager();
  ROIManager* rois = project->GetROIManager();
  const glm::vec3 half = project->GetStackSize() * 0.25f;
  rois->SetRoiBB(-half, half, true);
  rois->SetLocked(true);
  Hand& hand = MeshesHand();
  hand.Send("mc_segmentations", {}, true);
  ASSERT_TRUE(meshes->GetMeshSegmentationMode());
  meshes->SetIntensityMeshRequested(false);
  using Call = VoxelProject::Call;
  const std::vector<Call>& calls = project->GetCalls();
  const auto before = std::count(calls.begin(), calls.end(), Call::CreateMeshByIntensity);
  hand.Send("create_mesh");
  Answer("Create");
  EXPECT_EQ(std::count(calls.begin(), calls.end(), Call::CreateMeshByIntensity) - before, 1);
  EXPECT_TRUE(meshes->GetIntensityMeshRequested());
  EXPECT_TRUE(rois->GetLocked());
  EXPECT_TRUE(RoiToolLogic::s_surfaceGenerationActive);
  RoiToolLogic::s_surfaceGenerationActive = false;
  meshes->SetMeshSegmentationMode(false);
}

// In segmentation mode the count label tells, while the mesh manager is
// busy, how many surfaces the driver's intensity list will give, and
// empties once it is idle; outside segmentation mode it stays as it is.
TEST_F(RoiToolMeshesTest, TheMeshCountFollowsTheBusyManager) {
  VoxelProject* project = OpenMasked();
  ASSERT_NE(project, nullptr);
  MeshManager* meshes = project->GetMeshManager();
  Hand& hand = MeshesHand();
  Element* label = hand.Find("mc_seg_count_label");
  const std::string expected =
      std::to_string(project->GetOctree()->GetIntensityList().size()) + " meshes will be created.";
  meshes->AddPendingTasks(1);
  hand.menu->Update(0.0f);
  EXPECT_EQ(Text(label), "") << "segmentation mode is off";
  meshes->SetMeshSegmentationMode(true);
  hand.menu->Update(0.0f);
  EXPECT_EQ(Text(label), expected);
  meshes->AddPendingTasks(-1);
  hand.menu->Update(0.0f);
  EXPECT_EQ(Text(label), "");
  meshes->SetMeshSegmentationMode(false);
}

}  // namespace

namespace {

// Strictly inside the bounds in any channel; 1-, 2- and 4-byte samples,
// rows padded as the raster pads them; other sample sizes never match.
TEST(RoiToolThresholdMask, VoxelsStrictlyInsideInAnyChannel) {
  struct Case {
    const char* what;
    Raster::DataType type;
    int channels;
    std::vector<std::uint32_t> samples;  // per voxel, channel after channel
    double lower, upper;
    std::vector<int> want;
  };
  const Case cases[] = {
      {"16-bit, the bounds of (0.25, 0.5)", Raster::R16, 1, {16383, 16384, 32767, 32768, 0}, 16383.75, 32767.5,
       {0, 1, 1, 0, 0}},
      {"two 16-bit channels, either", Raster::RG16, 2, {0, 20000, 20000, 0, 0, 0}, 16383.75, 32767.5, {1, 1, 0}},
      {"three 8-bit channels, a padded row", Raster::RGB8, 3, {10, 0, 0, 0, 0, 99, 50, 50, 50}, 9.0, 60.0, {1, 0, 1}},
      {"32-bit, exactly at the bounds", Raster::R32, 1, {100, 101, 199, 200}, 100.0, 200.0, {0, 1, 1, 0}},
      {"3-byte samples never match", Raster::RGB8, 1, {50, 50, 50}, 0.0, 1e9, {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int voxels = static_cast<int>(c.want.size());
    Raster block = Raster::ConstructEmpty(c.type, glm::ivec3(voxels, 2, 1));
    const std::size_t sample = block.GetBytesPerVoxel() / static_cast<std::size_t>(std::max(1, c.channels));
    const int perVoxel = static_cast<int>(c.samples.size()) / voxels;
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < voxels; ++x)
        for (int k = 0; k < perVoxel; ++k) {
          const std::uint32_t v = y == 0 ? c.samples[static_cast<std::size_t>(x * perVoxel + k)] : 0;
          std::uint8_t* at = block.GetScanLinePtr(y, 0) + static_cast<std::size_t>(x) * block.GetBytesPerVoxel() +
                             static_cast<std::size_t>(k) * (c.channels == 1 && perVoxel > 1 ? 1 : sample);
          std::memcpy(at, &v, c.channels == 1 && perVoxel > 1 ? 1 : sample);
        }
    bool any = false;
    const Raster mask = RoiToolMenuHandler::ThresholdMask(block, c.channels, c.lower, c.upper, any);
    ASSERT_EQ(mask.GetSize(), block.GetSize());
    bool wantAny = false;
    for (int x = 0; x < voxels; ++x) {
      EXPECT_EQ(mask.GetScanLinePtr(0, 0)[x], c.want[static_cast<std::size_t>(x)]) << "voxel " << x;
      EXPECT_EQ(mask.GetScanLinePtr(1, 0)[x], 0) << "zero row, voxel " << x;
      wantAny = wantAny || c.want[static_cast<std::size_t>(x)] != 0;
    }
    EXPECT_EQ(any, wantAny);
  }
}

// The supervoxel path through the prompt: a render without "Threshold"
// says so; a threshold selecting nothing starts no task; without the
// interpreter the user's masks stay and the reason shows; with it the
// labels become the renderer's mask, inside the seeds; a completion after
// the project closed does nothing. The icon shows while a task runs.
TEST_F(RoiToolMeshesTest, SupervoxelsReplaceTheMasksOnlyWhenTheyWereComputed) {
  VoxelProject* project = OpenMasked();
  ASSERT_NE(project, nullptr);
  const Supervoxels prepared = PrepareSupervoxels(*project, 10.0f, 20.0f);
  ASSERT_NE(prepared.threshold, nullptr);
  Hand& hand = *prepared.hand;
  Element* icon = prepared.icon;
  RenderSchemes::Render::Vec2Uniform* threshold = prepared.threshold;
  EXPECT_FALSE(icon->m_visible);
  const std::shared_ptr<DenseVoxelRenderer> renderer = project->GetDVR().lock();
  ASSERT_NE(renderer, nullptr);
  renderer->UploadMaskRaster(false);
  const Raster before = *renderer->GetMaskRaster();
  auto maskBytes = [&] {
    const std::shared_ptr<Raster> raster = renderer->GetMaskRaster();
    return std::string(reinterpret_cast<const char*>(raster->GetData()), raster->GetDataSize());
  };
  const std::string original = maskBytes();
  auto create = [&] {
    hand.Send("create_supervoxels");
    EXPECT_EQ(Text(VF::GUI::FindChild(m_machine->GetPromptRoot(), "promptTitle")), "Create supervoxels?");
    Answer("Create");
  };

  threshold->name = "Threshold (renamed)";
  create();
  EXPECT_EQ(Hud(), "This render has no threshold to select voxels from.");
  threshold->name = "Threshold";

  ASSERT_TRUE(threshold->SetValue(glm::vec2(0.999f, 1.0f)));
  create();
  EXPECT_FALSE(icon->m_visible);
  EXPECT_EQ(maskBytes(), original);

  ASSERT_TRUE(threshold->SetValue(glm::vec2(0.0f, 1.0f)));
  if (!IsPythonRunning()) {
    create();
    EXPECT_TRUE(icon->m_visible);
    TaskManager::GetInstance()->WaitForAll();
    TaskManager::GetInstance()->ProcessCallbacks();
    EXPECT_FALSE(icon->m_visible);
    EXPECT_EQ(Hud(), "Supervoxels could not be computed: the Python interpreter is not running");
    EXPECT_EQ(maskBytes(), original);
  }
  TestSupport::StartTestInterpreter();
  hand.Send("create_supervoxels");
  // The task waits for the pool; the icon shows meanwhile.
  ASSERT_NO_FATAL_FAILURE(PressCreate());
  EXPECT_TRUE(icon->m_visible);
  TaskManager::GetInstance()->WaitForAll();
  TaskManager::GetInstance()->ProcessCallbacks();
  EXPECT_FALSE(icon->m_visible);
  const std::string labelled = maskBytes();
  ASSERT_NE(labelled, original) << Hud();
  const auto* labels = reinterpret_cast<const std::uint16_t*>(labelled.data());
  std::set<std::uint16_t> distinct(labels, labels + labelled.size() / 2);
  distinct.erase(0);
  EXPECT_GE(distinct.size(), 2u);
  EXPECT_LE(distinct.size(), 24u);

  // Closed before its completion: nothing happens to anything.
  create();
  EXPECT_TRUE(icon->m_visible);
  m_core->CloseProjects();
  m_project = nullptr;
  TaskManager::GetInstance()->WaitForAll();
  TaskManager::GetInstance()->ProcessCallbacks();
  EXPECT_FALSE(icon->m_visible);
}

}  // namespace

namespace {

// A slab of x from 16 to 31 between the thresholds of (0.25, 0.5) on the
// 16-bit scale (x * 1024 plus a texture below 1000), everything else
// outside them.
std::uint16_t Slab(int x, int y, int z) {
  return static_cast<std::uint16_t>(x * 1024 + 500 + 450 * std::sin(0.3 * y) * std::cos(0.25 * z));
}

// The supervoxels of the whole box of a 64^3 16-bit project through the
// panel, frame by frame as the application runs them: the icon shows from
// "Create" to the frame whose completion replaces the renderer's mask, and
// is hidden after. The labels equal scikit-image's SLIC run by Debian's
// python3 on the project's voxels with numpy's threshold mask (strictly
// between 16383.75 and 32767.5) and the panel's arguments: every seed
// labelled, nothing else, each label one region, about as many as asked;
// the labels are uploaded as the mask brick, and the histogram and
// colocalisation are asked for once again.
TEST_F(RoiToolMeshesTest, SupervoxelsOfTheBoxEqualScikitImagesAcrossFrames) {
  VoxelProject* project = OpenMasked(Slab);
  ASSERT_NE(project, nullptr);
  TestSupport::StartTestInterpreter();
  ASSERT_TRUE(IsPythonRunning());
  constexpr int k_asked = 60;
  constexpr float k_compactness = 5.0f;
  const Supervoxels prepared = PrepareSupervoxels(*project, k_compactness, static_cast<float>(k_asked));
  ASSERT_NE(prepared.threshold, nullptr);
  Hand& hand = *prepared.hand;
  Element* icon = prepared.icon;
  RenderSchemes::Render::Vec2Uniform* threshold = prepared.threshold;
  ASSERT_TRUE(threshold->SetValue(glm::vec2(0.25f, 0.5f)));
  ASSERT_EQ(threshold->GetShaderValue(), glm::vec2(0.25f, 0.5f));
  const std::shared_ptr<DenseVoxelRenderer> renderer = project->GetDVR().lock();
  ASSERT_NE(renderer, nullptr);
  renderer->UploadMaskRaster(false);
  const std::string before = TestSupport::DenseBytes(*renderer->GetMaskRaster());
  EXPECT_FALSE(icon->m_visible);

  using Call = VoxelProject::Call;
  const auto calls = [project](Call call) {
    const std::vector<Call>& all = project->GetCalls();
    return std::count(all.begin(), all.end(), call);
  };
  const auto histograms = calls(Call::CreateHistogram);
  const auto colocs = calls(Call::CalculateColoc);
  hand.Send("create_supervoxels");
  ASSERT_NO_FATAL_FAILURE(PressCreate());
  // Frames: the panel's update and the frame thread's pass over the pool.
  int framesShown = 0;
  bool replaced = false;
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!replaced && std::chrono::steady_clock::now() < giveUp) {
    TaskManager::GetInstance()->ProcessCallbacks();
    hand.menu->Update(0.016f);
    replaced = TestSupport::DenseBytes(*renderer->GetMaskRaster()) != before;
    if (!replaced) {
      ASSERT_TRUE(icon->m_visible) << "frame " << framesShown << ": " << Hud();
      ++framesShown;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  ASSERT_TRUE(replaced) << Hud();
  EXPECT_GE(framesShown, 2) << "the icon was not seen across frames";
  // The mask's statistics are asked again, once.
  EXPECT_EQ(calls(Call::CreateHistogram) - histograms, 1);
  EXPECT_EQ(calls(Call::CalculateColoc) - colocs, 1);
  EXPECT_FALSE(icon->m_visible);
  for (int frame = 0; frame < 3; ++frame) {
    TaskManager::GetInstance()->ProcessCallbacks();
    hand.menu->Update(0.016f);
    EXPECT_FALSE(icon->m_visible) << "frame " << frame << " after the completion";
  }

  const Raster& labels = *renderer->GetMaskRaster();
  ASSERT_EQ(labels.GetDataType(), Raster::R16);
  // The renderer's mask brick on the GPU, which surfaces and counts read,
  // holds them.
  {
    const BrickTexture brick = renderer->GetMaskBrick();
    ASSERT_NE(brick.GetTextureID(), 0u);
    ASSERT_EQ(brick.GetSize(), labels.GetSize());
    std::string texels(labels.GetDataSize(), '\0');
    glBindTexture(GL_TEXTURE_3D, brick.GetTextureID());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glGetTexImage(GL_TEXTURE_3D, 0, GL_RED, GL_UNSIGNED_SHORT, texels.data());
    glBindTexture(GL_TEXTURE_3D, 0);
    EXPECT_TRUE(texels == std::string(reinterpret_cast<const char*>(labels.GetData()), labels.GetDataSize()))
        << "the uploaded mask brick differs from the raster";
  }
  std::string image;
  for (int z = 0; z < ConvertedVolume::k_side; ++z)
    for (int y = 0; y < ConvertedVolume::k_side; ++y)
      for (int x = 0; x < ConvertedVolume::k_side; ++x) {
        const std::uint16_t v = Slab(x, y, z);
        image.append(reinterpret_cast<const char*>(&v), sizeof v);
      }
  Json::Value seeds(Json::objectValue);
  seeds["threshold"].append(16383.75);
  seeds["threshold"].append(32767.5);
  const Json::Value got = TestSupport::RunSlicOracle(image, "uint16", glm::ivec3(ConvertedVolume::k_side), 1, labels,
                                                     k_asked, k_compactness, seeds);
  EXPECT_EQ(got["seeds"].asInt(), 16 * 64 * 64) << got;
  TestSupport::ExpectSlicAgrees(got, k_asked);
}

}  // namespace
