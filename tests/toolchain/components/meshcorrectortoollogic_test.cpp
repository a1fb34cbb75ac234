// The mesh corrector's hand in a started application over a converted
// project placed in a turned room, its surfaces stored in the project's
// meshes folder and shown in its mesh set:
//
// - the radial sections each mode selector writes;
// - a split: the release selects, the next release cuts on the manager's
//   pool and asks "Accept changes?"; "Yes" leaves the two parts stored and
//   the original's record file gone, "No" leaves the set and the folder as
//   they were; a store that fails keeps the original, drops the parts and
//   says why on the head-up display;
// - a merge of two surfaces into "<first>_m" with both vertex counts, and
//   the same surface twice staying in the first selection;
// - a delete's "Yes" removing the record file.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "core/core.h"
#include "foundation/meshes/meshmanager.h"
#include "foundation/meshset/meshset.h"
#include "foundation/meshset/meshsetsurfaces.h"
#include "foundation/meshset/surfacemesh.h"
#include "hud/hud.h"
#include "menustates/menustatemachine.h"
#include "projects/applicationgltest.h"
#include "projects/voxelproject/voxelproject.h"
#include "support/logcapture.h"
#include "support/promptpanel.h"
#include "support/programhome.h"
#include "support/scriptoracle.h"
#include "support/testfiles.h"
#include "support/testcontrollers.h"
#include "toolchain/components/meshcorrectortool/meshcorrectortoollogic.h"
#include "toolchain/components/meshcorrectortool/meshcorrectortoolmenuhandler.h"
#include "vfframework/vfgui/basicevents.h"
#include "toolchain/components/radialmenucomponent.h"
#include "toolchain/support/meshcorrectorfixture.h"
#include "toolchain/tool.h"
#include "vfframework/vfvr/vrworldtransform.h"

namespace {

// Never the user's own home: the program has one of its own.
const bool k_ownHome = TestSupport::UseProgramHome();

using namespace MeshCorrectorTests;

TEST_F(MeshCorrectorToolLogicTest, EachSelectorWritesItsRadialSections) {
  ASSERT_TRUE(Open());
  struct Row {
    std::function<void()> select;
    Mode mode;
    std::array<const char*, 4> labels;
  };
  const std::vector<Row> rows = {
      {[&] { logic->SelectMergeMode(); }, Mode::MergeIdle, {"Reset", "Brush Mode", "Split Mode", "Delete Mode"}},
      {[&] { logic->SelectDeleteMode(); }, Mode::DeleteIdle, {"Reset", "Brush Mode", "Merge Mode", "Split Mode"}},
      {[&] { logic->SelectBrushMode(); }, Mode::BrushIdle, {"Reset", "Save Changes", "Merge Mode", "Split Mode"}},
      {[&] { logic->SelectSplitMode(); }, Mode::SplitIdle, {"Reset", "Brush Mode", "Delete Mode", "Merge Mode"}},
  };
  for (const Row& row : rows) {
    row.select();
    EXPECT_EQ(logic->GetMode(), row.mode);
    for (int section = 0; section < 4; ++section) {
      EXPECT_EQ(radial->GetSectionLabel(section), row.labels[static_cast<std::size_t>(section)])
          << "mode " << static_cast<int>(row.mode) << ", section " << section;
    }
  }
}

TEST_F(MeshCorrectorToolLogicTest, AnAcceptedSplitStoresBothPartsAndRemovesTheOriginal) {
  ASSERT_TRUE(Open());
  auto skull = Stored(Octahedron("skull.obj", glm::vec3(10.0f), 4.0f));
  ASSERT_TRUE(HasFile("skull.obj"));
  SplitThroughCentre(skull);
  EXPECT_EQ(PromptTitle(), "Accept changes?");
  EXPECT_FALSE(skull->IsVisible()) << "the cut surface is hidden while its parts are shown";
  logic->AcceptChanges();
  ASSERT_TRUE(FramesUntil([&] { return logic->GetMode() == Mode::SplitIdle && !manager->HasPendingTasks(); }));
  const std::vector<std::string> names = Names();
  EXPECT_EQ(std::count(names.begin(), names.end(), "skull_p.obj"), 1);
  EXPECT_EQ(std::count(names.begin(), names.end(), "skull_n.obj"), 1);
  EXPECT_EQ(std::count(names.begin(), names.end(), "skull.obj"), 0);
  EXPECT_TRUE(HasFile("skull_p.obj"));
  EXPECT_TRUE(HasFile("skull_n.obj"));
  EXPECT_FALSE(HasFile("skull.obj"));
}

// The stored parts, exported as OBJ files and read by vtkOBJReader, are
// the source cut along one plane: on the source, one side each, the areas
// summing to the source's and the positive one's equal to
// vtkClipPolyData's over the plane the cut vertices lie on
// (meshsplitexport_oracle.py). The plane passes beside the centre, so that
// it cuts edges rather than running through vertices.
TEST_F(MeshCorrectorToolLogicTest, TheStoredPartsExportAsTheSourceCutAlongOnePlane) {
  ASSERT_TRUE(Open());
  auto source = Octahedron("skull.obj", glm::vec3(10.0f), 4.0f);
  const std::vector<float> vertices(source->GetVertices(), source->GetVertices() + 4 * source->GetVertexCount());
  const std::vector<std::uint32_t> triangles(source->GetIndices32(), source->GetIndices32() + source->GetIndexCount());
  auto skull = Stored(source);
  ReleaseOn(skull);
  ASSERT_EQ(logic->GetMode(), Mode::SplitSelected);
  HoldAt(WorldCentre(skull) + 4.0f * WorldUnit() * glm::vec3(0.21f, 0.17f, 0.13f));
  EXPECT_TRUE(logic->OnUnpress(m_controller, nullptr, k_trigger));
  ASSERT_TRUE(FramesUntil([&] { return logic->GetMode() == Mode::SplitPending && !manager->HasPendingTasks(); }));
  logic->AcceptChanges();
  ASSERT_TRUE(FramesUntil([&] { return logic->GetMode() == Mode::SplitIdle && !manager->HasPendingTasks(); }));
  TestSupport::TempDir dir;
  const std::string positive = (dir / "p.obj").string();
  const std::string negative = (dir / "n.obj").string();
  ASSERT_TRUE(manager->WriteMeshOBJs({"skull_p.obj", "skull_n.obj"}, {VF::Path(positive), VF::Path(negative)}));
  Json::Value request(Json::objectValue);
  for (int v = 0; v < static_cast<int>(vertices.size() / 4); ++v) {
    for (int k = 0; k < 3; ++k) request["positions"].append(vertices[static_cast<std::size_t>(4 * v + k)]);
  }
  for (const std::uint32_t i : triangles) request["triangles"].append(i);
  request["positive"] = positive;
  request["negative"] = negative;
  const Json::Value answer = TestSupport::RunScriptOracle("meshsplitexport_oracle.py", "", request);
  for (const Json::Value& problem : answer["problems"]) ADD_FAILURE() << problem.asString();
  EXPECT_GE(answer["cut"].asInt(), 3);
}

TEST_F(MeshCorrectorToolLogicTest, ARejectedSplitLeavesTheProjectAsItWas) {
  ASSERT_TRUE(Open());
  auto skull = Stored(Octahedron("skull.obj", glm::vec3(10.0f), 4.0f));
  const std::vector<std::string> before = Names();
  SplitThroughCentre(skull);
  logic->Cancel();
  ASSERT_TRUE(FramesUntil([&] { return !manager->HasPendingTasks(); }));
  EXPECT_EQ(logic->GetMode(), Mode::SplitIdle);
  EXPECT_EQ(Names(), before);
  EXPECT_TRUE(skull->IsVisible());
  EXPECT_TRUE(HasFile("skull.obj"));
  EXPECT_FALSE(HasFile("skull_p.obj"));
}

TEST_F(MeshCorrectorToolLogicTest, AStoreThatFailsKeepsTheOriginalAndSaysWhy) {
  ASSERT_TRUE(Open());
  auto skull = Stored(Octahedron("skull.obj", glm::vec3(10.0f), 4.0f));
  SplitThroughCentre(skull);
  // A folder where the negative part's record file would go: no write can
  // put a file there, not even root's.
  fs::create_directories(manager->MeshFilePath("skull_n.obj").string());
  logic->AcceptChanges();
  ASSERT_TRUE(FramesUntil([&] { return logic->GetMode() == Mode::SplitIdle && !manager->HasPendingTasks(); }));
  EXPECT_EQ(Names(), std::vector<std::string>{"skull.obj"});
  EXPECT_TRUE(skull->IsVisible());
  EXPECT_TRUE(HasFile("skull.obj"));
  EXPECT_FALSE(HasFile("skull_p.obj")) << "the part that was stored is removed again";
  EXPECT_NE(m_core->GetHUD()->GetMessage().find("\"skull_n.obj\" could not be stored"), std::string::npos)
      << m_core->GetHUD()->GetMessage();
}

// A signed project changes nothing: the accept is refused at once with a
// line on the head-up display, the cut stays shown for the user to reject,
// and the folder keeps the original alone.
TEST_F(MeshCorrectorToolLogicTest, ASignedProjectRefusesTheAcceptAtOnce) {
  ASSERT_TRUE(Open());
  auto skull = Stored(Octahedron("skull.obj", glm::vec3(10.0f), 4.0f));
  SplitThroughCentre(skull);
  const ProjectIO::DBAccessor database = manager->GetDBAccessor();
  const VF::Path folder = manager->GetMeshesFolder();
  manager->InjectDB(database, folder, true);
  logic->AcceptChanges();
  EXPECT_EQ(logic->GetMode(), Mode::SplitPending) << "nothing was queued";
  EXPECT_FALSE(manager->HasPendingTasks());
  EXPECT_EQ(m_core->GetHUD()->GetMessage(), "The project is signed: its surfaces cannot be changed");
  Frame();
  EXPECT_TRUE(HasFile("skull.obj"));
  EXPECT_FALSE(HasFile("skull_p.obj"));
  EXPECT_FALSE(HasFile("skull_n.obj"));
  logic->Cancel();
  ASSERT_TRUE(FramesUntil([&] { return !manager->HasPendingTasks(); }));
  EXPECT_EQ(logic->GetMode(), Mode::SplitIdle);
  EXPECT_EQ(Names(), std::vector<std::string>{"skull.obj"});
  EXPECT_TRUE(skull->IsVisible());
  manager->InjectDB(database, folder, false);
}

TEST_F(MeshCorrectorToolLogicTest, AMergeJoinsTwoSurfacesAndTheSameOneTwiceWaits) {
  ASSERT_TRUE(Open());
  auto first = Stored(Octahedron("first.obj", glm::vec3(10.0f), 2.0f));
  auto second = Stored(Octahedron("second.obj", glm::vec3(20.0f), 2.0f));
  // The surface mover moved the second one: the merged surface keeps it
  // where the user saw it.
  second->SetTransform(glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, 0.0f, 5.0f)));
  Frame();
  std::vector<glm::vec3> seen;
  const glm::mat4 secondWorld = meshes->GetMeshWorldMatrix(second);
  for (int v = 0; v < second->GetVertexCount(); ++v) {
    const float* p = second->GetVertices() + 4 * v;
    seen.emplace_back(secondWorld * glm::vec4(p[0], p[1], p[2], 1.0f));
  }
  logic->SelectMergeMode();
  ReleaseOn(first);
  ASSERT_EQ(logic->GetMode(), Mode::MergeFirstSelected);
  ReleaseOn(first);
  EXPECT_EQ(logic->GetMode(), Mode::MergeFirstSelected) << "the same surface again is no second one";
  ReleaseOn(second);
  ASSERT_TRUE(FramesUntil([&] { return logic->GetMode() == Mode::MergePending && !manager->HasPendingTasks(); }));
  EXPECT_EQ(PromptTitle(), "Accept changes?");
  logic->AcceptChanges();
  ASSERT_TRUE(FramesUntil([&] { return logic->GetMode() == Mode::MergeIdle && !manager->HasPendingTasks(); }));
  EXPECT_EQ(Names(), std::vector<std::string>{"first_m.obj"});
  ASSERT_NE(meshes->GetMeshByName("first_m.obj"), nullptr);
  const auto merged = meshes->GetMeshByName("first_m.obj");
  EXPECT_EQ(merged->GetVertexCount(), 12);
  // Both inputs have 32-bit indices: the first selected is A, the second B.
  merged->ReadBackFromGpu(true);
  ASSERT_NE(merged->GetVertices(), nullptr);
  const glm::mat4 mergedWorld = meshes->GetMeshWorldMatrix(merged);
  for (int v = 0; v < 6; ++v) {
    const float* p = merged->GetVertices() + 4 * (6 + v);
    const glm::vec3 now(mergedWorld * glm::vec4(p[0], p[1], p[2], 1.0f));
    EXPECT_LT(glm::length(now - seen[static_cast<std::size_t>(v)]), 1e-3f) << "vertex " << v;
  }
  EXPECT_TRUE(HasFile("first_m.obj"));
  EXPECT_FALSE(HasFile("first.obj"));
  EXPECT_FALSE(HasFile("second.obj"));
}

TEST_F(MeshCorrectorToolLogicTest, AnAcceptedDeleteRemovesTheRecordFile) {
  ASSERT_TRUE(Open());
  auto doomed = Stored(Octahedron("doomed.obj", glm::vec3(10.0f), 2.0f));
  logic->SelectDeleteMode();
  ReleaseOn(doomed);
  ASSERT_EQ(logic->GetMode(), Mode::DeletePending);
  ASSERT_TRUE(FramesUntil([&] { return PromptTitle() == "Accept changes?"; }));
  logic->AcceptChanges();
  ASSERT_TRUE(FramesUntil([&] { return logic->GetMode() == Mode::DeleteIdle && !manager->HasPendingTasks(); }));
  EXPECT_TRUE(Names().empty());
  EXPECT_FALSE(HasFile("doomed.obj"));
}

// A square grid of `n` by `n` vertices `spacing` apart about `centre` in
// the z = centre.z plane, two triangles a cell.
std::shared_ptr<SurfaceMesh> Grid(const std::string& name, const glm::vec3& centre, float spacing, int n) {
  std::vector<float> p;
  const float half = 0.5f * spacing * static_cast<float>(n - 1);
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < n; ++i) {
      p.insert(p.end(), {centre.x - half + spacing * static_cast<float>(i),
                         centre.y - half + spacing * static_cast<float>(j), centre.z});
    }
  }
  std::vector<std::uint32_t> t;
  for (int j = 0; j + 1 < n; ++j) {
    for (int i = 0; i + 1 < n; ++i) {
      const auto a = static_cast<std::uint32_t>(j * n + i);
      const auto c = a + static_cast<std::uint32_t>(n);
      t.insert(t.end(), {a, a + 1, c + 1, a, c + 1, c});
    }
  }
  auto mesh = MeshSetTests::Surface(name, p, t);
  mesh->m_opacity = 1.0f;
  return mesh;
}

// The brush: a stroke held with the Trigger erases the vertices within the
// swept spheres; "Save Changes" stores the surface without exactly those
// (and every triangle that used one), as the exported OBJ file read by
// vtkOBJReader shows against a numpy model of the spheres; a stroke that
// "Reset" undoes leaves every vertex.
TEST_F(MeshCorrectorToolLogicTest, TheBrushStoresTheSurfaceWithoutTheSweptVertices) {
  ASSERT_TRUE(Open());
  const float radius = BrushRadius();
  ASSERT_GT(radius, 0.0f);
  // The grid's spacing in the world a little under half the brush's radius,
  // so that each sphere takes several vertices.
  const glm::vec3 centre(10.0f);
  const float unit = WorldUnit();
  ASSERT_GT(unit, 0.0f);
  constexpr int n = 15;
  auto grid = Grid("grid.obj", centre, 0.37f * radius / unit, n);
  const std::vector<float> positions = [&] {
    std::vector<float> out;
    for (int v = 0; v < grid->GetVertexCount(); ++v) out.insert(out.end(), grid->GetVertices() + 4 * v, grid->GetVertices() + 4 * v + 3);
    return out;
  }();
  const std::vector<std::uint32_t> triangles(grid->GetIndices32(), grid->GetIndices32() + grid->GetIndexCount());
  Stored(grid);
  // On the GPU with its arrays released, as a stored surface loads.
  grid->UploadBuffers(true);
  Frame();
  const glm::mat4 world = meshes->GetMeshWorldMatrix(grid);

  logic->SelectBrushMode();
  ReleaseOn(grid);
  ASSERT_EQ(logic->GetMode(), Mode::BrushSelected);
  const glm::vec3 middle = WorldCentre(grid);
  const float step = 0.6f * radius;

  // A stroke that "Reset" takes back. The brush sits at the pointer's tip:
  // where the tip lands for a held position tells how to aim it.
  EXPECT_TRUE(logic->OnPress(m_controller, nullptr, k_trigger));
  BrushAt(middle);
  const glm::vec3 tipOffset = glm::vec3(meshes->GetEditBrush()) - middle;
  BrushAt(middle - tipOffset);
  EXPECT_GT(grid->GetPaintedVertexCount(), 0u) << "the brush marked nothing";
  logic->OnUnpress(m_controller, nullptr, k_trigger);
  logic->Cancel();
  EXPECT_EQ(logic->GetMode(), Mode::BrushIdle);
  EXPECT_EQ(grid->GetPaintedVertexCount(), 0u) << "Reset restores every vertex";

  ReleaseOn(grid);
  ASSERT_EQ(logic->GetMode(), Mode::BrushSelected);
  EXPECT_TRUE(logic->OnPress(m_controller, nullptr, k_trigger));
  Json::Value spheres(Json::arrayValue);
  for (const glm::vec3 target : {middle + glm::vec3(-step, 0.0f, 0.0f), middle, middle + glm::vec3(step, 0.3f * step, 0.0f)}) {
    BrushAt(target - tipOffset);
    const glm::vec4 brush = meshes->GetEditBrush();
    Json::Value sphere(Json::arrayValue);
    for (int k = 0; k < 4; ++k) sphere.append(brush[k]);
    spheres.append(sphere);
  }
  logic->OnUnpress(m_controller, nullptr, k_trigger);
  const std::uint32_t painted = grid->GetPaintedVertexCount();
  logic->AcceptChanges();
  ASSERT_TRUE(FramesUntil([&] { return logic->GetMode() == Mode::BrushIdle && !manager->HasPendingTasks(); }));
  EXPECT_EQ(radial->GetSectionLabel(1), "Save Changes");

  TestSupport::TempDir dir;
  const fs::path obj = dir / "grid.obj";
  ASSERT_TRUE(manager->WriteMeshOBJs({"grid.obj"}, {VF::Path(obj.string())}));
  Json::Value request(Json::objectValue);
  for (const float f : positions) request["positions"].append(f);
  for (const std::uint32_t i : triangles) request["triangles"].append(i);
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 4; ++r) request["world"].append(world[c][r]);
  }
  request["spheres"] = spheres;
  request["obj"] = obj.string();
  const Json::Value answer = TestSupport::RunScriptOracle("meshbrush_oracle.py", "", request);
  for (const Json::Value& problem : answer["problems"]) ADD_FAILURE() << problem.asString();
  EXPECT_GT(answer["erased"].asInt(), 3) << "the stroke should take several vertices";
  EXPECT_GT(answer["kept"].asInt(), n * n / 2);
  EXPECT_EQ(static_cast<std::uint32_t>(answer["erased"].asInt()), painted);
}

// "Save Changes" after no stroke, or after a stroke that took every
// vertex, stores nothing: the record file keeps its bytes and the whole
// surface stays.
TEST_F(MeshCorrectorToolLogicTest, BrushingNothingOrEverythingStoresNothing) {
  ASSERT_TRUE(Open());
  const float radius = BrushRadius();
  const float unit = WorldUnit();
  ASSERT_GT(radius * unit, 0.0f);
  // Well inside one brush sphere.
  auto small = Stored(Octahedron("small.obj", glm::vec3(10.0f), 0.3f * radius / unit));
  small->UploadBuffers(true);
  Frame();
  const fs::path record = manager->MeshFilePath("small.obj").string();
  const std::string before = TestSupport::ReadFileBytes(record);
  ASSERT_FALSE(before.empty());
  const glm::vec3 middle = WorldCentre(small);

  logic->SelectBrushMode();
  ReleaseOn(small);
  ASSERT_EQ(logic->GetMode(), Mode::BrushSelected);
  logic->AcceptChanges();
  EXPECT_EQ(logic->GetMode(), Mode::BrushIdle);
  EXPECT_FALSE(manager->HasPendingTasks()) << "nothing to store";

  ReleaseOn(small);
  ASSERT_EQ(logic->GetMode(), Mode::BrushSelected);
  EXPECT_TRUE(logic->OnPress(m_controller, nullptr, k_trigger));
  BrushAt(middle);
  const glm::vec3 tipOffset = glm::vec3(meshes->GetEditBrush()) - middle;
  BrushAt(middle - tipOffset);
  logic->OnUnpress(m_controller, nullptr, k_trigger);
  ASSERT_EQ(small->GetPaintedVertexCount(), 6u) << "the stroke covers the surface";
  logic->AcceptChanges();
  ASSERT_TRUE(FramesUntil([&] { return !manager->HasPendingTasks(); }));
  EXPECT_EQ(logic->GetMode(), Mode::BrushIdle);
  EXPECT_EQ(small->GetPaintedVertexCount(), 0u) << "the edits are undone";
  EXPECT_EQ(small->GetVertexCount(), 6);
  EXPECT_EQ(Names(), std::vector<std::string>{"small.obj"});
  EXPECT_EQ(TestSupport::ReadFileBytes(record), before);
}

// The laser picks the first surface it meets that is shown and not fully
// transparent: the one vtkCellLocator.IntersectWithLine (laser_oracle.py)
// meets first along the controller's ray as numpy works it out from the
// pose, the room and the placement, over the shown surfaces only. A
// transparent and a hidden surface lie nearer on the ray, another one
// further; a ray beside them all picks nothing. The engine's own ray only
// lays the surfaces out.
TEST_F(MeshCorrectorToolLogicTest, TheLaserPicksTheSurfaceVtkMeetsFirst) {
  ASSERT_TRUE(Open());
  struct {
    glm::vec3 position{0.2f, 0.9f, 1.1f};
    glm::vec3 axis{0.3f, -0.5f, 0.8f};
    float angle = 0.7f;
    float scale = 2.0f;
  } m_placement;
  PlaceProject(m_project, m_placement);
  Frame();
  HoldAt(glm::vec3(0.0f, 0.0f, 1.0f));
  const VF::VRWorldTransform* room = m_core->GetVRWorldTransform();
  const glm::vec3 origin = room->TransformPoint(m_controller->GetPointerPosition());
  const glm::vec3 ray = glm::normalize(-glm::vec3(room->ToWorld(m_controller->GetPointerMatrix())[2]));
  const glm::mat4 toMesh = glm::inverse(ProbeWorldMatrix());
  const float unit = WorldUnit();
  struct Placed {
    const char* name;
    float along;
    float opacity;
    bool visible;
  };
  const std::vector<Placed> layout = {{"clear.obj", 0.4f, 0.0f, true},
                                      {"hidden.obj", 0.6f, 1.0f, false},
                                      {"target.obj", 0.8f, 1.0f, true},
                                      {"behind.obj", 1.0f, 1.0f, true}};
  const float size = 0.05f / unit;
  Json::Value request(Json::objectValue);
  std::uint32_t base = 0;
  for (const Placed& placed : layout) {
    const glm::vec3 centre(toMesh * glm::vec4(origin + placed.along * ray, 1.0f));
    auto mesh = Octahedron(placed.name, centre, size);
    const std::vector<float> p(mesh->GetVertices(), mesh->GetVertices() + 4 * mesh->GetVertexCount());
    const std::vector<std::uint32_t> t(mesh->GetIndices32(), mesh->GetIndices32() + mesh->GetIndexCount());
    mesh = Stored(mesh);
    // As the surfaces' panel sets them once the surface is shown.
    mesh->m_opacity = placed.opacity;
    mesh->SetVisible(placed.visible);
    if (placed.opacity == 0.0f || !placed.visible) continue;
    for (int v = 0; v < static_cast<int>(p.size() / 4); ++v) {
      for (int k = 0; k < 3; ++k) request["points"].append(p[static_cast<std::size_t>(4 * v + k)]);
    }
    for (const std::uint32_t i : t) request["triangles"].append(base + i);
    base += static_cast<std::uint32_t>(p.size() / 4);
  }
  PlacedProject::PutRoomAndPlacement(request, m_placement);
  request["meshSet"] = PlacedProject::Columns(meshes->GetMeshSetMatrix());
  // On the surfaces, then turned well away from them.
  const std::vector<glm::mat4> poses = {glm::mat4(1.0f), glm::rotate(glm::mat4(1.0f), 1.2f, glm::vec3(1.0f, 0.0f, 0.0f))};
  for (const glm::mat4& pose : poses) {
    Json::Value r(Json::objectValue);
    r["controller"]["position"] = PlacedProject::Vec(m_controller->GetPosition());
    r["controller"]["orientation"] = PlacedProject::Columns(pose);
    r["length"] = MeshCorrectorToolLogic::k_laserReach;
    request["rays"].append(r);
  }
  const Json::Value hits = TestSupport::RunScriptOracle("laser_oracle.py", "hits", request)["hits"];
  ASSERT_EQ(hits.size(), poses.size());
  ASSERT_TRUE(hits[0]["hit"].asBool()) << "the layout puts the surfaces on the ray";
  EXPECT_FALSE(hits[1]["hit"].asBool());
  // Which surface VTK's first point lies on: the nearest centre.
  const glm::vec3 point(hits[0]["point"][0].asFloat(), hits[0]["point"][1].asFloat(), hits[0]["point"][2].asFloat());
  std::string first;
  float nearest = 1e30f;
  for (const Placed& placed : layout) {
    if (placed.opacity == 0.0f || !placed.visible) continue;
    const glm::vec3 centre = 0.5f * (meshes->GetMeshByName(placed.name)->GetBoundingBox().first +
                                     meshes->GetMeshByName(placed.name)->GetBoundingBox().second);
    if (glm::length(point - centre) < nearest) {
      nearest = glm::length(point - centre);
      first = placed.name;
    }
  }
  for (std::size_t k = 0; k < poses.size(); ++k) {
    SCOPED_TRACE(k);
    m_controller->SetOrientation(poses[k]);
    manager->SetHoveredMesh(nullptr, m_tool->rightHand);
    logic->Update(1.0f / 60.0f);
    const std::shared_ptr<SurfaceMesh> hovered = manager->GetHoveredMesh(m_tool->rightHand);
    if (k == 0) {
      ASSERT_NE(hovered, nullptr);
      EXPECT_EQ(hovered->GetName(), first);
    } else {
      EXPECT_EQ(hovered, nullptr);
    }
  }
  EXPECT_EQ(first, "target.obj") << "VTK's first surface is the layout's";
}

// The panel's events: the bounded slice is taken without a word, an unknown
// one is logged by name, a reload of the project's menus starts the hand
// over, and one that arrives while a task runs waits for its end.
TEST_F(MeshCorrectorToolLogicTest, ThePanelsEventsAndAReloadWhileATaskRuns) {
  ASSERT_TRUE(Open());
  auto* handler = dynamic_cast<MeshCorrectorToolMenuHandler*>(m_tool->GetComponent<ToolMenuHandler>());
  ASSERT_NE(handler, nullptr);
  EXPECT_TRUE(handler->RaisesMenuPriority());
  TestSupport::LogCapture log;
  VF::BasicEvents::GUIAction action;
  action.action = "mesh_bounded_slice";
  handler->OnMenuEvent(action);
  EXPECT_EQ(log.Text(), "");
  action.action = "no_such_event";
  handler->OnMenuEvent(action);
  EXPECT_TRUE(log.Has("Unexpected event no_such_event")) << log.Text();

  logic->SelectMergeMode();
  ASSERT_EQ(logic->GetMode(), Mode::MergeIdle);
  handler->OnProjectChanged();
  EXPECT_EQ(logic->GetMode(), Mode::SplitIdle);
  EXPECT_EQ(radial->GetSectionLabel(3), "Merge Mode");

  auto skull = Stored(Octahedron("skull.obj", glm::vec3(10.0f), 4.0f));
  ReleaseOn(skull);
  HoldAt(WorldCentre(skull));
  EXPECT_TRUE(logic->OnUnpress(m_controller, nullptr, k_trigger));
  EXPECT_EQ(logic->GetMode(), Mode::Busy);
  // Held back while the cut runs; the frame thread is not blocked.
  handler->OnProjectChanged();
  EXPECT_EQ(logic->GetMode(), Mode::Busy);
  ASSERT_TRUE(FramesUntil([&] { return logic->GetMode() != Mode::Busy && !manager->HasPendingTasks(); }));
  logic->Update(0.016f);
  EXPECT_EQ(logic->GetMode(), Mode::SplitIdle) << "the reload ran once the task was done";
  EXPECT_TRUE(logic->GetSelection().empty());
}

}  // namespace
