// Scene files drawn end to end with the materials of data.vf: a room of
// boxes loaded by the scene reader, given LitColor instances by the material
// factory and drawn by the scene from a camera, against a numpy
// rasterisation of the same triangles; and each of the five material kinds
// drawing a square with its textures on their units.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <GL/glew.h>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "bdaefixtures.h"
#include "materialmanager/materialfactory.h"
#include "support/dataarchive.h"
#include "support/glcontext.h"
#include "support/logcapture.h"
#include "support/testfiles.h"
#include "vfframework/vfcamera.h"
#include "vfframework/vfmaterials/vfmaterialinstance.h"
#include "vfframework/vfscene/vfeffectrecord.h"
#include "vfframework/vfscene/vfmesh.h"
#include "vfframework/vfscene/vfrenderproxy.h"
#include "vfframework/vfscene/vfscene.h"
#include "vfframework/vfscene/vfscenenode.h"
#include "vfframework/vfscene/vfscenereader.h"
#include "vfframework/vfshader/shadermanager.h"
#include "vfframework/vfshader/vfshader.h"
#include "vfframework/vftexture/vftexture.h"

namespace {

// A colour and depth target of its own size, bound while it lives.
class DepthTarget {
 public:
  // The target stays bound after construction, so everything drawn until destruction lands in it.
  // The constructor also sets the viewport and the depth, culling and blending state, which lets a
  // test draw at once without depending on what an earlier test left enabled.
  explicit DepthTarget(int size) : m_size(size) {
    glGenFramebuffers(1, &m_framebuffer);
    glGenRenderbuffers(2, m_buffers);
    glBindRenderbuffer(GL_RENDERBUFFER, m_buffers[0]);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, size, size);
    glBindRenderbuffer(GL_RENDERBUFFER, m_buffers[1]);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, size, size);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, m_buffers[0]);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, m_buffers[1]);
    glViewport(0, 0, size, size);
    // Cleared to black with zero alpha: the room test takes a pixel with any non-zero colour
    // channel as drawn, so the background has to be exactly zero.
    glClearColor(0, 0, 0, 0);
    glClearDepth(1.0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    // With culling off, a triangle covers its pixels whichever way it is wound. Depth 1.0 with
    // GL_LESS lets the first surface at a pixel pass, and after that only nearer ones.
    glDisable(GL_CULL_FACE);
    glDisable(GL_BLEND);
  }
  // Binds the default framebuffer and turns the depth test off before deleting the objects. The
  // viewport and clear values are not restored; the next DepthTarget sets its own.
  ~DepthTarget() {
    glDisable(GL_DEPTH_TEST);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteRenderbuffers(2, m_buffers);
    glDeleteFramebuffers(1, &m_framebuffer);
  }
  // Asks about whichever framebuffer is bound now, not about m_framebuffer by name, so it has to
  // be called while this target is still the bound one. Read() has the same condition.
  bool Complete() const { return glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE; }
  // RGBA, bottom row first.
  std::vector<std::uint8_t> Read() const {
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(m_size) * m_size * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, m_size, m_size, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
  }

 private:
  int m_size;
  GLuint m_framebuffer = 0;
  GLuint m_buffers[2] = {0, 0};
};

class SceneDrawTest : public TestSupport::GlTest {
 protected:
  void SetUp() override {
    TestSupport::GlTest::SetUp();
    ASSERT_EQ(BdaeFixtures::Get().status, 0) << "make_bdae.py failed";
    ASSERT_TRUE(TestSupport::MountResourceArchiveOnce(VOXMIRA_DATA_VF));
    ShaderManager::GetInstance().SetShaderFolder("shaders/");
    VF::Shader::ResetCurrentProgram();
    // The capture covers only the loading of the material list. Any error line written meanwhile
    // ends the set-up here, with the log as the message, rather than showing up later as a wrong
    // pixel.
    TestSupport::LogCapture log;
    m_factory.LoadMaterialList();
    ASSERT_FALSE(log.Has("E: ")) << log.Text();
    // glGetError hands back one recorded error per call, so it is drained until none is left. The
    // tests' own checks after drawing then see only errors raised by the test itself.
    while (glGetError() != GL_NO_ERROR) {
    }
  }
  void TearDown() override {
    glUseProgram(0);
    VF::Shader::ResetCurrentProgram();
    // Unit 1 comes first so that the loop ends with unit 0 active, the state a fresh context has.
    for (GLenum unit : {GL_TEXTURE1, GL_TEXTURE0}) {
      glActiveTexture(unit);
      glBindTexture(GL_TEXTURE_BUFFER, 0);
      glBindTexture(GL_TEXTURE_2D, 0);
    }
    TestSupport::GlTest::TearDown();
  }

  MaterialFactory m_factory;
};

TEST_F(SceneDrawTest, RoomOfBoxesCoversThePixelsOfAnIndependentRasterisation) {
  const Json::Value& room = BdaeFixtures::Get().expected["room"];
  const int size = room["size"].asInt();
  const std::string expected = TestSupport::ReadFileBytes(BdaeFixtures::Get().dir / "room_expected.bin");
  // The expected image holds one label byte per pixel, in the same order as Read(), bottom row
  // first: 0 for background, 255 for pixels that are not judged, and n for the box at position n -
  // 1 of the list.
  ASSERT_EQ(expected.size(), static_cast<std::size_t>(size) * size);

  VF::SceneReader reader;
  reader.SetMaterialFactory(&m_factory);
  std::unique_ptr<VF::SceneNode> root(reader.Load("room.bdae", false));
  ASSERT_NE(root, nullptr);
  root->UploadMeshes(true);
  const Json::Value& boxes = room["boxes"];
  for (const Json::Value& box : boxes) {
    VF::SceneNode* node = root->FindChild(box["node"].asString());
    ASSERT_NE(node, nullptr) << box["node"].asString();
    ASSERT_EQ(node->GetProxies().size(), 1u);
    VF::RenderProxy& proxy = node->GetProxies()[0];
    ASSERT_NE(proxy.GetMaterial(), nullptr);
    EXPECT_EQ(proxy.GetMaterial()->GetName(), "MaterialFactoryLitColor");
    // Fully lit takes the sun and sky out of the result, so a box has one flat colour on all its
    // faces and can be compared with a single value.
    proxy.SetFullyLit(true);
    const Json::Value& srgb = box["srgb"];
    proxy.SetColor({srgb[0].asFloat(), srgb[1].asFloat(), srgb[2].asFloat(), 1.0f});
  }

  VF::Camera camera;
  camera.SetProjection(BdaeFixtures::Matrix(room["projection"]));
  const auto vec3 = [](const Json::Value& v) { return glm::vec3(v[0].asFloat(), v[1].asFloat(), v[2].asFloat()); };
  camera.SetUp(vec3(room["up"]));
  camera.SetEye(vec3(room["eye"]));
  camera.LookAt(vec3(room["target"]));
  camera.UpdateView();

  DepthTarget target(size);
  ASSERT_TRUE(target.Complete());
  VF::Scene scene;
  // The scene is given a plain pointer while root keeps the ownership. It is declared after root
  // and therefore destroyed before it.
  scene.Add(root.get());
  EXPECT_EQ(scene.GetProxies().size(), boxes.size());
  scene.Draw(camera);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  const std::vector<std::uint8_t> pixels = target.Read();

  int judged = 0;
  int coverageAgrees = 0;
  int colourAgrees = 0;
  int covered = 0;
  for (int i = 0; i < size * size; ++i) {
    const auto label = static_cast<std::uint8_t>(expected[static_cast<std::size_t>(i)]);
    if (label == 255) continue;  // within a pixel of an edge
    ++judged;
    const std::uint8_t* rgb = &pixels[static_cast<std::size_t>(i) * 4];
    const bool drawn = rgb[0] != 0 || rgb[1] != 0 || rgb[2] != 0;
    // Counts a pixel when drawing and label agree, either both covered or both background.
    // Coverage and colour are tallied apart, so a wrong colour can be told from a wrong shape.
    coverageAgrees += drawn == (label != 0);
    covered += label != 0;
    if (label == 0) {
      colourAgrees += !drawn;
      continue;
    }
    // Fully lit LitColor: exactly the linearised instance colour.
    const Json::Value& rgb8 = boxes[label - 1]["rgb8"];
    bool same = true;
    // One step of 255 is allowed per channel for rounding to eight bits.
    for (int c = 0; c < 3; ++c) same = same && std::abs(rgb[c] - rgb8[c].asInt()) <= 1;
    colourAgrees += same;
  }
  // Guards against an empty success: if nearly all labels were 255 or 0, a blank picture could
  // pass the two ratios below. More than half of the pixels must be judged and more than a quarter
  // of those must show a box.
  ASSERT_GT(judged, size * size / 2);
  ASSERT_GT(covered, judged / 4);
  // Half a percent may differ: of 10000 judged pixels at least 9950 have to agree.
  EXPECT_GE(coverageAgrees, judged * 0.995) << coverageAgrees << " of " << judged << " pixels agree on coverage";
  EXPECT_GE(colourAgrees, judged * 0.995) << colourAgrees << " of " << judged << " pixels have the box's colour";
}

// A square over the whole clip space, facing +z, with every attribute.
std::shared_ptr<VF::Mesh> Square() {
  struct Vertex {
    float pos[3];
    std::int8_t normal[3];
    std::int8_t pad;
    float uv[2];
    float uv2[2];
  };
  // The attribute offsets below are written as numbers: position 12 bytes, normal 3 and pad 1 put
  // uv at 16 and uv2 at 24, 32 bytes in all. A change to the struct that alters its size stops the
  // build here.
  static_assert(sizeof(Vertex) == 32);
  auto mesh = std::make_shared<VF::Mesh>();
  auto* vertices = reinterpret_cast<Vertex*>(mesh->AllocateVertices(4, sizeof(Vertex)));
  const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
  for (int i = 0; i < 4; ++i) {
    // All four corners share the texture coordinate (0.5, 0.5), so each pixel samples the same
    // spot. With identity matrices, z = 0 becomes depth 0.5, which passes against the cleared 1.0.
    vertices[i] = Vertex{{corners[i][0], corners[i][1], 0.0f}, {0, 0, 100}, 0, {0.5f, 0.5f}, {0.5f, 0.5f}};
  }
  const std::uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
  std::uint16_t* target = mesh->AllocateShortIndices(6);
  for (int i = 0; i < 6; ++i) target[i] = indices[i];
  mesh->SetAttributeOffset(VF::Mesh::Attribute::Position, 0);
  mesh->SetAttributeOffset(VF::Mesh::Attribute::Normal, 12);
  mesh->SetAttributeOffset(VF::Mesh::Attribute::Uv, 16);
  mesh->SetAttributeOffset(VF::Mesh::Attribute::Uv2, 24);
  return mesh;
}

VF::TexturePtr OneTexel(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  VF::TexturePtr texture = VF::Texture::Create();
  texture->Bind(0);
  const std::uint8_t texel[4] = {r, g, b, 255};
  // GL_RGBA8 is sampled without sRGB decoding, so a texel of 200 reaches the shader as 200/255.
  // The expected albedo values rely on that.
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  // The image is uploaded with plain GL calls, so the object's own size fields are filled in by
  // hand.
  texture->m_width = 1;
  texture->m_height = 1;
  texture->Unbind();
  return texture;
}

TEST_F(SceneDrawTest, EveryKindDrawsWithItsTexturesOnTheirUnits) {
  // The drawing code's lighting: sun (1, 0, 1) of 0.8, sky 0.3; the square's
  // normal is +z, so the sun adds 0.8 x cos 45 degrees.
  const float sunAndSky = 0.3f + 0.8f * std::sqrt(0.5f);
  const float grey = std::pow(0.5f, 2.2f);  // the instance colour, linear
  const float albedo[3] = {200.0f, 100.0f, 50.0f};
  const float lightmap = 128.0f / 255.0f;
  struct Case {
    const char* label;
    const char* kind;
    bool fullyLit;
    float expected[3];
  };
  // Worked values: sunAndSky is about 0.866 and grey about 0.218, so LitColor gives 55.5 fully lit
  // and 48.0 under the sun. LitTexture's red is 200 x 0.866 = 173.1. The lightmap stands in place
  // of the sun: 200 x (0.502 + 0.3) = 160.4.
  const Case cases[] = {
      {"LitColor fully lit", "LitColor", true, {grey * 255, grey * 255, grey * 255}},
      {"LitColor under sun and sky", "LitColor", false,
       {grey * sunAndSky * 255, grey * sunAndSky * 255, grey * sunAndSky * 255}},
      {"UnlitTexture", "UnlitTexture", false, {albedo[0], albedo[1], albedo[2]}},
      {"LitTexture fully lit", "LitTexture", true, {albedo[0], albedo[1], albedo[2]}},
      {"LitTexture under sun and sky", "LitTexture", false,
       {albedo[0] * sunAndSky, albedo[1] * sunAndSky, albedo[2] * sunAndSky}},
      {"LitTextureLightmap", "LitTextureLightmap", false,
       {albedo[0] * (lightmap + 0.3f), albedo[1] * (lightmap + 0.3f), albedo[2] * (lightmap + 0.3f)}},
  };
  const VF::TexturePtr diffuse = OneTexel(200, 100, 50);
  const VF::TexturePtr light = OneTexel(128, 128, 128);
  VF::Camera camera;  // identity view and projection: the square fills the target
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto instance = m_factory.GetMaterials().at(c.kind)->CreateInstance(c.kind);
    ASSERT_NE(instance, nullptr);
    // The order of adding decides the unit: diffuse first, lightmap second. Swapped, the lightmap
    // case would give a red of 128 x (0.784 + 0.3) = 138.8 instead of 160.4, far outside the
    // tolerance of 2.
    if (std::string(c.kind) != "LitColor") instance->AddTexture(diffuse);
    if (std::string(c.kind) == "LitTextureLightmap") instance->AddTexture(light);
    VF::SceneNode node("square", false);
    VF::RenderProxy proxy;
    proxy.SetMesh(Square());
    proxy.SetMaterial(instance);
    proxy.SetColor({0.5f, 0.5f, 0.5f, 1.0f});
    // White leaves the albedo unchanged, since 1 stays 1 when linearised; the grey above would
    // darken the textured kinds.
    if (std::string(c.kind) != "LitColor") proxy.SetColor({1.0f, 1.0f, 1.0f, 1.0f});
    proxy.SetFullyLit(c.fullyLit);
    node.AddProxy(proxy);
    node.UploadMeshes(true);

    // A new, cleared target for each case, so a kind that draws nothing reads back zero and not
    // the previous case's colour.
    DepthTarget target(8);
    VF::Scene scene;
    scene.Add(&node);
    scene.Draw(camera);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    const std::vector<std::uint8_t> pixels = target.Read();
    // Column 4 of row 4 in an 8 x 8 image, four bytes per pixel: byte 144.
    const std::uint8_t* centre = &pixels[(4 * 8 + 4) * 4];
    for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(centre[ch], c.expected[ch], 2.0) << "channel " << ch;
  }
}

TEST_F(SceneDrawTest, GlassDrawsTheInstanceColourWithItsOpacity) {
  auto instance = m_factory.GetMaterials().at("GlassDisplay")->CreateInstance("glass");
  ASSERT_NE(instance, nullptr);
  VF::SceneNode node("glass", false);
  VF::RenderProxy proxy;
  proxy.SetMesh(Square());
  proxy.SetMaterial(instance);
  proxy.SetColor({0.5f, 0.5f, 0.5f, 0.25f});
  node.AddProxy(proxy);
  node.UploadMeshes(true);
  DepthTarget target(8);
  VF::Camera camera;
  VF::Scene scene;
  scene.Add(&node);
  scene.Draw(camera);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  const std::vector<std::uint8_t> pixels = target.Read();
  const std::uint8_t* centre = &pixels[(4 * 8 + 4) * 4];
  const float grey = std::pow(0.5f, 2.2f) * 255.0f;
  // The colour is bounded from below only, at about 54.5, so a brighter result also passes.
  // Opacity is held on both sides and is not linearised: 0.25 x 255 = 63.75, so 63 and 64 pass.
  for (int ch = 0; ch < 3; ++ch) EXPECT_GE(centre[ch], grey - 1.0f) << "channel " << ch;
  EXPECT_NEAR(centre[3], 0.25f * 255.0f, 1.0);
}

}  // namespace
