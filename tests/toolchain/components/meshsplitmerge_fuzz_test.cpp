// A thousand random surfaces (indices past the vertices, partial triangles,
// positions and planes that are no number, strides from 3 to 8, both index
// widths) cut and merged: each is refused with its reason or gives parts
// whose every index names one of their vertices. Under AddressSanitizer an
// access outside the arrays fails the run.
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <glm/mat4x4.hpp>
#include <gtest/gtest.h>

#include "foundation/meshset/surfacemesh.h"
#include "toolchain/components/meshcorrectortool/meshsplitmerge.h"

namespace {

using namespace MeshCorrector;

// The width is told by which pointer is set: without a 16-bit array the 32-bit one is read
// unchecked, so a caller must know that one of the two exists.
std::uint32_t IndexOf(const SurfaceMesh& mesh, std::size_t i) {
  return mesh.GetIndices16() ? mesh.GetIndices16()[i] : mesh.GetIndices32()[i];
}

// Returns the first broken rule, or an empty string when none is. The check for a missing index
// array has to come before the loop, because IndexOf would otherwise read through a null pointer.
// A part with no vertices and no indices passes.
std::string Consistent(const SurfaceMesh& part) {
  if (part.GetIndexCount() % 3 != 0) return "partial triangle";
  if (part.GetIndexCount() > 0 && !part.GetIndices16() && !part.GetIndices32()) return "no index array";
  for (std::int32_t i = 0; i < part.GetIndexCount(); ++i) {
    // With 3 vertices the indices 0 to 2 pass and 3 fails; in a part without vertices no index can
    // pass.
    if (IndexOf(part, static_cast<std::size_t>(i)) >= static_cast<std::uint32_t>(part.GetVertexCount())) {
      return "index past the vertices";
    }
  }
  for (std::int32_t v = 0; v < part.GetVertexCount(); ++v) {
    for (int k = 0; k < 3; ++k) {
      if (!std::isfinite(part.GetVertices()[v * part.GetStride() + k])) return "position not a number";
    }
  }
  return {};
}

std::shared_ptr<SurfaceMesh> RandomSurface(std::mt19937& random, int& refusedKinds) {
  auto mesh = std::make_shared<SurfaceMesh>("fuzz.obj");
  std::uniform_int_distribution<int> small(0, 40);
  const int stride = std::uniform_int_distribution<int>(3, 8)(random);
  const int vertexCount = small(random);
  std::uniform_real_distribution<float> coordinate(-2.0f, 2.0f);
  std::vector<float> vertices(static_cast<std::size_t>(vertexCount * stride));
  for (float& value : vertices) value = coordinate(random);
  // The count is tested first because the next line takes a remainder by it, which is undefined
  // for zero.
  if (vertexCount > 0 && random() % 20 == 0) {
    vertices[static_cast<std::size_t>(random() % vertexCount) * stride + random() % 3] = std::nanf("");
    ++refusedKinds;
  }
  // A few vertices on grid values so that planes meet them exactly.
  for (std::size_t v = 0; v < static_cast<std::size_t>(vertexCount); v += 3) vertices[v * stride] = 0.0f;
  mesh->SetVertices(std::move(vertices), stride);
  int indexCount = 3 * small(random);
  // Breaks the whole triangles in about one surface of ten: 12 indices become 13 or 14.
  if (random() % 10 == 0) indexCount += 1 + static_cast<int>(random() % 2);
  // Mostly valid indices, sometimes one past the end.
  const std::uint32_t limit = vertexCount + (random() % 8 == 0 ? 3 : 0);
  std::vector<std::uint32_t> indices(static_cast<std::size_t>(indexCount));
  // The limit is zero when there are no vertices and no extra range; the indices are then 0, which
  // avoids a remainder by zero and still points past an empty vertex array.
  for (auto& index : indices) index = limit ? static_cast<std::uint32_t>(random() % limit) : 0;
  if (random() % 2 == 0) {
    mesh->SetIndices32(std::move(indices));
  } else {
    // Narrowing loses nothing here: at most 40 vertices plus the extra 3 give 42 as the highest
    // index.
    mesh->SetIndices16(std::vector<std::uint16_t>(indices.begin(), indices.end()));
  }
  mesh->SetBoundingBox(glm::vec3(-2), glm::vec3(2));
  return mesh;
}

TEST(MeshSplitMergeFuzzTest, RandomSurfacesAndPlanesAreCutOrRefused) {
  // The fixed seed makes a failing round repeatable with the same standard library, so the round
  // number in the messages is enough to find it. Adding or removing a draw changes the surfaces of
  // the rounds that follow.
  std::mt19937 random(20270103);
  std::uniform_real_distribution<float> value(-1.5f, 1.5f);
  int refusedKinds = 0;
  int splitRefused = 0;
  int splitDone = 0;
  int mergeDone = 0;
  for (int round = 0; round < 1000; ++round) {
    auto source = RandomSurface(random, refusedKinds);
    // Braced initialisers are evaluated from left to right, so the six draws keep their order:
    // first the point, then the normal.
    CutPlane plane{{value(random), value(random), value(random)}, {value(random), value(random), value(random)}};
    // Kinds 0 to 2 spoil the plane, kind 3 puts it on the vertices at x = 0, and the other eight
    // of the twelve leave the random plane as drawn.
    const int planeKind = static_cast<int>(random() % 12);
    if (planeKind == 0) plane.normal = glm::vec3(0.0f);
    if (planeKind == 1) plane.normal.y = std::nanf("");
    if (planeKind == 2) plane.point.x = INFINITY;
    if (planeKind == 3) plane = {{0, 0, 0}, {1, 0, 0}};  // through the vertices at x = 0
    SurfaceMesh positive("p"), negative("n");
    std::string error;
    if (SplitMeshByPlane(plane, *source, positive, negative, error)) {
      ++splitDone;
      ASSERT_EQ(Consistent(positive), "") << "round " << round;
      ASSERT_EQ(Consistent(negative), "") << "round " << round;
      // A triangle crossed by the plane has two cut edges, and their cut vertices are needed in
      // both parts, which adds four vertices. The bound allows six for a triangle: one triangle of
      // 3 vertices may give up to 9 and gives 7 when cut.
      ASSERT_LE(positive.GetVertexCount() + negative.GetVertexCount(),
                source->GetVertexCount() + 2 * source->GetIndexCount())
          << "round " << round;
    } else {
      ++splitRefused;
      ASSERT_FALSE(error.empty()) << "round " << round;
      ASSERT_EQ(error.find('\n'), std::string::npos) << "round " << round;
      // The parts are new in this round, so a sum of zero shows that a refused cut wrote no
      // vertices into them.
      ASSERT_EQ(positive.GetVertexCount() + negative.GetVertexCount(), 0) << "round " << round;
    }
    auto other = RandomSurface(random, refusedKinds);
    SurfaceMesh merged("m");
    if (MergeMeshes(merged, *source, *other, glm::mat4(1.0f), error)) {
      ++mergeDone;
      // Merging joins the arrays without welding equal vertices, so the counts simply add up.
      ASSERT_EQ(merged.GetVertexCount(), source->GetVertexCount() + other->GetVertexCount()) << "round " << round;
      ASSERT_EQ(Consistent(merged), "") << "round " << round;
    } else {
      ASSERT_FALSE(error.empty()) << "round " << round;
    }
  }
  // Both outcomes were reached often enough to mean something.
  EXPECT_GT(splitDone, 100);
  EXPECT_GT(splitRefused, 100);
  EXPECT_GT(mergeDone, 50);
}

}  // namespace
