// Desktop mouse control of the current project in a full Core, fed the
// events the window layer sends: a middle drag turns the project (or, with
// Shift, the cut plane's normal) as the numpy arcball of
// scripts/arcball_model.py does for the same cursor positions; the wheel's
// notches, Shift's plane steps and its turn round, the disabled and
// menu-open rules; the on-screen plane's first configuration, its stick and
// ball, the plane given to the project and to the session; and the cursor
// positions and window sizes that must turn nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "foundation/meshset/meshset.h"
#include "foundation/voxels/octree/itransformation.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "projects/fullcoretest.h"
#include "geometryrenderer/geometryrenderer.h"
#include "multiplayer/multiplayerclient.h"
#include "projectmousecontroller/projectmousecontroller.h"
#include "projectmousecontroller/arcballmodelsupport.h"
#include "projects/voxelproject/voxelproject.h"
#include "support/testfiles.h"
#include "vfframework/vfcamera.h"

namespace {

namespace Events = VF::BasicEvents;

constexpr int k_leftShift = 30;
constexpr int k_space = 31;
constexpr int k_press = 1;
constexpr int k_release = 2;
constexpr int k_repeat = 4;
constexpr int k_middle = 2;

class ProjectMouseControllerTest : public FullCoreTest {
 protected:
  void SetUp() override {
    FullCoreTest::SetUp();
    if (HasFatalFailure()) return;
    VF::Camera* camera = m_core->GetCamera();
    camera->SetFieldOfView(60.0f, 4.0f / 3.0f);
    camera->SetClipPlanes(0.07f, 100.0f);
    camera->SetUp({0.0f, 0.0f, 1.0f});
    camera->SetEye({0.3f, -2.5f, 0.6f});
    camera->LookAt({0.0f, 0.0f, 0.2f});
    camera->Update();
    m_project = new VoxelProject(m_core.get());
    m_core->SetProject(m_project);
    m_controller = std::make_unique<ProjectMouseController>(camera);
    m_controller->SetCore(m_core.get());
  }
  void ReleaseProjects() override {
    m_controller.reset();
    m_core->CloseProjects();
  }

  ITransformation& Pose() const { return *m_project->GetTransformation(); }
  GeometryRenderer& Renderer() const { return *m_core->GetGeometryRenderer(); }

  void Key(int key, int action) {
    Events::OnKeyEvent e;
    e.key = key;
    e.action = action;
    m_controller->OnEvent(e);
  }
  void Scroll(float offset) {
    Events::OnScrollEvent e;
    e.offset = offset;
    m_controller->OnEvent(e);
  }
  void Button(int button, int action) {
    Events::OnMouseButtonEvent e;
    e.button = button;
    e.action = action;
    m_controller->OnEvent(e);
  }
  void Move(float x, float y, int width, int height) {
    Events::OnMouseMoveEvent e;
    e.x = x;
    e.y = y;
    e.width = width;
    e.height = height;
    m_controller->OnEvent(e);
  }
  void Drag(const std::vector<glm::vec2>& moves, int width, int height) {
    Button(k_middle, k_press);
    for (const glm::vec2& m : moves) Move(m.x, m.y, width, height);
    Button(k_middle, k_release);
  }

  // The model's rotation (room terms) and plane normal after the drag.
  std::pair<glm::mat4, glm::vec3> Model(const std::string& pose, const std::vector<glm::vec2>& moves, int width,
                                        int height, bool shift, const glm::vec3& normal) {
    return ArcballModel(m_dir.Path(), pose, m_core->GetCamera()->GetProjection(), m_core->GetCamera()->GetView(),
                        {width, height}, moves, shift, normal);
  }

  static void ExpectNear(const glm::mat4& got, const glm::mat4& want, float tolerance) {
    for (int c = 0; c < 4; ++c)
      for (int r = 0; r < 4; ++r) EXPECT_NEAR(got[c][r], want[c][r], tolerance) << "[" << c << "][" << r << "]";
  }

  TestSupport::TempDir m_dir;
  VoxelProject* m_project = nullptr;
  std::unique_ptr<ProjectMouseController> m_controller;
};

// Drags across wide and tall windows, inside the sphere and off its rim,
// on projects placed, turned, scaled and stretched: the project's rotation
// is the model's, to 1e-5.
TEST_F(ProjectMouseControllerTest, AMiddleDragTurnsTheProjectAsTheArcballModelDoes) {
  struct Case {
    const char* name;
    std::string pose;  // transformation_model.py operations, as JSON strings
    int width, height;
    std::vector<glm::vec2> moves;
  };
  const Case cases[] = {
      {"across the middle of a wide window", "", 800, 600, {{400, 300}, {450, 310}, {520, 330}, {560, 360}}},
      {"a tall window, upwards", "", 480, 900, {{240, 600}, {236, 520}, {230, 430}}},
      {"off the rim: the cursor outside the inscribed circle", "", 800, 600, {{760, 80}, {790, 40}, {20, 590}}},
      {"beyond the window's edges", "", 640, 480, {{-50, 240}, {700, 240}, {320, -40}}},
      {"a placed, turned and scaled project",
       "\"position 0.2 0.5 -0.1\", \"rotation 0.8660254 0.5 0 0 -0.5 0.8660254 0 0 0 0 1 0 0 0 0 1\", \"scale 0.4\"",
       800, 600, {{300, 200}, {330, 260}, {380, 300}, {390, 420}}},
      {"stretched voxels", "\"voxelscale 1 1 3.5\", \"box -1 -1 -0.25 1 1 0.25\"", 800, 600,
       {{410, 310}, {300, 250}, {280, 200}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_core->SetProject(nullptr);  // closes it
    m_project = new VoxelProject(m_core.get());
    m_core->SetProject(m_project);
    // The same pose on our transformation.
    std::istringstream ops(c.pose);
    for (std::string op; std::getline(ops, op, ',');) {
      const std::size_t open = op.find('"');
      const std::string words = op.substr(open + 1, op.rfind('"') - open - 1);
      std::istringstream in(words);
      std::string name;
      in >> name;
      std::vector<float> a;
      for (float v; in >> v;) a.push_back(v);
      if (name == "position") Pose().SetPosition({a[0], a[1], a[2]});
      if (name == "rotation") Pose().SetRotation(glm::make_mat4(a.data()));
      if (name == "scale") Pose().SetScale(a[0]);
      if (name == "voxelscale") Pose().SetVoxelScale({a[0], a[1], a[2]});
      if (name == "box") Pose().SetBoundingBox({a[0], a[1], a[2]}, {a[3], a[4], a[5]});
    }
    m_project->SetIsTransformationDirty(false);
    m_core->GetCamera()->SetTargetLock(true);
    Drag(c.moves, c.width, c.height);
    const auto [rotation, normal] = Model(c.pose, c.moves, c.width, c.height, false, {-1.0f, 0.0f, 0.0f});
    ExpectNear(Pose().GetRotation(), rotation, 1e-5f);
    EXPECT_TRUE(m_project->GetIsTransformationDirty());
    EXPECT_FALSE(m_core->GetCamera()->GetTargetLock()) << "the release unlocks the camera's target";
    EXPECT_FALSE(m_controller->IsDragging());
  }
}

// The first move of a drag only records where it starts: a drag of one
// move turns nothing, and a second drag starts afresh rather than from the
// end of the first.
TEST_F(ProjectMouseControllerTest, TheFirstMoveOfADragOnlyRecordsItsPoint) {
  const glm::mat4 start = Pose().GetRotation();
  Drag({{100, 100}}, 800, 600);
  ExpectNear(Pose().GetRotation(), start, 0.0f);
  EXPECT_FALSE(m_project->GetIsTransformationDirty());
  Drag({{600, 500}, {610, 500}}, 800, 600);
  const auto [rotation, normal] = Model("", {{600, 500}, {610, 500}}, 800, 600, false, {-1.0f, 0.0f, 0.0f});
  ExpectNear(Pose().GetRotation(), rotation, 1e-5f);
  // Moves without the middle button held turn nothing.
  const glm::mat4 after = Pose().GetRotation();
  Move(100, 100, 800, 600);
  Move(300, 200, 800, 600);
  ExpectNear(Pose().GetRotation(), after, 0.0f);
}

// Two points whose turn has no axis or no angle, and windows without a
// width or a height, leave the rotation as it was and finite.
TEST_F(ProjectMouseControllerTest, MovesThatGiveNoTurnLeaveTheRotationFinite) {
  const glm::mat4 start = Pose().GetRotation();
  struct Case {
    const char* name;
    std::vector<glm::vec3> moves;  // x, y and the window's side (square)
    std::vector<glm::ivec2> sizes;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Case cases[] = {
      {"the same point twice", {{200, 200, 0}, {200, 200, 0}}, {{400, 400}, {400, 400}}},
      {"a window of width 0", {{200, 200, 0}, {250, 210, 0}, {300, 220, 0}}, {{0, 400}, {0, 400}, {0, 400}}},
      {"a window of height 0", {{200, 200, 0}, {250, 210, 0}}, {{400, 0}, {400, 0}}},
      {"a cursor that is not a number", {{200, 200, 0}, {nan, 210, 0}, {200, nan, 0}}, {{400, 400}, {400, 400}, {400, 400}}},
      // Both points on the rim at the same place: beyond the edge they
      // clamp to one point although the cursors differ.
      {"two cursors clamped to one rim point", {{900, 200, 0}, {950, 200, 0}}, {{400, 400}, {400, 400}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Button(k_middle, k_press);
    for (std::size_t i = 0; i < c.moves.size(); ++i)
      Move(c.moves[i].x, c.moves[i].y, c.sizes[i].x, c.sizes[i].y);
    Button(k_middle, k_release);
    const glm::mat4 r = Pose().GetRotation();
    for (int col = 0; col < 4; ++col)
      for (int row = 0; row < 4; ++row) ASSERT_TRUE(std::isfinite(r[col][row])) << col << "," << row;
    ExpectNear(r, start, 1e-6f);
  }
  // The rotation itself for opposite directions (a zero cross product with
  // a half turn between them) is the identity, not a NaN matrix.
  const glm::mat4 identity(1.0f);
  const glm::mat4 view = glm::lookAt(glm::vec3(0, 0, 0), glm::vec3(0, 0, -1), glm::vec3(0, 1, 0));
  const glm::mat4 opposite =
      ProjectMouseController::ArcballRotation({0.0f, 0.0f, -1.0f, 1.0f}, {0.0f, 0.0f, 1.0f, 1.0f}, identity, view,
                                              identity);
  ExpectNear(opposite, identity, 0.0f);
}

// The sphere point itself against the rule, for the window shapes and the
// rim (z = 0 outside the inscribed circle).
TEST_F(ProjectMouseControllerTest, TheCursorMapsOntoTheVirtualSphere) {
  struct Case {
    float x, y;
    int w, h;
    glm::vec4 want;
  };
  const float s = std::sqrt(0.5f);
  const Case cases[] = {
      {400, 300, 800, 600, {0, 0, -1, 1}},
      {700, 300, 800, 600, {1, 0, 0, 1}},          // 0.75 x 4/3 = 1: on the rim
      {800, 0, 800, 600, {s, s, 0, 1}},            // clamped to (1, 1), then to the rim
      {200, 300, 400, 800, {0, 0.5f, -std::sqrt(0.75f), 1}},  // tall: y' x 2
      {300, 150, 400, 400, {0.5f, 0.25f, -std::sqrt(1.0f - 0.3125f), 1}},
  };
  for (const Case& c : cases) {
    const glm::vec4 got = ProjectMouseController::SpherePoint(c.x, c.y, c.w, c.h);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], c.want[i], 1e-6f) << c.x << "," << c.y << " [" << i << "]";
  }
}

// The wheel's notches: a step when the collected offset reaches 1 either
// way, then the collection starts again; each Update applies at most one
// pending step, zooming by 1.1 or 1 / 1.1.
TEST_F(ProjectMouseControllerTest, WheelNotchesMakeZoomStepsWhenTheyAddUpToOne) {
  struct Case {
    const char* name;
    std::vector<float> offsets;
    std::vector<float> factors;  // the scale factor each Update applies
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const Case cases[] = {
      {"two notches of 0.5", {0.5f, 0.5f}, {1.0f, 1.1f}},
      {"one notch of 3.0", {3.0f}, {1.1f}},
      {"down by two halves", {-0.5f, -0.5f}, {1.0f, 1.0f / 1.1f}},
      {"half a notch", {0.5f}, {1.0f}},
      {"a half up and a half down", {0.5f, -0.5f}, {1.0f, 1.0f}},
      {"not a number between two halves", {0.5f, nan, 0.5f}, {1.0f, 1.0f, 1.1f}},
      {"infinite offsets", {inf, -inf}, {1.0f, 1.0f}},
      {"the step follows the last notch's own sign", {-0.7f, 1.9f}, {1.0f, 1.1f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh controller: the collected offset starts at 0.
    m_controller = std::make_unique<ProjectMouseController>(m_core->GetCamera());
    m_controller->SetCore(m_core.get());
    Pose().SetScale(1.0f);
    for (std::size_t i = 0; i < c.offsets.size(); ++i) {
      m_project->SetIsTransformationDirty(false);
      const float before = Pose().GetScale();
      Scroll(c.offsets[i]);
      m_controller->Update();
      EXPECT_NEAR(Pose().GetScale(), before * c.factors[i], 1e-6f) << "after notch " << i;
      EXPECT_EQ(m_project->GetIsTransformationDirty(), c.factors[i] != 1.0f) << "after notch " << i;
    }
  }
  // Two steps before one Update are one step.
  m_controller = std::make_unique<ProjectMouseController>(m_core->GetCamera());
  m_controller->SetCore(m_core.get());
  Pose().SetScale(1.0f);
  Scroll(1.0f);
  Scroll(1.0f);
  m_controller->Update();
  m_controller->Update();
  EXPECT_NEAR(Pose().GetScale(), 1.1f, 1e-6f);
  // A notch in and one out give the scale back.
  Scroll(-1.0f);
  m_controller->Update();
  EXPECT_NEAR(Pose().GetScale(), 1.0f, 1e-6f);
}

// Disabled, nothing acts and a held Shift goes; with a menu open the wheel
// zooms only during a drag.
TEST_F(ProjectMouseControllerTest, DisabledAndMenuOpenHoldBackWhatTheRulesSay) {
  struct Case {
    const char* name;
    bool disabled, menuOpen, dragging;
    bool zooms;
  };
  const Case cases[] = {
      {"enabled", false, false, false, true},
      {"enabled, dragging", false, false, true, true},
      {"disabled", true, false, false, false},
      {"disabled, dragging", true, false, true, false},
      {"menu open", false, true, false, false},
      {"menu open, dragging", false, true, true, true},
      {"disabled with a menu open, dragging", true, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_controller = std::make_unique<ProjectMouseController>(m_core->GetCamera());
    m_controller->SetCore(m_core.get());
    Pose().SetScale(1.0f);
    if (c.dragging) Button(k_middle, k_press);
    m_controller->SetDisabled(c.disabled);
    m_controller->SetMenuOpen(c.menuOpen);
    Scroll(1.0f);
    m_controller->Update();
    EXPECT_NEAR(Pose().GetScale(), c.zooms ? 1.1f : 1.0f, 1e-6f);
    Key(k_leftShift, k_press);
    EXPECT_EQ(m_controller->IsShiftHeld(), !c.disabled);
    // A button while disabled ends the drag.
    Button(k_middle, k_press);
    EXPECT_EQ(m_controller->IsDragging(), !c.disabled);
  }
  // Disabling releases a held Shift.
  m_controller->SetDisabled(false);
  Key(k_leftShift, k_press);
  ASSERT_TRUE(m_controller->IsShiftHeld());
  m_controller->SetDisabled(true);
  EXPECT_FALSE(m_controller->IsShiftHeld());
  // Repeats and other actions change nothing; without a current project a
  // key releases Shift and a button ends the drag.
  m_controller->SetDisabled(false);
  Key(k_leftShift, k_repeat);
  EXPECT_FALSE(m_controller->IsShiftHeld());
  Key(k_leftShift, k_press);
  Button(k_middle, k_press);
  m_core->SetProject(nullptr);  // closes it
  m_project = nullptr;
  Key(k_space, k_press);
  EXPECT_FALSE(m_controller->IsShiftHeld());
  Button(k_middle, k_release);
  EXPECT_FALSE(m_controller->IsDragging());
}

// With Shift the wheel moves the plane by 0.02 of its range a step, from
// the box's face (the whole box kept) to one step short of its far face,
// and Shift+Space turns the plane round; none of it zooms. The box
// -1..1 x -2..2 x -0.5..0.5: range 1.733 x 2, the x faces at 1.
TEST_F(ProjectMouseControllerTest, ShiftedWheelStepsThePlaneAndShiftSpaceTurnsItRound) {
  Pose().SetBoundingBox({-1.0f, -2.0f, -0.5f}, {1.0f, 2.0f, 0.5f});
  const float range = 1.733f * 2.0f;
  const float face = 1.0f / range;
  Key(k_leftShift, k_press);
  m_controller->Update();  // the first configuration: on the +x face
  EXPECT_NEAR(m_controller->GetPlaneOffset(), face, 1e-6f);
  Scroll(1.0f);
  EXPECT_NEAR(m_controller->GetPlaneOffset(), face, 1e-6f) << "held at the face";
  Scroll(-1.0f);
  EXPECT_NEAR(m_controller->GetPlaneOffset(), face - 0.02f, 1e-6f);
  Scroll(-0.5f);
  Scroll(-0.5f);
  EXPECT_NEAR(m_controller->GetPlaneOffset(), face - 0.04f, 1e-6f);
  EXPECT_FALSE(m_controller->IsZoomRequested());
  for (int i = 0; i < 200; ++i) Scroll(-1.0f);
  EXPECT_NEAR(m_controller->GetPlaneOffset(), -face + 0.02f, 1e-6f) << "held a step short of the far face";
  for (int i = 0; i < 10; ++i) Scroll(1.0f);
  EXPECT_NEAR(m_controller->GetPlaneOffset(), -face + 0.22f, 1e-5f);
  Key(k_space, k_press);
  EXPECT_NEAR(m_controller->GetPlaneOffset(), face - 0.22f, 1e-5f);
  EXPECT_EQ(m_controller->GetPlaneNormal(), glm::vec3(1.0f, 0.0f, 0.0f));
  // Space without Shift, and Space released, leave the plane.
  Key(k_space, k_release);
  Key(k_leftShift, k_release);
  Key(k_space, k_press);
  EXPECT_NEAR(m_controller->GetPlaneOffset(), face - 0.22f, 1e-5f);
  EXPECT_EQ(m_controller->GetPlaneNormal(), glm::vec3(1.0f, 0.0f, 0.0f));
}

// The bounds, checked against the box's corners: at the highest offset every
// corner is kept (n.p + d >= 0) and one lies on the plane; at the lowest at
// least one corner is kept by a step of the range (or half the box's depth
// along n, when that is thinner), so something is left to see.
TEST_F(ProjectMouseControllerTest, ThePlaneStaysWithinTheBoxAndLeavesASlab) {
  struct Case {
    const char* name;
    glm::vec3 normal, low, high;
    float range;
  };
  const Case cases[] = {
      {"along -x", {-1, 0, 0}, {-1, -2, -0.5f}, {1, 2, 0.5f}, 3.466f},
      {"along +y", {0, 1, 0}, {-1, -2, -0.5f}, {1, 2, 0.5f}, 3.466f},
      {"turned", glm::normalize(glm::vec3(0.3f, -0.8f, 0.5f)), {-1, -2, -0.5f}, {1, 2, 0.5f}, 3.466f},
      {"off centre", glm::normalize(glm::vec3(-1, 1, 0)), {0, 0, 0}, {4, 1, 1}, 6.932f},
      {"thin along n", {0, 0, 1}, {-10, -10, -0.01f}, {10, 10, 0.01f}, 17.33f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const glm::vec2 bounds = ProjectMouseController::PlaneOffsetBounds(c.normal, c.low, c.high, c.range);
    float lowestKept = -1e30f, highestKept = 1e30f;
    for (int corner = 0; corner < 8; ++corner) {
      const glm::vec3 p((corner & 1) ? c.high.x : c.low.x, (corner & 2) ? c.high.y : c.low.y,
                        (corner & 4) ? c.high.z : c.low.z);
      lowestKept = std::max(lowestKept, glm::dot(c.normal, p) + bounds.x * c.range);
      highestKept = std::min(highestKept, glm::dot(c.normal, p) + bounds.y * c.range);
    }
    EXPECT_NEAR(highestKept, 0.0f, 1e-5f) << "the highest plane lies on the box";
    float depth = 0.0f;
    for (int i = 0; i < 3; ++i) depth += std::fabs(c.normal[i]) * (c.high[i] - c.low[i]);
    EXPECT_NEAR(lowestKept, std::min(0.02f * c.range, depth / 2.0f), 1e-5f) << "the slab left";
    EXPECT_LT(bounds.x, bounds.y);
  }
}

// Shift+Space and Shift+wheel let go before the next frame (a quick chord)
// reach the project at that frame, not at the next Shift.
TEST_F(ProjectMouseControllerTest, AQuickChordReachesTheProjectAtTheNextFrame) {
  Pose().SetBoundingBox({-1.0f, -1.0f, -1.0f}, {1.0f, 1.0f, 1.0f});
  const float range = 1.733f;
  Key(k_leftShift, k_press);
  m_controller->Update();
  Key(k_leftShift, k_release);
  m_controller->Update();
  const auto placed = [this] {
    const std::vector<glm::vec4> planes = m_project->GetOctree()->GetCutPlaneList();
    const int slot = m_project->GetOctree()->GetCutplaneIndex();
    return slot < static_cast<int>(planes.size()) ? planes[static_cast<std::size_t>(slot)] : glm::vec4(0.0f);
  };
  EXPECT_NEAR(placed().w, 1.0f, 1e-5f);
  Key(k_leftShift, k_press);
  Scroll(-1.0f);
  Key(k_leftShift, k_release);
  m_controller->Update();
  EXPECT_NEAR(placed().x, -1.0f, 1e-6f);
  EXPECT_NEAR(placed().w, 1.0f - 0.02f * range, 1e-5f);
  Key(k_leftShift, k_press);
  Key(k_space, k_press);
  Key(k_space, k_release);
  Key(k_leftShift, k_release);
  Renderer().Clear(false);
  m_controller->Update();
  EXPECT_NEAR(placed().x, 1.0f, 1e-6f) << "turned round";
  EXPECT_NEAR(placed().w, -(1.0f - 0.02f * range), 1e-5f);
  EXPECT_TRUE(Renderer().GetVertices().empty()) << "no stick without Shift";
}

// ResetPlane (Backspace) takes the plane off the project; the next Shift
// starts from the first plane again.
TEST_F(ProjectMouseControllerTest, ResettingThePlaneTakesItOffTheProject) {
  Pose().SetBoundingBox({-1.0f, -1.0f, -1.0f}, {1.0f, 1.0f, 1.0f});
  Key(k_leftShift, k_press);
  m_controller->Update();
  for (int i = 0; i < 5; ++i) Scroll(-1.0f);
  Key(k_space, k_press);
  m_controller->Update();
  Key(k_leftShift, k_release);
  ASSERT_GT(m_project->GetOctree()->GetCutPlaneCount(), 0);
  m_core->GetMultiplayerClient()->ClearSentItems();
  m_controller->ResetPlane();
  EXPECT_FALSE(m_project->HasOnScreenCutPlaneConfig());
  EXPECT_EQ(m_project->GetOctree()->GetCutPlaneCount(), 0);
  bool sent = false;
  for (const MultiplayerClient::SentItem& item : m_core->GetMultiplayerClient()->GetSentItems())
    sent = sent || item.writer == "UpdateCutplanes";
  EXPECT_TRUE(sent);
  Key(k_leftShift, k_press);
  m_controller->Update();
  EXPECT_NEAR(m_controller->GetPlaneOffset(), 1.0f / 1.733f, 1e-6f);
  EXPECT_EQ(m_controller->GetPlaneNormal(), glm::vec3(-1.0f, 0.0f, 0.0f));
}

// Shift pressed and the wheel turned, Space pressed or the mouse dragged
// before the first frame with Shift held (one slow frame): each is applied
// to the plane's first place, none is lost to it.
TEST_F(ProjectMouseControllerTest, WhatComesBeforeTheFirstShiftedFrameMovesTheFirstPlane) {
  Pose().SetBoundingBox({-1.0f, -1.0f, -1.0f}, {1.0f, 1.0f, 1.0f});
  const float face = 1.0f / 1.733f;
  Key(k_leftShift, k_press);
  for (int i = 0; i < 3; ++i) Scroll(-1.0f);
  m_controller->Update();
  EXPECT_TRUE(m_project->HasOnScreenCutPlaneConfig());
  EXPECT_NEAR(m_controller->GetPlaneOffset(), face - 0.06f, 1e-6f) << "the face - 3 x 0.02";

  m_core->SetProject(nullptr);  // closes it
  m_project = new VoxelProject(m_core.get());
  m_core->SetProject(m_project);
  Pose().SetBoundingBox({-1.0f, -1.0f, -1.0f}, {1.0f, 1.0f, 1.0f});
  Key(k_space, k_press);
  m_controller->Update();
  // Turned round on the face it would keep nothing: it keeps a step.
  EXPECT_NEAR(m_controller->GetPlaneOffset(), -face + 0.02f, 1e-6f);
  EXPECT_EQ(m_controller->GetPlaneNormal(), glm::vec3(1.0f, 0.0f, 0.0f));

  m_core->SetProject(nullptr);
  m_project = new VoxelProject(m_core.get());
  m_core->SetProject(m_project);
  const std::vector<glm::vec2> moves = {{400, 300}, {460, 280}, {520, 250}};
  Drag(moves, 800, 600);
  m_controller->Update();
  const auto [rotation, normal] = Model("", moves, 800, 600, true, {-1.0f, 0.0f, 0.0f});
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(m_controller->GetPlaneNormal()[i], normal[i], 1e-5f) << i;
}

// A Shift drag turns the plane's normal, not the project.
TEST_F(ProjectMouseControllerTest, AShiftedDragTurnsThePlaneNormalAsTheModelDoes) {
  Key(k_leftShift, k_press);
  m_controller->Update();
  const glm::mat4 start = Pose().GetRotation();
  const std::vector<glm::vec2> moves = {{400, 300}, {460, 280}, {520, 250}};
  Drag(moves, 800, 600);
  const auto [rotation, normal] = Model("", moves, 800, 600, true, {-1.0f, 0.0f, 0.0f});
  ExpectNear(Pose().GetRotation(), start, 0.0f);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(m_controller->GetPlaneNormal()[i], normal[i], 1e-5f) << i;
  EXPECT_GT(glm::distance(m_controller->GetPlaneNormal(), glm::vec3(-1.0f, 0.0f, 0.0f)), 0.05f) << "it turned";
}

// While Shift is held, every frame: the plane's centre P and the ball Q
// beyond it, a stick from P to Q and the ball, the plane given to the
// project and the octree's planes sent to the session. The first frame
// configures the plane from the project's box, or from its surfaces when
// the box is empty.
TEST_F(ProjectMouseControllerTest, HeldShiftDrawsThePlaneAndHandsItToTheProjectAndTheSession) {
  struct Case {
    const char* name;
    glm::vec3 boxMin, boxMax;
    glm::vec3 meshLow, meshHigh;
    float range;
    float face;  // the first plane's distance: the box's +x face
  };
  const Case cases[] = {
      {"from the box's largest half extent", {-1, -2, -0.5f}, {1, 2, 0.5f}, {0, 0, 0}, {0, 0, 0}, 1.733f * 2.0f, 1.0f},
      {"from the surfaces when the box is empty", {0, 0, 0}, {0, 0, 0}, {-3, -1, -1}, {1, 1, 2}, 1.733f * -1.0f,
       1.0f},
      {"from the longer surface corner", {0, 0, 0}, {0, 0, 0}, {-1, -1, -1}, {2, 0.5f, 3}, 1.733f * 3.0f, 2.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_core->SetProject(nullptr);  // closes it
    m_project = new VoxelProject(m_core.get());
    m_core->SetProject(m_project);
    Pose().SetBoundingBox(c.boxMin, c.boxMax);
    Pose().SetPosition({0.1f, 0.2f, 0.3f});
    Pose().SetRotation(glm::rotate(glm::mat4(1.0f), 0.4f, glm::vec3(0, 0, 1)));
    if (c.meshLow != c.meshHigh) m_project->GetMeshSetPtr()->AddPendingMesh("cell", {c.meshLow, c.meshHigh});
    m_core->GetMultiplayerClient()->ClearSentItems();
    Key(k_leftShift, k_press);
    Renderer().Clear(false);
    m_controller->Update();
    ASSERT_TRUE(m_project->HasOnScreenCutPlaneConfig());
    EXPECT_NEAR(m_controller->GetPlaneRange(), c.range, 1e-5f);
    EXPECT_NEAR(m_controller->GetPlaneOffset() * c.range, c.face, 1e-5f);
    EXPECT_EQ(m_controller->GetPlaneNormal(), glm::vec3(-1.0f, 0.0f, 0.0f));

    const glm::vec3 n = m_controller->GetPlaneNormal();
    const float offset = m_controller->GetPlaneOffset();
    const glm::vec3 p(Pose().GetCorrectedTransform() * glm::vec4(n * (-offset * c.range), 1.0f));
    const glm::vec3 q = p - 0.15f * glm::vec3(Pose().GetRotation() * glm::vec4(n, 1.0f));
    const std::vector<GeometryVertex>& v = Renderer().GetVertices();
    ASSERT_EQ(v.size(), 3u);
    EXPECT_EQ(Renderer().GetCylinderIndices(), (std::vector<std::uint32_t>{0, 1}));
    EXPECT_EQ(Renderer().GetSphereIndices(), (std::vector<std::uint32_t>{2}));
    const glm::vec3 want[3] = {p, q, q};
    const float sizes[3] = {0.001f, 0.05f, 0.05f};
    const glm::ivec4 colours[3] = {{38, 77, 94, 255}, {38, 77, 94, 255}, {76, 157, 189, 255}};
    for (int i = 0; i < 3; ++i) {
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(v[i].position[k], want[i][k], 1e-5f) << i << "," << k;
      EXPECT_EQ(v[i].size, sizes[i]) << i;
      EXPECT_EQ(glm::ivec4(v[i].colour[0], v[i].colour[1], v[i].colour[2], v[i].colour[3]), colours[i]) << i;
    }
    const std::vector<glm::vec4> planes = m_project->GetOctree()->GetCutPlaneList();
    const int slot = m_project->GetOctree()->GetCutplaneIndex();
    ASSERT_LT(slot, static_cast<int>(planes.size()));
    const glm::vec4 placed = planes[static_cast<std::size_t>(slot)];
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(placed[k], n[k], 1e-6f);
    EXPECT_NEAR(placed.w, offset * c.range, 1e-5f);
    bool sent = false;
    for (const MultiplayerClient::SentItem& item : m_core->GetMultiplayerClient()->GetSentItems())
      sent = sent || item.writer == "UpdateCutplanes";
    EXPECT_TRUE(sent);
    // Without Shift the frame draws and sends nothing.
    Key(k_leftShift, k_release);
    Renderer().Clear(false);
    m_core->GetMultiplayerClient()->ClearSentItems();
    m_controller->Update();
    EXPECT_TRUE(Renderer().GetVertices().empty());
    EXPECT_TRUE(m_core->GetMultiplayerClient()->GetSentItems().empty());
  }
}

// The configuration lives in the project: a project that has one keeps the
// controller's plane as it is; a new project starts again from the first.
TEST_F(ProjectMouseControllerTest, ANewProjectStartsFromTheFirstPlaneAndAConfiguredOneKeepsTheControllers) {
  Pose().SetBoundingBox({-1.0f, -1.0f, -1.0f}, {1.0f, 1.0f, 1.0f});
  const float face = 1.0f / 1.733f;
  Key(k_leftShift, k_press);
  m_controller->Update();
  Scroll(-1.0f);
  Key(k_space, k_press);
  m_controller->Update();
  EXPECT_NEAR(m_controller->GetPlaneOffset(), -(face - 0.02f), 1e-5f);
  m_project->SetHasOnScreenCutPlaneConfig(true);
  m_controller->Update();
  EXPECT_NEAR(m_controller->GetPlaneOffset(), -(face - 0.02f), 1e-5f);
  m_core->SetProject(nullptr);  // closes it
  m_project = new VoxelProject(m_core.get());
  m_core->SetProject(m_project);
  Pose().SetBoundingBox({-1.0f, -2.0f, -1.0f}, {1.0f, 2.0f, 1.0f});
  Key(k_leftShift, k_press);
  m_controller->Update();
  EXPECT_NEAR(m_controller->GetPlaneOffset(), 1.0f / (1.733f * 2.0f), 1e-6f);
  EXPECT_EQ(m_controller->GetPlaneNormal(), glm::vec3(-1.0f, 0.0f, 0.0f));
}

}  // namespace
