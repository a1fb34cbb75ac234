// The virtual display's drawing on a full Core: every view filled with a
// test screen of four coloured quadrants, the panels drawn from the desktop
// camera into an offscreen colour and depth-stencil target and read back,
// each picture against a numpy projection of the panels
// (scripts/panel_picture_model.py): which panels each state draws, the
// fade, the brightness, the prompt kept whole over the main panel, and the
// draw calls counted. Then the cursor sprite inside a view, and the radial
// rings' sphere instances against the same model.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <GL/glew.h>
#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include "configsettings/configmanager.h"
#include "core/core.h"
#include "interactiveobject/interactivepoint.h"
#include "primativemeshrenderer/primativemeshrenderer.h"
#include "support/jsonnumbers.h"
#include "support/testfiles.h"
#include "taskmanager/taskmanager.h"
#include "vfframework/renderstats.h"
#include "vfframework/shadertestsupport.h"
#include "vfframework/vfcamera.h"
#include "vfframework/vffbo.h"
#include "vfframework/vfscene/vfscene.h"
#include "vfframework/vftextengine/textengine.h"
#include "vfframework/vftexture/vftexturemanager.h"
#include "vfframework/vfvr/desktopvr.h"
#include "vfframework/vfvr/vrworldtransform.h"
#include "displaycoretest.h"
#include "virtualdisplay/virtualdisplay.h"

namespace {

using TestSupport::JsonMatrix;
using TestSupport::JsonNumbers;

constexpr glm::vec2 k_size(1.175f, 0.4f);
constexpr float k_angle = 0.5f;
constexpr int k_width = 640;
constexpr int k_height = 480;
// The ground the panels are drawn over, as bytes.
constexpr std::uint8_t k_clear[4] = {25, 51, 76, 255};

// Four distinct quadrants per view, distinct between views too: quadrant q
// is row q / 2 (from the bottom) and column q % 2.
std::array<std::uint8_t, 4> Quadrant(int view, int q) {
  return {static_cast<std::uint8_t>((37 * view + 60 * q + 20) % 200 + 30),
          static_cast<std::uint8_t>((53 * view + 90 * (q % 2) + 40) % 200 + 30),
          static_cast<std::uint8_t>((71 * view + 120 * (q / 2) + 10) % 200 + 30), 255};
}

// A case for the numpy model: its name and its JSON.
struct ModelCase {
  std::string name;
  std::string json;
};

struct Picture {
  std::vector<std::uint8_t> pixels;
  int draws = 0;
  int triangles = 0;
};

class VirtualDisplayDrawTest : public DisplayCoreTest {
 protected:
  void SetUp() override {
    DisplayCoreTest::SetUp();
    if (HasFatalFailure()) return;
    m_brightness = ConfigManager::GetFloatVariable("menuBrightness");
    ConfigManager::SetFloatVariable("menuBrightness", 1.0f);
    m_display = std::make_unique<VirtualDisplay>([this] { return m_now; });
    m_display->Init(m_core.get(), m_core->GetMaterialFactory(), 2, 2, k_size, k_angle, glm::ivec2(72, 72));
    m_handle = std::make_shared<InteractivePoint>();
    m_display->SetHandleObject(m_handle);
    TaskManager::GetInstance()->WaitForAll();
    TaskManager::GetInstance()->ProcessCallbacks();

    // Placed in front of the gaze, then the camera steps back so that the
    // podium and the tool menus are in the picture as well.
    VF::Camera* camera = m_core->GetCamera();
    camera->SetUp(glm::vec3(0.0f, 0.0f, 1.0f));
    camera->SetEye(glm::vec3(0.0f, -1.5f, 1.5f));
    camera->SetDirection(glm::vec3(0.0f, 1.0f, 0.0f));
    camera->SetFieldOfView(60.0f, float(k_width) / float(k_height));
    camera->SetClipPlanes(0.05f, 100.0f);
    camera->Update();
    ASSERT_TRUE(m_display->ResetPosition(false, true));
    m_display->Update(0.0f);
    camera->SetEye(glm::vec3(0.0f, -2.5f, 1.5f));
    camera->UpdateView();

    // The wrist menu's controller turned to face the camera, low on the
    // left; the radial menus behind the camera, so that their curved panels
    // are drawn (and counted) but leave the picture alone.
    m_first = std::make_shared<DesktopController>("first", 1);
    m_second = std::make_shared<DesktopController>("second", 0);
    m_first->SetOrientation(glm::rotate(glm::mat4(1.0f), glm::pi<float>(), glm::vec3(0.0f, 0.0f, 1.0f)));
    m_first->SetPosition(glm::vec3(-0.3f, -1.9f, 1.0f));
    m_display->SetControllers(m_first, m_second);
    m_display->SetRadialTransform(glm::translate(glm::mat4(1.0f), glm::vec3(0.3f, -10.0f, 1.5f)), true);
    m_display->SetRadialTransform(glm::translate(glm::mat4(1.0f), glm::vec3(-0.3f, -10.0f, 1.5f)), false);
    m_display->StartScaleTimer(true);
    m_display->StartScaleTimer(false);
    m_display->SetToolListPrimary(false);
    m_now += 1000;

    ASSERT_TRUE(FillScreens());
    m_window.SetDepthStencil(true);
    ASSERT_EQ(m_window.Init(k_width, k_height, true, true, true, false), 0);
    m_window.Bind();
    GLint stencilBits = 0;
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT,
                                          GL_FRAMEBUFFER_ATTACHMENT_STENCIL_SIZE, &stencilBits);
    ASSERT_EQ(stencilBits, 8);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
  }
  void TearDown() override {
    ConfigManager::SetFloatVariable("menuBrightness", m_brightness);
    m_display.reset();
    DisplayCoreTest::TearDown();
  }

  // Every view with a target gets its quadrants, through the calls the menu
  // state machine makes; no pointer has hit anything, so DrawCursor adds
  // nothing.
  bool FillScreens() {
    glDisable(GL_FRAMEBUFFER_SRGB);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    for (int view = 0; view < 12; ++view) {
      m_display->Bind(view);
      const VF::FBO* target = m_display->GetFrameBuffer(view);
      const int w = target->m_width;
      const int h = target->m_height;
      glEnable(GL_SCISSOR_TEST);
      for (int q = 0; q < 4; ++q) {
        const auto c = Quadrant(view, q);
        glScissor((q % 2) * (w / 2), (q / 2) * (h / 2), w - w / 2, h - h / 2);
        glClearColor(c[0] / 255.0f, c[1] / 255.0f, c[2] / 255.0f, c[3] / 255.0f);
        glClear(GL_COLOR_BUFFER_BIT);
      }
      glDisable(GL_SCISSOR_TEST);
      m_display->DrawCursor(view);
      m_display->UnBind();
    }
    return glGetError() == GL_NO_ERROR;
  }

  void ShowOnly(const std::set<int>& hidden) {
    for (int view = 0; view < VirtualDisplay::k_viewCount; ++view)
      m_display->SetViewVisible(view, hidden.count(view) == 0);
  }

  // Draws the display as a frame's pass does: the stencil test on with
  // REPLACE and a cleared stencil; the depth test off, so that only the
  // stencil decides which panel covers which.
  Picture Draw(bool menuOpen, bool stencil = true) {
    m_window.Bind();
    glViewport(0, 0, k_width, k_height);
    glDisable(GL_FRAMEBUFFER_SRGB);
    glDisable(GL_DEPTH_TEST);
    glClearColor(k_clear[0] / 255.0f, k_clear[1] / 255.0f, k_clear[2] / 255.0f, k_clear[3] / 255.0f);
    glClearStencil(0);
    glStencilMask(0xFF);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    if (stencil) {
      glEnable(GL_STENCIL_TEST);
      glStencilOp(GL_KEEP, GL_REPLACE, GL_REPLACE);
    } else {
      glDisable(GL_STENCIL_TEST);
    }
    RenderStats& stats = RenderStats::GetInstance();
    stats.EndFrame(0.0f);
    m_display->Draw(m_core->GetCamera(), menuOpen, !stencil);
    stats.EndFrame(0.0f);
    Picture picture;
    picture.draws = stats.GetDrawCalls();
    picture.triangles = stats.GetTriangles();
    picture.pixels.resize(std::size_t(k_width) * k_height * 4);
    glReadPixels(0, 0, k_width, k_height, GL_RGBA, GL_UNSIGNED_BYTE, picture.pixels.data());
    glDisable(GL_STENCIL_TEST);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    return picture;
  }

  static std::string Views(const std::vector<int>& views) {
    std::string text = "[";
    for (std::size_t i = 0; i < views.size(); ++i) text += (i ? ", " : "") + std::to_string(views[i]);
    return text + "]";
  }

  // One picture for the model, with the frames the panels hang on.
  ModelCase PictureCase(const std::string& name, const Picture& picture, const std::vector<int>& panels,
                          const std::vector<int>& covered, float brightness, float fade, bool stencil) {
    const std::string image = (m_dir / (std::to_string(m_images++) + ".rgba")).string();
    TestSupport::WriteFileBytes(image, std::string(picture.pixels.begin(), picture.pixels.end()));
    const VF::Camera* camera = m_core->GetCamera();
    const glm::mat4 wrist = m_core->GetVRWorldTransform()->ToWorldAt(m_first->GetOrientation(), m_first->GetPosition());
    std::ostringstream out;
    out << "{\"name\": " << TestSupport::JsonString(name) << ", \"kind\": \"picture\""
        << ", \"image\": " << TestSupport::JsonString(image)
        << ", \"width\": " << k_width << ", \"height\": " << k_height
        << ", \"viewProjection\": " << JsonMatrix(camera->GetProjection() * camera->GetView())
        << ", \"display\": " << JsonMatrix(m_display->GetDisplayTransform())
        << ", \"prompt\": " << JsonMatrix(m_display->GetPromptAnchor()) << ", \"wrist\": " << JsonMatrix(wrist)
        << ", \"clear\": [" << int(k_clear[0]) << ", " << int(k_clear[1]) << ", " << int(k_clear[2]) << ", "
        << int(k_clear[3]) << "], \"brightness\": " << brightness << ", \"fade\": " << fade
        << ", \"stencil\": " << (stencil ? "true" : "false") << ", \"toolListPrimary\": false"
        << ", \"panels\": " << Views(panels) << ", \"covered\": " << Views(covered) << ", \"screens\": {";
    for (int view = 0; view < 10; ++view) {
      out << (view ? ", " : "") << "\"" << view << "\": {\"srgb\": " << (view == 0 ? "true" : "false")
          << ", \"texels\": [";
      for (int row = 0; row < 2; ++row) {
        out << (row ? ", " : "") << "[";
        for (int column = 0; column < 2; ++column) {
          const auto c = Quadrant(view, row * 2 + column);
          out << (column ? ", " : "") << "[" << int(c[0]) << ", " << int(c[1]) << ", " << int(c[2]) << ", "
              << int(c[3]) << "]";
        }
        out << "]";
      }
      out << "]}";
    }
    out << "}}";
    return {name, out.str()};
  }

  // Every case must come back OK from the model.
  void ExpectModelAgrees(const std::vector<ModelCase>& cases) {
    const std::filesystem::path path = m_dir / "manifest.json";
    {
      std::ofstream out(path);
      out << "{\"size\": [" << k_size.x << ", " << k_size.y << "], \"angle\": " << k_angle << ", \"cases\": [";
      for (std::size_t i = 0; i < cases.size(); ++i) out << (i ? ",\n" : "\n") << cases[i].json;
      out << "]}";
    }
    std::map<std::string, std::string> verdicts = TestSupport::RunVerdictScript(
        std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/panel_picture_model.py", path);
    for (const ModelCase& c : cases) EXPECT_EQ(verdicts[c.name], "OK") << c.name;
    EXPECT_EQ(verdicts[""], "") << "the model printed more";
  }

  std::int64_t m_now = 1000000;
  float m_brightness = 1.0f;
  std::shared_ptr<InteractivePoint> m_handle;
  std::unique_ptr<VirtualDisplay> m_display;
  std::shared_ptr<DesktopController> m_first;
  std::shared_ptr<DesktopController> m_second;
  VF::FBO m_window;
  TestSupport::TempDir m_dir;
  int m_images = 0;
};

struct GroupCase {
  const char* name;
  bool menuOpen;
  std::set<int> hidden;
  std::set<int> locked;
  bool controllers;
  std::vector<int> panels;   // flat panels drawn, the model's to place
  std::vector<int> covered;  // of those, wholly behind another panel
  int curved;                // the controllers' tool menu panels drawn
};

TEST_F(VirtualDisplayDrawTest, EachStateDrawsItsPanelsWhereTheModelProjectsThem) {
  // The tool list hangs on the left tool menu's place, wider than it: where
  // both are drawn the tool list hides the menu wholly.
  const GroupCase cases[] = {
      {"menu closed, nothing locked", false, {}, {}, true, {7, 6, 9}, {}, 2},
      {"menu open, every view", true, {}, {}, true, {7, 6, 8, 0, 1, 4, 2, 5, 3, 9}, {5}, 2},
      {"menu closed, view 4 locked", false, {8}, {4}, true, {7, 6, 4, 2, 9}, {}, 2},
      {"menu closed, view 2 locked", false, {}, {2}, true, {7, 6, 8, 4, 2, 9}, {}, 2},
      {"menu closed, view 3 locked", false, {8}, {3}, true, {7, 6, 5, 3, 9}, {}, 2},
      {"menu closed, view 5 locked", false, {8}, {5}, true, {7, 6, 5, 3, 9}, {}, 2},
      {"menu open, no controllers", true, {}, {}, false, {7, 6, 8, 0, 1, 4, 2, 5, 3}, {5}, 0},
      {"menu open, some views hidden", true, {0, 3, 5, 10}, {}, true, {7, 6, 8, 1, 4, 2, 9}, {}, 1},
      {"menu closed, prompt and podium hidden", false, {6, 7, 11}, {}, true, {9}, {}, 1},
  };
  std::vector<ModelCase> models;
  for (const GroupCase& c : cases) {
    SCOPED_TRACE(c.name);
    ShowOnly(c.hidden);
    for (int view = 0; view < VirtualDisplay::k_viewCount; ++view)
      m_display->SetViewLocked(view, c.locked.count(view) != 0);
    m_display->SetControllers(c.controllers ? m_first : nullptr, c.controllers ? m_second : nullptr);
    const Picture picture = Draw(c.menuOpen);
    // One draw call and the grid's two triangles per panel.
    const int panels = static_cast<int>(c.panels.size()) + c.curved;
    EXPECT_EQ(picture.draws, panels);
    EXPECT_EQ(picture.triangles, 2 * panels);
    models.push_back(PictureCase(c.name, picture, c.panels, c.covered, 1.0f, 1.0f, true));
  }
  ExpectModelAgrees(models);
}

TEST_F(VirtualDisplayDrawTest, TheMainGroupFadesInOverHalfASecondWhileTheOthersStayOpaque) {
  ShowOnly({});
  m_display->TrigerFadeOut();
  struct Step {
    std::int64_t after;
    float alpha;
  };
  const Step steps[] = {{0, 0.0f}, {250, 0.5f}, {250, 1.0f}, {4000, 1.0f}};
  std::vector<ModelCase> models;
  for (const Step& step : steps) {
    m_now += step.after;
    const Picture picture = Draw(true);
    models.push_back(PictureCase("fade " + std::to_string(step.alpha), picture, {7, 6, 8, 0, 1, 4, 2, 5, 3, 9},
                                 {5}, 1.0f, step.alpha, true));
  }
  ExpectModelAgrees(models);
}

TEST_F(VirtualDisplayDrawTest, MenuBrightnessScalesThePanelsColour) {
  ShowOnly({});
  std::vector<ModelCase> models;
  for (float brightness : {0.5f, 0.25f}) {
    ConfigManager::SetFloatVariable("menuBrightness", brightness);
    const Picture picture = Draw(true);
    models.push_back(PictureCase("brightness " + std::to_string(brightness), picture,
                                 {7, 6, 8, 0, 1, 4, 2, 5, 3, 9}, {5}, brightness, 1.0f, true));
  }
  ExpectModelAgrees(models);
}

TEST_F(VirtualDisplayDrawTest, APromptOverTheMainPanelStaysWhole) {
  // The prompt hangs 5 cm in front of and above the main panel's centre and
  // is drawn first: the stencil keeps the main panel off it. Without the
  // stencil (a target that has none) the main panel covers it.
  ShowOnly({1, 2, 3, 4, 5, 6, 8, 9, 10, 11, 12, 13});
  std::vector<ModelCase> models;
  models.push_back(PictureCase("stencil", Draw(true), {7, 0}, {}, 1.0f, 1.0f, true));
  models.push_back(PictureCase("no stencil", Draw(true, false), {7, 0}, {7}, 1.0f, 1.0f, false));

  // A prompt waiting for its re-anchoring is not drawn; once placed it is,
  // at its new anchor (the camera has stepped back since the display's).
  m_display->SetPromptHeight(0.175f, true);
  ASSERT_TRUE(m_display->IsPromptPending());
  models.push_back(PictureCase("prompt pending", Draw(true), {0}, {}, 1.0f, 1.0f, true));
  TaskManager::GetInstance()->WaitForAll();
  TaskManager::GetInstance()->ProcessCallbacks();
  ASSERT_FALSE(m_display->IsPromptPending());
  // The new height gave the prompt a new target, which shows nothing until
  // its screen is drawn into it again, as every frame does.
  const Picture undrawn = Draw(true);
  models.push_back(PictureCase("prompt target not drawn yet", undrawn, {0}, {}, 1.0f, 1.0f, true));
  ASSERT_TRUE(FillScreens());
  models.push_back(PictureCase("prompt re-anchored", Draw(true), {7, 0}, {}, 1.0f, 1.0f, true));
  ExpectModelAgrees(models);
}

// The target of a view read while it is bound.
std::vector<std::uint8_t> ReadBound(const VF::FBO* target) {
  std::vector<std::uint8_t> pixels(std::size_t(target->m_width) * target->m_height * 4);
  glReadPixels(0, 0, target->m_width, target->m_height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  return pixels;
}

TEST_F(VirtualDisplayDrawTest, TheCursorIsATwentyPixelSpriteOnTheLastHit) {
  ShowOnly({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13});
  const glm::vec3 eye = m_core->GetCamera()->GetEye();
  const PanelRectangle panel = m_display->GetPanelRectangle(0);
  auto aim = [&](glm::vec2 at, int id) {
    const glm::vec3 point(panel.matrix * glm::vec4(at.x * panel.halfWidth, at.y * panel.halfHeight, 0.0f, 1.0f));
    return m_display->GetIntersection(eye, glm::normalize(point - eye), id, true);
  };
  struct Hit {
    int id;
    glm::vec2 at;
  };
  struct CursorCase {
    const char* name;
    std::vector<Hit> hits;
    std::vector<int> hidden;  // pointers hidden afterwards
    std::vector<Hit> drawn;
  };
  const CursorCase cases[] = {
      {"the mouse", {{0, {0.3f, -0.4f}}}, {}, {{0, {0.3f, -0.4f}}}},
      {"both pointers", {{0, {-0.7f, 0.6f}}, {1, {0.5f, 0.25f}}}, {}, {{0, {-0.7f, 0.6f}}, {1, {0.5f, 0.25f}}}},
      {"near a corner", {{1, {0.97f, -0.96f}}}, {}, {{1, {0.97f, -0.96f}}}},
      {"a hidden pointer", {{0, {0.1f, 0.1f}}, {1, {-0.2f, -0.3f}}}, {0}, {{1, {-0.2f, -0.3f}}}},
  };
  VF::FBO* target = m_display->GetFrameBuffer(0);
  const int w = target->m_width;
  const int h = target->m_height;
  glDisable(GL_BLEND);
  glDisable(GL_FRAMEBUFFER_SRGB);
  for (const CursorCase& c : cases) {
    SCOPED_TRACE(c.name);
    m_display->HideCursor(0);
    m_display->HideCursor(1);
    for (const Hit& hit : c.hits) {
      const MenuViewIntersection got = aim(hit.at, hit.id);
      ASSERT_EQ(got.view, 0);
      ASSERT_GT(got.distance, 0.0f);
      ASSERT_NEAR(got.normalizedPosition.x, hit.at.x, 1e-4f);
      ASSERT_NEAR(got.normalizedPosition.y, hit.at.y, 1e-4f);
    }
    for (int id : c.hidden) m_display->HideCursor(id);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    m_display->Bind(0);
    m_display->DrawCursor(0);
    const std::vector<std::uint8_t> pixels = ReadBound(target);
    m_display->UnBind();
    // Blending off: the whole quad is written, its clear texels carrying
    // the rim's colour, so every pixel of the square changes.
    int wrong = 0;
    int changed = 0;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const std::uint8_t* p = &pixels[(std::size_t(y) * w + x) * 4];
        const bool drawn = p[0] != 0 || p[1] != 0 || p[2] != 0 || p[3] != 0;
        changed += drawn ? 1 : 0;
        bool inside = false;
        bool near = false;
        for (const Hit& hit : c.drawn) {
          const float cx = (hit.at.x + 1.0f) * 0.5f * float(w);
          const float cy = (hit.at.y + 1.0f) * 0.5f * float(h);
          const float dx = std::abs(float(x) + 0.5f - cx);
          const float dy = std::abs(float(y) + 0.5f - cy);
          inside |= dx < 9.0f && dy < 9.0f;
          near |= dx < 11.0f && dy < 11.0f;
        }
        if ((inside && !drawn) || (!near && drawn)) ++wrong;
      }
    }
    EXPECT_EQ(wrong, 0) << changed << " pixels drawn";
    EXPECT_NEAR(changed, 400 * static_cast<int>(c.drawn.size()), 45 * static_cast<int>(c.drawn.size()));
    // The cursor's face: opaque white in the middle, clear in the corners.
    for (const Hit& hit : c.drawn) {
      const int cx = static_cast<int>((hit.at.x + 1.0f) * 0.5f * float(w));
      const int cy = static_cast<int>((hit.at.y + 1.0f) * 0.5f * float(h));
      const std::uint8_t* middle = &pixels[(std::size_t(cy) * w + cx) * 4];
      EXPECT_GE(middle[0], 240);
      EXPECT_GE(middle[1], 240);
      EXPECT_GE(middle[2], 240);
      EXPECT_GE(middle[3], 240);
      const std::uint8_t* corner = &pixels[(std::size_t(cy - 9) * w + (cx - 9)) * 4];
      EXPECT_LE(corner[3], 16);
    }
  }

  // A ray that misses every panel leaves no cursor, nor does a hit on one
  // view leave one on another.
  aim({0.2f, 0.2f}, 0);
  m_display->GetIntersection(eye, glm::vec3(0.0f, 0.0f, 1.0f), 1, true);
  for (int view : {1, 2, 9}) {
    SCOPED_TRACE(view);
    m_display->Bind(view);
    m_display->DrawCursor(view);
    const std::vector<std::uint8_t> pixels = ReadBound(m_display->GetFrameBuffer(view));
    m_display->UnBind();
    EXPECT_TRUE(std::all_of(pixels.begin(), pixels.end(), [](std::uint8_t b) { return b == 0; }));
  }
  m_display->GetIntersection(eye, glm::vec3(0.0f, 0.0f, 1.0f), 0, true);
  m_display->Bind(0);
  m_display->DrawCursor(0);
  const std::vector<std::uint8_t> missed = ReadBound(target);
  m_display->UnBind();
  EXPECT_TRUE(std::all_of(missed.begin(), missed.end(), [](std::uint8_t b) { return b == 0; }))
      << "a ray into the sky drew a cursor";
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// The sphere instances as the frame's instanced draw receives them: the
// renderer leaves its matrix buffer texture bound on unit 1, and the sphere
// model's node adds no transform of its own.
std::vector<glm::mat4> UploadedSphereMatrices(PrimativeMeshRenderer* spheres, int count) {
  VF::Scene scene;
  spheres->Draw(scene);
  glActiveTexture(GL_TEXTURE1);
  GLint texture = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_BUFFER, &texture);
  GLint buffer = 0;
  glGetTexLevelParameteriv(GL_TEXTURE_BUFFER, 0, GL_TEXTURE_BUFFER_DATA_STORE_BINDING, &buffer);
  glActiveTexture(GL_TEXTURE0);
  std::vector<glm::mat4> matrices(static_cast<std::size_t>(count));
  if (texture == 0 || buffer == 0 || count == 0) return {};
  glBindBuffer(GL_COPY_READ_BUFFER, static_cast<GLuint>(buffer));
  glGetBufferSubData(GL_COPY_READ_BUFFER, 0, static_cast<GLsizeiptr>(count * sizeof(glm::mat4)), matrices.data());
  glBindBuffer(GL_COPY_READ_BUFFER, 0);
  return matrices;
}

struct RingCase {
  const char* name;
  std::int64_t sinceTimer;  // ms since StartScaleTimer
  float scale;              // the factor that gives, 0 to 1 over 200 ms
  bool second;              // the second controller set
  std::vector<int> shown;   // of views 10-13
  int activeFirst;
  int activeSecond;
  int selectedFirst;
  int selectedSecond;
};

TEST_F(VirtualDisplayDrawTest, RadialRingsQueueTheActiveSectionsSpheresAsTheModelPlacesThem) {
  PrimativeMeshRenderer* spheres = m_core->GetInstancedMeshRenderer();
  ASSERT_NE(spheres, nullptr);
  ASSERT_TRUE(spheres->HasModel());
  const glm::mat4 firstRadial = glm::scale(
      glm::rotate(glm::rotate(glm::translate(glm::mat4(1.0f), glm::vec3(0.25f, -1.2f, 1.1f)), 0.4f,
                              glm::vec3(0.0f, 0.0f, 1.0f)),
                  -0.6f, glm::vec3(1.0f, 0.0f, 0.0f)),
      glm::vec3(0.5f));
  const glm::mat4 secondRadial =
      glm::rotate(glm::translate(glm::mat4(1.0f), glm::vec3(-0.3f, -1.0f, 1.3f)), -1.1f, glm::vec3(0.3f, 0.2f, 1.0f));
  const RingCase cases[] = {
      {"every ring, full size", 200, 1.0f, true, {10, 11, 12, 13}, 0x05, 0x05, 2, 5},
      {"every ring, half grown", 100, 0.5f, true, {10, 11, 12, 13}, 0x05, 0x05, 0, 5},
      {"rings alone, diagonals", 500, 1.0f, true, {12, 13}, 0xFF, 0xFF, 6, 4},
      {"panels alone, diagonals", 500, 1.0f, true, {10, 11}, 0xFF, 0xFF, 7, 5},
      {"second controller missing", 150, 0.75f, false, {10, 11, 12, 13}, 0xC3, 0x05, 1, 5},
      {"nothing active", 200, 1.0f, true, {10, 11, 12, 13}, 0, 0, 0, 0},
  };
  std::vector<ModelCase> models;
  for (const RingCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::set<int> hidden;
    for (int view = 10; view < 14; ++view)
      if (std::find(c.shown.begin(), c.shown.end(), view) == c.shown.end()) hidden.insert(view);
    ShowOnly(hidden);
    m_display->SetControllers(m_first, c.second ? m_second : nullptr);
    m_display->SetRadialTransform(firstRadial, true);
    m_display->SetRadialTransform(secondRadial, false);
    m_display->SetActiveRadialSections(true, c.activeFirst);
    m_display->SetActiveRadialSections(false, c.activeSecond);
    m_display->SetSelectedRadial(c.selectedFirst, true);
    m_display->SetSelectedRadial(c.selectedSecond, false);
    m_display->StartScaleTimer(true);
    m_display->StartScaleTimer(false);
    m_now += c.sinceTimer;
    spheres->Clear();
    Draw(true);
    const int count = spheres->GetInstanceCount();
    const std::vector<glm::vec4>& colours = spheres->GetInstanceColors();
    ASSERT_EQ(colours.size(), static_cast<std::size_t>(count));
    const std::vector<glm::mat4> matrices = UploadedSphereMatrices(spheres, count);
    ASSERT_EQ(matrices.size(), static_cast<std::size_t>(count));
    spheres->Clear();

    std::vector<int> drawn;
    for (int view : c.shown)
      if (c.second || view == 11 || view == 13) drawn.push_back(view);
    std::string got = "[";
    for (int i = 0; i < count; ++i)
      got += std::string(i ? ", " : "") + "{\"matrix\": " + JsonMatrix(matrices[i]) +
             ", \"colour\": " + JsonNumbers(&colours[i].x, 4) + "}";
    got += "]";
    std::ostringstream out;
    out << "{\"name\": " << TestSupport::JsonString(c.name) << ", \"kind\": \"rings\", \"got\": " << got
        << ", \"transforms\": {\"first\": " << JsonMatrix(firstRadial) << ", \"second\": " << JsonMatrix(secondRadial)
        << "}, \"scale\": {\"first\": " << c.scale << ", \"second\": " << c.scale << "}"
        << ", \"active\": {\"first\": " << c.activeFirst << ", \"second\": " << c.activeSecond << "}"
        << ", \"selected\": {\"first\": " << c.selectedFirst << ", \"second\": " << c.selectedSecond << "}"
        << ", \"views\": " << Views(drawn) << "}";
    models.push_back({c.name, out.str()});
  }
  ExpectModelAgrees(models);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
