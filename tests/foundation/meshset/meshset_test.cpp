// The surface set against the numpy model of scripts/meshset_model.py:
// placement and cut-plane matrices, ray picks over random rays (cut planes,
// review mode, opacity 0, hidden surfaces) by brute force over every
// triangle, the box round the surfaces; then the drawing order, loading
// bookkeeping, review, sharing and following inside a session Core, and the
// mesh manager's appearance and selection rules.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <json/json.h>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/matrix.hpp>

#include "configsettings/configmanager.h"
#include "foundation/meshes/meshmanager.h"
#include "foundation/meshset/meshset.h"
#include "foundation/meshset/surfacemesh.h"
#include "meshsetsurfaces.h"
#include "multiplayer/multiplayerclient.h"
#include "narration/narrationplayer.h"
#include "projectfileio/dbaccessor.h"
#include "projects/voxelproject/voxelproject.h"
#include "statesync/worldstate.h"
#include "support/logcapture.h"
#include "support/meshmanagerprobe.h"
#include "support/meshsetprobe.h"
#include "support/sessioncore.h"
#include "support/testfiles.h"
#include "vfframework/vfserialisationrecords.h"

namespace {

namespace fs = std::filesystem;
using MeshSetTests::Square;
using MeshSetTests::Surface;
using TestSupport::ShellQuote;

// Runs the Python model as a child process and reads back the JSON file it writes. The model's
// error stream is joined to its output, so a failed run shows its own message in the test. The
// checks here do not stop the test: after a failure the returned value stays null, and the
// caller's check for an object ends the run.
Json::Value Scene(const fs::path& folder, int seed) {
  const fs::path out = folder / ("scene" + std::to_string(seed) + ".json");
  std::string output;
  const int status = TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " + ShellQuote(VOXMIRA_MESHSET_MODEL) +
                                                 " scene " + std::to_string(seed) + " " + ShellQuote(out.string()) +
                                                 " 2>&1",
                                             &output);
  EXPECT_EQ(status, 0) << output;
  Json::Value scene;
  std::ifstream in(out);
  Json::CharReaderBuilder builder;
  std::string errors;
  EXPECT_TRUE(Json::parseFromStream(builder, in, &scene, &errors)) << errors;
  return scene;
}

// The sixteen values come column by column, as GLM stores them: value i goes to column i / 4, row
// i % 4. Value 13 thus lands in m[3][1], the y part of the translation.
glm::mat4 Matrix(const Json::Value& values) {
  glm::mat4 m(1.0f);
  for (int i = 0; i < 16; ++i) m[i / 4][i % 4] = values[i].asFloat();
  return m;
}

glm::vec3 Vec3(const Json::Value& values) { return {values[0].asFloat(), values[1].asFloat(), values[2].asFloat()}; }
glm::vec4 Vec4(const Json::Value& values) {
  return {values[0].asFloat(), values[1].asFloat(), values[2].asFloat(), values[3].asFloat()};
}

void ExpectNear(const glm::vec4& actual, const Json::Value& expected, float tolerance, const std::string& what) {
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(actual[i], expected[i].asFloat(), tolerance) << what << " [" << i << "]";
}

class MeshSetSceneTest : public ::testing::Test {
 protected:
  // The model's scene in a set of no project: P is the identity.
  void Build(const Json::Value& scene) {
    // The surfaces of one scene share these two records, and the review pass later hands the first
    // of them to the set. A fresh pair is made for each scene.
    m_tags = {std::make_shared<MeshTagRecord>("t1"), std::make_shared<MeshTagRecord>("t2")};
    for (const Json::Value& entry : scene["surfaces"]) {
      std::vector<float> positions;
      for (const Json::Value& v : entry["vertices"]) positions.push_back(v.asFloat());
      std::vector<std::uint32_t> indices;
      for (const Json::Value& i : entry["indices"]) indices.push_back(i.asUInt());
      auto mesh = Surface(entry["name"].asString(), positions, indices);
      mesh->SetTransform(Matrix(entry["m"]));
      mesh->m_opacity = entry["opacity"].asFloat();
      mesh->SetVisible(entry["visible"].asBool());
      std::vector<MeshTagRecordPtr> records;
      // Any tag other than "t1" is taken as the second record.
      for (const Json::Value& tag : entry["tags"]) records.push_back(tag.asString() == "t1" ? m_tags[0] : m_tags[1]);
      mesh->SetTagRecords(records);
      m_set().AddMesh(mesh);
      // The set sorts its own list in Update, so the scene's order is kept here. The model's pick
      // indices refer to this order, not to the set's.
      m_meshes.push_back(mesh);
    }
    // S and Z go in before the planes, whose directions and points are expected under this S. When
    // the test changes S later, it calls RecomputeCutPlanes to bring them up to date.
    m_set().SetTransform(Matrix(scene["s"]));
    m_set().SetCentringMatrix(Matrix(scene["z"]));
    for (Json::ArrayIndex i = 0; i < scene["planes"].size(); ++i) {
      m_set().SetCutPlane(Vec4(scene["planes"][i]), static_cast<int>(i));
    }
    m_set().SetCutPlaneCount(scene["count"].asInt());
    m_set().Update(nullptr, glm::vec3(0.0f), 0.0f);
  }

  TestSupport::TempDir m_dir;
  // Held by pointer so that the test can put a new set in place for each seed.
  std::unique_ptr<MeshSet> m_owner = std::make_unique<MeshSet>(nullptr, false);
  MeshSet& m_set() { return *m_owner; }
  std::vector<std::shared_ptr<SurfaceMesh>> m_meshes;
  std::vector<MeshTagRecordPtr> m_tags;
};

TEST_F(MeshSetSceneTest, MatricesCutPlanesPicksAndTheBoxAgreeWithTheModel) {
  for (int seed : {1, 2}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    m_owner = std::make_unique<MeshSet>(nullptr, false);
    // Surfaces left from the previous seed would shift every index compared with the model.
    m_meshes.clear();
    const Json::Value scene = Scene(m_dir.Path(), seed);
    ASSERT_TRUE(scene.isObject());
    Build(scene);

    // Compared exactly, unlike the matrices below: both sides multiply the same float matrices in
    // the same order, S then Z.
    EXPECT_EQ(m_set().GetMeshSetMatrix(), Matrix(scene["s"]) * Matrix(scene["z"]));
    for (std::size_t i = 0; i < m_meshes.size(); ++i) {
      const glm::mat4 world = m_set().GetMeshWorldMatrix(m_meshes[i]);
      const glm::mat4 expected = Matrix(scene["world"][static_cast<Json::ArrayIndex>(i)]);
      for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) EXPECT_NEAR(world[c][r], expected[c][r], 2e-5f) << "world " << i;
    }
    // Slot 2 is compared too, although the end of the test treats it as past the active count. A
    // slot therefore needs its direction and point whether or not it is counted in.
    for (int i = 0; i < 3; ++i) {
      const auto slot = static_cast<std::size_t>(i);
      const auto index = static_cast<Json::ArrayIndex>(i);
      ExpectNear(m_set().GetPlaneDirections()[slot], scene["plane_directions"][index], 2e-5f, "direction");
      ExpectNear(m_set().GetPlanePoints()[slot], scene["plane_points"][index], 2e-5f, "point");
    }

    const auto [low, high] = m_set().ComputeMeshesBoundingBox();
    for (int axis = 0; axis < 3; ++axis) {
      EXPECT_NEAR(low[axis], scene["box_min"][axis].asFloat(), 1e-4f);
      EXPECT_NEAR(high[axis], scene["box_max"][axis].asFloat(), 1e-4f);
    }

    // Rays with a clear answer; the model marks those float rounding could
    // turn.
    int compared = 0;
    // Every ray is cast twice, first without review and then with the first tag under review. The
    // model's answers for the second pass have the same field names with "review_" in front.
    for (bool review : {false, true}) {
      m_set().SetCurrentReviewTag(review ? m_tags[0] : MeshTagRecordPtr());
      MeshSetProbe::SetReviewFlag(m_set(), review);
      const std::string prefix = review ? "review_" : "";
      for (const Json::Value& ray : scene["picks"]) {
        if (ray[prefix + "ambiguous"].asBool()) continue;
        const auto [t, mesh] = m_set().PickMesh(Vec3(ray["origin"]), Vec3(ray["direction"]));
        const int expected = ray[prefix + "index"].asInt();
        // Surfaces are matched by pointer, not by name. A miss becomes -1, the value the model
        // gives for no hit.
        const int index = mesh ? static_cast<int>(std::find(m_meshes.begin(), m_meshes.end(), mesh) - m_meshes.begin())
                               : -1;
        // The first wrong surface ends the test, since comparing distances to different surfaces
        // would say nothing. The number printed counts the clear hits so far over both passes, not
        // the ray's place in the list.
        ASSERT_EQ(index, expected) << "ray " << compared << (review ? " in review" : "");
        if (expected >= 0) {
          // The tolerance is 0.001 up to a distance of 1 and grows with the distance from there:
          // at t = 20 it is 0.02.
          EXPECT_NEAR(t, ray[prefix + "t"].asFloat(), 1e-3f * std::max(1.0f, t));
          ++compared;
        } else {
          EXPECT_EQ(t, MeshSet::k_noHit);
        }
      }
    }
    // The count covers both passes of one seed. Without this floor, a scene whose rays all missed
    // or were marked ambiguous would pass unnoticed.
    EXPECT_GT(compared, 50) << "the scene gives too few clear hits to show anything";

    // The planes follow a new S.
    m_set().SetTransform(Matrix(scene["s2"]));
    m_set().RecomputeCutPlanes();
    for (int i = 0; i < 2; ++i) {
      const auto slot = static_cast<std::size_t>(i);
      const auto index = static_cast<Json::ArrayIndex>(i);
      ExpectNear(m_set().GetPlaneDirections()[slot], scene["plane_directions_after"][index], 2e-5f, "direction after");
      ExpectNear(m_set().GetPlanePoints()[slot], scene["plane_points_after"][index], 2e-5f, "point after");
    }
    // A slot past the count keeps what it had.
    ExpectNear(m_set().GetPlaneDirections()[2], scene["plane_directions"][2], 2e-5f, "inactive slot");
  }
}

TEST(MeshSetTest, AnEmptySetPicksNothingAndItsBoxIsTheOrigin) {
  MeshSet set(nullptr, false);
  set.Update(nullptr, glm::vec3(1.0f), 0.1f);
  const auto [t, mesh] = set.PickMesh(glm::vec3(0, 0, -5), glm::vec3(0, 0, 1));
  EXPECT_EQ(t, MeshSet::k_noHit);
  EXPECT_EQ(mesh, nullptr);
  // The two boxes differ on an empty set. The computed one collapses to the origin, while the
  // announced one stays inverted, so a caller must check for that before using it as a real
  // extent.
  EXPECT_EQ(set.ComputeMeshesBoundingBox(), MeshSet::Box(glm::vec3(0.0f), glm::vec3(0.0f)));
  // No surface announced: the minimum lies above the maximum.
  const auto box = set.GetBoundingBox();
  EXPECT_GT(box.first.x, box.second.x);
  EXPECT_FALSE(set.HasMeshes());
}

TEST(MeshSetTest, AHitOnAPlaneOfNoDirectionOrBehindAPlaneIsIgnoredEvenWhenNearest) {
  MeshSet set(nullptr, false);
  auto front = Square("front");
  auto back = Square("back");
  front->m_opacity = back->m_opacity = 1.0f;
  back->SetTransform(glm::translate(glm::mat4(1.0f), glm::vec3(0, 0, 2)));
  set.AddMesh(front);
  set.AddMesh(back);
  set.Update(nullptr, glm::vec3(0.0f), 0.0f);
  const glm::vec3 origin(0.1f, 0.1f, -5.0f);
  const glm::vec3 direction(0, 0, 1);
  EXPECT_EQ(set.PickMesh(origin, direction).second, front);
  // Keeps z >= 1: the front square at z = 0 is cut away.
  set.SetCutPlane(glm::vec4(0, 0, 1, -1), 0);
  set.SetCutPlaneCount(1);
  const auto [t, mesh] = set.PickMesh(origin, direction);
  EXPECT_EQ(mesh, back);
  // The ray starts at z = -5 and the back square lies at z = 2, hence 7. The plane gives 2 - 1 = 1
  // there, which is kept, and 0 - 1 = -1 at the front square, which is not.
  EXPECT_FLOAT_EQ(t, 7.0f);
  // A plane of no direction is NaN everywhere: every hit is clipped.
  set.SetCutPlane(glm::vec4(0.0f), 0);
  // NaN fails every ordered comparison, so the pick has to keep a hit only when a comparison
  // succeeds. A test that dropped hits lying below zero would let these through and return the
  // front square.
  EXPECT_EQ(set.PickMesh(origin, direction).second, nullptr);
  // Hidden and transparent surfaces are not picked; ties keep the earlier.
  set.SetCutPlaneCount(0);
  // The count of 0 has just switched off the plane of no direction, although slot 0 still holds
  // it. From here only visibility and opacity decide.
  front->SetVisible(false);
  EXPECT_EQ(set.PickMesh(origin, direction).second, back);
  back->m_opacity = 0.0f;
  EXPECT_EQ(set.PickMesh(origin, direction).second, nullptr);
  // Lies exactly on the front square, so both answer with t = 5.
  auto twin = Square("twin");
  twin->m_opacity = 1.0f;
  front->SetVisible(true);
  set.AddMesh(twin);
  // Update also sorts, and the two squares are equally far from the viewer. The answer below
  // therefore needs the sort to leave the front square ahead of its twin as well as the pick to
  // keep the first of two equal hits.
  set.Update(nullptr, glm::vec3(0.0f), 0.0f);
  EXPECT_EQ(set.PickMesh(origin, direction).second, front);
}

TEST(MeshSetTest, CutPlaneSlotsOutsideZeroToNineAreRefusedAndTheCountIsKeptToTen) {
  MeshSet set(nullptr, false);
  TestSupport::LogCapture log;
  // 10 is the first index past the end, and -1 the first below the start.
  for (int index : {10, -1, 1000}) {
    set.SetCutPlane(glm::vec4(1, 0, 0, 0), index);
    EXPECT_TRUE(log.Has("cut plane " + std::to_string(index) + " is refused")) << log.Text();
  }
  // A refused call must leave no trace in any slot.
  for (const glm::vec4& plane : set.GetPlanes()) EXPECT_EQ(plane, glm::vec4(0.0f));
  // Pairs of the count asked for and the count kept: 11 is lowered to 10, -2 is raised to 0, and 3
  // and 10 pass unchanged.
  const std::pair<int, int> counts[] = {{11, 10}, {10, 10}, {3, 3}, {-2, 0}};
  for (const auto& [asked, kept] : counts) {
    set.SetCutPlaneCount(asked);
    EXPECT_EQ(set.GetCutPlaneCount(), kept) << asked;
  }
  // The count of 10 picks with every slot and reads nothing past them.
  auto square = Square("s");
  square->m_opacity = 1.0f;
  set.AddMesh(square);
  set.SetCutPlaneCount(10);
  set.Update(nullptr, glm::vec3(0.0f), 0.0f);
  // Slots never set hold no plane (direction 0): they clip nothing.
  EXPECT_EQ(set.PickMesh(glm::vec3(0, 0, -1), glm::vec3(0, 0, 1)).second, square);
}

// The drawing order: opaque first, far to near by centre distance; then the
// translucent ones far to near by box distance; new surfaces stay at the end.
// Checked against the rule itself: no surface may go before one ahead of it.
TEST(MeshSetTest, TheSortPutsOpaqueFirstEachGroupFarToNearAndLeavesNewSurfacesInPlace) {
  struct Entry {
    float opacity;
    float x;
  };
  // Four opaque, four half transparent and four fully transparent surfaces, mixed so that neither
  // the groups nor the distances start in order.
  const Entry entries[] = {{0.0f, 3}, {0.5f, 9}, {1.0f, 2}, {0.0f, 7}, {1.0f, 8}, {0.5f, 1}, {0.0f, 5},
                           {1.0f, 4}, {0.5f, 6}, {0.0f, 10}, {1.0f, 0.5f}, {0.5f, 11}};
  MeshSet set(nullptr, false);
  std::vector<std::shared_ptr<SurfaceMesh>> meshes;
  for (std::size_t i = 0; i < std::size(entries); ++i) {
    auto mesh = Square("m" + std::to_string(i));
    // Only the box is moved. The triangles stay at the origin, which does not matter here because
    // the order comes from distances to the boxes and their centres.
    mesh->SetBoundingBox(glm::vec3(entries[i].x, 0, 0), glm::vec3(entries[i].x + 0.25f, 0.25f, 0.25f));
    mesh->m_opacity = entries[i].opacity;
    set.AddMesh(mesh);
    meshes.push_back(mesh);
  }
  // The last two are new.
  auto fresh1 = Square("new1");
  auto fresh2 = Square("new2");
  fresh1->m_opacity = fresh2->m_opacity = 1.0f;
  fresh1->m_unsaved = fresh2->m_unsaved = true;
  set.AddMesh(fresh1);
  set.AddMesh(fresh2);
  // Passing true is what counts a surface as new: two calls give the count of 2 asserted below.
  // The sort uses this count to know how many surfaces at the end to leave alone.
  set.RemovePendingMesh("new1", true);
  set.RemovePendingMesh("new2", true);
  ASSERT_EQ(set.GetNewMeshCount(), 2u);
  // The viewer's y and z lie inside every box's range, so box distances run along x alone: the box
  // starting at x = 11 is 12 away, 144 squared.
  set.Update(nullptr, glm::vec3(-1.0f, 0.1f, 0.1f), 0.0f);
  const std::vector<std::shared_ptr<SurfaceMesh>> sorted = set.GetMeshes();
  ASSERT_EQ(sorted.size(), meshes.size() + 2);
  EXPECT_EQ(sorted[sorted.size() - 2], fresh1);
  EXPECT_EQ(sorted.back(), fresh2);
  // True when a must be drawn before b. Two surfaces of opacity 0 have no order between them, but
  // each is still ordered by box distance against a half transparent one.
  const auto goesBefore = [](const SurfaceMesh& a, const SurfaceMesh& b) {
    if (a.m_opacity == 1.0f && b.m_opacity != 1.0f) return true;
    if (a.m_opacity == 1.0f && b.m_opacity == 1.0f)
      return a.GetCentreDistanceSquared() > b.GetCentreDistanceSquared();
    if (a.m_opacity != 1.0f && b.m_opacity != 1.0f && !(a.m_opacity == 0.0f && b.m_opacity == 0.0f))
      return a.GetBoxDistanceSquared() > b.GetBoxDistanceSquared();
    return false;
  };
  // Every pair is checked, not just neighbours, because the rule is not transitive. With opacities
  // 0.5, 0, 0 at x = 5, 3, 7 each neighbouring pair looks right, yet the last surface belongs
  // before the first.
  for (std::size_t i = 0; i < meshes.size(); ++i)
    for (std::size_t j = i + 1; j < meshes.size(); ++j)
      EXPECT_FALSE(goesBefore(*sorted[j], *sorted[i])) << sorted[j]->GetName() << " after " << sorted[i]->GetName();
  // The farthest opaque surfaces, at x = 8 and x = 4. Naming them guards against a sort that
  // passes the pair check only because the distances were never filled in.
  EXPECT_EQ(std::vector<std::string>({sorted[0]->GetName(), sorted[1]->GetName()}),
            (std::vector<std::string>{"m4", "m7"}));

  // A count above the number of surfaces is recounted from the unsaved flags.
  MeshSet small(nullptr, false);
  auto a = Square("a");
  auto b = Square("b");
  a->m_unsaved = false;
  b->m_unsaved = true;
  small.AddMesh(a);
  small.AddMesh(b);
  // No surface is called "x", yet each call with true still raises the count, which reaches 3 with
  // only two surfaces held.
  for (int i = 0; i < 3; ++i) small.RemovePendingMesh("x", true);
  ASSERT_EQ(small.GetNewMeshCount(), 3u);
  small.Update(nullptr, glm::vec3(0.0f), 0.0f);
  // Only b carries the unsaved flag, so the recount gives 1.
  EXPECT_EQ(small.GetNewMeshCount(), 1u);
}

TEST(MeshSetTest, PendingKeysAnnounceTheirLastTokenAndSurfacesOfOneNameAreBothKept) {
  MeshSet set(nullptr, false);
  // The key is cut at single colons, not only at double ones: "a:b" yields "b". A key without a
  // colon is kept whole.
  set.AddPendingMeshes({{"default::meshBoundingBoxes::a:b", {glm::vec3(-1), glm::vec3(1)}},
                        {"plain", {glm::vec3(2), glm::vec3(3)}}});
  EXPECT_EQ(set.GetPendingMeshNames(), (std::vector<std::string>{"b", "plain"}));
  // The union of both announced boxes, from the low corner of one to the high corner of the other.
  EXPECT_EQ(set.GetBoundingBox(), MeshSet::Box(glm::vec3(-1), glm::vec3(3)));
  EXPECT_EQ(set.GetPendingBoundingBoxes().count("b"), 1u);
  // Announced surfaces are enough; none has been added yet.
  EXPECT_TRUE(set.HasMeshes());
  auto first = Square("twin");
  auto second = Square("twin");
  set.AddMesh(first);
  set.AddMesh(second);
  EXPECT_EQ(set.GetMeshes().size(), 2u);
  EXPECT_EQ(set.GetMeshByName("twin"), first);
  set.RemovePendingMesh("b", false);
  set.RemovePendingMesh("plain", false);
  EXPECT_TRUE(set.GetPendingMeshNames().empty());
  // Removes only the first surface of that name, the same one GetMeshByName returned.
  set.RemoveMesh("twin");
  EXPECT_EQ(set.GetMeshes(), (std::vector<std::shared_ptr<SurfaceMesh>>{second}));
  set.RemoveMesh("nobody");
  set.RemoveMesh("");
  EXPECT_EQ(set.GetMeshes().size(), 1u);
}

}  // namespace
