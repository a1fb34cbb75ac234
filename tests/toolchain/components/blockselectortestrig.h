#pragma once
// The block selector tool's tests' rig: a full Core with the hands' tools
// made as the class registry makes them, projects of a stated tree placed
// in the room (the engine's stand-ins for their renderer and octree), a
// converted ramp volume opened by path, the organ-segmentation script the
// runs start, a recorder of emitted actions and the Python model.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <json/json.h>
#include <pugixml.hpp>

#include "configsettings/configmanager.h"
#include "core/core.h"
#include "foundation/roimanager/roimanager.h"
#include "foundation/voxels/autoannotation/organsegmentation/ctscanorgansegmenter.h"
#include "foundation/voxels/blockselector/blockselector.h"
#include "foundation/voxels/blockselector/drawnboxes.h"
#include "foundation/voxels/octree/itransformation.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "foundation/voxels/raster/raster.h"
#include "foundation/voxels/render/densevoxelrenderer.h"
#include "geometryrenderer/geometryrenderer.h"
#include "hud/hud.h"
#include "menustates/menustatemachine.h"
#include "projectfileio/project.h"
#include "projectfileio/projectimpltestdouble.h"
#include "projectfileio/projectio.h"
#include "projects/voxelproject/voxelproject.h"
#include "projects/voxelprojecttestaccess.h"
#include "support/jsontext.h"
#include "support/logcapture.h"
#include "support/scriptoracle.h"
#include "support/settingsscope.h"
#include "support/testcontrollers.h"
#include "support/pythonhome.h"
#include "support/testfiles.h"
#include "taskmanager/taskmanager.h"
#include "toolchain/components/blockselectortool/blockselectortoollogic.h"
#include "toolchain/components/blockselectortool/blockselectortoolmenuhandler.h"
#include "toolchain/support/convertedvolume.h"
#include "toolchain/support/toolpaneltest.h"
#include "toolchain/tool.h"
#include "toolchain/toolclassregistry.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vfgui/basicevents.h"
#include "vfframework/vfgui/eventmanager.h"
#include "vfframework/vfgui/vfguiseekbar.h"
#include "vfframework/vfvr/vrworldtransform.h"
#include "vrwidgets/vrselector.h"

namespace BlockSelectorToolTesting {

namespace fs = std::filesystem;
using IController = VF::VR::IController;
using VF::GUI::Element;
using namespace ToolPanel;
using BlockSelectorTesting::DrawnBox;
using Action = VF::BasicEvents::GUIAction;

constexpr const char* k_model = "blockselector_tool_model.py";
constexpr std::int32_t k_pressed = 2;
const float k_nan = std::numeric_limits<float>::quiet_NaN();

Json::Value Model(const std::string& command, const Json::Value& request) {
  return TestSupport::RunScriptOracle(k_model, command, request);
}

Json::Value Vec(const glm::vec3& v) {
  Json::Value out(Json::arrayValue);
  for (int i = 0; i < 3; ++i) out.append(static_cast<double>(v[i]));
  return out;
}
glm::vec3 VecOf3(const Json::Value& v) { return {v[0].asFloat(), v[1].asFloat(), v[2].asFloat()}; }

// A word-wrapped HUD text as one line: its line breaks (written either
// way) as spaces, none at the end.
std::string Unwrapped(std::string text) {
  for (std::size_t at = text.find("<n>"); at != std::string::npos; at = text.find("<n>", at)) text.replace(at, 3, " ");
  for (char& c : text)
    if (c == '\n') c = ' ';
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

fs::path ConfigFile() { return fs::path(VF::FileSystem::GetAbsolutePath("config.xml", VF::Location::LocalAppData)); }

// A project file that states its tree, voxel size and channels only.
class StandInFile : public BareImpl {
 public:
  StandInFile(int k, int height, glm::vec3 voxel, int channels) : m_k(k), m_voxel(voxel), m_channels(channels) {
    pyramidHeight = height;
  }
  int GetTreeK() override { return m_k; }
  glm::vec3 GetVoxelSize() override { return m_voxel; }
  ProjectIO::Channels GetChannelCount() override { return static_cast<ProjectIO::Channels>(m_channels); }

 private:
  int m_k;
  glm::vec3 m_voxel;
  int m_channels;
};

struct Placement {
  glm::vec3 position{0.0f};
  glm::vec3 axis{0.0f, 0.0f, 1.0f};
  float angle = 0.0f;
  float scale = 1.0f;
};

Json::Value PlacementJson(const Placement& p) {
  Json::Value out(Json::objectValue);
  out["position"] = Vec(p.position);
  out["axis"] = Vec(p.axis);
  out["angle"] = p.angle;
  out["scale"] = p.scale;
  return out;
}

// Records the actions an event manager sends out.
class ActionRecorder : public VF::EventReceiver<Action> {
 public:
  explicit ActionRecorder(VF::EventManager* manager) : m_manager(manager) {
    if (m_manager != nullptr) m_manager->Subscribe<Action>(this, VF::EventManager::k_allChannels);
  }
  ~ActionRecorder() override {
    if (m_manager != nullptr) m_manager->Unsubscribe<Action>(this);
  }
  void OnEvent(Action& event) override {
    if (event.action == m_watched) seen.push_back(event);
  }
  void Watch(const std::string& name) { m_watched = name; }
  std::vector<Action> seen;

 private:
  VF::EventManager* m_manager;
  std::string m_watched;
};

struct Hand {
  std::unique_ptr<Tool> tool;
  BlockSelectorToolLogic* logic = nullptr;
  BlockSelectorToolMenuHandler* menu = nullptr;
  std::unique_ptr<Element> panel;
  std::shared_ptr<TestSupport::TestController> controller;

  Element* Find(const std::string& name) const { return VF::GUI::FindChild(panel.get(), name); }
  void Send(const std::string& action, const std::string& argument = "", bool checked = false, float value = 0.0f) {
    Action event;
    event.action = action;
    event.argument = argument;
    event.checked = checked;
    event.value = value;
    event.inProgress = false;
    menu->OnMenuEvent(event);
  }
  void Rebuild() {
    panel.reset();
    panel = menu->BuildMenu();
  }
  void Buttons(bool grip, bool trigger) {
    controller->SetButton(IController::Grip, grip ? k_pressed : 0);
    controller->SetButton(IController::Trigger, trigger ? k_pressed : 0);
  }
};

// The organs the stand-in segmentation finds in the exported 64^3 planes:
// a numpy expression over the voxel indices z, y, x.
constexpr const char* k_labels =
    "((x > 3) * (x < 40) * (y < 35) * 7 + ((z - 30) ** 2 + (y - 34) ** 2 + (x - 38) ** 2 < 150) * 300"
    " + (x % 5 == 0) * (y % 3 == 0)).astype(numpy.uint16)";

class BlockSelectorToolTest : public ToolPanelTest<Hand> {
 protected:
  void SetUp() override {
    // The segmentation's script runs in the embedded interpreter.
    TestSupport::StartTestInterpreter();
    ToolPanelTest::SetUp();
    if (HasFatalFailure()) return;
    m_settings.SetFloat("veZudoCellSize", 30.0f);
    VF::VRWorldTransform* world = m_core->GetVRWorldTransform();
    ASSERT_NE(world, nullptr);
    world->StopAnimation();
    world->SetRotation(0.0f);
    world->SetTranslation(glm::vec3(0.0f));
    m_script = m_dir / "segment.py";
    CTScanOrganSegmenter::SetScriptPath(m_script.string());
    ASSERT_FALSE(BlockSelectorToolMenuHandler::IsTotalSegmentatorRunning());
  }
  void TearDown() override {
    // A run the test left blocked ends before the Core goes.
    TestSupport::WriteFileBytes(m_dir / "release", "");
    for (int i = 0; i < 1000 && BlockSelectorToolMenuHandler::IsTotalSegmentatorRunning(); ++i) Pump();
    CTScanOrganSegmenter::SetScriptPath("");
    ToolPanelTest::TearDown();
  }

  Hand& MakeHand(bool right) {
    auto hand = std::make_unique<Hand>();
    hand->tool = std::make_unique<Tool>(m_core.get(), "BlockSelectorTool");
    hand->tool->rightHand = right;
    hand->controller = TestSupport::MakeTestController(right ? "right" : "left");
    hand->tool->SetController(hand->controller);
    hand->logic =
        dynamic_cast<BlockSelectorToolLogic*>(ToolClassRegistry::Create(hand->tool.get(), "BlockSelectorToolLogic"));
    hand->menu = dynamic_cast<BlockSelectorToolMenuHandler*>(
        ToolClassRegistry::Create(hand->tool.get(), "BlockSelectorToolMenuHandler"));
    EXPECT_NE(hand->logic, nullptr);
    EXPECT_NE(hand->menu, nullptr);
    if (hand->logic != nullptr) hand->logic->Configure(pugi::xml_node());
    if (hand->menu != nullptr) hand->panel = hand->menu->BuildMenu();
    EXPECT_NE(hand->panel, nullptr) << "BlockSelectorToolMenu.xml did not load";
    m_hands.push_back(std::move(hand));
    return *m_hands.back();
  }

  // A project of the stated tree in the box, placed in the room, with the
  // engine's stand-ins for its renderer and octree; current.
  VoxelProject* OpenStandIn(int k, int height, glm::vec3 boxMin, glm::vec3 boxMax, const Placement& placement,
                            glm::vec3 voxel = glm::vec3(1.0f), int channels = 1) {
    m_core->CloseProjects();
    auto file = std::make_shared<StandInFile>(k, height, voxel, channels);
    file->Bind("cells", m_dir.Path());
    auto* project = new VoxelProject(m_core.get());
    VoxelProjectTestAccess access(*project);
    project->GetTransformation()->SetBoundingBox(boxMin, boxMax);
    access.OpenWithStandIns(ProjectIO::Project(file));
    project->SetGrFront(&m_front);
    EXPECT_NE(project->GetGrFront(), nullptr);
    ITransformation* t = project->GetTransformation();
    t->SetBoundingBox(boxMin, boxMax);
    t->SetRoomOffset(glm::vec3(0.0f));
    t->SetRoomRotation(glm::mat4(1.0f));
    t->SetPosition(placement.position);
    t->SetRotation(glm::rotate(glm::mat4(1.0f), placement.angle, glm::normalize(placement.axis)));
    t->SetScale(placement.scale);
    m_core->SetProject(project);
    project->SetIsCurrent(true);
    return project;
  }

  // A converted 64^3 UINT16 ramp (ConvertedVolume::Ramp), opened by path.
  VoxelProject* OpenConverted() {
    const fs::path volume = ConvertedVolume::WriteVolume(m_dir / ("converted" + std::to_string(m_written++)),
                                                         glm::vec3(0.5f, 0.5f, 2.0f));
    m_core->CloseProjects();
    auto* project = new VoxelProject(m_core.get());
    project->Init();
    if (!project->OpenProjectFile(volume.string().c_str(), false)) {
      delete project;
      ADD_FAILURE() << "the project at " << volume << " does not open";
      return nullptr;
    }
    m_core->SetProject(project);
    project->SetIsCurrent(true);
    return project;
  }

  // The renderer the current project's outlines go to.
  GeometryRenderer& Front() {
    VoxelProject* project = m_core->GetCurrentProject();
    GeometryRenderer* front = project != nullptr ? project->GetGrFront() : nullptr;
    return front != nullptr ? *front : m_front;
  }
  std::vector<DrawnBox> TakeOutlines() {
    std::string problem;
    std::vector<DrawnBox> boxes = BlockSelectorTesting::SolidBoxesIn(Front(), problem);
    EXPECT_EQ(problem, "");
    Front().Clear(false);
    return boxes;
  }

  // The frame thread's share of the shared pool, once.
  static void Pump() {
    TaskManager::GetInstance()->ProcessCallbacks();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Frames until the run has ended (at most 30 s).
  static bool PumpUntilRunEnds() {
    for (int i = 0; i < 1500; ++i) {
      Pump();
      if (!BlockSelectorToolMenuHandler::IsTotalSegmentatorRunning()) return true;
    }
    return false;
  }

  // The organ segmentation script the run starts: it writes its arguments
  // to argv.json, waits for the file "release" when told to, and exits
  // with `status`.
  // The segmentation script: it notes its argv, waits for the release file
  // when asked to, leaves the label volume of LabelsText at the result
  // path when it is to succeed, and exits with `status`.
  void WriteScript(int status, bool waitForRelease = false) {
    std::string text =
        "import json, os, sys, time\n"
        "here = os.path.dirname(os.path.abspath(__file__))\n"
        "json.dump(sys.argv, open(os.path.join(here, 'argv.json'), 'w'))\n";
    if (waitForRelease)
      text += "end = time.time() + 30\n"
              "while not os.path.exists(os.path.join(here, 'release')) and time.time() < end:\n"
              "    time.sleep(0.02)\n";
    if (status == 0)
      text += "import numpy, tifffile\n"
              "z, y, x = numpy.mgrid[0:64, 0:64, 0:64]\n"
              "labels = " + std::string(k_labels) + "\n"
              "tifffile.imwrite(" + TestSupport::JsonString(CTScanOrganSegmenter::ResultPath().string()) +
              ", labels)\n";
    text += "sys.exit(" + std::to_string(status) + ")\n";
    TestSupport::WriteFileBytes(m_script, text);
    fs::remove(m_dir / "release");
  }

  Json::Value StoredCell() {
    Json::Value request(Json::objectValue);
    request["file"] = ConfigFile().string();
    request["names"].append("veZudoCellSize");
    return Model("config", request)["veZudoCellSize"];
  }

  HUD& Hud() { return *m_core->GetHUD(); }

  TestSupport::SettingsScope m_settings;
  TestSupport::TempDir m_dir;
  GeometryRenderer m_front;
  fs::path m_script;
  int m_written = 0;
};

}  // namespace BlockSelectorToolTesting
