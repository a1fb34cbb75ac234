// The transformation tool's panel and scene in both hands of a started
// application: the registration modes it offers for no, one or two
// projects (read back and read by tesseract on the tool menu's view), the
// project lock shown in the other hand's panel, the surfaces-only box,
// the two prompts as a person reads them on the prompt view and what each
// button does in every mode, arguments that are no mode, the other hand's
// requests, and the next-point sphere at the pointer tip.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "core/core.h"
#include "foundation/meshset/meshset.h"
#include "foundation/voxels/octree/itransformation.h"
#include "geometryrenderer/geometryrenderer.h"
#include "hud/hud.h"
#include "keyframes/keyframemanager.h"
#include "menustates/menuscreentest.h"
#include "menustates/menustatemachine.h"
#include "projects/voxelproject/voxelproject.h"
#include "support/guiloaderprobe.h"
#include "support/keyframemanagerprobe.h"
#include "support/logcapture.h"
#include "support/promptpanel.h"
#include "support/testfiles.h"
#include "taskmanager/taskmanager.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "toolchain/components/transformationtool/transformationtool.h"
#include "toolchain/components/transformationtool/transformationtoolmenuhandler.h"
#include "toolchain/components/transformationtool/transformationtoolscene.h"
#include "toolchain/support/transformationtooltest.h"
#include "toolchain/tool.h"
#include "toolchain/toolchain.h"
#include "vfframework/vfgui/vfguibutton.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguilabel.h"
#include "vfframework/vfgui/vfguiradiobutton.h"
#include "vfframework/vfscene/vfscene.h"
#include "virtualdisplay/virtualdisplay.h"

namespace {

using namespace TransformationRig;
namespace fs = std::filesystem;
using Handler = TransformationToolMenuHandler;
using VF::GUI::Element;

constexpr int k_toolMenuView = 4;

// The texts of every label under `element`, in tree order.
void Labels(Element& element, std::vector<VF::GUI::Label*>& out) {
  if (auto* label = dynamic_cast<VF::GUI::Label*>(&element); label != nullptr && !label->GetText().empty())
    out.push_back(label);
  for (const std::unique_ptr<Element>& child : element.m_children) Labels(*child, out);
}

// What tesseract reads in each box of the picture (the menu tests'
// read_boxes.py), one text per box.
std::vector<std::string> Read(const fs::path& picture, const std::vector<glm::ivec4>& boxes) {
  return MenuScreen::ReadBoxesWith(std::string(VOXMIRA_RESOURCES_DIR) + "/../tests/menustates/scripts/read_boxes.py", picture, boxes);
}

VF::GUI::RadioButton* ModeList(Element* panel) {
  return dynamic_cast<VF::GUI::RadioButton*>(VF::GUI::FindChild(panel, Handler::k_modeList));
}

bool Checked(Element* panel, const char* name) {
  auto* box = dynamic_cast<VF::GUI::CheckBox*>(VF::GUI::FindChild(panel, name));
  return box != nullptr && box->IsChecked();
}

class TransformationMenuTest : public TransformationToolTest {
 protected:
  void Panels() {
    rightPanel = dynamic_cast<Handler*>(right->tool->GetComponent<ToolMenuHandler>());
    leftPanel = dynamic_cast<Handler*>(left->tool->GetComponent<ToolMenuHandler>());
    ASSERT_NE(rightPanel, nullptr);
    ASSERT_NE(leftPanel, nullptr);
    rightRoot = rightPanel->BuildMenu();
    leftRoot = leftPanel->BuildMenu();
    ASSERT_NE(rightRoot, nullptr);
    ASSERT_NE(leftRoot, nullptr);
  }
  void Event(Handler* panel, const std::string& name, const std::string& argument = {}, bool checked = false) {
    VF::BasicEvents::GUIAction action;
    action.action = name;
    action.argument = argument;
    action.checked = checked;
    panel->OnMenuEvent(action);
  }
  // A trigger click of the right hand inside the main project's box, each
  // at another place.
  bool Click() {
    const float f = 0.2f + 0.1f * static_cast<float>(m_clicks++ % 6);
    TipAt(m_controller, m_project->GetTransformation()->VoxelToRoom(glm::vec3(64.0f * f, 40.0f, 30.0f)));
    const bool consumed = Press(right);
    Release(right);
    return consumed;
  }
  std::vector<std::string> Options(Element* panel) {
    std::vector<VF::GUI::Label*> labels;
    if (VF::GUI::RadioButton* radio = ModeList(panel)) Labels(*radio, labels);
    std::vector<std::string> texts;
    for (VF::GUI::Label* l : labels) texts.push_back(l->GetText());
    return texts;
  }

  Handler* rightPanel = nullptr;
  Handler* leftPanel = nullptr;
  std::unique_ptr<Element> rightRoot;
  std::unique_ptr<Element> leftRoot;
  int m_clicks = 0;
};

// Without a project the list offers "None" alone; with one project "None"
// and "Surfaces"; with two also "Projects", which a person reads on the
// tool menu's view.
TEST_F(TransformationMenuTest, WithoutAProjectTheListOffersNoneAlone) {
  ASSERT_NO_FATAL_FAILURE(Panels());
  EXPECT_EQ(Options(rightRoot.get()), (std::vector<std::string>{"None"}));
  EXPECT_EQ(ModeList(rightRoot.get())->GetSelectedIndex(), 0);
}

TEST_F(TransformationMenuTest, WithOneProjectTheListOffersNoneAndSurfaces) {
  OpenPlaced(false);
  ASSERT_NO_FATAL_FAILURE(Panels());
  EXPECT_EQ(Options(rightRoot.get()), (std::vector<std::string>{"None", "Surfaces"}));
}

TEST_F(TransformationMenuTest, WithTwoProjectsAPersonReadsSurfacesAndProjects) {
  OpenPlaced(true);
  ASSERT_NO_FATAL_FAILURE(Panels());
  EXPECT_EQ(Options(rightRoot.get()), (std::vector<std::string>{"None", "Surfaces", "Projects"}));
  // A panel built while mode 2 is on shows it selected.
  Event(rightPanel, "enable_point_set", "2");
  rightRoot = rightPanel->BuildMenu();
  ASSERT_NE(rightRoot, nullptr);
  EXPECT_EQ(ModeList(rightRoot.get())->GetSelectedIndex(), 2);

  VirtualDisplay* display = m_core->GetVirtualDisplay();
  MenuScreen::DrawScreen(*display, k_toolMenuView, *rightRoot, glm::vec4(0.0f, 0.0f, 0.0f, 1.0f));
  const TestSupport::TempDir dir;
  const fs::path picture = dir / "panel.png";
  ASSERT_TRUE(MenuScreen::SaveViewPng(*display, k_toolMenuView, picture));
  std::vector<VF::GUI::Label*> labels;
  Labels(*ModeList(rightRoot.get()), labels);
  std::vector<glm::ivec4> boxes;
  for (VF::GUI::Label* l : labels) boxes.push_back(MenuScreen::LabelInkBox(*l));
  EXPECT_EQ(Read(picture, boxes), (std::vector<std::string>{"None", "Surfaces", "Projects"}));

  // The rest of the panel where the layout model of its file puts it, in
  // its theme's colours, its labels read (menu_screen.py).
  MenuScreen::Screen screen;
  screen.menu = MenuScreen::ResourceFile(std::string("Menus/") + Handler::k_panelFile);
  for (const char* button : {"confirm_point_set_button", "clear_point_set_button", "reset_transformation_button",
                             "save_surface_alignment_button"})
    screen.samples[button] = glm::vec2(0.04f, 0.5f);
  screen.check = {"TransformationTitle",           "PointSetTitle",         "confirm_point_set_button",
                  "ConfirmPointSetLabel",          "clear_point_set_button", "ClearPointSetLabel",
                  "project_checkbox",              "ProjectLockLabel",       "transform_surfaces_only_checkbox",
                  "SurfacesOnlyLabel",             "reset_transformation_button", "ResetTransformationLabel",
                  "save_surface_alignment_button", "SaveAlignmentLabel"};
  const fs::path manifest = dir / "panel.json";
  TestSupport::WriteFileBytes(manifest, MenuScreen::Manifest(screen, display->GetSurface(k_toolMenuView),
                                                             display->GetFrameBuffer(k_toolMenuView)->m_sRGB, picture));
  const std::map<std::string, std::string> verdicts = TestSupport::RunVerdictScript(
      MenuScreen::ResourceFile("../tests/menustates/scripts/menu_screen.py").string(), manifest);
  for (const std::string& name : screen.check) {
    const auto found = verdicts.find(name);
    ASSERT_NE(found, verdicts.end()) << name << (verdicts.count("") ? verdicts.at("") : "");
    EXPECT_EQ(found->second, "OK") << name;
  }
}

// "projectLock" in the right panel sets the lock and ticks the left
// panel's box at that panel's next update (not before); the left panel's
// own event ticks the right one. "transform_surfaces_only" runs the tool's
// surfaces-only action and asks both panels to refresh.
TEST_F(TransformationMenuTest, TheProjectLockShowsInTheOtherPanelAtItsNextUpdate) {
  OpenPlaced(true);
  ASSERT_NO_FATAL_FAILURE(Panels());
  Event(rightPanel, "projectLock", "", true);
  EXPECT_TRUE(TransformationTool::SharedState().projectLock);
  EXPECT_FALSE(Checked(leftRoot.get(), Handler::k_projectBox));
  leftPanel->Update(0.016f);
  EXPECT_TRUE(Checked(leftRoot.get(), Handler::k_projectBox));
  Event(leftPanel, "projectLock", "", false);
  EXPECT_FALSE(TransformationTool::SharedState().projectLock);
  rightPanel->Update(0.016f);
  EXPECT_FALSE(Checked(rightRoot.get(), Handler::k_projectBox));

  // The volumes have no surfaces: the action tells the user so.
  Event(rightPanel, "transform_surfaces_only", "", true);
  EXPECT_EQ(m_core->GetHUD()->GetText(), TransformationTool::k_noMeshesMessage);
  EXPECT_EQ(TransformationTool::SharedState().menuRefresh, (std::array<bool, 2>{true, true}));
  rightPanel->Update(0.016f);
  leftPanel->Update(0.016f);
  EXPECT_EQ(TransformationTool::SharedState().menuRefresh, (std::array<bool, 2>{false, false}));
}

// Arguments of "enable_point_set" that are no mode change nothing and are
// told once each.
TEST_F(TransformationMenuTest, AnArgumentThatIsNoModeIsIgnoredWithOneWarning) {
  OpenPlaced(true);
  ASSERT_NO_FATAL_FAILURE(Panels());
  Event(rightPanel, "enable_point_set", "1");
  ASSERT_TRUE(Click());
  const std::size_t entries = TransformationTool::SharedState().pointPairs.size();
  for (const char* argument : {"3", "-1", "", "1x", "99999999999", " 2", "2.0"}) {
    SCOPED_TRACE(std::string("\"") + argument + "\"");
    TestSupport::LogCapture logs;
    Event(rightPanel, "enable_point_set", argument);
    EXPECT_EQ(right->GetPointSetMode(), 1);
    EXPECT_EQ(TransformationTool::SharedState().pointPairs.size(), entries);
    EXPECT_TRUE(right->IsSecondPointNext());
    EXPECT_EQ(logs.Count("enable_point_set"), 1u) << logs.Text();
  }
}

// "enable_point_set" "1" in the right panel takes the left hand out of
// point-set mode at the left panel's next update, and shows "None" there
// when the left hand holds the transformation tool; with another tool in
// the left hand its list is left alone.
TEST_F(TransformationMenuTest, EnteringAModeInOneHandEndsItInTheOther) {
  OpenPlaced(true);
  ASSERT_NO_FATAL_FAILURE(Panels());
  Event(leftPanel, "enable_point_set", "2");
  ASSERT_EQ(left->GetPointSetMode(), 2);
  ModeList(leftRoot.get())->Select(2);
  Event(rightPanel, "enable_point_set", "1");
  EXPECT_EQ(right->GetPointSetMode(), 1);
  EXPECT_EQ(left->GetPointSetMode(), 2) << "not before the left panel's update";
  leftPanel->Update(0.016f);
  EXPECT_EQ(left->GetPointSetMode(), 0);
  EXPECT_EQ(left->tool->busy, 0);
  EXPECT_EQ(ModeList(leftRoot.get())->GetSelectedIndex(), 0);
  EXPECT_EQ(right->GetPointSetMode(), 1) << "the right hand's own requests are not touched";

  m_app.GetToolchain()->SetLeftTool("CutplaneTool");
  Event(rightPanel, "enable_point_set", "2");
  EXPECT_FALSE(Handler::s_resetRadioRequest[1]);
  EXPECT_TRUE(Handler::s_clearModeRequest[1]);
}

// The two prompts as a person reads them on the prompt view, and what each
// button does: "Delete" clears the pairs; "Reset" in mode 1 resets the
// surface set, in mode 2 puts both projects back to their default places
// (marked dirty), and in mode 0 only shows "None"; every "Reset" ends the
// mode. "Cancel" changes nothing.
TEST_F(TransformationMenuTest, ThePromptsReadAsTheySayAndEachButtonDoesItsPart) {
  OpenPlaced(true);
  ASSERT_NO_FATAL_FAILURE(Panels());
  VirtualDisplay* display = m_core->GetVirtualDisplay();
  MenuStateMachine* menus = m_core->GetMenuStateMachine();
  ASSERT_NE(menus, nullptr);
  MeshSet& meshes = *m_project->GetMeshSetPtr();
  const glm::mat4 moved = glm::translate(glm::mat4(1.0f), glm::vec3(1.0f, 2.0f, 3.0f));
  const glm::mat4 mainPlaced = m_project->GetTransformation()->GetMatrix();
  const glm::mat4 attachedPlaced = m_attached->GetTransformation()->GetMatrix();
  struct Case {
    const char* event;
    int mode;
    const char* button;
    const char* title;
    const char* message;
    const char* option;
  };
  const Case cases[] = {
      {"clear_point_set", 1, "Cancel", "Delete point set?", "Registration points will be lost.", "Delete"},
      {"clear_point_set", 2, "Delete", "Delete point set?", "Registration points will be lost.", "Delete"},
      {"reset_transformation", 1, "Cancel", "Reset mesh transformation?",
       "Mesh transformations will be reset to their defaults.", "Reset"},
      {"reset_transformation", 0, "Reset", "Reset mesh transformation?",
       "Mesh transformations will be reset to their defaults.", "Reset"},
      {"reset_transformation", 1, "Reset", "Reset mesh transformation?",
       "Mesh transformations will be reset to their defaults.", "Reset"},
      {"reset_transformation", 2, "Reset", "Reset mesh transformation?",
       "Mesh transformations will be reset to their defaults.", "Reset"},
  };
  bool readOnce[2] = {false, false};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.event) + " in mode " + std::to_string(c.mode) + ", " + c.button);
    PlaceProject(m_project, Placement{});
    PlaceProject(m_attached, k_attachedPlacement);
    m_project->SetIsTransformationDirty(false);
    m_attached->SetIsTransformationDirty(false);
    meshes.SetTransform(moved);
    Event(rightPanel, "enable_point_set", std::to_string(c.mode == 0 ? 1 : c.mode));
    ASSERT_TRUE(Click());
    ASSERT_TRUE(Click());
    if (c.mode == 0) right->SetPointSetMode(0);
    ModeList(rightRoot.get())->Select(c.mode);
    Event(rightPanel, c.event);
    for (int frame = 0; frame < 2; ++frame) Frame();
    ASSERT_TRUE(TestSupport::PromptPanel::Open(*m_core));
    EXPECT_EQ(TestSupport::PromptPanel::Text(*menus, "promptTitle"), c.title);
    EXPECT_EQ(TestSupport::PromptPanel::Text(*menus, "promptLabel"), c.message);
    EXPECT_FALSE(TestSupport::PromptPanel::Shown(*menus, "Option3Button"));
    const bool reset = std::string(c.event) == "reset_transformation";
    if (!readOnce[reset]) {
      readOnce[reset] = true;
      Element* root = menus->GetPromptRoot();
      MenuScreen::DrawScreen(*display, TestSupport::PromptPanel::k_view, *root, glm::vec4(0.0f, 0.0f, 0.0f, 1.0f));
      const TestSupport::TempDir dir;
      const fs::path picture = dir / "prompt.png";
      ASSERT_TRUE(MenuScreen::SaveViewPng(*display, TestSupport::PromptPanel::k_view, picture));
      std::vector<glm::ivec4> boxes;
      for (const char* name : {"promptTitle", "option1Label", "option2Label"})
        boxes.push_back(MenuScreen::LabelInkBox(*dynamic_cast<VF::GUI::Label*>(root->FindChild(name))));
      EXPECT_EQ(Read(picture, boxes), (std::vector<std::string>{c.title, "Cancel", c.option}));
    }
    const std::size_t entries = TransformationTool::SharedState().pointPairs.size();
    const bool cancel = std::string(c.button) == "Cancel";
    TestSupport::PromptPanel::Press(*m_core, cancel ? "promptOption1" : "promptOption2");
    // The answer runs as the next main-thread job, outside the event.
    TaskManager::GetInstance()->ProcessCallbacks();
    const glm::mat4 set = meshes.GetTransform();
    if (cancel) {
      EXPECT_EQ(TransformationTool::SharedState().pointPairs.size(), entries);
      EXPECT_EQ(set, moved);
      EXPECT_EQ(right->GetPointSetMode(), c.mode);
      EXPECT_FALSE(m_project->GetIsTransformationDirty());
      continue;
    }
    if (!reset) {
      EXPECT_EQ(TransformationTool::SharedState().pointPairs.size(), 1u);
      EXPECT_FALSE(right->IsSecondPointNext());
      EXPECT_EQ(right->GetPointSetMode(), c.mode);
      continue;
    }
    EXPECT_EQ(right->GetPointSetMode(), 0);
    EXPECT_EQ(ModeList(rightRoot.get())->GetSelectedIndex(), 0);
    EXPECT_EQ(set, c.mode == 1 ? glm::mat4(1.0f) : moved);
    const bool placesReset = c.mode == 2;
    EXPECT_EQ(m_project->GetIsTransformationDirty(), placesReset);
    EXPECT_EQ(m_attached->GetIsTransformationDirty(), placesReset);
    EXPECT_EQ(m_project->GetTransformation()->GetMatrix() != mainPlaced, placesReset);
    EXPECT_EQ(m_attached->GetTransformation()->GetMatrix() != attachedPlaced, placesReset);
  }
}

// The next-point sphere at the pointer tip (size 0.0035): red before a
// first point, blue before a second; none in mode 0, while key frames are
// captured or without a main project.
TEST_F(TransformationMenuTest, TheNextPointSphereShowsWhichPointComesNext) {
  OpenPlaced(true);
  ASSERT_NO_FATAL_FAILURE(Panels());
  auto* scene = dynamic_cast<TransformationToolScene*>(right->tool->GetComponent<DefaultToolScene>());
  ASSERT_NE(scene, nullptr);
  GeometryRenderer* renderer = m_core->GetGeometryRenderer();
  const auto spheres = [&]() {
    renderer->Clear(false);
    VF::Scene list;
    scene->Draw(list, m_core->GetCamera());
    std::vector<GeometryVertex> out;
    for (const std::uint32_t i : renderer->GetSphereIndices()) out.push_back(renderer->GetVertices()[i]);
    return out;
  };
  const glm::vec3 tip = m_project->GetTransformation()->VoxelToRoom(glm::vec3(20.0f, 30.0f, 40.0f));
  TipAt(m_controller, tip);
  EXPECT_TRUE(spheres().empty()) << "mode 0";
  Event(rightPanel, "enable_point_set", "1");
  std::vector<GeometryVertex> s = spheres();
  ASSERT_EQ(s.size(), 1u);
  EXPECT_TRUE(PlacedProject::Close(s[0].position, tip, 1e-5f));
  EXPECT_FLOAT_EQ(s[0].size, 0.0035f);
  EXPECT_EQ(glm::ivec4(s[0].colour[0], s[0].colour[1], s[0].colour[2], s[0].colour[3]), glm::ivec4(255, 0, 0, 255));
  ASSERT_TRUE(Press(right));
  Release(right);
  s = spheres();
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(glm::ivec4(s[0].colour[0], s[0].colour[1], s[0].colour[2], s[0].colour[3]), glm::ivec4(0, 0, 255, 255));
  KeyFrameManagerProbe::SetCapturing(*m_core->GetKeyFrameManager(), true);
  EXPECT_TRUE(spheres().empty()) << "while capturing";
  KeyFrameManagerProbe::SetCapturing(*m_core->GetKeyFrameManager(), false);
  m_core->CloseProjects();
  for (int frame = 0; frame < 3; ++frame) Frame();
  ASSERT_EQ(m_core->GetProject(), nullptr);
  EXPECT_TRUE(spheres().empty()) << "without a project";
}

}  // namespace

namespace {

// A panel file without one of the three elements the handler looks up:
// that control is skipped with one error line naming the file and the
// element, and the other two are filled as usual.
TEST_F(TransformationMenuTest, APanelWithoutOneOfItsControlsSkipsItWithOneError) {
  OpenPlaced(true);
  const fs::path menus = fs::path(VOXMIRA_RESOURCES_DIR) / "Menus";
  const std::string original = TestSupport::ReadFileBytes(menus / Handler::k_panelFile);
  TransformationTool::SharedState().projectLock = true;
  TransformationTool::SharedState().surfacesOnly = true;
  // The panels are read from the archive first, then from the search
  // folders: a folder of this test's own, one sub-folder per case.
  const TestSupport::TempDir parent;
  VF::FileSystem::AddResourcesSearchPath(VF::Path(parent.Path().string()));
  int number = 0;
  for (const char* missing : {Handler::k_modeList, Handler::k_projectBox, Handler::k_surfacesBox}) {
    SCOPED_TRACE(missing);
    const std::string sub = "transformation_panel_case" + std::to_string(number++);
    const fs::path dir = parent / sub;
    fs::create_directories(dir);
    std::string text = original;
    const std::string name = std::string("name=\"") + missing + "\"";
    const std::size_t at = text.find(name);
    ASSERT_NE(at, std::string::npos);
    text.replace(at, name.size(), "name=\"renamed_control\"");
    TestSupport::WriteFileBytes(dir / Handler::k_panelFile, text);
    fs::copy_file(menus / "CheckBoxTemplate.xml", dir / "CheckBoxTemplate.xml");
    std::unique_ptr<Element> root;
    TestSupport::LogCapture logs;
    {
      GUILoaderProbe::DirectoryGuard folder(sub + "/");
      auto* panel = dynamic_cast<Handler*>(right->tool->GetComponent<ToolMenuHandler>());
      ASSERT_NE(panel, nullptr);
      root = panel->BuildMenu();
    }
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(logs.Count(std::string(Handler::k_panelFile) + ": no "), 1u) << logs.Text();
    EXPECT_TRUE(logs.Has(std::string("\"") + missing + "\"")) << logs.Text();
    const bool listKept = std::string(missing) != Handler::k_modeList;
    if (listKept) EXPECT_EQ(Options(root.get()), (std::vector<std::string>{"None", "Surfaces", "Projects"}));
    if (std::string(missing) != Handler::k_projectBox) EXPECT_TRUE(Checked(root.get(), Handler::k_projectBox));
    if (std::string(missing) != Handler::k_surfacesBox) EXPECT_TRUE(Checked(root.get(), Handler::k_surfacesBox));
  }
}

}  // namespace
