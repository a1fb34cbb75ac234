// The mesh review tool's hand in a started application, with a converted
// project placed in a turned and moved room at scale 2 and three surfaces
// registered for review: painting along a scripted path against a model of
// the spacing rule (0.025 room units at scale 2 is 0.0125 data units),
// strokes and their undo, the eraser's reach, grading and skipping through
// the radial sections with the update reaching the menus' channels, the
// laser without a surface to hit, the release a head set missed, poses
// that are no number, and the tool outside review mode or without project.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <json/json.h>
#include <pugixml.hpp>

#include "foundation/meshes/meshmanager.h"
#include "foundation/meshes/meshtagrecord.h"
#include "foundation/meshreviewpointmanager/meshreviewpointmanager.h"
#include "foundation/meshset/meshset.h"
#include "foundation/meshset/meshsetsurfaces.h"
#include "foundation/meshset/surfacemesh.h"
#include "projectfileio/project.h"
#include "support/meshmanagerprobe.h"
#include "support/oraclestore.h"
#include "support/oraclewords.h"
#include "support/programhome.h"
#include "support/scriptoracle.h"
#include "support/texturereadback.h"
#include "support/testcontrollers.h"
#include "toolchain/components/meshreviewtool/meshreviewtoollogic.h"
#include "toolchain/components/meshreviewtool/meshreviewtoolscene.h"
#include "toolchain/components/radialmenucomponent.h"
#include "toolchain/radialsection.h"
#include "toolchain/support/placedprojecttest.h"
#include "geometryrenderer/geometryrenderer.h"
#include "vfframework/vfgui/basicevents.h"
#include "vfframework/vfgui/labeltexturefactory.h"
#include "vfframework/vftextengine/textengine.h"
#include "vfframework/vfgui/eventmanager.h"
#include "vfframework/vfvr/vrworldtransform.h"
#include "vrwidgets/vrselector.h"

namespace {

using IController = VF::VR::IController;
const bool k_ownHome = TestSupport::UseProgramHome();
namespace S = RadialSection;
using namespace PlacedProject;
using Marker = MeshReviewPointManager::PointMarker;

const glm::vec3 k_voxelSize(0.5f, 0.5f, 2.0f);
constexpr float k_nan = std::numeric_limits<float>::quiet_NaN();
const glm::mat4 k_pose = glm::rotate(glm::mat4(1.0f), 0.6f, glm::normalize(glm::vec3(1.0f, 0.2f, -0.4f)));

struct Placement {
  glm::vec3 position{0.2f, 0.9f, 1.1f};
  glm::vec3 axis{0.3f, -0.5f, 0.8f};
  float angle = 0.7f;
  float scale = 2.0f;
};
// At scale 2 the spacing of 0.025 room units is this in data units.
constexpr double k_dataSpacing = 0.025 / 2.0;

glm::vec3 VecOf(const Json::Value& v) { return {v[0].asFloat(), v[1].asFloat(), v[2].asFloat()}; }

// A number as review_store.py shows a JSON fraction: "%.9g", ".0" after a
// whole one.
std::string Number(float value) {
  const std::string text = TestSupport::G9(value);
  return text.find_first_not_of("-0123456789") == std::string::npos ? text + ".0" : text;
}

double Length(const glm::vec3& a, const glm::vec3& b) {
  const glm::dvec3 d = glm::dvec3(a) - glm::dvec3(b);
  return std::sqrt(glm::dot(d, d));
}

struct ActionLog : VF::EventReceiver<VF::BasicEvents::GUIAction> {
  std::vector<std::string> actions;
  void OnEvent(VF::BasicEvents::GUIAction& action) override { actions.push_back(action.action); }
};

class MeshReviewToolLogicTest : public PlacedProjectTest {
 protected:
  void SetUp() override {
    ShaderTestSupport::DataVfGlTest::SetUp();
    if (HasFatalFailure()) return;
    m_settings.SetBool("forceIsotropicity", false);
    m_settings.SetBool("demoMode", false);
    m_settings.SetBool("primaryRadialMenuTouchpadMode", true);
    StartWithRightTool("MeshReviewTool");
    if (HasFatalFailure()) return;
    logic = m_tool->GetComponent<MeshReviewToolLogic>();
    scene = dynamic_cast<MeshReviewToolScene*>(m_tool->GetComponent<DefaultToolScene>());
    radial = m_tool->GetComponent<RadialMenuComponent>();
    ASSERT_NE(logic, nullptr);
    ASSERT_NE(scene, nullptr);
    ASSERT_NE(radial, nullptr);
    FixRoom();
  }

  // The placed project with surfaces "alpha", "bravo" and "charlie", in
  // review mode with "alpha" under review.
  bool OpenForReview(bool reviewMode = true) {
    if (OpenVolumes(k_voxelSize, false) == nullptr) return false;
    PlaceProject(m_project, m_placement);
    FixRoom();
    markers = m_project->GetMeshReviewPointManager();
    meshes = m_project->GetMeshSetPtr().get();
    EXPECT_NE(markers, nullptr);
    EXPECT_NE(meshes, nullptr);
    if (markers == nullptr || meshes == nullptr) return false;
    for (const char* name : {"alpha", "bravo", "charlie"}) {
      records.push_back(std::make_shared<MeshTagRecord>(name));
      MeshManagerProbe::AddTag(*m_project->GetMeshManager(), records.back());
    }
    if (reviewMode) meshes->SetReviewMode(true);
    meshes->SetCurrentReviewTag(records[0]);
    return true;
  }

  // The controller held with its pointer tip at data point d.
  void Aim(const glm::vec3& d) {
    const glm::vec3 world = RoomOf(m_placement, d);
    const glm::vec3 tracking = glm::vec3(glm::rotate(glm::mat4(1.0f), -k_worldAngle, glm::vec3(0.0f, 0.0f, 1.0f)) *
                                         glm::vec4(world - k_worldShift, 1.0f));
    m_controller->SetOrientation(k_pose);
    m_controller->SetPosition(tracking + 0.07f * glm::vec3(k_pose[2]));
  }
  bool Press() {
    m_controller->SetButton(IController::Trigger, IController::k_pressed);
    return logic->OnPress(m_controller, nullptr, IController::Trigger);
  }
  bool Release() {
    m_controller->SetButton(IController::Trigger, 0);
    return logic->OnUnpress(m_controller, nullptr, IController::Trigger);
  }
  // Data point d in mesh-set coordinates, from the placement's numbers and
  // the mesh set's room matrix.
  glm::vec3 InSet(const glm::vec3& d) const {
    return glm::vec3(glm::inverse(meshes->GetMeshSetWorldMatrix()) * glm::vec4(RoomOf(m_placement, d), 1.0f));
  }
  std::vector<glm::vec3> InSet(const std::vector<glm::vec3>& path) const {
    std::vector<glm::vec3> points;
    for (const glm::vec3& d : path) points.push_back(InSet(d));
    return points;
  }
  // Press at the first point, a frame at every point, release at the last;
  // the reference the press took.
  glm::vec3 Stroke(const std::vector<glm::vec3>& path) {
    Aim(path.front());
    EXPECT_TRUE(Press());
    const glm::vec3 start = logic->m_lastPaint;
    for (const glm::vec3& d : path) {
      Aim(d);
      logic->Update(0.016f);
    }
    EXPECT_TRUE(Release());
    return start;
  }
  std::size_t Pulses() const {
    std::size_t count = 0;
    for (const auto& pulse : m_controller->pulses)
      if (pulse.strength == MeshReviewToolLogic::k_pulseStrength && pulse.axis == 0) ++count;
    return count;
  }
  std::vector<Marker> Markers() const { return markers->GetMarkers(records[0]); }

  // The review document after the manager's update, as review_store.py
  // reads it (LevelDB's Python binding, struct and json) from the closed
  // store: "record ok" and then what the document holds.
  std::string Document() {
    markers->Update(nullptr, m_project);
    ProjectIO::DBAccessor db = m_project->GetProjectFile().GetDBAccessor();
    TestSupport::OracleStore store(VOXMIRA_REVIEW_STORE, db.GetPath(), db);
    return store.Closed("record", "default");
  }

  // The controller's ray as the engine's world transform gives it: origin
  // and direction in the room and in mesh-set coordinates.
  struct Ray {
    glm::vec3 origin, direction, setOrigin, setDirection;
  };
  Ray ControllerRay() const {
    const glm::mat4 pointer = m_controller->GetPointerMatrix();
    const VF::VRWorldTransform* world = m_core->GetVRWorldTransform();
    Ray ray;
    ray.origin = world->TransformPoint(m_controller->GetPointerPosition());
    ray.direction = -glm::vec3(world->ToWorld(pointer)[2]);
    const glm::mat4 toSet = glm::inverse(meshes->GetMeshSetWorldMatrix());
    ray.setOrigin = glm::vec3(toSet * glm::vec4(ray.origin, 1.0f));
    ray.setDirection = glm::mat3(toSet) * ray.direction;
    return ray;
  }
  // The surface of `corners` (mesh-set coordinates, x, y, z each) drawn
  // opaque as the one of "alpha", which stays under review.
  void PlaceSurface(const std::vector<float>& corners, const std::vector<std::uint32_t>& indices) {
    auto surface = MeshSetTests::Surface("alpha", corners, indices);
    surface->m_opacity = 1.0f;
    surface->SetVisible(true);
    surface->SetTagRecords({records[0]});
    meshes->AddMesh(surface);
    Frame();
    FixRoom();
    meshes->SetCurrentReviewTag(records[0]);
  }

  Placement m_placement;
  MeshReviewToolLogic* logic = nullptr;
  MeshReviewToolScene* scene = nullptr;
  RadialMenuComponent* radial = nullptr;
  MeshReviewPointManager* markers = nullptr;
  MeshSet* meshes = nullptr;
  std::vector<MeshTagRecordPtr> records;
};

// A path of uneven steps along a bent line, some shorter and some longer
// than the spacing.
std::vector<glm::vec3> Path() {
  std::vector<glm::vec3> path;
  glm::vec3 p(0.01f, -0.02f, 0.03f);
  const float steps[] = {0.004f, 0.009f, 0.002f, 0.02f, 0.006f, 0.006f, 0.001f, 0.015f, 0.005f, 0.011f, 0.003f};
  for (int i = 0; i < 22; ++i) {
    path.push_back(p);
    const float s = steps[i % 11];
    p += s * glm::normalize(glm::vec3(1.0f, 0.3f * static_cast<float>(i % 3), -0.2f));
  }
  return path;
}

// The spacing rule: the indices of the points (mesh-set coordinates) that
// get a marker, the first compared with where the press was taken.
std::vector<std::size_t> ModelOfPainting(const glm::vec3& start, const std::vector<glm::vec3>& points) {
  std::vector<std::size_t> painted;
  glm::vec3 last = start;
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (Length(points[i], last) > k_dataSpacing) {
      painted.push_back(i);
      last = points[i];
    }
  }
  return painted;
}

TEST_F(MeshReviewToolLogicTest, PaintingAlongAPathSpacesMarkersAsTheModelAndOneStrokeUndoes) {
  ASSERT_TRUE(OpenForReview());
  const std::vector<glm::vec3> path = Path();
  const std::vector<glm::vec3> points = InSet(path);

  const std::size_t pulsesBefore = Pulses();
  scene->SetColorIndex(3);
  const glm::vec3 start = Stroke(path);
  const std::vector<std::size_t> expected = ModelOfPainting(start, points);
  ASSERT_GE(expected.size(), 4u);
  ASSERT_LT(expected.size(), path.size() - 4);
  const std::vector<Marker> first = Markers();
  ASSERT_EQ(first.size(), expected.size());
  EXPECT_EQ(Pulses() - pulsesBefore, expected.size());
  EXPECT_EQ(markers->GetMarkerCount(3), static_cast<std::int32_t>(expected.size()));
  // The markers keep the path's geometry (translation and turn do not
  // change distances; mesh-set units are data units here), carry the
  // colour and no direction.
  for (std::size_t k = 0; k < first.size(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(first[k].color, 3);
    EXPECT_EQ(first[k].direction, glm::vec3(0.0f));
    EXPECT_TRUE(std::isfinite(first[k].position.x + first[k].position.y + first[k].position.z));
    EXPECT_NEAR(Length(first[k].position, points[expected[k]]), 0.0, 1e-4);
    if (k > 0) {
      EXPECT_NEAR(Length(first[k].position, first[k - 1].position), Length(path[expected[k]], path[expected[k - 1]]),
                  1e-5);
    }
  }

  // The document lists them under "alpha" with their colour and without
  // direction members.
  const std::string document = Document();
  std::istringstream lines(document);
  std::string line;
  ASSERT_TRUE(std::getline(lines, line));
  EXPECT_EQ(line, "record ok") << document;
  std::vector<std::string> alpha;
  bool inAlpha = false;
  while (std::getline(lines, line)) {
    if (line.rfind("entry ", 0) == 0) inAlpha = line.find(" label=\"alpha\" ") != std::string::npos;
    if (inAlpha) alpha.push_back(line);
  }
  ASSERT_EQ(alpha.size(), first.size() + 1) << document;
  EXPECT_NE(alpha[0].find(" pointMarkers=" + std::to_string(first.size()) + " "), std::string::npos) << alpha[0];
  for (std::size_t k = 0; k < first.size(); ++k) {
    const glm::vec3& p = first[k].position;
    EXPECT_EQ(alpha[k + 1], "  marker color=3 x=" + Number(p.x) + " y=" + Number(p.y) + " z=" + Number(p.z)) << k;
  }

  // A second stroke elsewhere; Undo takes exactly it, then the first.
  std::vector<glm::vec3> second;
  for (const glm::vec3& d : path) second.push_back(d + glm::vec3(0.0f, 0.1f, 0.0f));
  scene->SetColorIndex(0);
  Stroke(second);
  ASSERT_EQ(Markers().size(), 2 * expected.size());
  logic->Undo();
  const std::vector<Marker> afterUndo = Markers();
  ASSERT_EQ(afterUndo.size(), expected.size());
  for (std::size_t k = 0; k < afterUndo.size(); ++k) EXPECT_EQ(afterUndo[k].id, first[k].id);
  logic->Undo();
  EXPECT_TRUE(Markers().empty());
}

TEST_F(MeshReviewToolLogicTest, TheEraserPaintsNothingAndItsReleaseErasesTheNearestMarkerWithinReach) {
  ASSERT_TRUE(OpenForReview());
  const std::vector<glm::vec3> path = Path();
  const std::vector<std::size_t> painted = ModelOfPainting(Stroke(path), InSet(path));
  ASSERT_EQ(Markers().size(), painted.size());

  scene->SetColorIndex(MeshReviewToolLogic::k_eraserColor);
  const glm::vec3 target = path[painted[1]];
  // {offset from the second marker in data units, erased}: the reach is
  // 0.02 room units, 0.01 data units at scale 2.
  const struct {
    glm::vec3 offset;
    bool erased;
  } cases[] = {{{0.0f, 0.0f, 0.009f}, true}, {{0.0f, 0.0f, 0.011f}, false}, {{0.0f, 0.5f, 0.0f}, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.offset.z + c.offset.y);
    const std::vector<Marker> before = Markers();
    // Held over the whole path: nothing painted.
    std::vector<glm::vec3> sweep = path;
    sweep.push_back(target + c.offset);
    Stroke(sweep);
    const std::vector<Marker> after = Markers();
    ASSERT_EQ(after.size(), before.size() - (c.erased ? 1u : 0u));
    if (c.erased) {
      for (const Marker& m : after) EXPECT_NE(m.id, before[1].id);
    }
  }
}

TEST_F(MeshReviewToolLogicTest, GradingSkippingAndTheUpdateToTheMenuChannels) {
  ASSERT_TRUE(OpenForReview());
  EXPECT_EQ(radial->GetSectionLabel(S::Right), "Good");
  EXPECT_EQ(radial->GetSectionLabel(S::Left), "Bad");
  EXPECT_EQ(radial->GetSectionLabel(S::Up), "Skip");
  EXPECT_EQ(radial->GetSectionLabel(S::Down), "Undo");

  VF::EventManager* events = m_core->GetEventManager();
  ActionLog channel2, channel4, channel1;
  events->Subscribe<VF::BasicEvents::GUIAction>(&channel2, 2);
  events->Subscribe<VF::BasicEvents::GUIAction>(&channel4, 4);
  events->Subscribe<VF::BasicEvents::GUIAction>(&channel1, 1);
  const auto updates = [](const ActionLog& log) {
    std::size_t n = 0;
    for (const std::string& a : log.actions) n += a == "meshReview_update" ? 1 : 0;
    return n;
  };

  // {action, grade of the surface under review afterwards (of the one
  // acted on), which one is under review afterwards}.
  markers->SetDirty(false);
  logic->Grade(1);
  EXPECT_EQ(records[0]->GetReviewGrade(), 1);
  EXPECT_NE(meshes->GetCurrentReviewTag(), records[0]);
  EXPECT_TRUE(markers->IsDirty());
  const MeshTagRecordPtr second = meshes->GetCurrentReviewTag();
  logic->Skip();
  EXPECT_EQ(second->GetReviewGrade(), 0);
  const MeshTagRecordPtr third = meshes->GetCurrentReviewTag();
  EXPECT_NE(third, second);
  EXPECT_NE(third, records[0]);
  logic->Grade(2);
  EXPECT_EQ(third->GetReviewGrade(), 2);
  EXPECT_EQ(meshes->GetCurrentReviewTag(), second);
  // The last unreviewed one graded stays under review.
  logic->Grade(1);
  EXPECT_EQ(second->GetReviewGrade(), 1);
  EXPECT_EQ(meshes->GetCurrentReviewTag(), second);
  EXPECT_EQ(updates(channel2), 4u);
  EXPECT_EQ(updates(channel4), 4u);
  EXPECT_EQ(updates(channel1), 0u);
}

TEST_F(MeshReviewToolLogicTest, OutsideReviewModeOrWithoutProjectNothingIsConsumedOrChanged) {
  // Without a project.
  EXPECT_FALSE(logic->IsUnavailable());
  Aim(glm::vec3(0.0f));
  EXPECT_FALSE(Press());
  logic->Update(0.016f);
  EXPECT_FALSE(Release());

  ASSERT_TRUE(OpenForReview(false));
  EXPECT_FALSE(Press());
  logic->Update(0.016f);
  EXPECT_FALSE(Release());
  logic->Grade(1);
  logic->Skip();
  EXPECT_EQ(records[0]->GetReviewGrade(), 0);
  EXPECT_EQ(meshes->GetCurrentReviewTag(), records[0]);
  EXPECT_TRUE(Markers().empty());
  // Review mode on: other buttons are still not the tool's.
  meshes->SetReviewMode(true);
  meshes->SetCurrentReviewTag(records[0]);
  EXPECT_FALSE(logic->OnPress(m_controller, nullptr, IController::Grip));
  EXPECT_TRUE(Press());
  EXPECT_TRUE(Release());
}

// Outside review mode each frame asks the label factory for the hint in
// "ScaleBar" at 250 x 20 and draws it as one billboard centred at the
// pointer tip; the texture carries the text's white ink on a black ground.
// In review mode the hint goes.
TEST_F(MeshReviewToolLogicTest, OutsideReviewModeTheHintIsDrawnAtTheTip) {
  ASSERT_TRUE(OpenForReview(false));
  GeometryRenderer* renderer = m_core->GetGeometryRenderer();
  LabelTextureFactory* labels = m_core->GetLabelTextureFactory();
  ASSERT_NE(renderer, nullptr);
  ASSERT_NE(labels, nullptr);
  const glm::vec3 d(0.04f, -0.03f, 0.02f);
  renderer->Clear(false);
  Aim(d);
  logic->Update(0.016f);
  ASSERT_EQ(renderer->GetBillboards().size(), 1u);
  const BillboardRecord hint = renderer->GetBillboards()[0];
  EXPECT_EQ(hint.rectangle, glm::ivec4(250, 20, 125, 10));
  const GeometryVertex& at = renderer->GetVertices().at(static_cast<std::size_t>(hint.vertex));
  EXPECT_NEAR(Length(at.position, RoomOf(m_placement, d)), 0.0, 2e-5);
  EXPECT_FLOAT_EQ(at.size, MeshReviewToolLogic::k_hintSize);
  const int style = TextEngine::GetInstance().GetFontStyle("ScaleBar");
  ASSERT_NE(hint.texture, nullptr);
  EXPECT_EQ(hint.texture, labels->GetLabelTexture("Please enable Mesh Review to use this tool", glm::vec4(255.0f),
                                                  glm::vec4(0.0f, 0.0f, 0.0f, 255.0f), style, glm::ivec2(250, 20),
                                                  false));
  const TestSupport::TextureTexels texels = TestSupport::ReadTextureRGBA(*hint.texture);
  ASSERT_EQ(glm::ivec2(texels.width, texels.height), glm::ivec2(250, 20));
  int ink = 0;
  for (int y = 0; y < texels.height; ++y)
    for (int x = 0; x < texels.width; ++x) ink += texels.At(x, y)[0] > 128 ? 1 : 0;
  EXPECT_GT(ink, 200) << "the hint's letters are drawn";
  EXPECT_LT(ink, 250 * 20 / 2) << "the ground is not black";
  for (int k = 0; k < 4; ++k) EXPECT_EQ(texels.At(0, 0)[k], k < 3 ? 0 : 255) << k;

  meshes->SetReviewMode(true);
  meshes->SetCurrentReviewTag(records[0]);
  renderer->Clear(false);
  logic->Update(0.016f);
  EXPECT_TRUE(renderer->GetBillboards().empty());
}

// The laser over a project without loaded surfaces hits nothing: nothing
// is painted, and the eraser does not reach for a marker at the mesh-set
// origin though there is one.
TEST_F(MeshReviewToolLogicTest, ALaserThatHitsNothingPaintsAndErasesNothing) {
  ASSERT_TRUE(OpenForReview());
  markers->AddMarker(glm::vec3(0.0f), 0, records[0]);
  logic->SetLaserMode(true);
  Stroke(Path());
  EXPECT_EQ(logic->m_laserPoint, glm::vec3(0.0f));
  ASSERT_EQ(Markers().size(), 1u);
  scene->SetColorIndex(MeshReviewToolLogic::k_eraserColor);
  Stroke(Path());
  EXPECT_EQ(Markers().size(), 1u);
  // Configure puts laser mode off.
  logic->Configure(pugi::xml_node());
  EXPECT_FALSE(logic->GetLaserMode());
}

// A square of the surface under review set across the controller's ray,
// 0.3 room units ahead, centred where the ray crosses it: the laser point,
// the marker and its direction are that centre and the ray's direction in
// mesh-set coordinates; the eraser then takes the marker at the same point.
TEST_F(MeshReviewToolLogicTest, TheLaserPaintsWhereTheRayCrossesTheSurfaceUnderReview) {
  ASSERT_TRUE(OpenForReview());
  Aim(Path().front());
  const Ray ray = ControllerRay();
  const glm::mat4 toSet = glm::inverse(meshes->GetMeshSetWorldMatrix());
  const glm::vec3 centre = glm::vec3(toSet * glm::vec4(ray.origin + 0.3f * glm::normalize(ray.direction), 1.0f));
  const glm::vec3 along = glm::normalize(ray.setDirection);
  const glm::vec3 u = glm::normalize(glm::cross(along, glm::vec3(0.3f, 0.5f, 0.8f)));
  const glm::vec3 v = glm::cross(along, u);
  std::vector<float> corners;
  for (const glm::vec3& c : {centre - 0.05f * u - 0.05f * v, centre + 0.05f * u - 0.05f * v,
                             centre + 0.05f * u + 0.05f * v, centre - 0.05f * u + 0.05f * v})
    corners.insert(corners.end(), {c.x, c.y, c.z});
  PlaceSurface(corners, {0, 1, 2, 0, 2, 3});
  Aim(Path().front());

  logic->SetLaserMode(true);
  ASSERT_TRUE(Press());
  logic->Update(0.016f);
  EXPECT_NEAR(Length(logic->m_laserPoint, centre), 0.0, 1e-4);
  EXPECT_TRUE(Release());
  const std::vector<Marker> painted = Markers();
  ASSERT_EQ(painted.size(), 1u);
  EXPECT_NEAR(Length(painted[0].position, centre), 0.0, 1e-4);
  EXPECT_NEAR(Length(painted[0].direction, along), 0.0, 1e-4);

  scene->SetColorIndex(MeshReviewToolLogic::k_eraserColor);
  ASSERT_TRUE(Press());
  logic->Update(0.016f);
  EXPECT_TRUE(Release());
  EXPECT_TRUE(Markers().empty());
}

// A rippled sheet of 2,048 triangles across the rays from four points of
// the path and one ray beside it: each laser point and its marker are
// where vtkCellLocator.IntersectWithLine (tests/toolchain/scripts/
// laser_oracle.py) first meets the same triangles along the controller's
// ray as numpy works it out from the scripted pose, the room's turn and
// shift and the placement's numbers, reached at most 100 room units out;
// the ray beside it meets nothing in VTK and paints nothing. The engine's
// own ray only lays the sheet out, so a ray the tool gets wrong misses
// VTK's points.
TEST_F(MeshReviewToolLogicTest, TheLaserHitsWhereVtksCellLocatorMeetsTheSurface) {
  ASSERT_TRUE(OpenForReview());
  const std::vector<glm::vec3> path = Path();
  Aim(path.front());
  const Ray first = ControllerRay();
  const glm::vec3 along = glm::normalize(first.setDirection);
  const glm::vec3 centre = first.setOrigin + 0.3f * along;
  const glm::vec3 u = glm::normalize(glm::cross(along, glm::vec3(0.3f, 0.5f, 0.8f)));
  const glm::vec3 v = glm::cross(along, u);
  constexpr int k_cells = 32;
  std::vector<float> points;
  std::vector<std::uint32_t> triangles;
  for (int j = 0; j <= k_cells; ++j) {
    for (int i = 0; i <= k_cells; ++i) {
      const float a = -0.25f + 0.5f * static_cast<float>(i) / k_cells;
      const float b = -0.25f + 0.5f * static_cast<float>(j) / k_cells;
      const glm::vec3 p = centre + a * u + b * v + 0.02f * std::sin(31.0f * a) * std::cos(23.0f * b) * along;
      points.insert(points.end(), {p.x, p.y, p.z});
    }
  }
  for (int j = 0; j < k_cells; ++j) {
    for (int i = 0; i < k_cells; ++i) {
      const auto corner = static_cast<std::uint32_t>(j * (k_cells + 1) + i);
      const auto above = corner + static_cast<std::uint32_t>(k_cells + 1);
      triangles.insert(triangles.end(), {corner, corner + 1, above + 1, corner, above + 1, above});
    }
  }
  PlaceSurface(points, triangles);

  const std::vector<glm::vec3> aims = {path[0], path[7], path[14], path[21], path[0] + glm::vec3(0.0f, 2.0f, 0.0f)};
  Json::Value request(Json::objectValue);
  for (float p : points) request["points"].append(p);
  for (std::uint32_t t : triangles) request["triangles"].append(t);
  PutRoomAndPlacement(request, m_placement);
  request["meshSet"] = Columns(meshes->GetMeshSetMatrix());
  for (const glm::vec3& d : aims) {
    Aim(d);
    Json::Value r(Json::objectValue);
    r["controller"]["position"] = Vec(m_controller->GetPosition());
    r["controller"]["orientation"] = Columns(m_controller->GetOrientation());
    r["length"] = MeshReviewToolLogic::k_beamReach;
    request["rays"].append(r);
  }
  const Json::Value hits = TestSupport::RunScriptOracle("laser_oracle.py", "hits", request)["hits"];
  ASSERT_EQ(hits.size(), aims.size());

  logic->SetLaserMode(true);
  std::size_t painted = 0;
  for (std::size_t k = 0; k < aims.size(); ++k) {
    SCOPED_TRACE(k);
    const bool hit = hits[static_cast<Json::ArrayIndex>(k)]["hit"].asBool();
    EXPECT_EQ(hit, k + 1 < aims.size()) << "VTK and the sheet's layout disagree";
    Aim(aims[k]);
    ASSERT_TRUE(Press());
    logic->Update(0.016f);
    EXPECT_TRUE(Release());
    const std::vector<Marker> now = Markers();
    if (!hit) {
      EXPECT_EQ(now.size(), painted);
      continue;
    }
    const glm::vec3 vtkPoint = VecOf(hits[static_cast<Json::ArrayIndex>(k)]["point"]);
    EXPECT_NEAR(Length(logic->m_laserPoint, vtkPoint), 0.0, 1e-4);
    ASSERT_EQ(now.size(), ++painted);
    EXPECT_NEAR(Length(now.back().position, vtkPoint), 0.0, 1e-4);
  }
}

// A flat sheet of 2,000,000 triangles across the ray: the laser point is
// where the ray meets its plane (worked in double precision), and the
// marker stands there.
TEST_F(MeshReviewToolLogicTest, TheLaserFindsItsPointOnASheetOfTwoMillionTriangles) {
  ASSERT_TRUE(OpenForReview());
  Aim(Path().front());
  const Ray ray = ControllerRay();
  const glm::dvec3 along = glm::normalize(glm::dvec3(ray.setDirection));
  // The sheet's plane is tilted against the ray so that the hit is not
  // the grid's centre.
  const glm::dvec3 normal = glm::normalize(along + glm::dvec3(0.2, -0.1, 0.15));
  const glm::dvec3 u = glm::normalize(glm::cross(normal, glm::dvec3(0.3, 0.5, 0.8)));
  const glm::dvec3 v = glm::cross(normal, u);
  const glm::dvec3 centre = glm::dvec3(ray.setOrigin) + 0.3 * along + 0.013 * u - 0.007 * v;
  constexpr int k_cells = 1000;
  std::vector<float> points;
  points.reserve(3u * (k_cells + 1) * (k_cells + 1));
  for (int j = 0; j <= k_cells; ++j) {
    for (int i = 0; i <= k_cells; ++i) {
      const double a = -0.2 + 0.4 * i / k_cells;
      const double b = -0.2 + 0.4 * j / k_cells;
      const glm::dvec3 p = centre + a * u + b * v;
      points.insert(points.end(), {static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z)});
    }
  }
  std::vector<std::uint32_t> triangles;
  triangles.reserve(6u * k_cells * k_cells);
  for (int j = 0; j < k_cells; ++j) {
    for (int i = 0; i < k_cells; ++i) {
      const auto corner = static_cast<std::uint32_t>(j * (k_cells + 1) + i);
      const auto above = corner + static_cast<std::uint32_t>(k_cells + 1);
      triangles.insert(triangles.end(), {corner, corner + 1, above + 1, corner, above + 1, above});
    }
  }
  ASSERT_EQ(triangles.size() / 3, 2000000u);
  PlaceSurface(points, triangles);
  Aim(Path().front());
  const Ray now = ControllerRay();
  const glm::dvec3 o(now.setOrigin);
  const glm::dvec3 d(now.setDirection);
  const glm::dvec3 expected = o + glm::dot(centre - o, normal) / glm::dot(d, normal) * d;

  logic->SetLaserMode(true);
  ASSERT_TRUE(Press());
  logic->Update(0.016f);
  EXPECT_TRUE(Release());
  EXPECT_NEAR(glm::length(glm::dvec3(logic->m_laserPoint) - expected), 0.0, 1e-4);
  ASSERT_EQ(Markers().size(), 1u);
  EXPECT_NEAR(glm::length(glm::dvec3(Markers()[0].position) - expected), 0.0, 1e-4);
}

TEST_F(MeshReviewToolLogicTest, AReleaseTheHeadSetMissedIsMadeUpAndPosesThatAreNoNumberPaintNothing) {
  ASSERT_TRUE(OpenForReview());
  VRSelector* selector = m_core->GetVRSelector();
  ASSERT_NE(selector, nullptr);
  const std::int32_t state = selector->GetCurrentState();
  const std::vector<glm::vec3> path = Path();
  Aim(path.front());
  ASSERT_TRUE(Press());
  Aim(path.back());
  logic->Update(0.016f);
  ASSERT_EQ(Markers().size(), 1u);
  // The Trigger let go without its event: off the head set it is still held.
  m_controller->SetButton(IController::Trigger, 0);
  logic->Update(0.016f);
  EXPECT_TRUE(logic->m_triggerHeld);
  selector->SetState(2);
  logic->Update(0.016f);
  EXPECT_FALSE(logic->m_triggerHeld);
  selector->SetState(state);

  // A pose that is no number.
  Aim(path.front());
  ASSERT_TRUE(Press());
  m_controller->SetPosition(glm::vec3(k_nan));
  logic->Update(0.016f);
  logic->SetLaserMode(true);
  logic->Update(0.016f);
  EXPECT_TRUE(Release());
  EXPECT_EQ(Markers().size(), 1u);
  for (const Marker& m : Markers()) EXPECT_TRUE(std::isfinite(m.position.x + m.position.y + m.position.z));
}

}  // namespace
