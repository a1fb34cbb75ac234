// A surface read back whole from its stored record (records written by the
// Python writer, tests/projectfileio/scripts/mesh_records_oracle.py):
// counts, flags, index width, box and arrays; a cancel between the steps;
// damaged records refused before anything is taken from them; picking and
// the sort keys against numpy models (scripts/surface_oracle.py).
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include "../meshes/meshoracle.h"
#include "foundation/meshes/meshfilerecord.h"
#include "foundation/meshset/meshdata.h"
#include "foundation/meshset/surfacemesh.h"
#include "support/logcapture.h"
#include "support/testfiles.h"
#include "surfaceoracle.h"
#include "vfframework/vffilesystem/memorystream.h"

namespace {

using SurfaceOracle::Append;

// The stream reads straight from the caller's bytes without a copy, so they must stay alive until
// Read returns. The record owns its blocks afterwards, which lets Fixture return it when its local
// string is gone.
MeshFileRecord ReadRecord(const std::string& bytes) {
  const VF::FileHandle stream(new VF::MemoryFileNoCopy(bytes.data(), bytes.size()), VF::Path());
  MeshFileRecord record;
  VFSerialisation::Read(stream, record);
  return record;
}

// The writer's grid: vertex v at (v / 2 - 3.25, (7v mod 13) / 3, -v / 7),
// then stride - 3 words k + v.
std::vector<float> Grid(std::size_t count, int stride) {
  // For example, vertex 1 at stride 5 is (-2.75, 7 / 3, -1 / 7, 1, 2). Each value is computed in
  // double and rounded to float once, because the tests compare the arrays bit by bit.
  std::vector<float> values;
  for (std::size_t v = 0; v < count; ++v) {
    const double d = static_cast<double>(v);
    values.push_back(static_cast<float>(d * 0.5 - 3.25));
    // Multiplication and remainder run left to right, so this is (7v) mod 13: vertex 2 gives 14
    // mod 13 = 1 and a value of 1/3.
    values.push_back(static_cast<float>(static_cast<double>(v * 7 % 13) / 3.0));
    // Integer negation as the writer does it: vertex 0 gives +0.
    values.push_back(static_cast<float>(static_cast<double>(-static_cast<std::int64_t>(v)) / 7.0));
    for (int k = 0; k < stride - 3; ++k) values.push_back(static_cast<float>(k + d));
  }
  return values;
}

// Gets its records from the Python writer and clears the step hook after each test. The hook is
// static and so outlives the test that set it; TearDown also runs after a failed ASSERT.
class SurfaceMeshTest : public ::testing::Test {
 protected:
  MeshFileRecord Fixture(const std::string& kind) {
    const std::string bytes = MeshOracle::WriteRecord(m_dir.Path(), kind);
    // On failure the writer returns a message in place of a record. Searching backwards from
    // position 0 can match just at the start, so this tests for a prefix.
    EXPECT_EQ(bytes.rfind("oracle failed", 0), std::string::npos) << bytes;
    return ReadRecord(bytes);
  }
  void TearDown() override { SurfaceMesh::SetConstructionStepHookForTests(nullptr); }
  TestSupport::TempDir m_dir;
};

TEST_F(SurfaceMeshTest, RecordsReadBackWithTheirCountsFlagsWidthBoxAndArrays) {
  // The stride is 4 for position and packed normal, plus 1 for colours and 2 for materials, which
  // makes 5, 6 and 7 in the cases below.
  struct Case {
    const char* kind;
    int stride;
    std::int32_t vertices;
    std::int32_t firstIndices[3];
    bool colours, materials, shortIndices;
  };
  for (const Case& c : {Case{"cube", 4, 8, {0, 1, 2}, false, false, true},
                        Case{"coloured", 5, 5, {0, 1, 2}, true, false, true},
                        Case{"textured", 6, 6, {0, 1, 2}, false, true, true},
                        Case{"stride7", 7, 4, {0, 1, 2}, true, true, true},
                        Case{"last16", 4, 65535, {65534, 0, 1}, false, false, true},
                        Case{"first32", 4, 65536, {65535, 0, 1}, false, false, false}}) {
    SCOPED_TRACE(c.kind);
    const MeshFileRecord record = Fixture(c.kind);
    const std::atomic<bool> cancel{false};
    SurfaceMesh surface(record, c.kind, &cancel);
    EXPECT_FALSE(surface.IsDamaged()) << surface.GetDamage();
    EXPECT_EQ(surface.GetStride(), c.stride);
    EXPECT_EQ(surface.GetVertexCount(), c.vertices);
    // The byte count is that of the decoded indices, so dividing by the width gives their number:
    // 2 bytes each for 16-bit indices and 4 for 32-bit ones.
    EXPECT_EQ(surface.GetIndexCount(), record.indexBytes / record.indexWidth);
    EXPECT_EQ(surface.HasColours(), c.colours);
    EXPECT_EQ(surface.HasMaterials(), c.materials);
    // Exactly one of the two index pointers is set. With 65,535 vertices it is still the 16-bit
    // one; one vertex more switches to 32 bits, although the highest index, 65535, would still
    // fit.
    EXPECT_EQ(surface.GetIndices16() != nullptr, c.shortIndices);
    EXPECT_EQ(surface.GetIndices32() != nullptr, !c.shortIndices);
    EXPECT_EQ(surface.GetBoundingBox().first, record.boxMin);
    EXPECT_EQ(surface.GetBoundingBox().second, record.boxMax);
    // The name passed in with a record does not become the identifier.
    EXPECT_TRUE(surface.GetIdentifier().empty());
    EXPECT_FALSE(surface.m_unsaved);
    const std::vector<float> grid = Grid(static_cast<std::size_t>(c.vertices), c.stride);
    ASSERT_NE(surface.GetVertices(), nullptr);
    // A comparison of bits, as the words after the position need not be meaningful floats. The
    // cube's 8 vertices of 4 floats make 128 bytes.
    EXPECT_EQ(std::memcmp(surface.GetVertices(), grid.data(), grid.size() * 4), 0);
    for (int k = 0; k < 3; ++k) {
      // Just the chosen side is evaluated, so the null pointer of the other width is never read.
      const std::int64_t index = c.shortIndices ? surface.GetIndices16()[k] : surface.GetIndices32()[k];
      EXPECT_EQ(index, c.firstIndices[k]);
    }
    EXPECT_NE(surface.GetCollider(), nullptr);
  }
}

TEST_F(SurfaceMeshTest, ACancelBeforeAStepLeavesExactlyTheEarlierStepsDone) {
  const MeshFileRecord record = Fixture("stride7");
  for (int step : {5, 6, 7}) {
    SCOPED_TRACE(step);
    std::atomic<bool> cancel{false};
    // The hook is told the number of a step before that step runs and raises the flag there, so
    // the surface sees the cancel without a second thread or any timing. It holds cancel by
    // reference, so it must not be called once this pass is over.
    SurfaceMesh::SetConstructionStepHookForTests([&cancel, step](int reached) {
      if (reached == step) cancel.store(true);
    });
    SurfaceMesh surface(record, "cut", &cancel);
    // Steps 1 to 4 always: counts, flags, box, an allocated vertex array.
    EXPECT_EQ(surface.GetStride(), 7);
    EXPECT_EQ(surface.GetVertexCount(), 4);
    EXPECT_TRUE(surface.HasColours());
    EXPECT_EQ(surface.GetBoundingBox().second, record.boxMax);
    ASSERT_NE(surface.GetVertices(), nullptr);
    const std::vector<float> grid = Grid(4, 7);
    // Step 5 fills the vertex array, so it holds the grid only when the cancel came later. Before
    // that the array exists but its content is not the record's.
    EXPECT_EQ(std::memcmp(surface.GetVertices(), grid.data(), grid.size() * 4) == 0, step > 5);
    EXPECT_EQ(surface.GetIndices16() != nullptr, step > 6);
    // Step 6 takes the indices. Until it has run the count stays 0, so nobody reads indices that
    // are not there.
    EXPECT_EQ(surface.GetIndexCount(), step > 6 ? 6 : 0);
    // The collider comes last and is missing in all three cases, even when vertices and indices
    // are complete.
    EXPECT_EQ(surface.GetCollider(), nullptr);
    // A cancel is not an error in the record: the surface is unfinished but not marked as damaged.
    EXPECT_FALSE(surface.IsDamaged());
  }
}

TEST_F(SurfaceMeshTest, DamagedRecordsAreRefusedBeforeAnythingIsTaken) {
  struct Case {
    const char* kind;
    const char* reason;
  };
  for (const Case& c : {Case{"stride3", "stride 3"}, Case{"stride8", "stride 8"}, Case{"width3", "index width 3"},
                        Case{"sizemore", "does not decode"}, Case{"sizeless", "does not decode"},
                        Case{"garbage", "does not decode"}, Case{"huge", "index"}, Case{"badindex", "names vertex 4"},
                        Case{"negative", "vertex size -64"}}) {
    SCOPED_TRACE(c.kind);
    const MeshFileRecord record = Fixture(c.kind);
    TestSupport::LogCapture log;
    // A null cancel pointer is allowed and means the construction cannot be cancelled.
    SurfaceMesh surface(record, c.kind, nullptr);
    EXPECT_TRUE(surface.IsDamaged());
    // The reason names the offending value where there is one, such as the stride or the vertex
    // number, so each case shows which check refused it.
    EXPECT_NE(surface.GetDamage().find(c.reason), std::string::npos) << surface.GetDamage();
    EXPECT_EQ(TestSupport::NonEmptyLines(log.Text()).size(), 1u) << log.Text();
    EXPECT_TRUE(log.Has(c.kind)) << log.Text();
    // Holds also for badindex, whose fault shows only once the index block is decoded. The
    // vertices must not have been handed to the surface by then.
    EXPECT_EQ(surface.GetVertices(), nullptr);
    EXPECT_EQ(surface.GetVertexCount(), 0);
    EXPECT_EQ(surface.GetIndexCount(), 0);
    EXPECT_EQ(surface.GetCollider(), nullptr);
    // Without a collider: no hit and a free box.
    EXPECT_EQ(surface.IntersectRay(glm::vec3(0, 0, -10), glm::vec3(0, 0, 1)), SurfaceMesh::k_noHit);
    EXPECT_TRUE(surface.MissesBox(glm::vec3(-100), glm::vec3(100)));
  }
}

TEST_F(SurfaceMeshTest, PickingEqualsNumpyMollerTrumboreAndSeparatingAxes) {
  // A bumpy sheet of 20 x 20 vertices.
  std::vector<float> vertices;
  std::vector<std::uint32_t> indices;
  const int n = 20;
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) {
      // The height stays within 0.3 of zero, a bound the ray targets below use again.
      const float z = 0.3f * std::sin(0.7f * static_cast<float>(x)) * std::cos(0.5f * static_cast<float>(y));
      // Spaced 0.1 apart, the vertices cover 0 to 1.9 in x and y, which puts the middle of the
      // sheet at 0.95. The fourth float is the normal's word and plays no part in picking.
      vertices.insert(vertices.end(), {static_cast<float>(x) * 0.1f, static_cast<float>(y) * 0.1f, z, 0.0f});
    }
  }
  for (std::uint32_t y = 0; y + 1 < n; ++y) {
    for (std::uint32_t x = 0; x + 1 < n; ++x) {
      const std::uint32_t a = y * n + x;
      // Splits each cell into two triangles along the same diagonal. Cell 0 gives (0, 1, 20) and
      // (1, 21, 20); the 19 x 19 cells make 722 triangles.
      indices.insert(indices.end(), {a, a + 1, a + n, a + 1, a + n + 1, a + n});
    }
  }
  SurfaceMesh surface("sheet");
  surface.SetVertices(std::vector<float>(vertices), 4);
  surface.SetIndices16(std::vector<std::uint16_t>(indices.begin(), indices.end()));
  EXPECT_EQ(surface.IntersectRay(glm::vec3(0.5f, 0.5f, 5), glm::vec3(0, 0, -1)), SurfaceMesh::k_noHit)
      << "no collider before it is built";
  // With true no collider is left behind; the call with false builds it.
  surface.BuildCollider(true);
  EXPECT_EQ(surface.GetCollider(), nullptr);
  surface.BuildCollider(false);
  ASSERT_NE(surface.GetCollider(), nullptr);

  std::string file;
  Append(file, static_cast<std::uint32_t>(n * n));
  Append(file, static_cast<std::uint32_t>(indices.size() / 3));
  // Takes the three position floats out of each four, so the oracle sees plain points.
  for (int v = 0; v < n * n; ++v) Append(file, vertices.data() + 4 * v, 3);
  Append(file, indices.data(), indices.size());
  std::mt19937 random(11);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  const std::uint32_t rays = 1000;
  Append(file, rays);
  for (std::uint32_t r = 0; r < rays; ++r) {
    // Origins lie up to 2 from the middle on each axis, above and below the sheet, and are aimed
    // at points near it. That gives hits from both sides as well as misses.
    const glm::vec3 origin(0.95f + 2.0f * unit(random), 0.95f + 2.0f * unit(random), 2.0f * unit(random));
    const glm::vec3 target(0.95f + unit(random), 0.95f + unit(random), 0.3f * unit(random));
    // With a unit direction the distance along the ray is also a length in space.
    const glm::vec3 direction = glm::normalize(target - origin);
    const float distance = surface.IntersectRay(origin, direction);
    Append(file, &origin.x, 3);
    Append(file, &direction.x, 3);
    // The ray is written with the surface's own answer, and misses are written as k_noHit. The
    // oracle works from these values and need not repeat the random sequence.
    Append(file, distance);
  }
  const std::uint32_t boxes = 300;
  Append(file, boxes);
  for (std::uint32_t b = 0; b < boxes; ++b) {
    const glm::vec3 a(0.95f + 1.2f * unit(random), 0.95f + 1.2f * unit(random), 0.5f * unit(random));
    // The second corner is up to 0.15 away in either direction, so it may be the smaller one on
    // some axes. MissesBox therefore has to accept corners in any order.
    const glm::vec3 c = a + 0.15f * glm::vec3(unit(random), unit(random), unit(random));
    Append(file, &a.x, 3);
    Append(file, &c.x, 3);
    Append(file, static_cast<std::uint8_t>(surface.MissesBox(a, c)));
  }
  const auto path = m_dir.Path() / "pick.bin";
  TestSupport::WriteFileBytes(path, file);
  EXPECT_EQ(SurfaceOracle::Run("pick " + TestSupport::ShellQuote(path.string())), "ok");
}

TEST_F(SurfaceMeshTest, DistancesAndWorldBoxEqualNumpy) {
  // Applied to a point, the scale acts first, then the rotation, then the shift. The uneven scale
  // and slanted axis make the world box differ from the local box merely moved.
  const glm::mat4 world = glm::scale(glm::rotate(glm::translate(glm::mat4(1.0f), glm::vec3(3, -1, 2)), 0.8f,
                                                 glm::vec3(1, 2, 3)),
                                     glm::vec3(2, 1, 0.5f));
  struct Case {
    glm::vec3 low, high, viewpoint;
    glm::mat4 world;
  };
  std::string file;
  // The last case can be checked by hand, as its world matrix is the identity: the box point
  // nearest to (10, 10, 10) is (-1, 3, 9), at a squared distance of 121 + 49 + 1 = 171.
  const std::vector<Case> cases = {{{-1, -2, -3}, {1, 2, 3}, {0.5f, 0.5f, 0.5f}, world},  // inside: box distance 0
                                   {{0, 0, 0}, {1, 1, 1}, {5, -3, 0.5f}, world},
                                   {{-4, 1, 2}, {-1, 3, 9}, {10, 10, 10}, glm::mat4(1.0f)}};
  Append(file, static_cast<std::uint32_t>(cases.size()));
  for (const Case& c : cases) {
    SurfaceMesh surface("box");
    surface.SetBoundingBox(c.low, c.high);
    // Works from the box set just before, so the order of these two calls matters. It fills both
    // distances and the world box in one go.
    surface.UpdateDistancesAndWorldBounds(c.viewpoint, c.world);
    Append(file, &c.low.x, 3);
    Append(file, &c.high.x, 3);
    Append(file, &c.viewpoint.x, 3);
    Append(file, &c.world[0][0], 16);
    Append(file, surface.GetCentreDistanceSquared());
    Append(file, surface.GetBoxDistanceSquared());
    const auto worldBox = surface.GetWorldBoundingBox();
    Append(file, &worldBox.first.x, 3);
    Append(file, &worldBox.second.x, 3);
    // Comparing addresses picks out the first case, which works because the loop binds a reference
    // to the element and not a copy.
    if (&c == &cases.front()) {
      EXPECT_EQ(surface.GetBoxDistanceSquared(), 0.0f);
    }
  }
  const auto path = m_dir.Path() / "bounds.bin";
  TestSupport::WriteFileBytes(path, file);
  EXPECT_EQ(SurfaceOracle::Run("bounds " + TestSupport::ShellQuote(path.string())), "ok");
}

TEST_F(SurfaceMeshTest, MeshDataGivesTheIndexWidthOfItsVertexCount) {
  // The smallest mesh with a triangle, then the last count that takes 16-bit indices and the first
  // that takes 32-bit ones.
  for (std::uint64_t count : {3ull, 65535ull, 65536ull}) {
    SCOPED_TRACE(count);
    MeshData data;
    data.vertexCount = count;
    data.vertices.assign(count, glm::vec4(0.0f));
    // Three different corners give the larger meshes a real triangle. With three vertices the
    // indices are 0, 2, 2, a triangle without area, and a collider is expected all the same.
    data.vertices[1] = glm::vec4(1, 0, 0, 0);
    data.vertices[2] = glm::vec4(0, 1, 0, 0);
    data.triangleCount = 1;
    // The last vertex: its number survives only at the right width.
    data.indices.reset(new std::uint64_t[3]{0, count - 1, 2});
    // The bounds are handed over with the data and turn up as the surface's box below.
    data.boundsMin = glm::vec3(0);
    data.boundsMax = glm::vec3(1, 1, 0);
    const std::atomic<bool> cancel{false};
    SurfaceMesh surface("made");
    // Unlike SetVertices and the index setters, this also builds the collider, so no separate call
    // to BuildCollider is needed.
    surface.SetFromMeshData(data, cancel);
    EXPECT_EQ(surface.GetVertexCount(), static_cast<std::int32_t>(count));
    EXPECT_EQ(surface.GetIndexCount(), 3);
    EXPECT_EQ(surface.GetStride(), 4);
    EXPECT_EQ(surface.GetIndices16() != nullptr, count <= 65535);
    const std::uint64_t last = count <= 65535 ? surface.GetIndices16()[1] : surface.GetIndices32()[1];
    EXPECT_EQ(last, count - 1);
    EXPECT_EQ(surface.GetBoundingBox().second, glm::vec3(1, 1, 0));
    EXPECT_NE(surface.GetCollider(), nullptr);
  }
}

}  // namespace

namespace {

TEST_F(SurfaceMeshTest, CutBlocksAndLyingFieldsTakeNothing) {
  for (const char* kind : {"cube", "stride7", "first32"}) {
    SCOPED_TRACE(kind);
    const MeshFileRecord whole = Fixture(kind);
    // Every block cut at up to 1,000 evenly spaced points.
    for (bool vertexBlock : {true, false}) {
      const std::size_t size = vertexBlock ? whole.vertexData.size() : whole.indexData.size();
      // A block under 1,000 bytes gives size / 1000 = 0. The maximum turns that into 1, without
      // which the loop would never advance.
      const std::size_t step = std::max<std::size_t>(1, size / 1000);
      // Starts with an empty block and stops short of the full size, so every length tried is
      // truly cut.
      for (std::size_t cut = 0; cut < size; cut += step) {
        // A fresh copy for each cut, so just one block is damaged and the other stays whole.
        MeshFileRecord record = whole;
        (vertexBlock ? record.vertexData : record.indexData).resize(cut);
        TestSupport::LogCapture log;
        SurfaceMesh surface(record, kind, nullptr);
        // ASSERT ends the test at the first bad cut, which keeps one fault from being reported for
        // hundreds of lengths.
        ASSERT_TRUE(surface.IsDamaged()) << cut;
        ASSERT_EQ(surface.GetVertices(), nullptr) << cut;
        ASSERT_EQ(surface.GetIndexCount(), 0) << cut;
        ASSERT_EQ(TestSupport::NonEmptyLines(log.Text()).size(), 1u) << log.Text();
      }
    }
  }
  const MeshFileRecord cube = Fixture("cube");
  // A field changed in a good record whose blocks stay intact. Lambdas without captures convert to
  // the plain function pointer.
  struct Lie {
    const char* what;
    void (*apply)(MeshFileRecord&);
  };
  // The false sizes are whole multiples, so a test for divisibility would not catch them:
  // 2147483632 is 16 x 134217727, just under the 32-bit limit, 6 bytes are three 16-bit indices,
  // and 16 bytes less turn the cube's 128 into 112, or seven vertices.
  for (const Lie& lie : {Lie{"stride 0", [](MeshFileRecord& r) { r.stride = 0; }},
                         Lie{"width 0", [](MeshFileRecord& r) { r.indexWidth = 0; }},
                         Lie{"width 1", [](MeshFileRecord& r) { r.indexWidth = 1; }},
                         Lie{"huge vertex bytes", [](MeshFileRecord& r) { r.vertexBytes = 2147483632; }},
                         Lie{"negative index bytes", [](MeshFileRecord& r) { r.indexBytes = -6; }},
                         Lie{"index bytes one triangle more", [](MeshFileRecord& r) { r.indexBytes += 6; }},
                         Lie{"vertex bytes one vertex less", [](MeshFileRecord& r) { r.vertexBytes -= 16; }}}) {
    SCOPED_TRACE(lie.what);
    MeshFileRecord record = cube;
    lie.apply(record);
    SurfaceMesh surface(record, "lying", nullptr);
    EXPECT_TRUE(surface.IsDamaged());
    EXPECT_EQ(surface.GetVertices(), nullptr);
    EXPECT_EQ(surface.GetCollider(), nullptr);
  }
  // An index at the vertex count.
  MeshGeometry geometry;
  geometry.stride = 4;
  // Twelve floats at stride 4 are three vertices, so 2 is the highest valid index and 3 is the
  // first one past the end.
  geometry.vertices.assign(12, 0.5f);
  geometry.indices = {0, 1, 3};
  // Encoded by the program itself, so the blocks decode and their sizes agree, which leaves the
  // index as the one fault. The record is a temporary that ends with this statement; the damage
  // text read below belongs to the surface.
  SurfaceMesh pastTheEnd(EncodeMeshGeometry(geometry), "past", nullptr);
  EXPECT_TRUE(pastTheEnd.IsDamaged());
  EXPECT_NE(pastTheEnd.GetDamage().find("names vertex 3 of 3"), std::string::npos) << pastTheEnd.GetDamage();
}

}  // namespace
