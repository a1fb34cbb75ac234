// The colour switch menu on the application's full Core over voxel
// projects of one to four channels: pushed from the volume menu, the rows,
// wires and end points per channel count, the swatches where the drop ids
// fall, end points dragged by synthetic pointer events and dropped at 200
// heights against a numpy model of the drop id (scripts/color_switch_model.py),
// drags the menu cancels, "u_splineParam" as the material and the program
// hold it against the model, the colour-blind table (config.xml read by
// Python), the one-frame placement of "update_shader_settings", the exit
// after the project closed, screens that lack elements, the key-frame
// recorder, and the menu drawn on view 0: the swatches checked by the menu
// screen harness, each wire's ink followed from its row to its swatch.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <GL/glew.h>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <gtest/gtest.h>

#include "configsettings/configmanager.h"
#include "core/core.h"
#include "vfframework/vfgui/eventmanager.h"
#include "keyframes/keyframemanager.h"
#include "support/keyframemanagerprobe.h"
#include "menucoretest.h"
#include "menuscreentest.h"
#include "menustates/colorswitchmenustate.h"
#include "menustates/densevoxelactionmenustate.h"
#include "menustates/menustatemachine.h"
#include "menustates/rootmenustate.h"
#include "projectfileio/projectio.h"
#include "projects/voxelproject/voxelproject.h"
#include "projects/voxelprojecttestaccess.h"
#include "support/logcapture.h"
#include "support/testfiles.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vfgui/basicevents.h"
#include "vfframework/vfgui/vfguibutton.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "vfframework/vfmaterials/vfmaterial.h"
#include "vfframework/vfmaterials/vfmaterialinstance.h"
#include "vfframework/vfmaterials/vfparameter.h"
#include "vfframework/vfshader/vfshader.h"

namespace {

namespace fs = std::filesystem;
namespace Events = VF::BasicEvents;
using VF::GUI::Draggable;
using VF::GUI::Element;
using Colors = VoxelProject::Colors;
using Ids = std::vector<int>;

std::string Script() {
  return std::string(VOXMIRA_PYTHON) + " " +
         TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/color_switch_model.py");
}

// The model's answer for `input`.
std::string Model(const std::string& command, const std::string& input, const fs::path& folder) {
  const fs::path file = folder / (command + ".json");
  TestSupport::WriteFileBytes(file, input);
  std::string output;
  EXPECT_EQ(TestSupport::RunCommand(Script() + " " + command + " < " + TestSupport::ShellQuote(file.string()) +
                                        " 2>&1",
                                    &output),
            0)
      << output;
  return output;
}

std::string Number(float value) {
  std::ostringstream text;
  text.precision(9);
  text << value;
  return text.str();
}

glm::vec3 SplineParameter(const Element& wire) {
  const auto& instance = wire.GetProxy().GetMaterial();
  glm::vec3 value(NAN);
  if (!instance) return value;
  const VF::Parameter* p = instance->GetMaterial()->FindParameter("u_splineParam");
  if (p == nullptr) return value;
  std::memcpy(&value, &instance->GetValues()[p->GetWordIndex()], sizeof(value));
  return value;
}

class ColorSwitchMenuTest : public MenuCoreTest {
 protected:
  void SetUp() override {
    MenuCoreTest::SetUp();
    if (HasFatalFailure()) return;
    m_settings.SetBool("useColorBlindMode", false);
    m_display->SetViewVisible(0, true);
  }
  void TearDown() override {
    GUILoader::GetInstance().SetGUIDirectory("Menus/");
    MenuCoreTest::TearDown();
  }
  void AfterCore() override {
    for (ProjectIO::Project& file : m_files) file.Close();
  }

  // A project of `channels` channels installed as the Core's project, or
  // attached to it.
  VoxelProject* Install(int channels, bool attached = false) {
    const fs::path folder = m_dir / ("p" + std::to_string(m_files.size()));
    fs::create_directories(folder);
    m_files.push_back(VoxelProjectTesting::FramesProject(folder, 1, static_cast<ProjectIO::Channels>(channels)));
    auto* project = new VoxelProject(m_core.get(), attached);
    VoxelProjectTestAccess(*project).OpenWithStandIns(m_files.back());
    if (attached) {
      m_core->SetAttachedProject(project);
    } else {
      m_core->SetProject(project);
    }
    return project;
  }
  static void SetIds(VoxelProject* project, const Ids& ids) {
    for (std::size_t i = 0; i < ids.size(); ++i)
      project->SetColorIdForChannel(static_cast<int>(i), static_cast<Colors>(ids[i]));
  }
  static Ids ProjectIds(VoxelProject* project) {
    Ids ids;
    for (int i = 0; i < 4; ++i) ids.push_back(static_cast<int>(project->GetColorIdForChannel(i)));
    return ids;
  }
  static Ids MenuIds(const ColorSwitchMenuState& menu) {
    Ids ids;
    for (Colors c : menu.GetColorIds()) ids.push_back(static_cast<int>(c));
    return ids;
  }

  // Pushed and given two frames: the first lays the screen out, the second
  // places against that layout.
  ColorSwitchMenuState* Push() {
    auto* menu = m_machine->PushState<ColorSwitchMenuState>();
    Frame();
    Frame();
    return menu;
  }
  void Restart() {
    m_machine->Reset();
    m_core->CloseProjects();
    m_machine->PushState<RootMenuState>();
  }

  static Element* Find(const ColorSwitchMenuState& menu, const std::string& name) {
    return VF::GUI::FindChild(menu.GetRoot(), name);
  }
  static Draggable* EndPoint(const ColorSwitchMenuState& menu, int channel) {
    return dynamic_cast<Draggable*>(Find(menu, "EndPoint" + std::to_string(channel + 1)));
  }

  // The blocks' rectangles after the last layout.
  struct Geometry {
    float top = 0.0f;   // T: the channel block's centre plus half the colours' height
    float slot = 0.0f;  // s: the colours' height over 20
    float height = 0.0f;
    float colorsLeft = 0.0f;
    float colorsTop = 0.0f;
    float colorsBottom = 0.0f;
    float blockRight = 0.0f;
  };
  static Geometry GeometryOf(const ColorSwitchMenuState& menu) {
    const Element* colors = Find(menu, "ColorsBlock");
    const Element* block = Find(menu, "ChannelBlock");
    Geometry g;
    if (colors == nullptr || block == nullptr) {
      ADD_FAILURE() << "no blocks";
      return g;
    }
    g.height = 2.0f * colors->m_halfSize.y;
    g.slot = g.height / 20.0f;
    g.top = block->m_centre.y + colors->m_halfSize.y;
    g.colorsLeft = colors->m_centre.x - colors->m_halfSize.x;
    g.colorsTop = colors->m_centre.y + colors->m_halfSize.y;
    g.colorsBottom = colors->m_centre.y - colors->m_halfSize.y;
    g.blockRight = block->m_centre.x + block->m_halfSize.x;
    return g;
  }
  // Where an end point of colour `id` rests, with `slots` slots.
  static glm::vec2 Rest(const ColorSwitchMenuState& menu, int channel, int id, float slots = 20.0f) {
    const Geometry g = GeometryOf(menu);
    const float s = g.height / slots;
    return {g.colorsLeft - EndPoint(menu, channel)->m_halfSize.x, g.top - s / 2.0f - 2.0f * s * static_cast<float>(id)};
  }

  // Takes the end point, moves the pointer to `target` in steps it follows
  // (shorter than its half size), and, with `frameAtTarget`, lets the menu
  // see it there still held before the release. The frame after the
  // release serves the drop.
  void Drag(const ColorSwitchMenuState& menu, int channel, glm::vec2 target, bool frameAtTarget = false) {
    Draggable* end = EndPoint(menu, channel);
    ASSERT_NE(end, nullptr);
    glm::vec2 at = end->GetPosition();
    PointerAt(at);
    Button(true);
    ASSERT_TRUE(end->IsDragging());
    Frame();
    ASSERT_TRUE(menu.IsEndPointHeld(channel));
    const glm::vec2 path = target - at;
    const int steps = std::max(1, static_cast<int>(std::ceil(glm::length(path) / 0.02f)));
    for (int i = 1; i < steps; ++i) PointerAt(at + path * (static_cast<float>(i) / static_cast<float>(steps)));
    PointerAt(target);
    if (frameAtTarget) Frame();
    Button(false);
    Frame();
  }

  // The bool variable as "config.xml" on disk holds it, read by Python.
  static std::string StoredBool(const char* name) {
    const fs::path config = VF::FileSystem::GetAbsolutePath("config.xml", VF::Location::LocalAppData);
    std::string value;
    TestSupport::RunCommand("/usr/bin/python3 -c \"import sys, xml.etree.ElementTree as E; "
                            "print(' '.join(e.get('value') for e in E.parse(sys.argv[1]).iter() "
                            "if e.get('name')==sys.argv[2] and e.tag=='bool').lower())\" " +
                                TestSupport::ShellQuote(config.string()) + " " + name,
                            &value);
    while (!value.empty() && value.back() == '\n') value.pop_back();
    return value;
  }
  static bool BoxChecked(const ColorSwitchMenuState& menu) {
    auto* box = dynamic_cast<VF::GUI::CheckBox*>(Find(menu, "colorblind_checkbox"));
    EXPECT_NE(box, nullptr);
    return box != nullptr && box->IsChecked();
  }
  std::vector<WorldStateRefresh> Recordings() const {
    return KeyFrameManagerProbe::Refreshes();
  }

  std::vector<ProjectIO::Project> m_files;
};

TEST_F(ColorSwitchMenuTest, TheVolumeMenusButtonPushesTheMenuOverItAndExitGoesBack) {
  Install(3);
  auto* volume = m_machine->PushState<DenseVoxelActionMenuState>();
  ASSERT_NE(volume, nullptr);
  Frame();
  TestSupport::LogCapture log;
  Send("volaction_colorSwitch");
  auto* menu = dynamic_cast<ColorSwitchMenuState*>(m_machine->GetFrontState());
  ASSERT_NE(menu, nullptr);
  EXPECT_TRUE(log.Has("I: PushState: 2")) << log.Text();
  EXPECT_TRUE(m_machine->IsGivenState(IState::ColorSwitch));
  EXPECT_EQ(menu->GetType(), 4);
  EXPECT_TRUE(menu->HasMenuScreen());
  ASSERT_NE(menu->GetRoot(), nullptr);
  EXPECT_TRUE(menu->IsPlacing());
  EXPECT_EQ(menu->GetChannelCount(), 3);
  // The screen hears the pointer on the state layer.
  EXPECT_NE(static_cast<VF::EventReceiver<Events::GUIPointerButton>*>(EndPoint(*menu, 0))->GetEventManager(), nullptr);
  Frame();
  Send("colorSwitch_exit");
  EXPECT_EQ(m_machine->GetFrontState(), volume);
  Frame();
  EXPECT_TRUE(m_machine->IsDeleteComplete());
}

TEST_F(ColorSwitchMenuTest, WithoutAProjectTheMenuHasNoScreenAndTouchesNothing) {
  m_settings.SetBool("useColorBlindMode", true);
  auto* menu = Push();
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(menu->GetRoot(), nullptr);
  EXPECT_FALSE(menu->IsPlacing());
  EXPECT_EQ(menu->GetChannelCount(), 0);
  for (const char* action : {"color_blind", "wrist_selection_action", "update_shader_settings"}) Send(action);
  Frame();
  EXPECT_TRUE(ConfigManager::GetBoolVariable("useColorBlindMode"));
  // Not subscribed: the exit action does not reach it, its Close pops it.
  Send("colorSwitch_exit");
  EXPECT_EQ(m_machine->GetFrontState(), menu);
  menu->Close();
  EXPECT_TRUE(m_machine->IsBaseState());
  Frame();
  EXPECT_TRUE(m_machine->IsBaseState());
}

// One row, wire and end point per channel; the others hidden.
TEST_F(ColorSwitchMenuTest, EachChannelHasARowAWireAndAnEndPointOnItsColour) {
  const Ids colours[] = {{7}, {2, 8}, {9, 0, 4}, {1, 3, 5, 6}};
  for (int channels = 1; channels <= 4; ++channels) {
    SCOPED_TRACE(std::to_string(channels) + " channels");
    VoxelProject* project = Install(channels);
    SetIds(project, colours[channels - 1]);
    auto* menu = Push();
    ASSERT_NE(menu->GetRoot(), nullptr);
    EXPECT_EQ(menu->GetChannelCount(), channels);
    for (int n = 1; n <= 4; ++n) {
      const bool shown = n <= channels;
      for (const std::string& name : {"wire" + std::to_string(n), "Channel#" + std::to_string(n),
                                      "Channel#" + std::to_string(n) + "Background", "EndPoint" + std::to_string(n)}) {
        Element* element = Find(*menu, name);
        ASSERT_NE(element, nullptr) << name;
        EXPECT_EQ(element->m_visible, shown) << name;
      }
    }
    for (int i = 0; i < channels; ++i) {
      const int id = colours[channels - 1][static_cast<std::size_t>(i)];
      EXPECT_EQ(static_cast<int>(menu->GetColorIds()[static_cast<std::size_t>(i)]), id);
      const glm::vec2 rest = Rest(*menu, i, id);
      EXPECT_EQ(EndPoint(*menu, i)->GetPosition(), rest) << "channel " << i;
      // Drawn there: its centre follows its position.
      EXPECT_EQ(EndPoint(*menu, i)->m_centre, rest);
    }
    Restart();
  }
}

// The template's swatches lie where the ids fall: swatch k's centre at
// T - s/2 - 2sk and its height s, and the blocks share their centre.
TEST_F(ColorSwitchMenuTest, TheSwatchesLieWhereTheDropIdsFall) {
  Install(1);
  auto* menu = Push();
  const Geometry g = GeometryOf(*menu);
  EXPECT_NEAR(Find(*menu, "ChannelBlock")->m_centre.y, Find(*menu, "ColorsBlock")->m_centre.y, 1e-6f);
  for (int k = 0; k < 10; ++k) {
    const Element* swatch = Find(*menu, "ColorSwatch" + std::to_string(k));
    ASSERT_NE(swatch, nullptr) << k;
    EXPECT_NEAR(swatch->m_centre.y, g.top - g.slot / 2.0f - 2.0f * g.slot * static_cast<float>(k), 1e-5f) << k;
    EXPECT_NEAR(2.0f * swatch->m_halfSize.y, g.slot, 1e-5f) << k;
    EXPECT_EQ(ColorSwitchMenuState::DropColor(g.top, g.slot, swatch->m_centre.y), static_cast<Colors>(k));
    // The swatch shows the volume's own colour for the id (the proxy
    // keeps it linearised).
    const Element* fill = k == 9 ? Find(*menu, "ColorSwatch9Fill") : swatch;
    const glm::vec3 wanted = VoxelProject::k_channelColors[static_cast<std::size_t>(k)];
    for (int c = 0; c < 3; ++c) {
      const float byte = std::round(std::pow(fill->GetProxy().GetColor()[c], 1.0f / 2.2f) * 255.0f);
      EXPECT_EQ(byte, std::round(wanted[c] * 255.0f)) << "swatch " << k << " component " << c;
    }
  }
  // The wires share the first one's rectangle; the gap holds the drop zone.
  for (int n = 2; n <= 4; ++n) {
    EXPECT_EQ(Find(*menu, "wire" + std::to_string(n))->m_centre, Find(*menu, "wire1")->m_centre);
    EXPECT_EQ(Find(*menu, "wire" + std::to_string(n))->m_halfSize, Find(*menu, "wire1")->m_halfSize);
  }
  EXPECT_GT(g.colorsLeft - g.blockRight, 0.5f);
}

// 200 drops from above the first swatch to below the last, exact halves
// between swatches among them, against the numpy model.
TEST_F(ColorSwitchMenuTest, ADropTakesTheSwatchTheModelGivesAndSnapsOntoIt) {
  VoxelProject* project = Install(1);
  auto* menu = Push();
  const Geometry g = GeometryOf(*menu);
  std::vector<float> heights;
  for (int k = -1; k <= 9; ++k) heights.push_back(g.top - g.slot / 2.0f - 2.0f * g.slot * (static_cast<float>(k) + 0.5f));
  const float low = g.colorsBottom - 0.095f;
  const float high = g.colorsTop + 0.095f;
  while (heights.size() < 200)
    heights.push_back(high + (low - high) * static_cast<float>(heights.size() - 11) / 188.0f);
  std::string input = "{\"top\": " + Number(g.top) + ", \"slot\": " + Number(g.slot) + ", \"heights\": [";
  for (std::size_t i = 0; i < heights.size(); ++i) input += (i ? ", " : "") + Number(heights[i]);
  std::istringstream model(Model("drops", input + "]}", m_dir.Path()));
  const float restX = Rest(*menu, 0, 0).x;
  int halves = 0;
  for (std::size_t i = 0; i < heights.size(); ++i) {
    int wanted = -1;
    ASSERT_TRUE(model >> wanted) << "the model gave too few ids";
    SCOPED_TRACE("drop " + std::to_string(i) + " at " + Number(heights[i]));
    // Somewhere else first, so that every drop changes something.
    project->SetColorIdForChannel(0, static_cast<Colors>((wanted + 5) % 10));
    Send("update_shader_settings");
    Frame();
    Drag(*menu, 0, {restX, heights[i]});
    EXPECT_FALSE(menu->IsEndPointHeld(0));
    EXPECT_EQ(static_cast<int>(menu->GetColorIds()[0]), wanted);
    EXPECT_EQ(static_cast<int>(project->GetColorIdForChannel(0)), wanted);
    EXPECT_EQ(EndPoint(*menu, 0)->GetPosition(), Rest(*menu, 0, wanted));
    // Exactly half-way: the next swatch down.
    const float x = (g.top - g.slot / 2.0f - heights[i]) / g.slot / 2.0f;
    if (x == std::floor(x) + 0.5f) {
      ++halves;
      EXPECT_EQ(wanted, std::clamp(static_cast<int>(std::floor(x)) + 1, 0, 9)) << "x " << x;
    }
  }
  EXPECT_GE(halves, 9) << "the halves were not hit exactly";
}

// A mouse drags as a hand flicks: a press, a few moves each longer than the
// end point's half size, and the release, all before the menu's next
// frame. The end point follows every move and its drop takes the swatch
// under it; one let go out of the zone is no drop.
TEST_F(ColorSwitchMenuTest, AQuickDragBetweenTwoFramesDropsWhereItIsLetGo) {
  VoxelProject* project = Install(2);
  SetIds(project, {0, 1});
  auto* menu = Push();
  const Geometry g = GeometryOf(*menu);
  struct Case {
    const char* name;
    glm::vec2 target;
    int wanted;
  };
  const glm::vec2 rest = Rest(*menu, 0, 0);
  const Case cases[] = {
      {"onto swatch 6", {rest.x, g.top - g.slot / 2.0f - 2.0f * g.slot * 6.0f}, 6},
      {"onto swatch 2", {rest.x + 0.02f, g.top - g.slot / 2.0f - 2.0f * g.slot * 2.0f}, 2},
      {"into the channel block, out of the zone", {g.blockRight - 0.05f, Find(*menu, "Channel#1")->m_centre.y}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Draggable* end = EndPoint(*menu, 0);
    const glm::vec2 at = end->GetPosition();
    PointerAt(at);
    Button(true);
    ASSERT_TRUE(end->IsDragging());
    for (int i = 1; i < 3; ++i) PointerAt(at + (c.target - at) * (static_cast<float>(i) / 3.0f));
    PointerAt(c.target);
    EXPECT_EQ(end->GetPosition(), c.target);
    Button(false);
    Frame();
    EXPECT_FALSE(end->IsDragging());
    EXPECT_FALSE(menu->IsEndPointHeld(0));
    EXPECT_EQ(MenuIds(*menu)[0], c.wanted);
    EXPECT_EQ(ProjectIds(project)[0], c.wanted);
    EXPECT_EQ(end->GetPosition(), Rest(*menu, 0, c.wanted));
    EXPECT_EQ(ProjectIds(project)[1], 1) << "the other channel keeps its colour";
  }
}

// Drags the menu drops: it stops following and goes back to its colour.
TEST_F(ColorSwitchMenuTest, ADragOutOfTheZoneIsCancelledAndTheEndPointSnapsBack) {
  m_settings.SetBool("useColorBlindMode", true);
  VoxelProject* project = Install(2);
  SetIds(project, {4, 6});
  auto* menu = Push();
  const Geometry g = GeometryOf(*menu);
  const glm::vec2 rest = Rest(*menu, 0, 4);
  const float rowY = Find(*menu, "Channel#1")->m_centre.y;
  struct Case {
    const char* name;
    glm::vec2 target;
  };
  const Case cases[] = {
      {"into the channel block", {g.blockRight - 0.05f, rowY}},
      {"just short of the channel block's margin", {g.blockRight + 0.09f, rest.y}},
      {"more than 0.1 above the colours", {rest.x, g.colorsTop + 0.12f}},
      {"more than 0.1 below the colours", {rest.x, g.colorsBottom - 0.12f}},
      {"onto the swatches, past 0.1 right of their edge", {g.colorsLeft + 0.12f, rest.y - 0.3f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Drag(*menu, 0, c.target, /*frameAtTarget=*/true);
    EXPECT_FALSE(EndPoint(*menu, 0)->IsDragging());
    EXPECT_FALSE(menu->IsEndPointHeld(0));
    EXPECT_EQ(MenuIds(*menu)[0], 4);
    EXPECT_EQ(ProjectIds(project)[0], 4);
    EXPECT_EQ(EndPoint(*menu, 0)->GetPosition(), rest);
    EXPECT_TRUE(ConfigManager::GetBoolVariable("useColorBlindMode")) << "nothing was dropped";
    // The pointer moving on does not take it along.
    PointerAt(c.target + glm::vec2(0.0f, 0.01f));
    Frame();
    EXPECT_EQ(EndPoint(*menu, 0)->GetPosition(), rest);
  }
  // A position that is not a number, held or let go, is no drop.
  for (bool release : {false, true}) {
    SCOPED_TRACE(release ? "NaN at the release" : "NaN while held");
    Draggable* end = EndPoint(*menu, 1);
    PointerAt(end->GetPosition());
    Button(true);
    Frame();
    ASSERT_TRUE(menu->IsEndPointHeld(1));
    end->SetPosition(glm::vec2(std::numeric_limits<float>::quiet_NaN()));
    if (release) end->StopDragging();
    Frame();
    Button(false);
    Frame();
    EXPECT_FALSE(menu->IsEndPointHeld(1));
    EXPECT_EQ(MenuIds(*menu)[1], 6);
    EXPECT_EQ(ProjectIds(project)[1], 6);
    EXPECT_EQ(end->GetPosition(), Rest(*menu, 1, 6));
  }
  EXPECT_TRUE(ConfigManager::GetBoolVariable("useColorBlindMode"));
}

// A drop sets the colour, clears the colour-blind mode (saved: config.xml
// as Python reads it), unchecks the box and records the key frame.
TEST_F(ColorSwitchMenuTest, ADropClearsTheColourBlindModeAndUnchecksTheBox) {
  m_settings.SetBool("useColorBlindMode", true);
  ASSERT_EQ(StoredBool("useColorBlindMode"), "true");
  VoxelProject* project = Install(2);
  SetIds(project, {0, 3});
  KeyFrameManager* keyFrames = m_core->GetKeyFrameManager();
  keyFrames->SetAreKeyFramesActive(true);
  KeyFrameManagerProbe::SetWorldStateKeyFrame(*keyFrames, {2, 7});
  auto* menu = Push();
  EXPECT_TRUE(BoxChecked(*menu));
  const Geometry g = GeometryOf(*menu);
  Drag(*menu, 1, {Rest(*menu, 1, 3).x, g.top - g.slot / 2.0f - 2.0f * g.slot * 8.0f});
  EXPECT_EQ(MenuIds(*menu)[1], 8);
  EXPECT_EQ(ProjectIds(project)[1], 8);
  EXPECT_EQ(project->GetColorForChannel(1), VoxelProject::k_channelColors[8]);
  EXPECT_FALSE(ConfigManager::GetBoolVariable("useColorBlindMode"));
  EXPECT_EQ(StoredBool("useColorBlindMode"), "false");
  EXPECT_FALSE(BoxChecked(*menu));
  ASSERT_EQ(Recordings().size(), 1u);
  EXPECT_EQ(Recordings()[0].time, std::make_pair(2, 7));
  EXPECT_FALSE(Recordings()[0].keepCurrentCamera);
}

TEST_F(ColorSwitchMenuTest, TheColourBlindSwitchWritesItsTable) {
  struct Case {
    int channels;
    bool before;
    Ids start;
    Ids after;
  };
  const Case cases[] = {
      {1, false, {4, 1, 2, 8}, {7, 1, 2, 8}},  // on: white, the rest not written
      {1, true, {4, 1, 2, 8}, {4, 1, 2, 8}},   // off: unchanged
      {2, false, {0, 3, 8, 9}, {6, 2, 4, 5}},  // all four written
      {2, true, {6, 2, 4, 5}, {0, 3, 5, 6}},
      {4, false, {9, 9, 9, 9}, {6, 2, 4, 5}},
      {4, true, {1, 1, 1, 1}, {0, 3, 5, 6}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.channels) + " channels, mode " + (c.before ? "on" : "off") + " before");
    m_settings.SetBool("useColorBlindMode", c.before);
    VoxelProject* project = Install(c.channels);
    SetIds(project, c.start);
    auto* menu = Push();
    ASSERT_EQ(BoxChecked(*menu), c.before);
    Send("color_blind");
    EXPECT_EQ(ProjectIds(project), c.after);
    const Ids menuIds = MenuIds(*menu);
    for (int i = 0; i < c.channels; ++i) EXPECT_EQ(menuIds[static_cast<std::size_t>(i)], c.after[static_cast<std::size_t>(i)]);
    EXPECT_EQ(ConfigManager::GetBoolVariable("useColorBlindMode"), !c.before);
    EXPECT_EQ(StoredBool("useColorBlindMode"), c.before ? "false" : "true");
    EXPECT_EQ(BoxChecked(*menu), c.before) << "the handler leaves the box as the click left it";
    // The end points move to the new colours at the next tick.
    Frame();
    for (int i = 0; i < c.channels; ++i)
      EXPECT_EQ(EndPoint(*menu, i)->GetPosition(), Rest(*menu, i, c.after[static_cast<std::size_t>(i)])) << i;
    Restart();
  }
}

TEST_F(ColorSwitchMenuTest, ShaderSettingsPlaceTheEndPointsOnNineteenSlotsForOneFrame) {
  VoxelProject* project = Install(4);
  SetIds(project, {0, 3, 5, 6});
  auto* menu = Push();
  // Changed behind the menu's back: the action reads the ids again.
  project->SetColorIdForChannel(1, VoxelProject::Grey);
  const Ids ids = {0, 8, 5, 6};
  Send("update_shader_settings");
  EXPECT_EQ(MenuIds(*menu), ids);
  const Geometry g = GeometryOf(*menu);
  for (int i = 0; i < 4; ++i) {
    const glm::vec2 at = EndPoint(*menu, i)->GetPosition();
    const glm::vec2 wanted = Rest(*menu, i, ids[static_cast<std::size_t>(i)], 19.0f);
    EXPECT_NEAR(at.x, wanted.x, 1e-6f) << i;
    EXPECT_NEAR(at.y, wanted.y, 1e-6f) << i;
  }
  // End points 2 and 3 (ids 5 and 6) stand 2H/19 apart.
  EXPECT_NEAR(EndPoint(*menu, 2)->GetPosition().y - EndPoint(*menu, 3)->GetPosition().y, 2.0f * g.height / 19.0f, 1e-5f);
  Frame();
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(EndPoint(*menu, i)->GetPosition(), Rest(*menu, i, ids[static_cast<std::size_t>(i)])) << i;
  EXPECT_NEAR(EndPoint(*menu, 2)->GetPosition().y - EndPoint(*menu, 3)->GetPosition().y, 2.0f * g.height / 20.0f, 1e-5f);
}

// "u_splineParam" of each wire as its material instance holds it and as
// the program has it once the wire is drawn, against the model, at rest
// and while an end point is held.
TEST_F(ColorSwitchMenuTest, EachWiresSplineParameterIsTheModelsAndReachesTheProgram) {
  VoxelProject* project = Install(4);
  SetIds(project, {2, 7, 1, 9});
  auto* menu = Push();
  const auto check = [&](const char* when) {
    SCOPED_TRACE(when);
    const Element* wire = Find(*menu, "wire1");
    std::string input = "{\"wire\": {\"centre\": [" + Number(wire->m_centre.x) + ", " + Number(wire->m_centre.y) +
                        "], \"half\": [" + Number(wire->m_halfSize.x) + ", " + Number(wire->m_halfSize.y) +
                        "]}, \"rows\": [";
    std::string ends;
    for (int i = 0; i < 4; ++i) {
      input += (i ? ", " : "") + Number(Find(*menu, "Channel#" + std::to_string(i + 1))->m_centre.y);
      const glm::vec2 p = EndPoint(*menu, i)->GetPosition();
      ends += std::string(i ? ", " : "") + "[" + Number(p.x) + ", " + Number(p.y) + "]";
    }
    std::istringstream model(Model("spline", input + "], \"ends\": [" + ends + "]}", m_dir.Path()));
    for (int i = 0; i < 4; ++i) {
      Element* element = Find(*menu, "wire" + std::to_string(i + 1));
      glm::vec3 wanted;
      ASSERT_TRUE(model >> wanted.x >> wanted.y >> wanted.z);
      const glm::vec3 held = SplineParameter(*element);
      for (int c = 0; c < 3; ++c) EXPECT_NEAR(held[c], wanted[c], 1e-5f) << "wire " << i + 1 << " component " << c;
      // Drawn alone, the program's uniform is this wire's.
      m_display->Bind(0);
      element->Draw(m_display->GetProjectionMatrix(0), false);
      m_display->UnBind();
      const GLuint program = element->GetProxy().GetMaterial()->GetShader()->GetProgram();
      const GLint location = glGetUniformLocation(program, "u_splineParam");
      ASSERT_GE(location, 0);
      GLfloat uploaded[3] = {NAN, NAN, NAN};
      glGetUniformfv(program, location, uploaded);
      for (int c = 0; c < 3; ++c) EXPECT_EQ(uploaded[c], held[c]) << "wire " << i + 1 << " component " << c;
    }
  };
  check("at rest");
  Draggable* end = EndPoint(*menu, 2);
  const glm::vec2 from = end->GetPosition();
  PointerAt(from);
  Button(true);
  for (int i = 1; i <= 10; ++i) PointerAt(from + glm::vec2(-0.02f, -0.025f) * static_cast<float>(i));
  Frame();
  ASSERT_TRUE(menu->IsEndPointHeld(2));
  EXPECT_NE(end->GetPosition(), from);
  check("held");
  Button(false);
}

TEST_F(ColorSwitchMenuTest, TheExitPopsAfterTheProjectClosedAndTheOtherActionsAreIgnored) {
  m_settings.SetBool("useColorBlindMode", true);
  Install(2);
  auto* menu = Push();
  const glm::vec2 rest = EndPoint(*menu, 0)->GetPosition();
  m_core->CloseProjects();
  ASSERT_EQ(m_core->GetCurrentProject(), nullptr);
  for (const char* action : {"color_blind", "wrist_selection_action", "update_shader_settings", "no_such_action"})
    Send(action);
  Frame();
  EXPECT_TRUE(ConfigManager::GetBoolVariable("useColorBlindMode"));
  EXPECT_EQ(menu->GetChannelCount(), 2);
  EXPECT_EQ(EndPoint(*menu, 0)->GetPosition(), rest);
  // A drag still snaps back; the drop has no project to colour.
  Drag(*menu, 0, rest - glm::vec2(0.0f, 0.5f));
  EXPECT_EQ(m_machine->GetFrontState(), menu);
  Send("colorSwitch_exit");
  EXPECT_TRUE(m_machine->IsBaseState());
  Frame();
  EXPECT_TRUE(m_machine->IsDeleteComplete());
}

// The wrist's project switch re-reads the channels: from a two-channel
// main project to a four-channel attached one the menu shows four rows.
TEST_F(ColorSwitchMenuTest, TheWristsProjectSwitchReadsTheChannelsAgain) {
  VoxelProject* main = Install(2);
  VoxelProject* four = Install(4, /*attached=*/true);
  SetIds(four, {9, 8, 7, 6});
  main->SetIsCurrent(true);
  four->SetIsCurrent(false);
  ASSERT_EQ(m_core->GetCurrentProject(), main);
  auto* menu = Push();
  ASSERT_EQ(menu->GetChannelCount(), 2);
  main->SetIsCurrent(false);
  four->SetIsCurrent(true);
  ASSERT_EQ(m_core->GetCurrentProject(), four);
  Send("wrist_selection_action", std::string(), 32);
  EXPECT_EQ(menu->GetChannelCount(), 4);
  EXPECT_EQ(MenuIds(*menu), Ids({9, 8, 7, 6}));
  for (int n = 1; n <= 4; ++n) EXPECT_TRUE(Find(*menu, "EndPoint" + std::to_string(n))->m_visible) << n;
  Frame();
  for (int i = 0; i < 4; ++i) EXPECT_EQ(EndPoint(*menu, i)->GetPosition(), Rest(*menu, i, 9 - i)) << i;
}

// Templates that lack an element the menu places: one error naming the
// file and the element, and then nothing of the screen is touched.
TEST_F(ColorSwitchMenuTest, AScreenThatLacksAnElementIsReportedOnceAndLeftAsLoaded) {
  const std::string original = TestSupport::ReadFileBytes(MenuScreen::ResourceFile("Menus/ColorSwitchMenu.xml"));
  const std::string colours = TestSupport::ReadFileBytes(MenuScreen::ResourceFile("Menus/_ColorVariables.xml"));
  struct Case {
    const char* find;
    const char* replace;
    int channels;
    const char* reported;  // null: nothing missing for this channel count
  };
  const Case cases[] = {
      {"name=\"EndPoint2\"", "name=\"EndPointTwo\"", 2, "\"EndPoint2\""},
      {"name=\"EndPoint1\" class=\"Draggable\"", "name=\"EndPoint1\" class=\"Static\"", 1, "\"EndPoint1\" of class"},
      {"name=\"ColorsBlock\"", "name=\"ColoursBlock\"", 1, "\"ColorsBlock\""},
      {"name=\"ChannelBlock\"", "name=\"ChannelsBlock\"", 3, "\"ChannelBlock\""},
      {"name=\"wire1\"", "name=\"wireOne\"", 1, "\"wire1\""},
      {"name=\"Channel#3\"", "name=\"Channel#Three\"", 3, "\"Channel#3\""},
      {"name=\"EndPoint4\"", "name=\"EndPointFour\"", 2, nullptr},
  };
  TestSupport::TempDir screens;
  const fs::path folder = screens / "colorswitchscreens";
  fs::create_directories(folder);
  TestSupport::WriteFileBytes(folder / "_ColorVariables.xml", colours);
  VF::FileSystem::AddResourcesSearchPath(screens.Path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.find);
    std::string text = original;
    const std::size_t at = text.find(c.find);
    ASSERT_NE(at, std::string::npos);
    text.replace(at, std::string(c.find).size(), c.replace);
    TestSupport::WriteFileBytes(folder / "ColorSwitchMenu.xml", text);
    GUILoader::GetInstance().SetGUIDirectory("colorswitchscreens/");
    Install(c.channels);
    TestSupport::LogCapture log;
    auto* menu = Push();
    ASSERT_NE(menu->GetRoot(), nullptr);
    Send("wrist_selection_action", std::string(), 32);
    Send("update_shader_settings");
    Frame();
    if (c.reported == nullptr) {
      EXPECT_TRUE(menu->IsPlacing());
      EXPECT_FALSE(log.Has("lacks")) << log.Text();
    } else {
      EXPECT_FALSE(menu->IsPlacing());
      EXPECT_EQ(log.Count("E: ColorSwitchMenu.xml lacks "), 1u) << log.Text();
      EXPECT_TRUE(log.Has(c.reported)) << log.Text();
      for (int n = 1; n <= 4; ++n) {
        if (auto* end = dynamic_cast<Draggable*>(Find(*menu, "EndPoint" + std::to_string(n)))) {
          EXPECT_EQ(end->GetPosition(), glm::vec2(0.0f)) << n;
        }
        if (Element* wire = Find(*menu, "wire" + std::to_string(n))) {
          EXPECT_EQ(SplineParameter(*wire), glm::vec3(0.0f)) << n;
        }
      }
    }
    Send("colorSwitch_exit");
    EXPECT_TRUE(m_machine->IsBaseState());
    GUILoader::GetInstance().SetGUIDirectory("Menus/");
    Restart();
  }
}

TEST_F(ColorSwitchMenuTest, TheKeyFrameIsRecordedOnlyWhileKeyFramesAreActiveAtASetTime) {
  struct Case {
    bool active;
    std::pair<int, int> time;
    bool records;
  };
  const Case cases[] = {
      {false, {3, 4}, false}, {true, {-1, -1}, false}, {true, {3, 4}, true},
      {true, {0, 5}, true},   {true, {7, 0}, true},    {false, {-1, -1}, false},
  };
  Install(1);
  auto* menu = Push();
  KeyFrameManager* keyFrames = m_core->GetKeyFrameManager();
  std::size_t count = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.time.first) + "," + std::to_string(c.time.second) + (c.active ? " active" : ""));
    keyFrames->SetAreKeyFramesActive(c.active);
    KeyFrameManagerProbe::SetWorldStateKeyFrame(*keyFrames, c.time);
    // Another track's time does not count.
    UpdateWorldStateKeyFrame(*menu);
    if (c.records) ++count;
    ASSERT_EQ(Recordings().size(), count);
    if (c.records) {
      EXPECT_EQ(Recordings().back().time, c.time);
      EXPECT_FALSE(Recordings().back().keepCurrentCamera);
    }
  }
  // The colour-blind switch records too.
  keyFrames->SetAreKeyFramesActive(true);
  KeyFrameManagerProbe::SetWorldStateKeyFrame(*keyFrames, {1, 2});
  Send("color_blind");
  EXPECT_EQ(Recordings().size(), count + 1);
  // A state without a machine has no Core to ask.
  ColorSwitchMenuState orphan(nullptr);
  UpdateWorldStateKeyFrame(orphan);
  EXPECT_EQ(Recordings().size(), count + 1);
}

// What a person sees on view 0: the swatches in their colours where the
// layout puts them (the menu screen harness), and each wire's ink running
// from its row to its swatch (the model's check of the picture).
TEST_F(ColorSwitchMenuTest, TheDrawnMenuShowsTheSwatchesAndEachWireFromItsRowToItsColour) {
  const Ids colours[] = {{2}, {1, 4, 7, 9}};
  for (const Ids& ids : colours) {
    const int channels = static_cast<int>(ids.size());
    SCOPED_TRACE(std::to_string(channels) + " channels");
    VoxelProject* project = Install(channels);
    SetIds(project, ids);
    auto* menu = Push();
    MenuScreen::DrawScreen(*m_display, 0, *menu->GetRoot(), glm::vec4(0.0f, 0.0f, 0.0f, 1.0f));
    const fs::path folder = m_dir / ("drawn" + std::to_string(channels));
    fs::create_directories(folder);

    MenuScreen::Screen screen;
    screen.menu = MenuScreen::ResourceFile("Menus/ColorSwitchMenu.xml");
    for (int n = channels + 1; n <= 4; ++n)
      for (const std::string& name : {"wire" + std::to_string(n), "Channel#" + std::to_string(n),
                                      "EndPoint" + std::to_string(n)})
        screen.hidden.push_back(name);
    for (int k = 0; k < 10; ++k) screen.check.push_back("ColorSwatch" + std::to_string(k));
    screen.check.push_back("ColorSwatch9Fill");
    for (int n = 1; n <= channels; ++n) screen.check.push_back("Channel#" + std::to_string(n) + "Background");
    const MenuScreen::Verdicts verdicts = MenuScreen::Check(screen, *m_display, 0, folder);
    MenuScreen::ExpectShown(screen, verdicts);

    // The harness's swatch rectangles hold the ids' heights.
    const VF::GUI::LayoutInfo info = m_display->GetLayoutInfo(0);
    const float halfWidth = info.halfHeight * info.aspect;
    const auto px = [&](float x) { return (x + halfWidth) / (2.0f * halfWidth) * static_cast<float>(info.widthPixels); };
    const auto py = [&](float y) {
      return (info.halfHeight - y) / (2.0f * info.halfHeight) * static_cast<float>(info.heightPixels);
    };
    const Geometry g = GeometryOf(*menu);
    for (int k = 0; k < 10; ++k) {
      const auto found = verdicts.rects.find("ColorSwatch" + std::to_string(k));
      ASSERT_NE(found, verdicts.rects.end()) << k;
      const float centre = (static_cast<float>(found->second.y) + static_cast<float>(found->second.w)) / 2.0f;
      EXPECT_NEAR(centre, py(g.top - g.slot / 2.0f - 2.0f * g.slot * static_cast<float>(k)), 1.0f) << k;
    }

    // The wires in the picture.
    const Element* wire = Find(*menu, "wire1");
    const glm::ivec4 quad = MenuScreen::PixelRect(*m_display, 0, *wire);
    const float left = px(wire->m_centre.x - wire->m_halfSize.x);
    std::ostringstream input;
    input.precision(9);
    input << "{\"picture\": " << TestSupport::JsonString((folder / "view0.png").string()) << ", \"quad\": [" << quad.x
          << ", " << quad.y << ", " << quad.z << ", " << quad.w << "], \"wires\": [";
    for (int i = 0; i < channels; ++i) {
      const glm::vec2 end = EndPoint(*menu, i)->GetPosition();
      input << (i ? ", " : "") << "{\"start\": [" << left << ", "
            << py(Find(*menu, "Channel#" + std::to_string(i + 1))->m_centre.y) << "], \"end\": [" << px(end.x)
            << ", " << py(end.y) << "], \"endRadius\": "
            << EndPoint(*menu, i)->m_halfSize.x / (2.0f * halfWidth) * static_cast<float>(info.widthPixels) << "}";
    }
    input << "], \"hidden\": [";
    for (int n = channels + 1; n <= 4; ++n)
      input << (n > channels + 1 ? ", " : "") << "[" << left << ", "
            << py(Find(*menu, "Channel#" + std::to_string(n))->m_centre.y) << "]";
    input << "]}";
    const std::string verdict = Model("wires", input.str(), folder);
    for (int n = 1; n <= channels; ++n)
      EXPECT_NE(verdict.find("OK wire" + std::to_string(n)), std::string::npos) << verdict;
    EXPECT_NE(verdict.find("OK hidden"), std::string::npos) << verdict;
    EXPECT_EQ(verdict.find("FAIL"), std::string::npos) << verdict;
    if (const char* keep = std::getenv("VOXMIRA_KEEP_PICTURES"))
      fs::copy_file(folder / "view0.png", fs::path(keep) / ("colorswitch" + std::to_string(channels) + ".png"),
                    fs::copy_options::overwrite_existing);
    Restart();
  }
}

}  // namespace
