// Erasing with the edit brush on a real context (compute on llvmpipe under
// Xvfb), against the numpy model of scripts/brush_oracle.py: the work
// groups of a pass, the marks and the counter read back after painting
// passes (in the surface's frame and through the set's placement), the
// brushes that mark nothing, the reset pass, and the commit that stores the
// erased surface (the record file and keys read with python3-lz4 and
// plyvel).
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <gtest/gtest.h>

#include "foundation/meshes/meshmanager.h"
#include "foundation/meshset/meshset.h"
#include "foundation/meshset/surfacemesh.h"
#include "projectfileio/dbaccessor.h"
#include "support/drawingresources.h"
#include "support/glcontext.h"
#include "support/jsontext.h"
#include "support/logcapture.h"
#include "support/testfiles.h"
#include "vfframework/vfopengl.h"
#include "vfframework/vfshader/shadermanager.h"
#include "vfframework/vfshader/vfshader.h"

namespace {

using TestSupport::ShellQuote;

constexpr std::uint32_t k_paintedBit = 0x80000000u;

Json::Value RunOracle(const std::string& arguments) {
  std::string output;
  const std::string line = std::string(VOXMIRA_PYTHON) + " " + ShellQuote(VOXMIRA_BRUSH_ORACLE) + " " + arguments;
  EXPECT_EQ(TestSupport::RunCommand(line, &output), 0) << line << "\n" << output;
  return TestSupport::ParseJson(output);
}

Json::Value Array(const float* values, int count) {
  Json::Value out(Json::arrayValue);
  for (int i = 0; i < count; ++i) out.append(values[i]);
  return out;
}

struct Fixture {
  int stride = 4;
  std::vector<float> words;
  std::vector<std::uint32_t> indices;
};

// `count` vertices scattered in [-2, 2]^3, none within 0.01 of the rim of
// a sphere of `rims` (so that float rounding cannot decide), each normal
// word with three normal bytes and a layer byte below 128 (its top bit
// clear), the other words distinct; triangles over consecutive vertices.
Fixture MakeFixture(int count, int stride, unsigned seed, const std::vector<glm::vec4>& rims = {}) {
  Fixture f;
  f.stride = stride;
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> coordinate(-2.0f, 2.0f);
  f.words.resize(static_cast<std::size_t>(count) * static_cast<std::size_t>(stride));
  for (int v = 0; v < count; ++v) {
    float* w = &f.words[static_cast<std::size_t>(v) * static_cast<std::size_t>(stride)];
    bool clear = false;
    while (!clear) {
      for (int k = 0; k < 3; ++k) w[k] = coordinate(random);
      clear = true;
      for (const glm::vec4& rim : rims) {
        clear = clear && std::abs(glm::length(glm::vec3(w[0], w[1], w[2]) - glm::vec3(rim)) - rim.w) > 0.01f;
      }
    }
    const std::uint32_t normal = 0x00102030u + (static_cast<std::uint32_t>(v % 128) << 24);
    std::memcpy(&w[3], &normal, 4);
    for (int k = 4; k < stride; ++k) w[k] = static_cast<float>(k * 10000 + v);
  }
  for (int t = 0; t + 2 < count; t += 3) {
    f.indices.insert(f.indices.end(), {static_cast<std::uint32_t>(t), static_cast<std::uint32_t>(t + 1),
                                       static_cast<std::uint32_t>(t + 2)});
  }
  return f;
}

std::shared_ptr<SurfaceMesh> Upload(const Fixture& f, const std::string& name, bool release) {
  auto surface = std::make_shared<SurfaceMesh>(name);
  surface->SetVertices(std::vector<float>(f.words), f.stride);
  const int count = static_cast<int>(f.words.size() / static_cast<std::size_t>(f.stride));
  if (count > SurfaceMesh::k_lastShortIndexVertexCount) {
    surface->SetIndices32(std::vector<std::uint32_t>(f.indices));
  } else {
    surface->SetIndices16(std::vector<std::uint16_t>(f.indices.begin(), f.indices.end()));
  }
  glm::vec3 low(std::numeric_limits<float>::max()), high(-std::numeric_limits<float>::max());
  for (int v = 0; v < count; ++v) {
    const float* w = &f.words[static_cast<std::size_t>(v) * static_cast<std::size_t>(f.stride)];
    low = glm::min(low, glm::vec3(w[0], w[1], w[2]));
    high = glm::max(high, glm::vec3(w[0], w[1], w[2]));
  }
  surface->SetBoundingBox(low, high);
  surface->UploadBuffers(release);
  return surface;
}

// The marked vertices of the GPU copy; every other bit must be as uploaded.
std::vector<int> ReadMarks(SurfaceMesh& surface, const Fixture& f) {
  surface.ReleaseCpuData();
  surface.ReadBackFromGpu(false);
  std::vector<int> marks;
  const int count = surface.GetVertexCount();
  for (int v = 0; v < count; ++v) {
    const std::size_t at = static_cast<std::size_t>(v) * static_cast<std::size_t>(f.stride);
    for (int k = 0; k < f.stride; ++k) {
      std::uint32_t got = 0, was = 0;
      std::memcpy(&got, surface.GetVertices() + at + static_cast<std::size_t>(k), 4);
      std::memcpy(&was, &f.words[at + static_cast<std::size_t>(k)], 4);
      if (k == 3) {
        if ((got & k_paintedBit) != 0) marks.push_back(v);
        got &= ~k_paintedBit;
        was &= ~k_paintedBit;
      }
      EXPECT_EQ(got, was) << "vertex " << v << " word " << k;
    }
  }
  return marks;
}

// numpy's marks for a room brush over the fixture placed by `world`.
Json::Value ModelMarks(const Fixture& f, const glm::mat4& world, const glm::vec4& brush,
                       const std::vector<int>& premarked = {}) {
  TestSupport::TempDir dir;
  Json::Value request(Json::objectValue);
  request["positions"] = Json::Value(Json::arrayValue);
  for (std::size_t at = 0; at < f.words.size(); at += static_cast<std::size_t>(f.stride)) {
    request["positions"].append(Array(&f.words[at], 3));
  }
  request["world"] = Array(glm::value_ptr(world), 16);
  request["brush"] = Json::Value(Json::arrayValue);
  for (int k = 0; k < 4; ++k) {
    // As text, which Python's float() reads back, NaN and infinity included.
    char text[32];
    std::snprintf(text, sizeof(text), "%.9g", static_cast<double>(brush[k]));
    request["brush"].append(text);
  }
  request["premarked"] = Json::Value(Json::arrayValue);
  for (int i : premarked) request["premarked"].append(i);
  TestSupport::WriteFileBytes(dir / "marks.json", TestSupport::CompactJson(request));
  return RunOracle("marks " + ShellQuote((dir / "marks.json").string()));
}

std::vector<int> Ints(const Json::Value& list) {
  std::vector<int> out;
  for (const Json::Value& v : list) out.push_back(v.asInt());
  return out;
}

class MeshSetEditGlTest : public TestSupport::GlTest {
 protected:
  void SetUp() override {
    GlTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(TestSupport::MountDrawingResources(VOXMIRA_DATA_VF));
    m_set = std::make_unique<MeshSet>(nullptr, false);
    ASSERT_NE(m_set->GetEditShader(), nullptr) << "EditMesh.cs did not build";
    ASSERT_NE(m_set->GetEditBuffer(), 0u);
  }
  void TearDown() override {
    SurfaceMesh::SetEditDispatchHookForTests(nullptr);
    m_set.reset();
    GlTest::TearDown();
  }
  void Paint(SurfaceMesh& surface, const glm::vec4& brush) {
    surface.DispatchEdit(*m_set->GetEditShader(), brush, m_set->GetEditBuffer(), false);
  }
  std::unique_ptr<MeshSet> m_set;
};

TEST_F(MeshSetEditGlTest, APassCoversTheVerticesWithACubeOfWorkGroups) {
  std::vector<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>> dispatched;
  SurfaceMesh::SetEditDispatchHookForTests(
      [&](std::uint32_t x, std::uint32_t y, std::uint32_t z) { dispatched.emplace_back(x, y, z); });
  // 4,097 vertices: 65 groups of 64, g = 5; 64: one group; 65: 2 groups, g = 2;
  // one triangle: one group.
  for (const auto& [count, side] : {std::pair{4097, 5u}, std::pair{64, 1u}, std::pair{65, 2u}, std::pair{3, 1u}}) {
    SCOPED_TRACE(count);
    dispatched.clear();
    const Fixture f = MakeFixture(count, 4, static_cast<unsigned>(count));
    auto surface = Upload(f, "groups", false);
    surface->SetEditRequested(true);
    // A brush about the whole cube marks every vertex, so the last one is
    // reached too.
    Paint(*surface, glm::vec4(0.0f, 0.0f, 0.0f, 10.0f));
    EXPECT_FALSE(surface->IsEditRequested());
    ASSERT_EQ(dispatched.size(), 1u);
    EXPECT_EQ(dispatched[0], std::make_tuple(side, side, side));
    EXPECT_EQ(surface->GetPaintedVertexCount(), static_cast<std::uint32_t>(count));
    EXPECT_EQ(ReadMarks(*surface, f).size(), static_cast<std::size_t>(count));
  }
  // No vertices, and a surface never uploaded: no pass at all.
  dispatched.clear();
  SurfaceMesh empty("empty");
  empty.SetEditRequested(true);
  Paint(empty, glm::vec4(0.0f, 0.0f, 0.0f, 10.0f));
  EXPECT_FALSE(empty.IsEditRequested());
  const Fixture f = MakeFixture(30, 4, 3);
  SurfaceMesh notUploaded("cpu");
  notUploaded.SetVertices(std::vector<float>(f.words), 4);
  Paint(notUploaded, glm::vec4(0.0f, 0.0f, 0.0f, 10.0f));
  EXPECT_TRUE(dispatched.empty());
  EXPECT_EQ(empty.GetPaintedVertexCount(), 0u);
  EXPECT_EQ(notUploaded.GetPaintedVertexCount(), 0u);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(MeshSetEditGlTest, PaintingPassesMarkTheVerticesWithinTheBrushAndCountThem) {
  for (const int stride : {4, 5, 7}) {
    SCOPED_TRACE(stride);
    const glm::vec4 first(0.3f, -0.2f, 0.1f, 1.1f);
    const glm::vec4 second(-0.9f, 0.8f, -0.4f, 0.9f);
    const Fixture f = MakeFixture(3000, stride, static_cast<unsigned>(stride) * 7u, {first, second});
    auto surface = Upload(f, "paint", false);
    const Json::Value one = ModelMarks(f, glm::mat4(1.0f), first);
    ASSERT_GT(one["margin"].asDouble(), 1e-3) << "a vertex lies on the rim";
    Paint(*surface, first);
    EXPECT_EQ(surface->GetPaintedVertexCount(), one["count"].asUInt());
    // The second stroke overlaps the first: the counter counts each vertex once.
    const Json::Value both = ModelMarks(f, glm::mat4(1.0f), second, Ints(one["marks"]));
    ASSERT_GT(both["margin"].asDouble(), 1e-3) << "a vertex lies on the rim";
    Paint(*surface, second);
    EXPECT_EQ(surface->GetPaintedVertexCount(), both["count"].asUInt());
    EXPECT_GT(both["count"].asUInt(), one["count"].asUInt());
    EXPECT_LT(both["count"].asUInt(), 3000u);
    EXPECT_EQ(ReadMarks(*surface, f), Ints(both["marks"]));
  }
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(MeshSetEditGlTest, APassWalksOnlyTheVerticesTheBufferHolds) {
  // Arrays replaced on the CPU (here ten times as many vertices) and not yet
  // uploaded: the pass must not read or write past the uploaded buffer.
  const Fixture f = MakeFixture(300, 4, 51);
  auto surface = Upload(f, "stale", false);
  const Fixture more = MakeFixture(3000, 4, 52);
  surface->SetVertices(std::vector<float>(more.words), 4);
  Paint(*surface, glm::vec4(0.0f, 0.0f, 0.0f, 100.0f));
  EXPECT_EQ(surface->GetPaintedVertexCount(), 300u);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(MeshSetEditGlTest, BrushesOfNoRadiusOrNotFiniteMarkNothing) {
  const Fixture f = MakeFixture(500, 4, 11);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  for (const glm::vec4& brush : {glm::vec4(0.0f, 0.0f, 0.0f, 0.0f), glm::vec4(0.0f, 0.0f, 0.0f, -3.0f),
                                 glm::vec4(nan, 0.0f, 0.0f, 3.0f), glm::vec4(0.0f, 0.0f, 0.0f, nan),
                                 glm::vec4(0.0f, 0.0f, 0.0f, inf), glm::vec4(inf, 0.0f, 0.0f, 3.0f)}) {
    SCOPED_TRACE(testing::Message() << brush.x << " " << brush.w);
    auto surface = Upload(f, "none", false);
    Paint(*surface, brush);
    EXPECT_EQ(surface->GetPaintedVertexCount(), 0u);
    EXPECT_TRUE(ReadMarks(*surface, f).empty());
    EXPECT_EQ(ModelMarks(f, glm::mat4(1.0f), brush)["count"].asUInt(), 0u);
  }
}

TEST_F(MeshSetEditGlTest, AResetClearsMarksAndCountAndWithNoCountTouchesNothing) {
  std::vector<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>> dispatched;
  SurfaceMesh::SetEditDispatchHookForTests(
      [&](std::uint32_t x, std::uint32_t y, std::uint32_t z) { dispatched.emplace_back(x, y, z); });
  const Fixture f = MakeFixture(700, 5, 5, {glm::vec4(0.0f, 0.0f, 0.0f, 1.5f)});
  auto surface = Upload(f, "reset", false);
  m_set->SetEditBrush(glm::vec4(0.0f, 0.0f, 0.0f, 1.5f));
  Paint(*surface, glm::vec4(0.0f, 0.0f, 0.0f, 1.5f));
  ASSERT_GT(surface->GetPaintedVertexCount(), 0u);
  m_set->ApplyEditBrush(surface);
  EXPECT_EQ(surface->GetPaintedVertexCount(), 0u);
  EXPECT_TRUE(ReadMarks(*surface, f).empty());
  EXPECT_EQ(dispatched.size(), 2u);

  // Marks that came with the geometry while the count is 0: a reset pass
  // does not run, so they stay.
  Fixture marked = f;
  for (int v : {3, 40, 41}) {
    std::uint32_t word = 0;
    std::memcpy(&word, &marked.words[static_cast<std::size_t>(v) * 5 + 3], 4);
    word |= k_paintedBit;
    std::memcpy(&marked.words[static_cast<std::size_t>(v) * 5 + 3], &word, 4);
  }
  auto untouched = Upload(marked, "untouched", false);
  dispatched.clear();
  m_set->ApplyEditBrush(untouched);
  EXPECT_TRUE(dispatched.empty());
  EXPECT_EQ(ReadMarks(*untouched, f), (std::vector<int>{3, 40, 41}));
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(MeshSetEditGlTest, TheSetPaintsTheSurfacesThatAskWithTheRoomBrushInTheirFrame) {
  // P, S, M and Z each rotate, scale evenly and move, so the brush's sphere
  // stays a sphere in the surface's frame.
  const glm::mat4 p = glm::scale(glm::rotate(glm::translate(glm::mat4(1.0f), glm::vec3(0.5f, -1.0f, 2.0f)), 0.7f,
                                             glm::vec3(0.0f, 1.0f, 0.0f)),
                                 glm::vec3(0.5f));
  const glm::mat4 s = glm::rotate(glm::translate(glm::mat4(1.0f), glm::vec3(-0.3f, 0.2f, 0.0f)), -0.4f,
                                  glm::normalize(glm::vec3(1.0f, 1.0f, 0.0f)));
  const glm::mat4 m = glm::scale(glm::translate(glm::mat4(1.0f), glm::vec3(0.1f, 0.0f, -0.6f)), glm::vec3(2.0f));
  const glm::mat4 z = glm::translate(glm::mat4(1.0f), glm::vec3(-0.25f, 0.5f, 0.125f));
  m_set->SetStandaloneProject(nullptr, p, 0.5f);
  m_set->SetTransform(s);
  m_set->SetCentringMatrix(z);
  // The brush in the surface's frame: centre (0.4, -0.3, 0.2), radius
  // 1.3 / (0.5 x 2).
  const Fixture f = MakeFixture(2000, 4, 21, {glm::vec4(0.4f, -0.3f, 0.2f, 1.3f)});
  auto asking = Upload(f, "asking", true);
  auto idle = Upload(f, "idle", true);
  asking->SetTransform(m);
  idle->SetTransform(m);
  m_set->AddMesh(asking);
  m_set->AddMesh(idle);
  // A room point near the placed surface's middle.
  const glm::mat4 world = p * s * m * z;
  const glm::vec3 centre(world * glm::vec4(0.4f, -0.3f, 0.2f, 1.0f));
  const glm::vec4 brush(centre, 1.3f);
  const Json::Value model = ModelMarks(f, world, brush);
  ASSERT_GT(model["margin"].asDouble(), 1e-3) << "a vertex lies on the rim";
  ASSERT_GT(model["count"].asUInt(), 10u);
  m_set->SetEditBrush(brush);
  asking->SetEditRequested(true);
  m_set->Update(nullptr, glm::vec3(0.0f), 0.0f);
  EXPECT_FALSE(asking->IsEditRequested());
  EXPECT_EQ(asking->GetPaintedVertexCount(), model["count"].asUInt());
  EXPECT_EQ(ReadMarks(*asking, f), Ints(model["marks"]));
  EXPECT_EQ(idle->GetPaintedVertexCount(), 0u);
  EXPECT_TRUE(ReadMarks(*idle, f).empty());
  // No request, no pass: the next frame leaves the marks as they are.
  m_set->SetEditBrush(glm::vec4(centre, 100.0f));
  m_set->Update(nullptr, glm::vec3(0.0f), 0.0f);
  EXPECT_EQ(asking->GetPaintedVertexCount(), model["count"].asUInt());
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

class StoreEditedMeshTest : public MeshSetEditGlTest {
 protected:
  void SetUp() override {
    MeshSetEditGlTest::SetUp();
    if (HasFatalFailure()) return;
    m_database.SetPath(m_dir.Path() / "db");
    ASSERT_TRUE(m_database.Open(true, false));
  }
  // The fixture painted by `brush` and committed through a manager; numpy's
  // marks of the brush.
  Json::Value PaintAndStore(MeshManager& manager, const Fixture& f, const std::string& name, const glm::vec4& brush,
                            bool* stored) {
    auto surface = Upload(f, name, true);
    const Json::Value model = ModelMarks(f, glm::mat4(1.0f), brush);
    EXPECT_GT(model["margin"].asDouble(), 1e-3) << "a vertex lies on the rim";
    Paint(*surface, brush);
    EXPECT_EQ(surface->GetPaintedVertexCount(), model["count"].asUInt());
    // The surface on screen has released its arrays: the commit reads back.
    EXPECT_EQ(surface->GetVertices(), nullptr);
    *stored = manager.StoreEditedMesh(surface);
    return model;
  }
  void CheckStored(const Fixture& f, const std::string& name, const Json::Value& model, const glm::vec3& colour,
                   int width) {
    Json::Value expect(Json::objectValue);
    expect["stride"] = f.stride;
    expect["width"] = width;
    expect["words"] = Json::Value(Json::arrayValue);
    for (const float word : f.words) {
      std::uint32_t bits = 0;
      std::memcpy(&bits, &word, 4);
      expect["words"].append(bits);
    }
    expect["indices"] = Json::Value(Json::arrayValue);
    for (const std::uint32_t i : f.indices) expect["indices"].append(i);
    expect["marks"] = model["marks"];
    expect["colour"] = Array(glm::value_ptr(colour), 3);
    TestSupport::WriteFileBytes(m_dir.Path() / "expect.json", TestSupport::CompactJson(expect));
    const Json::Value answer = RunOracle("stored " + ShellQuote(m_dir.Path().string()) + " " + ShellQuote(name) +
                                         " " + ShellQuote((m_dir.Path() / "expect.json").string()));
    EXPECT_EQ(answer["problems"].size(), 0u) << TestSupport::CompactJson(answer["problems"]);
  }
  TestSupport::TempDir m_dir;
  ProjectIO::DBAccessor m_database;
};

TEST_F(StoreEditedMeshTest, TheErasedSurfaceIsStoredWithItsStoredColour) {
  MeshManager manager;
  manager.InjectDB(m_database, m_dir.Path() / "meshes", false);
  // One surface has a stored colour (the fallback the manager keeps for a
  // surface it shows), the other none and is stored black.
  const Fixture coloured = MakeFixture(900, 5, 31, {glm::vec4(0.2f, 0.1f, 0.0f, 1.2f)});
  SurfaceMesh probe("coloured");
  const glm::vec3 kept = manager.GetMeshColor(probe);
  bool stored = false;
  const Json::Value a = PaintAndStore(manager, coloured, "coloured", glm::vec4(0.2f, 0.1f, 0.0f, 1.2f), &stored);
  EXPECT_TRUE(stored);
  const Fixture plain = MakeFixture(600, 4, 32, {glm::vec4(-0.5f, 0.5f, 0.5f, 1.4f)});
  const Json::Value b = PaintAndStore(manager, plain, "plain", glm::vec4(-0.5f, 0.5f, 0.5f, 1.4f), &stored);
  EXPECT_TRUE(stored);
  // 70,000 vertices of 32-bit indices with most of them erased come out 16-bit.
  const Fixture wide = MakeFixture(70000, 4, 33, {glm::vec4(0.0f, 0.0f, 0.0f, 2.5f)});
  const Json::Value c = PaintAndStore(manager, wide, "wide", glm::vec4(0.0f, 0.0f, 0.0f, 2.5f), &stored);
  EXPECT_TRUE(stored);
  EXPECT_GT(c["count"].asUInt(), 4465u);
  m_database.Close();
  CheckStored(coloured, "coloured", a, kept, 2);
  CheckStored(plain, "plain", b, glm::vec3(0.0f), 2);
  CheckStored(wide, "wide", c, glm::vec3(0.0f), 4);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(StoreEditedMeshTest, ASignedProjectStoresNothing) {
  MeshManager manager;
  manager.InjectDB(m_database, m_dir.Path() / "meshes", true);
  const Fixture f = MakeFixture(300, 4, 41, {glm::vec4(0.0f, 0.0f, 0.0f, 1.5f)});
  bool stored = true;
  PaintAndStore(manager, f, "signed", glm::vec4(0.0f, 0.0f, 0.0f, 1.5f), &stored);
  EXPECT_FALSE(stored);
  EXPECT_FALSE(std::filesystem::exists(m_dir.Path() / "meshes" / "default" / "signed"));
  EXPECT_FALSE(manager.StoreEditedMesh(nullptr));
}

}  // namespace
