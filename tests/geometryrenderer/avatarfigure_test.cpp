// The avatar figure and its party hat: the renderer's lists after AddGuy and
// AddGuyHat against an independent model (scripts/avatar_model.py) over
// every emotion, mouth levels and face on and off under skewed transforms;
// the figure's documented shapes typed in by hand; the face plate from the
// archive and a missing plate; and the drawn figure against a numpy
// rasterisation of its face (scripts/avatar_draw_oracle.py).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <GL/glew.h>
#include <glm/glm.hpp>

#include "geometryrenderer/geometryrenderer.h"
#include "geometrytestsupport.h"
#include "support/glcontext.h"
#include "support/gldepthtarget.h"
#include "support/testfiles.h"
#include "vfframework/shadertestsupport.h"
#include "vfframework/vfcamera.h"
#include "vfframework/vfshader/vfshader.h"
#include "vfframework/vftexture/vftexturemanager.h"

namespace {

std::string Script(const char* name) {
  return TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/" + name);
}

// Columns 0 to 2 skewed and scaled, not orthogonal; column 3 anywhere.
glm::mat4 SkewedTransform(std::mt19937& random) {
  std::uniform_real_distribution<float> axis(-1.5f, 1.5f);
  std::uniform_real_distribution<float> centre(-3.0f, 3.0f);
  glm::mat4 m(1.0f);
  for (int c = 0; c < 3; ++c) m[c] = glm::vec4(axis(random), axis(random), axis(random), 0.0f);
  m[3] = glm::vec4(centre(random), centre(random), centre(random), 1.0f);
  return m;
}

void AppendList(std::ostringstream& out, const char* name, const std::vector<std::uint32_t>& list) {
  out << "LIST " << name;
  for (std::uint32_t i : list) out << ' ' << i;
  out << '\n';
}

void AppendState(std::ostringstream& out, const GeometryRenderer& r) {
  char line[256];
  for (const GeometryVertex& v : r.GetVertices()) {
    std::snprintf(line, sizeof(line), "V %.9g %.9g %.9g %.9g %d %d %d %d\n", v.position.x, v.position.y,
                  v.position.z, v.size, v.colour[0], v.colour[1], v.colour[2], v.colour[3]);
    out << line;
  }
  AppendList(out, "spheres", r.GetSphereIndices());
  AppendList(out, "tubes", r.GetTubeIndices());
  AppendList(out, "points", r.GetPointIndices());
  AppendList(out, "lines", r.GetLineIndices());
  AppendList(out, "cylinders", r.GetCylinderIndices());
  std::vector<std::uint32_t> planes;
  for (const BillboardRecord& record : r.GetPlanes()) planes.push_back(static_cast<std::uint32_t>(record.vertex));
  AppendList(out, "planes", planes);
  out << "PENDING " << r.GetPendingStart() << "\nEND\n";
}

void AppendCase(std::ostringstream& out, const char* kind, const glm::ivec3& colour, const glm::mat4& m, float level,
                bool face, int emotion) {
  char number[32];
  out << "CASE " << kind << ' ' << colour.x << ' ' << colour.y << ' ' << colour.z;
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 4; ++r) {
      std::snprintf(number, sizeof(number), " %.9g", m[c][r]);
      out << number;
    }
  }
  std::snprintf(number, sizeof(number), " %.9g", level);
  out << number << ' ' << (face ? 1 : 0) << ' ' << emotion << '\n';
}

class AvatarFigureTest : public GeometryTests::DrawTest {
 protected:
  void SetUp() override {
    GeometryTests::DrawTest::SetUp();
    if (HasFatalFailure()) return;
    TextureManager::GetInstance().SetTextureDirectory("Textures/");
  }
  void TearDown() override {
    TextureManager::GetInstance().SetTextureDirectory("Textures/");
    GeometryTests::DrawTest::TearDown();
  }
};

TEST_F(AvatarFigureTest, ListsMatchTheModel) {
  std::mt19937 random(20261219u);
  const int emotions[] = {-1, 0, 1, 2, 3, 4, 5, 6};
  const float levels[] = {-1.0f, 0.0f, 0.05f, 0.1f, 0.5f, 1.0f, 2.0f};
  // Odd components show the integer halving; 300 and -7 their low 8 bits.
  const glm::ivec3 colours[] = {{255, 128, 7}, {31, 300, -7}};
  std::ostringstream dump;
  GeometryRenderer renderer;
  int index = 0;
  for (int emotion : emotions) {
    for (float level : levels) {
      for (bool face : {false, true}) {
        const glm::ivec3& colour = colours[index++ % 2];
        const glm::mat4 m = SkewedTransform(random);
        renderer.Clear(false);
        renderer.AddGuy(colour, m, level, face, emotion);
        AppendCase(dump, "guy", colour, m, level, face, emotion);
        AppendState(dump, renderer);
      }
    }
  }
  for (const glm::ivec3& colour : colours) {
    const glm::mat4 m = SkewedTransform(random);
    renderer.Clear(false);
    renderer.AddGuyHat(colour, m);
    AppendCase(dump, "hat", colour, m, 0.0f, false, 0);
    AppendState(dump, renderer);
  }
  TestSupport::TempDir dir;
  TestSupport::WriteFileBytes(dir / "figures.txt", dump.str());
  std::string output;
  const int status = TestSupport::RunCommand(
      std::string(VOXMIRA_PYTHON) + " " + Script("avatar_model.py") + " " + TestSupport::ShellQuote((dir / "figures.txt").string()),
      &output);
  EXPECT_EQ(status, 0) << output;
}

// The shapes the figure is documented with, at the identity transform.
TEST_F(AvatarFigureTest, DocumentedShapes) {
  const glm::ivec3 colour(200, 100, 50);
  const glm::mat4 identity(1.0f);
  {
    SCOPED_TRACE("face off: the head frame only");
    GeometryRenderer r;
    r.AddGuy(colour, identity, 0.5f, false, 1);
    EXPECT_EQ(r.GetVertices().size(), 18u);
    // Two closed rectangles of five vertices and four edges of two: 16 + 8
    // tube indices, every vertex a sphere.
    EXPECT_EQ(r.GetSphereIndices().size(), 18u);
    EXPECT_EQ(r.GetTubeIndices().size(), 24u);
    EXPECT_TRUE(r.GetPlanes().empty());
    EXPECT_EQ(r.GetPendingStart(), 18);
    EXPECT_EQ(glm::vec3(r.GetVertices()[0].position), glm::vec3(-0.18f, -0.12f, 0.0f));
    EXPECT_EQ(r.GetVertices()[0].colour[0], 100);
    EXPECT_EQ(r.GetVertices()[5].colour[0], 20);  // the back rectangle: a fifth of the line colour
  }
  // The smile is the run after the eyes' spheres; its fifth and sixth points
  // are the lower edge.
  struct MouthCase {
    float level;
    float lowerEdge;
  };
  for (const MouthCase& c : {MouthCase{0.0f, -0.03f}, MouthCase{1.0f, -0.09f}, MouthCase{2.0f, -0.09f},
                             MouthCase{-1.0f, -0.03f}, MouthCase{0.5f, -0.06f}}) {
    SCOPED_TRACE(c.level);
    GeometryRenderer r;
    r.AddGuy(colour, identity, c.level, true, 1);
    // 18 frame, 3 plate, 2 eyes, then the smile's seven points.
    ASSERT_EQ(r.GetVertices().size(), 30u);
    EXPECT_NEAR(r.GetVertices()[24].position.y, -0.0300f, 1e-7f);  // upper inner point
    EXPECT_NEAR(r.GetVertices()[27].position.y, c.lowerEdge, 1e-7f);
    EXPECT_NEAR(r.GetVertices()[28].position.y, c.lowerEdge, 1e-7f);
  }
  struct BrowCase {
    int emotion;
    float outer, inner;
  };
  for (const BrowCase& c : {BrowCase{2, 0.05f, 0.0625f}, BrowCase{3, 0.0625f, 0.05f}}) {
    SCOPED_TRACE(c.emotion);
    GeometryRenderer r;
    r.AddGuy(colour, identity, 0.0f, true, c.emotion);
    const std::vector<GeometryVertex>& v = r.GetVertices();
    ASSERT_GE(v.size(), 27u);
    EXPECT_EQ(v[23].position, glm::vec3(-0.0495f, c.outer, -0.0072f));
    EXPECT_NEAR(v[24].position.y, c.inner, 1e-7f);
    EXPECT_EQ(v[24].position.x, -0.0165f);
    EXPECT_EQ(v[25].position.x, 0.0495f);
    EXPECT_NEAR(v[26].position.y, c.inner, 1e-7f);
    // At level 0 the frown is an open curve of four points.
    EXPECT_EQ(v.size(), 31u);
  }
  // Emotions outside 0 to 5 draw the neutral face.
  for (int emotion : {-1, 6, 1000}) {
    GeometryRenderer neutral, other;
    neutral.AddGuy(colour, identity, 0.3f, true, 0);
    other.AddGuy(colour, identity, 0.3f, true, emotion);
    ASSERT_EQ(other.GetVertices().size(), neutral.GetVertices().size()) << emotion;
    for (std::size_t i = 0; i < other.GetVertices().size(); ++i) {
      EXPECT_EQ(other.GetVertices()[i].position, neutral.GetVertices()[i].position) << emotion << " " << i;
    }
  }
  {
    SCOPED_TRACE("upright hat");
    GeometryRenderer r;
    r.AddGuyHat(colour, identity);
    ASSERT_EQ(r.GetVertices().size(), 8u);
    EXPECT_EQ(r.GetVertices()[0].position, glm::vec3(0.0f, 0.225f, -0.0072f));
    EXPECT_FLOAT_EQ(r.GetVertices()[1].size, 0.0632f);
    EXPECT_EQ(r.GetTubeIndices().size(), 8u);  // the cone and three tassels
    EXPECT_EQ(r.GetSphereIndices().size(), 6u);
  }
}

TEST_F(AvatarFigureTest, TheFacePlateComesFromTheArchive) {
  GeometryRenderer r;
  r.AddGuy(glm::ivec3(10, 20, 30), glm::mat4(1.0f), 0.0f, true, 0);
  ASSERT_EQ(r.GetPlanes().size(), 3u);
  for (const BillboardRecord& record : r.GetPlanes()) {
    ASSERT_TRUE(record.texture);
    EXPECT_EQ(record.texture->GetWidth(), 64);
    EXPECT_EQ(record.texture->GetHeight(), 64);
    EXPECT_EQ(record.rectangle, glm::ivec4(0));
  }
  for (int i = 18; i < 21; ++i) {
    EXPECT_EQ(r.GetVertices()[i].colour[0], 255);
    EXPECT_EQ(r.GetVertices()[i].colour[3], 255);
  }
}

constexpr int k_side = 128;

// The head faces the camera: right along x, up along z, backward along +y
// (away from the camera at -y), turned a little and tipped so that the
// projection is not axis-aligned.
glm::mat4 FacingTransform() {
  const float a = 0.3f;
  glm::mat4 m(1.0f);
  m[0] = glm::vec4(std::cos(a), 0.0f, std::sin(a), 0.0f) * 1.5f;
  m[1] = glm::vec4(-std::sin(a), 0.0f, std::cos(a), 0.0f) * 1.5f;
  m[2] = glm::vec4(0.0f, 1.5f, 0.0f, 0.0f);
  m[3] = glm::vec4(0.05f, 0.0f, -0.02f, 1.0f);
  return m;
}

// 1.5 in front of the face; the oracle's form of it is k_cameraArguments.
void AimAtTheFace(VF::Camera& cam) {
  GeometryTests::AimCamera(cam, glm::vec3(0.0f, -1.5f, 0.0f), glm::vec3(0.0f), 0.1f);
}
const std::string k_cameraArguments = std::to_string(k_side) + " 0,-1.5,0 0,0,0 0,0,1 60 0.1 100";

std::string DrawFigure(const TestSupport::TempDir& dir, const glm::mat4& m, int emotion, std::string* camera) {
  VF::Camera cam;
  AimAtTheFace(cam);
  *camera = k_cameraArguments;
  TestSupport::GlDepthTarget target(k_side);
  target.BindCleared();
  GeometryRenderer r;
  r.LoadShaders();
  r.AddGuy(glm::ivec3(200, 100, 50), m, 0.4f, true, emotion);
  std::ostringstream vertices;
  float largest = 0.0f;
  for (const GeometryVertex& v : r.GetVertices()) {
    vertices << v.position.x << ',' << v.position.y << ',' << v.position.z << ' ';
    largest = std::max(largest, v.size);
  }
  r.Draw(&cam);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  const std::vector<std::uint8_t> pixels = target.ReadAndUnbind();
  TestSupport::WriteFileBytes(dir / "picture.rgba", std::string(pixels.begin(), pixels.end()));
  TestSupport::WriteFileBytes(dir / "vertices.txt", vertices.str());
  return std::to_string(largest);
}

TEST_F(AvatarFigureTest, TheFacePlateCoversTheFrontWithItsDarkEdgeOnTop) {
  TestSupport::TempDir dir;
  const glm::mat4 m = FacingTransform();
  std::string camera;
  const std::string largest = DrawFigure(dir, m, 0, &camera);
  std::ostringstream transform;
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 4; ++r) transform << (c || r ? "," : "") << m[c][r];
  }
  std::string output;
  const int status = TestSupport::RunCommand(
      std::string(VOXMIRA_PYTHON) + " " + Script("avatar_draw_oracle.py") + " " + camera + " " + transform.str() +
          " " + largest + " " + TestSupport::ShellQuote((dir / "picture.rgba").string()) + " " +
          TestSupport::ShellQuote((dir / "vertices.txt").string()),
      &output);
  EXPECT_EQ(status, 0) << output;
}

// Without the plate file the plane is kept without a texture and not drawn;
// the rest of the figure still is.
TEST_F(AvatarFigureTest, AMissingFacePlateSkipsThePlane) {
  TextureManager::GetInstance().SetTextureDirectory("NoSuchTextures/");
  GeometryRenderer r;
  r.LoadShaders();
  r.AddGuy(glm::ivec3(200, 100, 50), FacingTransform(), 0.4f, true, 0);
  ASSERT_EQ(r.GetPlanes().size(), 3u);
  for (const BillboardRecord& record : r.GetPlanes()) EXPECT_FALSE(record.texture);

  VF::Camera cam;
  AimAtTheFace(cam);
  TestSupport::GlDepthTarget target(k_side);
  target.BindCleared();
  r.Draw(&cam);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  const std::vector<std::uint8_t> pixels = target.ReadAndUnbind();
  auto lit = [&](std::size_t i) { return pixels[i] != 0 || pixels[i + 1] != 0 || pixels[i + 2] != 0; };
  // The centre of the face (between eyes and mouth) shows nothing.
  EXPECT_FALSE(lit(4 * (static_cast<std::size_t>(k_side / 2) * k_side + k_side / 2)));
  int covered = 0;
  for (std::size_t i = 0; i < pixels.size(); i += 4) covered += lit(i) ? 1 : 0;
  EXPECT_GT(covered, 50) << "the frame and features are still drawn";
}

}  // namespace
