// Confirming a point set in a started application over two placed
// projects: too few pairs or no mode only pulse; mode 1 gives the surface
// set the numpy port's X, mode 2 turns the attached project by X, tells
// the listeners "ToggleSelection" "2" and lays the attached landmarks on
// the main ones even when both projects moved after the points were
// placed; points on one line, identical points and points past single
// precision change nothing and say why.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <json/json.h>

#include "core/core.h"
#include "foundation/meshset/meshset.h"
#include "foundation/voxels/octree/itransformation.h"
#include "hud/hud.h"
#include "vfframework/vfcamera.h"
#include "projects/voxelproject/voxelproject.h"
#include "support/glprojectframe.h"
#include "support/hudprobe.h"
#include "support/logcapture.h"
#include "support/scriptoracle.h"
#include "toolchain/components/transformationtool/transformationtool.h"
#include "toolchain/components/transformationtool/transformationtoolmenuhandler.h"
#include "toolchain/support/pointsettest.h"
#include "toolchain/support/transformationtooltest.h"
#include "menustates/menustatemachine.h"
#include "vfframework/vfgui/eventmanager.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguiradiobutton.h"
#include "virtualdisplay/virtualdisplay.h"

namespace {

using namespace PointSetRig;

glm::mat4 FromColumns(const Json::Value& numbers) {
  glm::mat4 m(0.0f);
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) m[c][r] = numbers[c * 4 + r].asFloat();
  return m;
}

// The numpy port of the solver over the pairs.
glm::mat4 Port(const std::vector<PointPair>& pairs) {
  Json::Value request(Json::objectValue);
  for (const PointPair& p : pairs) {
    request["first"].append(Vec(p.first));
    request["second"].append(Vec(p.second));
  }
  return FromColumns(TestSupport::RunScriptOracle("similarity_model.py", "solve", request)["port"]);
}

// Landmark voxels of the 64³ volume in general position.
const glm::vec3 k_landmarks[] = {{10, 12, 8}, {50, 20, 30}, {20, 52, 44}, {40, 40, 10}, {30, 15, 55}};

class PointSetConfirmTest : public PointSetTest {
 protected:
  void SetUp() override {
    PointSetTest::SetUp();
    if (HasFatalFailure()) return;
    m_core->GetEventManager()->Subscribe<VF::BasicEvents::GUIAction>(&log, VF::EventManager::k_allChannels);
  }
  void TearDown() override {
    if (m_core != nullptr) m_core->GetEventManager()->Unsubscribe<VF::BasicEvents::GUIAction>(&log);
    PointSetTest::TearDown();
  }
  MeshSet& Meshes() { return *m_project->GetMeshSetPtr(); }
  bool ToggledSelection() const {
    for (const std::string& a : log.actions)
      if (a == "ToggleSelection 2") return true;
    return false;
  }
  // Mode 2's pairs at the landmarks: first in the attached project, second
  // in the main one.
  void PlaceLandmarks() {
    for (const glm::vec3& v : k_landmarks) {
      ASSERT_TRUE(Click(m_attached->GetTransformation()->VoxelToRoom(v)));
      ASSERT_TRUE(Click(m_project->GetTransformation()->VoxelToRoom(v)));
    }
  }
  // The landmarks of the attached project in the main project's voxels.
  void ExpectLandmarksMeet(const std::string& what) {
    for (const glm::vec3& v : k_landmarks) {
      const glm::vec3 room = m_attached->GetTransformation()->VoxelToRoom(v);
      const glm::vec3 inMain = m_project->GetTransformation()->RoomToVoxel(room);
      EXPECT_LT(glm::distance(inMain, v), 0.1f) << what << ": landmark " << v.x << " " << v.y << " " << v.z;
    }
  }

  ActionLog log;
};

// Mode 0, or four entries or fewer (three pairs and the pending one), give
// the hand a pulse of 2.0 and change nothing: no transform, no point, no
// mode, no message.
TEST_F(PointSetConfirmTest, TooFewPairsOrNoModeOnlyPulse) {
  struct Case {
    const char* name;
    int mode;
    int pairs;
  };
  const Case cases[] = {{"mode 1, three pairs", 1, 3}, {"mode 2, three pairs", 2, 3}, {"mode 0, five pairs", 0, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Event(rightPanel, "enable_point_set", c.mode == 0 ? "1" : std::to_string(c.mode));
    for (int i = 0; i < c.pairs; ++i) {
      ASSERT_TRUE(Click(m_attached->GetTransformation()->VoxelToRoom(k_landmarks[i])));
      ASSERT_TRUE(Click(m_project->GetTransformation()->VoxelToRoom(k_landmarks[i])));
    }
    if (c.mode == 0) right->SetPointSetMode(0);
    const std::vector<PointPair> before = Pairs();
    const glm::mat4 set = Meshes().GetTransform();
    const glm::mat4 attached = m_attached->GetTransformation()->GetMatrix();
    m_controller->pulses.clear();
    m_core->GetHUD()->DisplayText("", 0, 1);
    Event(rightPanel, "confirm_point_set");
    ASSERT_EQ(m_controller->pulses.size(), 1u);
    EXPECT_FLOAT_EQ(m_controller->pulses[0].strength, 2.0f);
    EXPECT_EQ(Meshes().GetTransform(), set);
    EXPECT_EQ(m_attached->GetTransformation()->GetMatrix(), attached);
    EXPECT_EQ(Pairs().size(), before.size());
    EXPECT_EQ(right->GetPointSetMode(), c.mode);
    EXPECT_EQ(m_core->GetHUD()->GetText(), "");
    EXPECT_FALSE(ToggledSelection());
  }
}

// Mode 1 with the surface set already moved: first points go into the
// set's own frame (inverse of its transform), the pending first point is
// dropped, and the set takes the numpy port's X of the rest; the mode
// returns to 0 and the tool is no longer busy.
TEST_F(PointSetConfirmTest, SurfacesModeGivesTheSurfaceSetThePortsTransform) {
  const glm::mat4 moved = glm::translate(glm::mat4(1.0f), glm::vec3(3.0f, -2.0f, 5.0f)) *
                          glm::rotate(glm::mat4(1.0f), 0.4f, glm::vec3(0.0f, 0.0f, 1.0f));
  Meshes().SetTransform(moved);
  Event(rightPanel, "enable_point_set", "1");
  const glm::vec3 shift(4.0f, 1.0f, -3.0f);
  for (const glm::vec3& v : k_landmarks) {
    ASSERT_TRUE(Click(m_project->GetTransformation()->VoxelToRoom(v)));
    ASSERT_TRUE(Click(m_project->GetTransformation()->VoxelToRoom(v + shift)));
  }
  ASSERT_TRUE(Click(m_project->GetTransformation()->VoxelToRoom(glm::vec3(33, 33, 33))));
  ASSERT_TRUE(right->IsSecondPointNext());
  std::vector<PointPair> prepared(Pairs().begin(), Pairs().begin() + 5);
  for (PointPair& p : prepared) p.first = glm::vec3(glm::inverse(moved) * glm::vec4(p.first, 1.0f));
  const glm::mat4 want = Port(prepared);
  Event(rightPanel, "confirm_point_set");
  ExpectClose(Meshes().GetTransform(), want, 1e-4f, "the surface set");
  EXPECT_EQ(right->GetPointSetMode(), 0);
  EXPECT_EQ(right->tool->busy, 0);
  EXPECT_FALSE(ToggledSelection());
  // The set now carries the surface points onto the volume points.
  for (const PointPair& p : prepared)
    EXPECT_TRUE(PlacedProject::Close(glm::vec3(Meshes().GetTransform() * glm::vec4(p.first, 1.0f)), p.second, 1e-3f));
}

// Mode 2: the attached project's matrix becomes X times the old one, it is
// marked dirty, the listeners hear "ToggleSelection" "2", and its landmarks
// then lie within 0.1 voxel of the main ones; the same when both projects
// were moved between placing and confirming.
TEST_F(PointSetConfirmTest, ProjectsModeLaysTheAttachedLandmarksOnTheMainOnes) {
  for (const bool moveFirst : {false, true}) {
    SCOPED_TRACE(moveFirst ? "projects moved after placing" : "projects where they were placed");
    PlaceProject(m_attached, k_attachedPlacement);
    m_attached->SetIsTransformationDirty(false);
    log.actions.clear();
    Event(rightPanel, "enable_point_set", "2");
    PlaceLandmarks();
    if (moveFirst) {
      PlaceProject(m_project, Placement{{0.5f, 1.1f, 0.7f}, {0.1f, 0.9f, 0.2f}, 1.1f, 0.012f});
      PlaceProject(m_attached, Placement{{-0.8f, 0.6f, 1.4f}, {0.7f, -0.3f, 0.5f}, 2.4f, 0.009f});
    }
    std::vector<PointPair> room(Pairs().begin(), Pairs().end() - 1);
    for (PointPair& p : room) {
      p.first = m_attached->GetTransformation()->VoxelToRoom(p.first);
      p.second = m_project->GetTransformation()->VoxelToRoom(p.second);
    }
    const glm::mat4 x = Port(room);
    const glm::mat4 old = m_attached->GetTransformation()->GetMatrix();
    Event(rightPanel, "confirm_point_set");
    ExpectClose(m_attached->GetTransformation()->GetMatrix(), x * old, 1e-4f, "the attached matrix");
    EXPECT_TRUE(m_attached->GetIsTransformationDirty());
    EXPECT_TRUE(ToggledSelection());
    EXPECT_EQ(right->GetPointSetMode(), 0);
    ExpectLandmarksMeet("after confirming");
  }
}

// Points that cannot determine the transform change nothing: collinear
// and identical points are refused with the pulse and the message for
// 5000 ms; points past single precision give no finite X, which is never
// applied.
TEST_F(PointSetConfirmTest, PointsThatDetermineNoTransformChangeNothingAndSayWhy) {
  struct Case {
    const char* name;
    int mode;
    std::vector<PointPair> pairs;
    const char* message;
  };
  std::vector<PointPair> line;
  for (int i = 0; i < 6; ++i)
    line.push_back({glm::vec3(1.0f + i, 2.0f + 2 * i, 3.0f + 3 * i), glm::vec3(5.0f + i, 1.0f, 2.0f + 5 * i)});
  const std::vector<PointPair> same(99, PointPair{glm::vec3(7.0f, 8.0f, 9.0f), glm::vec3(1.0f, 2.0f, 3.0f)});
  std::vector<PointPair> huge;
  for (const glm::vec3& v : {glm::vec3(1e30f, 1, 1), glm::vec3(-1e30f, 1, 1), glm::vec3(1, 1e30f, 1),
                             glm::vec3(1, 1, -1e30f), glm::vec3(-1e30f, 1e30f, 1e30f)})
    huge.push_back({v, -v});
  const Case cases[] = {
      {"first points on one line, surfaces", 1, line, TransformationTool::k_onALineMessage},
      {"first points on one line, projects", 2, line, TransformationTool::k_onALineMessage},
      {"99 identical pairs", 1, same, TransformationTool::k_onALineMessage},
      {"points at 1e30", 1, huge, TransformationTool::k_noNumberMessage},
      {"points at 1e30, projects", 2, huge, TransformationTool::k_noNumberMessage},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Event(rightPanel, "enable_point_set", std::to_string(c.mode));
    Pairs() = c.pairs;
    Pairs().push_back(PointPair{});
    const glm::mat4 set = Meshes().GetTransform();
    const glm::mat4 attached = m_attached->GetTransformation()->GetMatrix();
    m_controller->pulses.clear();
    TestSupport::LogCapture logs;
    Event(rightPanel, "confirm_point_set");
    ASSERT_EQ(m_controller->pulses.size(), 1u);
    EXPECT_FLOAT_EQ(m_controller->pulses[0].strength, 2.0f);
    EXPECT_EQ(m_core->GetHUD()->GetText(), c.message);
    EXPECT_EQ(HUDProbe::TextDuration(*m_core->GetHUD()), 5000) << "the message stays for 5 s";
    EXPECT_NE(logs.Text().find(c.message), std::string::npos) << logs.Text();
    EXPECT_EQ(Meshes().GetTransform(), set);
    EXPECT_EQ(m_attached->GetTransformation()->GetMatrix(), attached);
    EXPECT_EQ(Pairs().size(), c.pairs.size() + 1);
    EXPECT_EQ(right->GetPointSetMode(), c.mode) << "the user may add points and try again";
    EXPECT_FALSE(ToggledSelection());
  }
}

}  // namespace

namespace {

using namespace PointSetRig;
using VF::GUI::Element;

// End to end: the attached project is a moved and turned copy of the main
// one; the right hand places five pairs at landmark voxels numpy chose,
// the transformation tool's panel is shown in the right tool menu, and
// "Align Points" is pressed through the virtual display's cursor. The
// attached landmarks then lie within 0.1 voxel of the main ones in the
// room, the mode is off again and the list shows "None".
// A bright ball off the centre in a dim ramp: a copy that is not lined up
// shows it elsewhere.
class AlignedCopyTest : public PointSetTest {
 protected:
  struct Agreement {
    int agree = 0;
    int lit = 0;
    int pixels = 0;
  };
  // Both projects drawn alone (no boxes, no points) from one eye before the
  // main one's centre; how many pixels agree within 2 levels on every
  // channel, and how many of the main one's are lit.
  Agreement Compare() {
    const std::pair<glm::vec3, glm::vec3> box = m_project->GetTransformation()->GetBoundingBox();
    const glm::vec3 centre = m_project->GetTransformation()->VoxelToRoom(0.5f * (box.first + box.second));
    VF::Camera camera;
    TestSupport::Aim(camera, centre + glm::vec3(0.15f, 0.2f, 0.55f), centre, glm::vec3(0.0f, 1.0f, 0.0f));
    constexpr int k_size = 96;
    std::vector<std::uint8_t> pictures[2];
    VoxelProject* projects[2] = {m_project, m_attached};
    for (int i = 0; i < 2; ++i) {
      projects[i]->SetBoundingBoxEnabled(false, glm::ivec4(0));
      projects[i]->GetGrFront()->Clear(false);
      pictures[i] = TestSupport::SettledFrame(*projects[i], camera, k_size);
      EXPECT_EQ(pictures[i].size(), static_cast<std::size_t>(k_size * k_size * 4));
      if (const char* keep = std::getenv("VOXMIRA_KEEP_PICTURES"))
        TestSupport::WriteRgba(std::string(keep) + "/aligned" + std::to_string(m_pictures) + "_" + std::to_string(i) +
                                   ".rgba",
                               pictures[i]);
    }
    ++m_pictures;
    Agreement a;
    a.pixels = k_size * k_size;
    if (pictures[0].size() != pictures[1].size()) return a;
    for (std::size_t p = 0; p < pictures[0].size(); p += 4) {
      bool same = true;
      for (int c = 0; c < 4; ++c) same = same && std::abs(int(pictures[0][p + c]) - int(pictures[1][p + c])) <= 2;
      a.agree += same ? 1 : 0;
      a.lit += pictures[0][p] + pictures[0][p + 1] + pictures[0][p + 2] > 30 ? 1 : 0;
    }
    return a;
  }
  int m_pictures = 0;

  ConvertedVolume::Sample VolumeSample() const override {
    return [](int x, int y, int z) {
      const int d = (x - 22) * (x - 22) + (y - 38) * (y - 38) + (z - 30) * (z - 30);
      return static_cast<std::uint16_t>(d < 14 * 14 ? 60000 : ((x + 2 * y + 3 * z) * 97) % 8000);
    };
  }
};

TEST_F(AlignedCopyTest, ALinedUpCopyAfterAlignPointsIsPressedOnThePanel) {
  Json::Value request(Json::objectValue);
  request["seed"] = 233;
  request["count"] = 5;
  for (int axis = 0; axis < 3; ++axis) request["size"].append(64);
  const Json::Value landmarks = TestSupport::RunScriptOracle("pointset_model.py", "landmarks", request)["landmarks"];
  ASSERT_EQ(landmarks.size(), 5u);
  MenuStateMachine* menus = m_core->GetMenuStateMachine();
  VirtualDisplay* display = m_core->GetVirtualDisplay();
  ASSERT_NE(menus, nullptr);
  ASSERT_NE(display, nullptr);
  menus->SetTool(true, "transformTool");
  ASSERT_EQ(m_app.GetToolchain()->GetActiveTool(m_controller)->GetComponent<TransformationTool>(), right);
  constexpr int k_toolMenuView = 4;
  display->SetViewVisible(k_toolMenuView, true);

  // "Projects" chosen on the panel, then the pairs placed.
  Event(rightPanel, "enable_point_set", "2");
  std::vector<glm::vec3> voxels;
  for (const Json::Value& l : landmarks) voxels.emplace_back(l[0].asFloat(), l[1].asFloat(), l[2].asFloat());
  for (const glm::vec3& v : voxels) {
    ASSERT_TRUE(Click(m_attached->GetTransformation()->VoxelToRoom(v)));
    ASSERT_TRUE(Click(m_project->GetTransformation()->VoxelToRoom(v)));
  }
  for (int frame = 0; frame < 2; ++frame) Frame();

  const Agreement before = Compare();
  Element* root = menus->GetToolMenuRoot(true);
  ASSERT_NE(root, nullptr);
  Element* button = root->FindChild("confirm_point_set_button");
  ASSERT_NE(button, nullptr);
  root->Update(display->GetLayoutInfo(k_toolMenuView), 0.0f, true);
  const PanelRectangle panel = display->GetPanelRectangle(k_toolMenuView);
  const glm::vec2 point(button->m_centre.x / display->GetAspect(k_toolMenuView), button->m_centre.y);
  const glm::vec3 spot(panel.matrix * glm::vec4(point.x * panel.halfWidth, point.y * panel.halfHeight, 0.0f, 1.0f));
  const glm::vec3 front = glm::normalize(glm::vec3(panel.matrix[2]));
  const MenuViewIntersection hit = display->GetIntersection(spot + 0.3f * front, -front, 0, true);
  ASSERT_EQ(hit.view, k_toolMenuView);
  display->CursorMove(hit);
  display->CursorDown(hit);
  display->CursorUp(hit);
  Frame();

  EXPECT_EQ(right->GetPointSetMode(), 0);
  auto* list = dynamic_cast<VF::GUI::RadioButton*>(root->FindChild(TransformationToolMenuHandler::k_modeList));
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->GetSelectedIndex(), 0);
  for (const glm::vec3& v : voxels) {
    const glm::vec3 inMain = m_project->GetTransformation()->RoomToVoxel(m_attached->GetTransformation()->VoxelToRoom(v));
    EXPECT_LT(glm::distance(inMain, v), 0.1f) << v.x << " " << v.y << " " << v.z;
  }

  // Each project drawn alone from the same eye: the same picture, where
  // before the press they differed.
  const Agreement after = Compare();
  EXPECT_GT(after.lit, after.pixels / 100) << "the ball is drawn";
  EXPECT_GE(after.agree, (99 * after.pixels) / 100) << after.agree << " of " << after.pixels << " pixels within 2 levels";
  EXPECT_LT(before.agree, (99 * before.pixels) / 100) << "the copy was not lined up before";
}

}  // namespace
