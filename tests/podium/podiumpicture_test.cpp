// The podium and the confetti in frames the application draws in a head
// set (a null device drawing one view into the test window): each model
// button's cap at the pixel numpy projects its centre to, in its own
// colour; the desk's labels inked where FreeType sets their texts; a
// fountain's glow points where numpy projects its bursts.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <GL/glew.h>
#include <glm/exponential.hpp>
#include <glm/geometric.hpp>
#include <glm/matrix.hpp>
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include "configsettings/configmanager.h"
#include "confetti/confettimanager.h"
#include "core/core.h"
#include "geometryrenderer/confettiburst.h"
#include "podium/podium.h"
#include "roommanager/roommanager.h"
#include "support/fullapplication.h"
#include "support/glcontext.h"
#include "support/programhome.h"
#include "support/scriptoracle.h"
#include "support/testfiles.h"
#include "support/texturereadback.h"
#include "vfframework/shadertestsupport.h"
#include "vfframework/vfcamera.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "vfframework/vfscene/vfscenenode.h"
#include "vfframework/vfscene/vfmesh.h"
#include "vfframework/vfscene/vfvertexbuffer.h"
#include "vfframework/vftexture/vftexturemanager.h"
#include "vfframework/vfvr/desktopvr.h"
#include "vfframework/vfvr/vrworldtransform.h"
#include "vrwidgets/vrselector.h"
#include "vxapplication/vxapplication.h"

namespace {

const bool k_home = TestSupport::UseProgramHome();

Json::Value Mat(const glm::mat4& m) {
  Json::Value out(Json::arrayValue);
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) out.append(m[c][r]);
  return out;
}
Json::Value Vec(const glm::vec3& v) {
  Json::Value out(Json::arrayValue);
  for (int i = 0; i < 3; ++i) out.append(v[i]);
  return out;
}

class PodiumPictureTest : public ShaderTestSupport::DataVfGlTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(k_home);
    DataVfGlTest::SetUp();
    if (HasFatalFailure()) return;
    // What the host's file system set-up sets before the application.
    TextureManager::GetInstance().SetTextureDirectory("Textures/");
    GUILoader::GetInstance().SetGUIDirectory("Menus/");
    m_app = std::make_unique<vxApplication>();
    m_core = TestSupport::InitFullApplication(*m_app);
    ASSERT_NE(m_core, nullptr);
    m_device = std::make_shared<NullVR>();
    m_device->Init(m_gl->Width(), m_gl->Height());
    m_device->CreateRenderTargets();
    m_core->GetVRSelector()->SetVR(m_device);
    // Nothing but what the test looks at: no sky box, no room.
    ConfigManager::SetIntVariable("skyboxID", -1);
    ConfigManager::SetBoolVariable("toggleFixedLocation", false);
    m_core->GetRoom()->SetRoomVisibleState(false);
    VF::VRWorldTransform* world = m_core->GetVRWorldTransform();
    world->StopAnimation();
    world->SetTranslation(glm::vec3(0.0f));
    world->SetRotation(0.0f);
    m_core->GetCamera()->SetDirection({0.0f, 1.0f, 0.0f});
  }
  void TearDown() override {
    m_device.reset();
    if (m_app) m_app->Free();
    m_app.reset();
    vxApplication::SetLastTrackingOrigin(1);
    GlTest::TearDown();
  }

  // One frame: the update, then the drawing; the window's pixels, bottom
  // row first, and the camera it was drawn with.
  std::vector<std::uint8_t> Frame() {
    m_app->Update(1.0f / 60.0f);
    m_app->SetScreenViewportSize({m_gl->Width(), m_gl->Height(), m_gl->Width(), m_gl->Height()});
    m_app->DrawAll();
    m_view = m_core->GetCamera()->GetView();
    m_projection = m_core->GetCamera()->GetProjection();
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glReadBuffer(GL_BACK);
    std::vector<std::uint8_t> pixels = TestSupport::GlContext::ReadPixelsRGBA(0, 0, m_gl->Width(), m_gl->Height());
    glfwSwapBuffers(m_gl->Window());
    if (const char* keep = std::getenv("VOXMIRA_KEEP_SHOT")) {
      TestSupport::WriteFileBytes(std::filesystem::path(keep) / (std::to_string(m_gl->Width()) + "x" +
                                                                  std::to_string(m_gl->Height()) + ".rgba"),
                                  std::string(pixels.begin(), pixels.end()));
    }
    return pixels;
  }
  glm::ivec3 Pixel(const std::vector<std::uint8_t>& pixels, int x, int y) const {
    const std::size_t at = (static_cast<std::size_t>(y) * static_cast<std::size_t>(m_gl->Width()) +
                            static_cast<std::size_t>(x)) * 4;
    return {pixels[at], pixels[at + 1], pixels[at + 2]};
  }
  // numpy's window pixels of `points` through the frame's camera.
  std::vector<glm::vec2> Projected(const std::vector<glm::vec3>& points) const {
    Json::Value request(Json::objectValue);
    request["view"] = Mat(m_view);
    request["projection"] = Mat(m_projection);
    request["width"] = m_gl->Width();
    request["height"] = m_gl->Height();
    for (const glm::vec3& p : points) request["points"].append(Vec(p));
    const Json::Value pixels = TestSupport::RunScriptOracle("podium_pictures.py", "project", request)["pixels"];
    std::vector<glm::vec2> out;
    for (const Json::Value& p : pixels) out.emplace_back(p[0].asFloat(), p[1].asFloat());
    return out;
  }

  std::unique_ptr<vxApplication> m_app;
  Core* m_core = nullptr;
  std::shared_ptr<NullVR> m_device;
  glm::mat4 m_view{1.0f};
  glm::mat4 m_projection{1.0f};
};

// Sphere colours are compared by their direction in RGB: the light scales
// a cap's colour but keeps its hue.
float HueDistance(const glm::vec3& a, const glm::vec3& b) {
  const float la = glm::length(a), lb = glm::length(b);
  if (la <= 0.0f || lb <= 0.0f) return 2.0f;
  return glm::length(a / la - b / lb);
}

TEST_F(PodiumPictureTest, EachCapShowsItsOwnColourWhereNumpyProjectsItsCentre) {
  Podium& podium = *m_core->GetPodium();
  m_core->GetVRSelector()->SetState(2);
  // Looking down at the desk before one.
  m_core->GetCamera()->SetDirection(glm::normalize(glm::vec3(0.0f, 1.0f, -1.1f)));
  podium.SetVisible(true);
  Frame();
  const std::vector<std::uint8_t> pixels = Frame();
  ASSERT_TRUE(podium.GetPodiumModel()->IsVisible());
  const std::vector<glm::mat4> instances = podium.GetButtonModel()->GetLocalMatrices();
  ASSERT_EQ(instances.size(), 13u) << "the recorder's model buttons";
  const GUILoader& loader = GUILoader::GetInstance();
  const char* paletteNames[3] = {"Malibu", "Cerise", "YellowSea"};
  glm::vec4 palette[3];
  for (int k = 0; k < 3; ++k) palette[k] = loader.GetColorVariable(paletteNames[k]);
  // The buttons drawn with the model, in their instances' order.
  std::vector<std::pair<std::string, int>> drawn;
  for (const char* name : Podium::ButtonNames()) {
    const PodiumButton& b = *podium.GetButton(name);
    if (!b.m_visible || !b.m_drawnWithModel) continue;
    int which = -1;
    for (int k = 0; k < 3; ++k)
      if (b.m_colour == palette[k]) which = k;
    ASSERT_GE(which, 0) << name << " has none of the three colours";
    drawn.emplace_back(name, which);
  }
  ASSERT_EQ(drawn.size(), instances.size());

  Json::Value request(Json::objectValue);
  for (const glm::mat4& m : instances) request["instances"].append(Mat(m));
  request["local"] = Mat(podium.GetButtonPart(0)->GetLocalMatrix());
  std::vector<glm::vec3> centres;
  const Json::Value answer = TestSupport::RunScriptOracle("podium_pictures.py", "caps", request);
  for (const Json::Value& c : answer["centres"])
    centres.emplace_back(c[0].asFloat(), c[1].asFloat(), c[2].asFloat());
  const std::vector<glm::vec2> at = Projected(centres);
  ASSERT_EQ(at.size(), drawn.size());
  for (std::size_t i = 0; i < drawn.size(); ++i) {
    SCOPED_TRACE(drawn[i].first);
    const int x = static_cast<int>(std::floor(at[i].x)), y = static_cast<int>(std::floor(at[i].y));
    ASSERT_TRUE(x >= 0 && y >= 0 && x < m_gl->Width() && y < m_gl->Height()) << x << ", " << y;
    const glm::vec3 pixel(Pixel(pixels, x, y));
    float distance[3];
    // The instance colours are linear; so is what the lit shader writes.
    for (int k = 0; k < 3; ++k) distance[k] = HueDistance(pixel, glm::pow(glm::vec3(palette[k]), glm::vec3(2.2f)));
    const int own = drawn[i].second;
    for (int k = 0; k < 3; ++k) {
      if (k == own) continue;
      EXPECT_LT(distance[own], distance[k]) << "pixel (" << x << ", " << y << ") = " << pixel.x << " " << pixel.y
                                            << " " << pixel.z << " is nearer " << paletteNames[k] << " than "
                                            << paletteNames[own];
    }
  }
}

// The desk's five labels hold their ink where FreeType sets the same texts
// from the font styles file (the label factory's own oracle).
TEST_F(PodiumPictureTest, TheFiveLabelsHoldInkWhereFreeTypeSetsTheirTexts) {
  constexpr int k_threshold = 96;
  const std::string oracle = std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/../../vfframework/vfgui/scripts/label_oracle.py";
  const std::string fonts = std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/../../../resources/fonts/fonts.xml";
  const char* texts[5] = {"Scripts", "Slides", "Move Teleprompter", "Move Studio Camera", "Move Podium"};
  for (std::size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(texts[i]);
    const PodiumLabel& label = m_core->GetPodium()->GetPodiumLabel(i);
    ASSERT_TRUE(label.texture);
    EXPECT_EQ(label.text, texts[i]);
    const TestSupport::TextureTexels texels = TestSupport::ReadTextureRGBA(*label.texture);
    ASSERT_EQ(glm::ivec2(texels.width, texels.height), label.size);
    const std::string text = texts[i];
    const std::string command =
        std::string(VOXMIRA_PYTHON) + " " + TestSupport::ShellQuote(oracle) + " " + TestSupport::ShellQuote(fonts) +
        " ink Medium " +
        TestSupport::LowerHex(reinterpret_cast<const unsigned char*>(text.data()), text.size()) + " " +
        std::to_string(label.size.x) + " " + std::to_string(label.size.y) + " " + std::to_string(k_threshold);
    std::string output;
    ASSERT_EQ(TestSupport::RunCommand(command, &output), 0) << command << "\n" << output;
    std::istringstream in(output);
    int want[4] = {0, 0, -1, -1};
    ASSERT_TRUE(in >> want[0] >> want[1] >> want[2] >> want[3]) << output;
    // White text on a transparent ground: a texel's ink is its distance
    // from (0, 0, 0, 0); rows counted from the top as the oracle counts.
    int got[4] = {texels.width, texels.height, -1, -1};
    int stray = 0;
    for (int y = 0; y < texels.height; ++y) {
      for (int x = 0; x < texels.width; ++x) {
        const std::uint8_t* texel = texels.At(x, texels.height - 1 - y);
        int ink = 0;
        for (int c = 0; c < 4; ++c) ink = std::max(ink, static_cast<int>(texel[c]));
        const bool near = x >= want[0] - 2 && x <= want[2] + 2 && y >= want[1] - 2 && y <= want[3] + 2;
        if (!near && ink > 1) ++stray;
        if (ink <= k_threshold) continue;
        got[0] = std::min(got[0], x);
        got[1] = std::min(got[1], y);
        got[2] = std::max(got[2], x);
        got[3] = std::max(got[3], y);
      }
    }
    EXPECT_EQ(stray, 0) << "ink away from the glyphs";
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(got[k], want[k], 1) << "ink box side " << k;
  }
}

// A fountain thrown in a head set: every glow point numpy puts in the
// frame (the first step drawn by the throw at each origin among them) lights
// a pixel within one of where it projects, and nothing else glows.
TEST_F(PodiumPictureTest, AFountainsGlowPointsLieWhereNumpyProjectsTheBursts) {
  m_core->GetPodium()->SetVisible(false);
  m_core->GetVRSelector()->SetState(2);
  // The selector's panel would stand over most of this small window.
  m_core->GetVRSelector()->SetIsHidden(true);
  // The viewer stands just inside the grid's far row and looks down at it,
  // so that the bursts and their origins lie in the upper half of the view
  // (something dark covers the bottom middle of a head-set view).
  m_core->GetCamera()->SetDirection(glm::normalize(glm::vec3(0.0f, 1.0f, -0.55f)));
  m_core->GetVRWorldTransform()->SetTranslation({0.0f, 1.45f, 0.3f});
  Frame();
  ConfettiManager& confetti = *m_core->GetConfettiManager();
  confetti.CreateBorderPoints();
  const std::vector<std::uint8_t> pixels = Frame();
  ASSERT_EQ(confetti.GetBursts().size(), static_cast<std::size_t>(ConfettiManager::k_fountainBursts));
  Json::Value request(Json::objectValue);
  for (const ConfettiBurst& burst : confetti.GetBursts()) {
    Json::Value b(Json::objectValue);
    b["origin"] = Vec(burst.GetOrigin());
    b["direction"] = Vec(burst.GetDirection());
    b["time"] = burst.GetTime();
    for (const glm::vec3& offset : burst.GetOffsets()) b["offsets"].append(Vec(offset));
    request["bursts"].append(b);
  }
  request["thrownSinceLastFrame"] = true;
  const Json::Value answer = TestSupport::RunScriptOracle("podium_pictures.py", "fountain", request);
  std::vector<glm::vec3> points;
  for (const Json::Value& p : answer["points"]) points.emplace_back(p[0].asFloat(), p[1].asFloat(), p[2].asFloat());
  ASSERT_EQ(points.size(), 2u * 48u * ConfettiBurst::k_particles)
      << "every point above the floor after one frame, and the first steps at the origins";
  const std::vector<glm::vec2> at = Projected(points);
  // A glow is a disc of radius 0.005 facing the eye, fading to nothing at
  // its rim; only a disc of a pixel's radius or more surely holds a pixel
  // centre well inside it, so only those are looked for.
  const glm::vec3 eye(glm::inverse(m_view)[3]);
  const float focal = m_projection[1][1] * 0.5f * static_cast<float>(m_gl->Height());
  int inside = 0;
  for (std::size_t i = 0; i < at.size(); ++i) {
    const int x = static_cast<int>(std::floor(at[i].x)), y = static_cast<int>(std::floor(at[i].y));
    if (x < 1 || y < 1 || x >= m_gl->Width() - 1 || y >= m_gl->Height() - 1) continue;
    if (0.005f * focal / glm::length(points[i] - eye) < 1.0f) continue;
    ++inside;
    int lit = 0;
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) {
        const glm::ivec3 p = Pixel(pixels, x + dx, y + dy);
        lit = std::max(lit, std::max(p.x, std::max(p.y, p.z)));
      }
    EXPECT_GT(lit, 24) << "point " << i << " at pixel (" << x << ", " << y << ") is dark";
  }
  EXPECT_GE(inside, 30) << "the view holds a good part of the fountain";
  // And nothing glows away from them: every lit pixel lies within two of
  // a point numpy puts there (the nearest glows are more than a pixel
  // wide).
  int stray = 0;
  for (int y = 0; y < m_gl->Height(); ++y) {
    for (int x = 0; x < m_gl->Width(); ++x) {
      const glm::ivec3 p = Pixel(pixels, x, y);
      if (std::max(p.x, std::max(p.y, p.z)) <= 24) continue;
      const glm::vec2 centre(static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f);
      float nearest = 1e9f;
      for (const glm::vec2& a : at) nearest = std::min(nearest, glm::length(a - centre));
      if (nearest > 2.0f) ++stray;
    }
  }
  EXPECT_EQ(stray, 0) << "lit pixels away from every burst point";
}

}  // namespace
