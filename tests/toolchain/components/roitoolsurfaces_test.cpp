// Surfaces from the ROI panel's Meshes tab in a started application over a
// project of three labelled ellipsoids (tests/projects/scripts/
// mesh_creation_model.py): "Create surfaces?" answered "Create" marches
// them, the surface decision follows; "Discard" leaves no surface key in
// the store (read with plyvel once closed), "Save" keeps them, and the
// saved surfaces exported as OBJ and read by vtkOBJReader lie where
// scikit-image's marching cubes of the same labels puts them.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <json/json.h>

#include "foundation/meshes/meshmanager.h"
#include "foundation/meshset/meshset.h"
#include "foundation/roimanager/roimanager.h"
#include "menustates/menustatemachine.h"
#include "misc/coretrace.h"
#include "projects/meshcreationgltest.h"
#include "projects/voxelproject/voxelproject.h"
#include "support/jsontext.h"
#include "support/logcapture.h"
#include "support/testfiles.h"
#include "support/treepaths.h"
#include "toolchain/components/roitool/roitoollogic.h"
#include "toolchain/components/roitool/roitoolmenuhandler.h"
#include "toolchain/support/promptanswer.h"
#include "toolchain/toolchain.h"
#include "vfframework/vfgui/basicevents.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguislider.h"

namespace {

// The arguments reach the shell as they are, so callers quote each path themselves. A failing
// script is reported without ending the test, and whatever it printed is still returned.
std::string RunScript(const std::string& relative, const std::string& arguments) {
  std::string output;
  const std::string line = std::string(VOXMIRA_PYTHON) + " " +
                           TestSupport::ShellQuote(TestSupport::InSourceTree(relative.c_str())) + " " + arguments;
  // Error output is merged in, so a Python traceback appears in the failure message; a warning on
  // a successful run would also end up in the text the callers parse.
  EXPECT_EQ(TestSupport::RunCommand(line + " 2>&1", &output), 0) << line << "\n" << output;
  return output;
}

class RoiToolSurfacesTest : public MeshCreationGlTest {
 protected:
  void Send(RoiToolMenuHandler& menu, const std::string& action) {
    VF::BasicEvents::GUIAction event;
    event.action = action;
    event.inProgress = false;
    menu.OnMenuEvent(event);
  }

  // The store's surface records, read with plyvel while it is closed.
  std::string SurfaceKeys(VoxelProject& project) {
    // LevelDB lets one process at a time hold a store, so it is closed before the script starts
    // and opened again before returning, because the test goes on using the project. Call this
    // only when no task is still writing.
    ProjectIO::DBAccessor database = project.GetProjectFile().GetDBAccessor();
    const std::string store = database.GetPath().string();
    database.Close();
    const std::string keys = RunScript("tests/toolchain/scripts/surface_keys.py", TestSupport::ShellQuote(store));
    EXPECT_TRUE(database.Open(false, false)) << store;
    return keys;
  }
};

// Both answers are tried on one project under the same three names. Discard comes first, so the
// Save round starts from a store without these surfaces and leaves them there for the export at
// the end.
TEST_F(RoiToolSurfacesTest, DiscardedSurfacesLeaveNoKeyAndSavedOnesExportWhereScikitImageMarchesThem) {
  m_settings.SetBool("positiveMask", true);
  m_settings.SetBool("mcConnectedComponents", false);
  m_settings.SetBool("mcSimpl", false);
  m_settings.SetBool("watertight", false);
  VoxelProject* project = OpenShowingMasks(Write());
  ASSERT_NE(project, nullptr);
  MeshManager* meshes = project->GetMeshManager();
  ASSERT_NE(meshes, nullptr);
  const std::shared_ptr<MeshSet> set = project->GetMeshSetPtr();
  ASSERT_NE(set, nullptr);
  ROIManager* rois = project->GetROIManager();
  // The box runs from minus to plus half the stack size and so spans the whole stack about the
  // origin: a size of 64 gives -32 to 32. A smaller box could cut an ellipsoid and change the
  // triangle counts compared below.
  const glm::vec3 half = project->GetStackSize() * 0.5f;
  rois->SetRoiBB(-half, half, true);
  rois->SetLocked(true);
  ASSERT_TRUE(rois->IsRoiValid());

  const std::shared_ptr<Tool> tool = m_app.GetToolchain()->GetToolFactory().GetRightTool("RoiTool");
  ASSERT_NE(tool, nullptr);
  auto* logic = tool->GetComponent<RoiToolLogic>();
  auto* menu = dynamic_cast<RoiToolMenuHandler*>(tool->GetComponent<ToolMenuHandler>());
  ASSERT_NE(logic, nullptr);
  ASSERT_NE(menu, nullptr);
  // The sliders found below are raw pointers into this tree, so the panel has to outlive their
  // use.
  const std::unique_ptr<VF::GUI::Element> panel = menu->BuildMenu();
  ASSERT_NE(panel, nullptr);
  Send(*menu, "meshesTab");
  menu->Update(0.0f);
  auto* smoothness = dynamic_cast<VF::GUI::Slider*>(VF::GUI::FindChild(panel.get(), "mc_smoothness_slider"));
  auto* depth = dynamic_cast<VF::GUI::Slider*>(VF::GUI::FindChild(panel.get(), "mc_depth_slider"));
  ASSERT_NE(smoothness, nullptr);
  ASSERT_NE(depth, nullptr);
  // Unsmoothed at full resolution: the surfaces scikit-image's marching
  // cubes gives of the labels.
  smoothness->SetValue(0.0f);
  depth->SetValue(0.0f);

  // Built in the order 3, 7, 12, for example "Brain_" + k_stamp + "_7.obj" at index 1. The export
  // below pairs names, paths and labels by index, so its label list must keep the same order.
  const std::array<std::string, 3> names = [] {
    std::array<std::string, 3> n;
    const int labels[] = {3, 7, 12};
    for (int i = 0; i < 3; ++i) n[static_cast<std::size_t>(i)] = std::string("Brain_") + k_stamp + "_" + std::to_string(labels[i]) + ".obj";
    return n;
  }();
  // When no such label is found the title reads as empty, so the comparison fails with a message
  // instead of following a null pointer.
  const auto title = [&] {
    VF::GUI::Element* prompt = m_core->GetMenuStateMachine()->GetPromptRoot();
    auto* label = dynamic_cast<VF::GUI::Label*>(VF::GUI::FindChild(prompt, "promptTitle"));
    return label != nullptr ? label->GetText() : std::string();
  };
  for (const char* answer : {"Discard", "Save"}) {
    SCOPED_TRACE(answer);
    TestSupport::LogCapture log;
    // Emptied in each round, since the count of exactly one below would otherwise include the
    // Discard round's entry.
    ShellTrace::Clear();
    Send(*menu, "create_mesh");
    ASSERT_EQ(title(), "Create surfaces?");
    ToolPanel::AnswerPrompt(*m_core, "Create");
    ASSERT_FALSE(HasFatalFailure());
    // The tools hidden from the tool selector learn that surfaces now exist.
    const std::vector<std::string> trace = ShellTrace::Entries();
    EXPECT_EQ(std::count(trace.begin(), trace.end(), "MenuStateMachine::SetAreHiddenToolsDirty(1)"), 1);
    // A static flag, so it is shared by every RoiToolLogic. It stays set after the marching is
    // done and drops only once the save question is answered.
    EXPECT_TRUE(RoiToolLogic::s_surfaceGenerationActive);
    EXPECT_EQ(meshes->GetMeshSmoothingIterations(), 0);
    EXPECT_EQ(meshes->GetMeshCreationDepth(), 0);
    ASSERT_TRUE(Created(project)) << log.Text();
    for (const std::string& name : names) EXPECT_NE(set->GetMeshByName(name), nullptr) << name << "\n" << log.Text();
    // The test runs this update itself; the question about saving is expected right after it.
    logic->Update(0.01f);
    ASSERT_EQ(title(), "Save surfaces?");
    ToolPanel::AnswerPrompt(*m_core, answer);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_FALSE(RoiToolLogic::s_surfaceGenerationActive);
    // Waits until no task is pending and no surface counts as new, since SurfaceKeys closes the
    // store under any write still running. The frame budget ends a wait that would never finish,
    // and the assertion after the loop then reports it.
    for (int frame = 0; frame < k_frameBudget && (meshes->HasPendingTasks() || set->GetNewMeshCount() != 0); ++frame)
      Frame();
    ASSERT_EQ(set->GetNewMeshCount(), 0u);
    const std::string keys = SurfaceKeys(*project);
    for (const std::string& name : names) {
      // Turned into a string because two char pointers would be compared by address.
      if (std::string(answer) == "Discard") {
        EXPECT_EQ(set->GetMeshByName(name), nullptr) << name;
        // The bare name is searched for, so a leftover record of any kind that carries it fails
        // the test.
        EXPECT_EQ(keys.find(name), std::string::npos) << name << "\n" << keys;
      } else {
        EXPECT_NE(set->GetMeshByName(name), nullptr) << name;
        // The prefix and the tab enclose the name, so neither another kind of record nor a longer
        // name can pass for the surface's metadata.
        EXPECT_NE(keys.find("::meshMeta::" + name + "\t"), std::string::npos) << name << "\n" << keys;
      }
    }
  }

  // The saved surfaces as files a user takes elsewhere.
  const glm::vec3 voxel = project->GetProjectFile().GetVoxelSize();
  const int labels[] = {3, 7, 12};
  std::vector<std::string> exported(names.begin(), names.end());
  std::vector<VF::Path> paths;
  for (const int label : labels) paths.emplace_back((m_dir / ("surface" + std::to_string(label) + ".obj")).string());
  ASSERT_TRUE(meshes->WriteMeshOBJs(exported, paths));
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE("label " + std::to_string(labels[i]));
    // The model is given the project's voxel size, so its vertices can be compared with the
    // exported ones without scaling either.
    const Json::Value expected = ModelSurface(labels[i], voxel);
    ASSERT_TRUE(expected.isObject());
    const Json::Value read = TestSupport::ParseJson(
        RunScript("tests/toolchain/scripts/obj_surface.py",
                  TestSupport::ShellQuote((m_dir / ("surface" + std::to_string(labels[i]) + ".obj")).string())));
    ASSERT_TRUE(read.isObject());
    EXPECT_EQ(read["other_cells"].asInt(), 0);
    EXPECT_EQ(read["triangles"].asInt(), expected["triangles"].asInt());
    // Fatal, because the loop indexes both lists with the length of the first. Vertices are
    // compared by position in the list, so the two scripts have to deliver them in the same order.
    ASSERT_EQ(read["vertices"].size(), expected["vertices"].size());
    for (Json::ArrayIndex v = 0; v < read["vertices"].size(); ++v)
      for (int a = 0; a < 3; ++a)
        ASSERT_NEAR(read["vertices"][v][a].asDouble(), expected["vertices"][v][a].asDouble(), 1e-4) << "vertex " << v;
  }
}

}  // namespace
