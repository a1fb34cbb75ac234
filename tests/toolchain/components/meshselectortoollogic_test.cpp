// The mesh selector's hand and its mover in a started application, with a
// converted project placed in a turned and moved room at scale 2 and two
// flat surfaces, "skull.obj" (tags A and B) and "teeth.obj" (untagged):
// selecting, deselecting and clearing by Trigger presses against where the
// ray crosses the sheets, the label's text, size and billboard corners
// against the rule worked out here from the controller's numbers, holding
// the Trigger for 0.5 s, the drag's transform against the grab formula, the
// ticks every 0.05 of travel, hiding and clearing, a start pose that
// cannot be undone, which never moves, stores or sends anything, and the
// mask filled from a closed surface, voxel for voxel against VTK.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "toolchain/support/meshselectorfixture.h"
#include "toolchain/support/meshsetpicture.h"
#include "toolchain/components/defaulttoolscene.h"
#include "support/testfiles.h"

namespace {

using namespace MeshSelectorTests;
using IController = VF::VR::IController;
constexpr float k_nan = std::numeric_limits<float>::quiet_NaN();
// Pointing straight down -z of the tracking space.
const glm::mat4 k_pose(1.0f);

// One table: where the press points and what is selected after it.
TEST_F(MeshSelectorToolLogicTest, PressesSelectDeselectAndClearAsTheRayCrossesTheSheets) {
  struct Step {
    const char* what;
    glm::vec3 at;
    const char* selected;
  };
  const Step steps[] = {
      {"on skull selects it", {0.2f, 0.1f, 0}, "skull.obj"},
      {"on skull again deselects", {0.2f, 0.1f, 0}, ""},
      {"on teeth selects it", {3.1f, -0.3f, 0}, "teeth.obj"},
      {"on skull moves the selection", {-0.5f, 0.5f, 0}, "skull.obj"},
      {"on nothing clears it", {9.0f, 9.0f, 0}, ""},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    AimAt(s.at);
    Tick();
    Press();
    Release();
    EXPECT_EQ(Selected(), s.selected);
    if (manager->GetSelectedMesh()) {
      EXPECT_TRUE(manager->GetSelectedMesh()->IsHighlighted());
    }
  }
}

// The hovered surface is the first that vtkCellLocator.IntersectWithLine
// meets along the controller's ray, as tests/toolchain/scripts/
// laser_oracle.py works the ray out with numpy from the pose, the room and
// the placement, within the laser's reach, and the beam ends there (or at
// the reach); a surface of opacity 0 or hidden is left out of VTK's scene
// and must be passed through. A third
// sheet, "jaw.obj", lies half a unit above the left half of "skull.obj".
TEST_F(MeshSelectorToolLogicTest, TheHoveredSurfaceIsTheFirstVtksCellLocatorMeetsAlongTheRay) {
  const std::shared_ptr<SurfaceMesh> jaw = MeshSetTests::Surface(
      "jaw.obj", {-1.5f, -1, 0.5f, 0, -1, 0.5f, 0, 1, 0.5f, -1.5f, 1, 0.5f}, {0, 1, 2, 0, 2, 3});
  jaw->m_opacity = 1.0f;
  jaw->SetVisible(true);
  meshes->AddMesh(jaw);
  const std::vector<glm::vec3> aims = {{-0.5f, 0.2f, 0}, {0.5f, -0.4f, 0}, {3.0f, 0.3f, 0}, {6.0f, 0, 0}, {-0.9f, 0.9f, 0}};
  // VTK's first hit of each aim over the surfaces given: (t, name), t < 0
  // for none; and each aim's ray as the model gave it to VTK, in mesh-set
  // coordinates.
  std::vector<std::pair<glm::vec3, glm::vec3>> rays(aims.size());
  const auto oracle = [&](const std::vector<std::shared_ptr<SurfaceMesh>>& shown) {
    std::vector<std::pair<double, std::string>> first(aims.size(), {-1.0, ""});
    for (const auto& mesh : shown) {
      Json::Value request(Json::objectValue);
      const float* v = mesh->GetVertices();
      const int stride = mesh->GetStride();
      for (int i = 0; i < mesh->GetVertexCount(); ++i)
        for (int k = 0; k < 3; ++k) request["points"].append(v[i * stride + k]);
      for (int i = 0; i < mesh->GetIndexCount(); ++i) request["triangles"].append(mesh->GetIndices32()[i]);
      PutRoomAndPlacement(request, m_placement);
      request["meshSet"] = Columns(meshes->GetMeshSetMatrix());
      for (const glm::vec3& aim : aims) {
        AimAt(aim);
        Json::Value r(Json::objectValue);
        r["controller"]["position"] = Vec(m_controller->GetPosition());
        r["controller"]["orientation"] = Columns(m_controller->GetOrientation());
        r["length"] = MeshSelectorToolLogic::k_beamReach;
        request["rays"].append(r);
      }
      const Json::Value hits = TestSupport::RunScriptOracle("laser_oracle.py", "hits", request)["hits"];
      EXPECT_EQ(hits.size(), aims.size());
      for (Json::ArrayIndex k = 0; k < hits.size() && k < aims.size(); ++k) {
        const auto vec = [](const Json::Value& v) { return glm::vec3(v[0].asFloat(), v[1].asFloat(), v[2].asFloat()); };
        rays[k] = {vec(hits[k]["origin"]), vec(hits[k]["direction"])};
        if (!hits[k]["hit"].asBool()) continue;
        const double t = hits[k]["t"].asDouble();
        if (first[k].first < 0.0 || t < first[k].first) first[k] = {t, mesh->GetName()};
      }
    }
    return first;
  };
  const struct {
    const char* what;
    float jawOpacity;
    bool jawVisible;
  } cases[] = {{"all shown", 1.0f, true}, {"jaw at opacity 0", 0.0f, true}, {"jaw hidden", 1.0f, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    jaw->m_opacity = c.jawOpacity;
    jaw->SetVisible(c.jawVisible);
    std::vector<std::shared_ptr<SurfaceMesh>> shown = {skull, teeth};
    if (c.jawOpacity > 0.0f && c.jawVisible) shown.push_back(jaw);
    const auto first = oracle(shown);
    // The layout gives each kind of answer at least once.
    if (c.jawVisible && c.jawOpacity > 0.0f) {
      EXPECT_EQ(first[0].second, "jaw.obj");
      EXPECT_EQ(first[3].second, "");
    } else {
      EXPECT_EQ(first[0].second, "skull.obj");
    }
    for (std::size_t k = 0; k < aims.size(); ++k) {
      SCOPED_TRACE(k);
      AimAt(aims[k]);
      Tick();
      const std::shared_ptr<SurfaceMesh> hovered = manager->GetHoveredMesh(true);
      EXPECT_EQ(hovered ? hovered->GetName() : "", first[k].second);
      // The beam ends on VTK's hit, or at the reach of 100 along the ray,
      // taken into the room by the placement and the set's own matrix.
      const double reach = first[k].first >= 0.0 ? std::min<double>(first[k].first, MeshSelectorToolLogic::k_beamReach)
                                                 : MeshSelectorToolLogic::k_beamReach;
      const glm::vec3 end = glm::vec3(PlacementMatrix(m_placement) * meshes->GetMeshSetMatrix() *
                                      glm::vec4(rays[k].first + static_cast<float>(reach) * rays[k].second, 1.0f));
      const std::vector<GeometryVertex>& drawn = m_core->GetGeometryRenderer()->GetVertices();
      ASSERT_GE(drawn.size(), 2u);
      EXPECT_LT(glm::length(drawn[1].position - end), 1e-3f * std::max(1.0f, glm::length(end)))
          << drawn[1].position.x << " " << drawn[1].position.y << " " << drawn[1].position.z << " vs " << end.x
          << " " << end.y << " " << end.z;
    }
  }
}

// The label's text as the text engine measures it, plus the margin, and
// its two rounded billboards at the corners the rule gives from the
// controller's numbers.
TEST_F(MeshSelectorToolLogicTest, TheLabelShowsNameAndTagsAtItsMeasuredSizeBesideTheController) {
  TextEngine& engine = TextEngine::GetInstance();
  engine.SetDPI(72, 72);
  const int style = engine.GetFontStyle("Large");
  struct Case {
    glm::vec3 at;
    std::string text;
  };
  const Case cases[] = {{{0.0f, 0.0f, 0}, "<b>skull.obj</b><n>A<n>B"}, {{3.0f, 0.0f, 0}, "<b>teeth.obj</b>"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    manager->SelectMesh(nullptr);
    AimAt(c.at);
    Tick();
    Press();
    Release();
    const glm::ivec2 want = engine.MeasureText(c.text, glm::ivec4(255), style) + glm::ivec2(50);
    EXPECT_EQ(manager->GetLabelSize(), std::make_pair(want.x, want.y));
    EXPECT_NE(manager->GetLabelTexture(), nullptr);

    Tick();
    const GeometryRenderer* renderer = m_core->GetGeometryRenderer();
    const auto& planes = renderer->GetRoundedPlanes();
    ASSERT_GE(planes.size(), 2u);
    // Independently of the tool: the room axes and place of the controller.
    const VF::VRWorldTransform* world = m_core->GetVRWorldTransform();
    const glm::mat4 axes = world->ToWorld(m_controller->GetOrientation());
    const glm::vec3 x(axes[0]), y(axes[1]), z(axes[2]);
    const glm::vec3 p = world->TransformPoint(m_controller->GetPosition());
    const float w = static_cast<float>(want.x), h = static_cast<float>(want.y), k = 0.00015f;
    const glm::vec3 q = p + (w * k + 0.075f) * x + 0.001f * y + 0.05f * z;
    const float a = (w + 10) * k, b = (h + 10) * k, a2 = w * k, b2 = h * k;
    const glm::vec3 corners[6] = {q + a * x - b * z,   q + a * x + b * z,   q - a * x - b * z,
                                  q - a2 * x + b2 * z, q + a2 * x + b2 * z, q - a2 * x - b2 * z};
    const auto& vertices = renderer->GetVertices();
    ASSERT_GE(vertices.size(), 6u);
    const std::size_t first = vertices.size() - 6;
    for (int i = 0; i < 6; ++i) {
      const glm::vec3 v(vertices[first + i].position);
      EXPECT_TRUE(Close(v, corners[i], 1e-5f)) << "corner " << i;
      EXPECT_FLOAT_EQ(vertices[first + i].size, 0.0003f);
    }
  }
}

// Too many tags: the lines that fit 2048 pixels with the margin, then "…".
TEST(MeshSelectorLabelText, ALabelOfManyTagsEndsWithAnEllipsisAndFits) {
  // Each line 20 pixels high, 8 pixels a character of its text.
  const auto measure = [](const std::string& text) {
    int lines = 1, widest = 0, run = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text.compare(i, 3, "<n>") == 0) {
        ++lines;
        widest = std::max(widest, run);
        run = 0;
        i += 2;
      } else {
        ++run;
      }
    }
    return glm::ivec2(8 * std::max(widest, run), 20 * lines);
  };
  std::vector<std::string> tags;
  for (int i = 0; i < 1000; ++i) tags.push_back("tag" + std::to_string(i));
  glm::ivec2 size(0);
  const std::string text = MeshSelectorToolLogic::LabelText("s", tags, measure, size);
  // (2048 - 50) / 20 = 99 lines: the name, 97 tags and the ellipsis.
  std::string want = "<b>s</b>";
  for (int i = 0; i < 97; ++i) want += "<n>tag" + std::to_string(i);
  want += "<n>\xE2\x80\xA6";
  EXPECT_EQ(text, want);
  EXPECT_LE(size.y + 50, 2048);

  const std::vector<std::string> two = {"A", "B"};
  EXPECT_EQ(MeshSelectorToolLogic::LabelText("skull.obj", two, measure, size), "<b>skull.obj</b><n>A<n>B");
  EXPECT_EQ(MeshSelectorToolLogic::LabelText("teeth.obj", {}, measure, size), "<b>teeth.obj</b>");
}

// Holding the Trigger 0.5 s starts one drag; along a path the surface's
// transform is inverse(S) x X1 x inverse(grab pose) x reference, stored and
// the set marked moving; a tick each time the controller is more than 0.05
// from the last.
TEST_F(MeshSelectorToolLogicTest, HoldingHalfASecondDragsTheSurfaceAsTheGrabFormula) {
  AimAt({0.0f, 0.0f, 0});
  Tick();
  Press();
  ASSERT_EQ(Selected(), "skull.obj");
  const std::size_t pressPulses = m_controller->pulses.size();
  Tick(0.25f);
  EXPECT_EQ(mover->GetGrabMode(), 0);
  Tick(0.25f);  // exactly 0.5 s held
  ASSERT_EQ(mover->GetGrabMode(), 1);
  EXPECT_FLOAT_EQ(logic->GetHoldTime(), 0.5f);

  // Independently: the controller's pose in the project's data coordinates.
  const ITransformation* t = m_project->GetTransformation();
  const VF::VRWorldTransform* world = m_core->GetVRWorldTransform();
  const auto poseInData = [&] {
    const glm::vec3 p = t->RoomToProject(world->TransformPoint(m_controller->GetPosition()));
    const glm::mat4 r = glm::transpose(t->GetRotation()) * world->ToWorld(m_controller->GetOrientation());
    return glm::translate(glm::mat4(1.0f), p) * r;
  };
  // The grab pose is the one when the drag began (the pose is unchanged
  // since the press).
  const glm::mat4 grab = poseInData();
  const glm::mat4 reference = meshes->GetTransform() * skull->GetTransform();
  const glm::vec3 start = m_controller->GetPosition();
  // The tick rule: from the origin (no tick yet), a tick whenever the room
  // position is more than 0.05 from the last tick's.
  glm::vec3 last(0.0f);
  std::size_t wantTicks = 0;
  const auto tickRule = [&] {
    const glm::vec3 p = world->TransformPoint(m_controller->GetPosition());
    if (glm::length(p - last) > 0.05f) {
      last = p;
      ++wantTicks;
    }
  };
  // The frame that began the drag already ticked once.
  tickRule();
  const float travel[] = {0.01f, 0.03f, 0.07f, 0.08f, 0.2f, 0.21f};
  for (const float d : travel) {
    m_controller->SetPosition(start + glm::vec3(d, 0.5f * d, 0.0f));
    tickRule();
    m_controller->SetOrientation(glm::rotate(glm::mat4(1.0f), 3.0f * d, glm::vec3(0, 1, 0)));
    Tick();
    const glm::mat4 want = glm::inverse(meshes->GetTransform()) * poseInData() * glm::inverse(grab) * reference;
    for (int c = 0; c < 4; ++c)
      for (int r = 0; r < 4; ++r) EXPECT_NEAR(skull->GetTransform()[c][r], want[c][r], 2e-4f) << d;
  }
  EXPECT_TRUE(meshes->IsMoving());
  // Ticks: the first frame of the drag is > 0.05 from wherever the last
  // tick was, then each 0.05 of travel in the room from that one.
  std::size_t ticks = 0;
  for (std::size_t i = pressPulses; i < m_controller->pulses.size(); ++i)
    if (m_controller->pulses[i].strength == MeshMover::k_pulseStrength) ++ticks;
  EXPECT_EQ(ticks, wantTicks);
  EXPECT_GE(wantTicks, 3u);
  // Stored in the project under the surface's name.
  const ProjectIO::DBAccessor db = manager->GetDBAccessor();
  const glm::mat4 stored =
      ProjectIO::ReadRecordOr<glm::mat4>(db, manager->Key("meshTransform::skull.obj"), glm::mat4(0.0f));
  EXPECT_EQ(stored, skull->GetTransform());
  EXPECT_NE(stored, glm::mat4(1.0f));
  {
    // The same record as LevelDB's Python binding reads it: sixteen
    // float32, column by column, under the experiment's key.
    ProjectIO::DBAccessor file = m_project->GetProjectFile().GetDBAccessor();
    TestSupport::OracleStore store(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/meshselector_store.py", file.GetPath(),
                                   file);
    const Json::Value read =
        TestSupport::ParseJson(store.Closed("matrix", TestSupport::ShellQuote("default::meshTransform::skull.obj")));
    ASSERT_EQ(read.size(), 16u) << TestSupport::CompactJson(read);
    for (int c = 0; c < 4; ++c)
      for (int r = 0; r < 4; ++r) EXPECT_EQ(read[4 * c + r].asFloat(), skull->GetTransform()[c][r]) << c << r;
  }
  Release();
  EXPECT_EQ(mover->GetGrabMode(), 0);
  EXPECT_EQ(logic->GetHoldTime(), 0.0f);
  // Idle again: a further frame moves nothing.
  const glm::mat4 placed = skull->GetTransform();
  m_controller->SetPosition(start + glm::vec3(0.5f));
  Tick();
  EXPECT_EQ(skull->GetTransform(), placed);
}

// After a drag the surface shows where numpy puts it from the transform
// the project's store holds (read back by LevelDB's Python binding,
// scripts/moved_surface.py): the moved square's corners through the set's
// placement and centring and the camera, against the drawn silhouette's
// box, within 2 pixels.
TEST_F(MeshSelectorToolLogicTest, TheDraggedSurfaceIsDrawnWhereItsStoredTransformPutsIt) {
  teeth->SetVisible(false);
  AimAt({0.0f, 0.0f, 0});
  Tick();
  Press();
  ASSERT_EQ(Selected(), "skull.obj");
  Tick(0.25f);
  Tick(0.25f);
  ASSERT_EQ(mover->GetGrabMode(), 1);
  m_controller->SetPosition(m_controller->GetPosition() + glm::vec3(0.12f, -0.05f, 0.03f));
  m_controller->SetOrientation(glm::rotate(m_controller->GetOrientation(), 0.35f, glm::vec3(0.2f, 1.0f, 0.1f)));
  Tick();
  Release();
  ASSERT_NE(skull->GetTransform(), glm::mat4(1.0f));
  // Highlighted surfaces are drawn by a pass of their own: not this one.
  manager->SelectMesh(nullptr);

  skull->UploadBuffers(false);
  meshes->Update(nullptr, glm::vec3(0.0f), 0.0f);
  const glm::mat4 world = meshes->GetMeshWorldMatrix(skull);
  const glm::vec3 centre = glm::vec3(world * glm::vec4(0.0f, 0.0f, 0.0f, 1.0f));
  const glm::vec3 normal = glm::normalize(glm::transpose(glm::inverse(glm::mat3(world))) * glm::vec3(0, 0, 1));
  const float half = glm::length(glm::vec3(world * glm::vec4(1.0f, 0.0f, 0.0f, 1.0f)) - centre);
  ASSERT_GT(half, 0.0f);
  VF::Camera camera;
  const glm::vec3 up = std::abs(normal.y) < 0.9f ? glm::vec3(0, 1, 0) : glm::vec3(1, 0, 0);
  TestSupport::Aim(camera, centre + 6.0f * half * normal, centre, up);
  camera.SetClipPlanes(0.1f * half, 20.0f * half);
  camera.Update();
  constexpr int k_size = 96;
  const glm::vec3 background(30.0f, 30.0f, 30.0f);
  skull->m_colour = glm::vec3(240.0f, 200.0f, 60.0f);
  const std::vector<std::uint8_t> picture = ToolPictures::DrawMeshSet(*meshes, camera, k_size, background);
  ASSERT_EQ(picture.size(), static_cast<std::size_t>(4 * k_size * k_size));

  TestSupport::TempDir dir;
  TestSupport::WriteFileBytes(dir / "moved.rgba", std::string(picture.begin(), picture.end()));
  ProjectIO::DBAccessor file = m_project->GetProjectFile().GetDBAccessor();
  const std::string db = std::filesystem::path(file.GetPath()).string();
  Json::Value request(Json::objectValue);
  request["db"] = db;
  request["key"] = "default::meshTransform::skull.obj";
  // The set's own placement (its world matrix without the centring) and
  // its centring; the surface's own matrix is left to the store.
  request["placement"] = Columns(meshes->GetMeshSetWorldMatrix() * glm::inverse(meshes->GetCentringMatrix()));
  request["centring"] = Columns(meshes->GetCentringMatrix());
  request["viewProjection"] = Columns(camera.GetProjection() * camera.GetView());
  for (const glm::vec3& c : {glm::vec3(-1, -1, 0), glm::vec3(1, -1, 0), glm::vec3(1, 1, 0), glm::vec3(-1, 1, 0)})
    request["corners"].append(Vec(c));
  request["image"] = (dir / "moved.rgba").string();
  request["size"] = k_size;
  for (int c = 0; c < 3; ++c) request["background"].append(background[c]);
  file.Close();
  const Json::Value answer = TestSupport::RunScriptOracle("moved_surface.py", "", request);
  EXPECT_TRUE(file.Open(false, false));
  ASSERT_TRUE(answer["drawn"].isArray()) << TestSupport::CompactJson(answer);
  for (Json::ArrayIndex k = 0; k < 4; ++k)
    EXPECT_NEAR(answer["drawn"][k].asDouble(), answer["expected"][k].asDouble(), 2.0)
        << k << " " << TestSupport::CompactJson(answer);
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) EXPECT_EQ(answer["stored"][4 * c + r].asFloat(), skull->GetTransform()[c][r]);
}

// A start pose that cannot be undone (a NaN controller) moves nothing.
TEST_F(MeshSelectorToolLogicTest, ADragFromAPoseThatCannotBeUndoneNeverMovesTheSurface) {
  AimAt({0.0f, 0.0f, 0});
  Tick();
  Press();
  ASSERT_EQ(Selected(), "skull.obj");
  const glm::mat4 before = skull->GetTransform();
  m_controller->SetPosition(glm::vec3(k_nan));
  mover->BeginGrab(m_controller);
  ASSERT_EQ(mover->GetGrabMode(), 1);
  AimAt({0.3f, 0.0f, 0});
  for (int i = 0; i < 3; ++i) Tick();
  EXPECT_EQ(skull->GetTransform(), before);
  Release();
}

// Hide hides and clears both; clear only clears; reset asks for all shown.
TEST_F(MeshSelectorToolLogicTest, HideAndClearEndTheSelectionAndOnlyHideHidesIt) {
  manager->SelectMesh(skull);
  logic->ClearSelection();
  EXPECT_EQ(Selected(), "");
  EXPECT_TRUE(skull->IsVisible());
  manager->SelectMesh(skull);
  logic->HideSelection();
  EXPECT_EQ(Selected(), "");
  EXPECT_FALSE(skull->IsVisible());
  // A hidden surface is no longer under the laser.
  AimAt({0.0f, 0.0f, 0});
  Tick();
  EXPECT_EQ(manager->GetHoveredMesh(true), nullptr);
}

// The four radial sections as a user confirms them on the touchpad.
TEST_F(MeshSelectorToolLogicTest, TheRadialSectionsHideClearAndShowEverySurfaceAgain) {
  namespace S = RadialSection;
  struct Section {
    int section;
    const char* label;
  };
  const Section labels[] = {
      {S::Left, "Reset Meshes"}, {S::Up, "Hide Selection"}, {S::Right, "Clear Selection"}, {S::Down, "Create Mask"}};
  for (const Section& l : labels) EXPECT_EQ(radial->GetSectionLabel(l.section), l.label) << l.section;

  manager->SelectMesh(teeth);
  ChooseSection(*radial, m_controller, S::Right);
  EXPECT_EQ(Selected(), "");
  EXPECT_TRUE(teeth->IsVisible());
  manager->SelectMesh(teeth);
  ChooseSection(*radial, m_controller, S::Up);
  EXPECT_EQ(Selected(), "");
  EXPECT_FALSE(teeth->IsVisible());
  ChooseSection(*radial, m_controller, S::Left);
  // Shown again at the mesh set's next draw, also with the camera turned
  // away from every surface.
  EXPECT_FALSE(teeth->IsVisible());
  VF::Camera away;
  away.SetViewAndProjection(glm::lookAt(glm::vec3(0, 0, 1000), glm::vec3(0, 0, 2000), glm::vec3(0, 1, 0)),
                            glm::perspective(0.5f, 1.0f, 0.1f, 10.0f));
  meshes->OnNonUIRender(&away);
  EXPECT_TRUE(teeth->IsVisible());
}

// A closed ring, "jaw.obj", tilted so that no voxel's ray runs along an
// edge: `segments` around the ring, `sides` around its tube.
std::shared_ptr<SurfaceMesh> Ring(const std::string& name, const glm::vec3& centre, float radius, float tube) {
  constexpr int segments = 28;
  constexpr int sides = 14;
  const glm::mat3 tilt = glm::mat3(glm::rotate(glm::mat4(1.0f), 0.61f, glm::normalize(glm::vec3(0.3f, 0.8f, 0.2f))));
  std::vector<float> vertices;
  std::vector<std::uint32_t> indices;
  for (int i = 0; i < segments; ++i)
    for (int j = 0; j < sides; ++j) {
      const float u = 6.2831853f * (static_cast<float>(i) + 0.37f) / segments;
      const float v = 6.2831853f * (static_cast<float>(j) + 0.21f) / sides;
      const glm::vec3 p((radius + tube * std::cos(v)) * std::cos(u), (radius + tube * std::cos(v)) * std::sin(u),
                        tube * std::sin(v));
      const glm::vec3 q = centre + tilt * p;
      vertices.insert(vertices.end(), {q.x, q.y, q.z});
      const auto at = [](int a, int b) { return static_cast<std::uint32_t>((a % segments) * sides + b % sides); };
      indices.insert(indices.end(), {at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j), at(i + 1, j + 1), at(i, j + 1)});
    }
  auto ring = MeshSetTests::Surface(name, vertices, indices);
  ring->m_opacity = 1.0f;
  return ring;
}

// The fill's job ends within a few seconds; the frames between run the
// ROI manager's completions and the logic's indicator.
bool FinishMask(ROIManager& roi, VoxelProject* project, MeshSelectorToolLogic& logic, DefaultToolScene& scene) {
  for (int frame = 0; frame < 4000 && roi.GetHasRunningTasks(); ++frame) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    logic.Update(0.016f);
    EXPECT_TRUE(roi.GetHasRunningTasks() || !scene.indicatorVisible);
    roi.Update(nullptr, project);
  }
  logic.Update(0.016f);
  return !roi.GetHasRunningTasks();
}

// "Create Mask" on a closed ring inside the data, on a project whose mask
// was never drawn on: the fill's raster holds the mask's id exactly at the
// voxels VTK's vtkSelectEnclosedPoints finds inside the ring (those on the
// surface, by open3d's distance, excepted), over the grid the clamped box
// spans; the tool's indicator is on while the job runs and off after it, and a second press
// meanwhile (another surface selected) is dropped without a word. A surface
// wholly outside the data gives no mask: one line says so and no fill
// starts.
TEST_F(MeshSelectorToolLogicTest, CreateMaskFillsWhatVtkFindsInsideTheSelectedSurface) {
  ROIManager* roi = m_project->GetROIManager();
  ASSERT_NE(roi, nullptr);
  DefaultToolScene* scene = m_tool->GetComponent<DefaultToolScene>();
  ASSERT_NE(scene, nullptr);
  const std::shared_ptr<DenseVoxelRenderer> renderer = m_project->GetDVR().lock();
  ASSERT_NE(renderer, nullptr);
  const auto [lo, hi] = m_project->GetTransformation()->GetDataBox();
  const glm::mat4 m = meshes->GetTransform() * meshes->GetCentringMatrix();
  const glm::mat4 toSet = glm::inverse(m);
  // A sheet far beyond the data's high corner, in surface coordinates.
  const glm::vec3 far = glm::vec3(toSet * glm::vec4(hi + 10.0f * (hi - lo), 1.0f));
  auto outside = MeshSetTests::Surface(
      "outside.obj", {far.x, far.y, far.z, far.x + 1, far.y, far.z, far.x, far.y + 1, far.z + 1}, {0, 1, 2});
  outside->m_opacity = 1.0f;
  meshes->AddMesh(outside);
  manager->SelectMesh(outside);
  TestSupport::LogCapture log;
  logic->CreateMaskFromSelection();
  EXPECT_FALSE(roi->GetHasRunningTasks());
  EXPECT_NE(log.Text().find("\"outside.obj\" encloses no volume inside the data; no mask was made"), std::string::npos)
      << log.Text();

  const glm::vec3 c = glm::vec3(toSet * glm::vec4(0.5f * (lo + hi), 1.0f));
  const float r = 0.2f * glm::length(glm::vec3(toSet * glm::vec4(hi, 1.0f)) - c);
  const std::shared_ptr<SurfaceMesh> jaw = Ring("jaw.obj", c + glm::vec3(0.03f * r), r, 0.45f * r);
  const std::shared_ptr<SurfaceMesh> other = Ring("other.obj", c - glm::vec3(0.4f * r), 0.5f * r, 0.2f * r);
  meshes->AddMesh(jaw);
  meshes->AddMesh(other);
  manager->SelectMesh(jaw);
  roi->SetMaskID(5);
  logic->CreateMaskFromSelection();
  ASSERT_TRUE(roi->GetHasRunningTasks()) << log.Text();
  const std::shared_ptr<Raster> filling = renderer->GetMaskRaster();
  ASSERT_NE(filling, nullptr);
  logic->Update(0.016f);
  EXPECT_TRUE(scene->indicatorVisible);
  manager->SelectMesh(other);
  roi->SetMaskID(9);
  logic->CreateMaskFromSelection();
  roi->SetMaskID(5);
  EXPECT_EQ(log.Text().find("\"other.obj\""), std::string::npos) << log.Text();
  ASSERT_TRUE(FinishMask(*roi, m_project, *logic, *scene));
  EXPECT_FALSE(scene->indicatorVisible);
  ASSERT_EQ(renderer->GetMaskRaster(), filling);

  // The grid the fill ran over, worked out from the surface's own box.
  const auto [boxLo, boxHi] = jaw->GetBoundingBox();
  glm::vec3 low(1e12f);
  glm::vec3 high(-1e24f);
  for (int corner = 0; corner < 8; ++corner) {
    const glm::vec3 p((corner & 1) ? boxHi.x : boxLo.x, (corner & 2) ? boxHi.y : boxLo.y, (corner & 4) ? boxHi.z : boxLo.z);
    low = glm::min(low, glm::vec3(m * glm::vec4(p, 1.0f)));
    high = glm::max(high, glm::vec3(m * glm::vec4(p, 1.0f)));
  }
  const glm::vec3 minC = glm::clamp(low, lo, hi);
  const glm::vec3 maxC = glm::clamp(high, lo, hi);
  const glm::ivec3 size = filling->GetSize();
  const glm::mat4 grid = toSet * glm::scale(glm::translate(glm::mat4(1.0f), minC), (maxC - minC) / glm::vec3(size));
  Json::Value request(Json::objectValue);
  const float* v = jaw->GetVertices();
  for (int i = 0; i < jaw->GetVertexCount(); ++i)
    for (int k = 0; k < 3; ++k) request["points"].append(v[i * jaw->GetStride() + k]);
  for (int i = 0; i < jaw->GetIndexCount(); ++i) request["triangles"].append(jaw->GetIndices32()[i]);
  for (int k = 0; k < 3; ++k) request["size"].append(size[k]);
  request["grid"] = Columns(grid);
  TestSupport::TempDir dir;
  request["out"] = (dir / "inside.raw").string();
  const Json::Value answer = TestSupport::RunScriptOracle("mask_inside_oracle.py", "inside", request);
  // Voxels on the surface itself (within rounding) may go either way; they
  // are a handful among the 262,144.
  ASSERT_GT(answer["inside"].asInt(), 1000) << answer;
  ASSERT_LT(answer["near"].asInt(), 20) << answer;
  const std::string inside = TestSupport::ReadFileBytes(dir / "inside.raw");
  ASSERT_EQ(inside.size(), static_cast<std::size_t>(size.x) * size.y * size.z);
  int mismatches = 0;
  for (int z = 0; z < size.z; ++z)
    for (int y = 0; y < size.y; ++y) {
      const std::uint8_t* row = filling->GetScanLinePtr(y, z);
      for (int x = 0; x < size.x; ++x) {
        std::uint16_t value = 0;
        std::memcpy(&value, row + 2 * x, 2);
        const char said = inside[(static_cast<std::size_t>(z) * size.y + y) * size.x + x];
        if (said == 2) continue;
        const bool in = said == 1;
        if (value != (in ? 5 : 0) && ++mismatches <= 5)
          ADD_FAILURE() << "voxel " << x << " " << y << " " << z << " holds " << value << ", VTK says "
                        << (in ? "inside" : "outside");
      }
    }
  EXPECT_EQ(mismatches, 0);
  // The clamped box became the region.
  EXPECT_EQ(roi->GetMin(), minC);
  EXPECT_EQ(roi->GetMax(), maxC);
}

}  // namespace
