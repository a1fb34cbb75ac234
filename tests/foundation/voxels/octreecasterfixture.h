// Fixtures that draw a real project through the octree driver with real
// render schemes in a real context, and compare the pictures with the numpy
// caster of docs/raymodel.md (tests/foundation/voxels/scripts/ray_caster.py).
#pragma once

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include "configsettings/configmanager.h"
#include "foundation/voxels/render/densevoxelrenderer.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "octreedrivertestaccess.h"
#include "projects/usercoordinateframetransformation.h"
#include "support/drawingresources.h"
#include "support/glcontext.h"
#include "support/logcapture.h"
#include "support/testfiles.h"
#include "vfframework/vfopengl.h"

namespace OctreeCasterTesting {

class OctreeDrawTest : public TestSupport::GlTest {
 protected:
  void SetUp() override {
    GlTest::SetUp();
    ASSERT_TRUE(TestSupport::MountDrawingResources(VOXMIRA_DATA_VF));
    VariableConfigurations& v = ConfigManager::m_variables;
    m_saved = {v.GetInt("fallbackVideoMemoryMB"), v.GetInt("maxLevel")};
    m_savedBlockStop = v.GetFloat("blockStop");
    v.SetInt("fallbackVideoMemoryMB", 64);
    v.SetInt("maxLevel", 0);
    v.SetFloat("blockStop", 1.0f);
    ASSERT_TRUE(RenderSchemes::OpenSchemeFile("shaders/RenderSchemes.xml"));
    m_schemes = std::make_unique<RenderSchemes>();
    m_schemes->ActivateRender(0);
    m_renderer.Init(16, 16);

    m_camera.SetFieldOfView(60.0f, 1.0f);
    m_camera.SetClipPlanes(0.01f, 100.0f);
    m_camera.SetUp(glm::vec3(0.0f, 1.0f, 0.0f));
    // Oblique, so that siblings lie at distinct distances.
    m_camera.SetEye(glm::vec3(1.3f, 0.7f, 2.6f));
    m_camera.LookAt(glm::vec3(0.0f));
    m_camera.SetPixelsPerRadian(2000.0f);
    m_camera.Update();

    glGenTextures(1, &m_depth);
    glBindTexture(GL_TEXTURE_2D, m_depth);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, 64, 64, 0, GL_DEPTH_COMPONENT, GL_FLOAT, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glBindTexture(GL_TEXTURE_2D, 0);
  }
  void TearDown() override {
    glDeleteTextures(1, &m_depth);
    m_driver.reset();
    m_schemes.reset();
    GetSchemeRenders().clear();
    VariableConfigurations& v = ConfigManager::m_variables;
    v.SetInt("fallbackVideoMemoryMB", m_saved.first);
    v.SetInt("maxLevel", m_saved.second);
    v.SetFloat("blockStop", m_savedBlockStop);
    GlTest::TearDown();
  }

  // 128^3 in 32^3 bricks, two levels below the root.
  void Open(int frames) {
    m_project = OctreeTesting::WriteProject(m_dir.Path(), glm::ivec3(32), 2, frames);
    m_driver = std::make_unique<OctreeDriver>();
    m_driver->Init(m_project, &m_transformation, m_schemes.get(), &m_renderer, nullptr, false, nullptr);
    m_driver->SetUseFakeHeadPosition(true);
    m_driver->SetFakeHeadPosition(m_camera.GetEye());
  }

  void Draw() {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, 64, 64);
    m_driver->Draw(m_depth, false, &m_camera);
  }

  void Settle() {
    int quiet = 0;
    for (int i = 0; i < 600 && quiet < 2; ++i) {
      Draw();
      m_driver->Update();
      quiet = m_driver->GetMissingBlockCount() == 0 ? quiet + 1 : 0;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_EQ(quiet, 2) << "the view never settled";
    Draw();
  }

  std::string CheckWithPython(const std::vector<DrawItem>& items) {
    OctreeDriverTestAccess access(*m_driver);
    const glm::vec3 eye = access.EyeLocal();
    const auto triple = [](const glm::vec3& v) {
      return "[" + std::to_string(v.x) + "," + std::to_string(v.y) + "," + std::to_string(v.z) + "]";
    };
    std::string json = "{\"k\":8,\"eye\":" + triple(eye) + ",\"rootMin\":[-1,-1,-1],\"rootMax\":[1,1,1],\"items\":[";
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (i > 0) json += ",";
      json += "{\"node\":" + std::to_string(items[i].node) + ",\"min\":" + triple(items[i].min) +
              ",\"max\":" + triple(items[i].max) + "}";
    }
    json += "]}";
    const std::filesystem::path path = m_dir / "list.json";
    TestSupport::WriteFileBytes(path, json);
    std::string output;
    TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " +
                                TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/drawlist_order.py") +
                                " " + TestSupport::ShellQuote(path.string()) + " 2>&1",
                            &output);
    return output;
  }

  TestSupport::TempDir m_dir;
  ProjectIO::Project m_project;
  UserCoordinateFrameTransformation m_transformation;
  std::unique_ptr<RenderSchemes> m_schemes;
  DenseVoxelRenderer m_renderer;
  std::unique_ptr<OctreeDriver> m_driver;
  VF::Camera m_camera;
  unsigned m_depth = 0;
  std::pair<int, int> m_saved{0, 0};
  float m_savedBlockStop = 1.0f;
};

// The remaining views of the ray model against tests/foundation/voxels/
// scripts/ray_caster.py: compositing, the scene surface, cut planes and the
// root block alone, each rendered off-screen at a fixed camera.
class OctreeCasterTest : public OctreeDrawTest {
 protected:
  static constexpr int k_size = 96;

  struct Case {
    std::string mode = "mip";
    float window = 80.0f;
    float opacity = 1.0f;
    float step = 1.0f;
    float depth = 1.0f;
    std::vector<glm::vec4> planes;
    std::string volume = "leaves";
    int tolerance = 2;
    glm::vec2 threshold = glm::vec2(0.0f, 1.0f);
    // The mask scene of scripts/mask_scene.py with the four display switches.
    bool mask = false;
    bool showMasked = true, showInvisible = true, showUnmasked = true, showLayer = true;
    // The "ROI" option with this inverse transform (volume unit cube).
    bool roi = false;
    glm::mat4 roiInverse = glm::mat4(1.0f);
    // Further members of the case's JSON object, each starting with ",":
    // what a test's own feature adds for the caster.
    std::string extra;
  };

  void Prepare(const Case& c) {
    // Maximum intensity and compositing are render 0 with and without
    // "MAXPROJECTION"; the surface is render 1.
    const bool surface = c.mode == "surface";
    m_schemes->ActivateRender(surface ? 1 : 0);
    RenderSchemes::Render* render = m_schemes->GetCurrentRender();
    ASSERT_NE(render, nullptr);
    ASSERT_EQ(render->GetName(), surface ? "Surface" : "Volume");
    if (!surface) {
      render->EnableOption("MAXPROJECTION", c.mode == "mip", true);
      ASSERT_EQ(render->IsOptionEnabled("MAXPROJECTION"), c.mode == "mip");
    }
    if (c.mode == "composite") {
      auto* opacity = render->GetFloatUniform("Opacity");
      auto* step = render->GetFloatUniform("Step Size");
      ASSERT_NE(opacity, nullptr);
      ASSERT_NE(step, nullptr);
      // The slider is logarithmic: the programs receive exp(value).
      opacity->value = std::log(c.opacity);
      step->value = c.step;
      ASSERT_NEAR(opacity->GetShaderValue(), c.opacity, 1e-6f);
    }
    m_schemes->SetCurrentPalette(0);
    auto* window = render->GetVec2Uniform("Window");
    ASSERT_NE(window, nullptr);
    window->value = glm::vec2(0.0f, c.window / 65535.0f);
    render->EnableOption("CUT_PLANE", !c.planes.empty(), false);
    ASSERT_EQ(render->IsOptionEnabled("CUT_PLANE"), !c.planes.empty());
    render->EnableOption("ROI", c.roi, false);
    ASSERT_EQ(render->IsOptionEnabled("ROI"), c.roi);
    auto* threshold = render->GetVec2Uniform("Threshold");
    ASSERT_NE(threshold, nullptr);
    threshold->value = c.threshold;
    m_renderer.SetShowMaskedVoxels(c.showMasked);
    m_renderer.SetShowInvisiblyMaskedVoxels(c.showInvisible);
    m_renderer.SetShowUnmaskedVoxels(c.showUnmasked);
    m_renderer.SetShowMaskColors(c.showLayer);
    ConfigManager::m_variables.SetBool("interpolateVoxels", false);
  }

  void Look(const glm::vec3& eye) {
    m_camera.SetEye(eye);
    m_camera.LookAt(glm::vec3(0.0f));
    m_camera.Update();
  }

  // Switches an option of the current render.
  void Option(const std::string& name, bool on) {
    RenderSchemes::Render* render = m_schemes->GetCurrentRender();
    ASSERT_NE(render, nullptr);
    render->EnableOption(name, on, false);
    ASSERT_EQ(render->IsOptionEnabled(name), on) << name;
  }

  // The picture of one Draw over black, the scene depth cleared to `depth`;
  // `first`, when given, draws into the same target before it (another
  // project's passes).
  std::vector<std::uint8_t> Render(float depth, const std::function<void()>& first = nullptr) {
    GLuint colour = 0;
    GLuint framebuffer = 0;
    glGenTextures(1, &colour);
    glBindTexture(GL_TEXTURE_2D, colour);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, m_size, m_size, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, m_depth);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, m_size, m_size, 0, GL_DEPTH_COMPONENT, GL_FLOAT, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour, 0);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, m_depth, 0);
    EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
    glViewport(0, 0, m_size, m_size);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClearDepth(depth);
    glDepthMask(GL_TRUE);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glClearDepth(1.0);
    if (first) {
      first();
      glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
      glViewport(0, 0, m_size, m_size);
    }
    m_driver->Draw(m_depth, false, &m_camera);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
    std::vector<std::uint8_t> pixels = TestSupport::GlContext::ReadPixelsRGBA(0, 0, m_size, m_size);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &framebuffer);
    glDeleteTextures(1, &colour);
    return pixels;
  }

  std::string Cast(const Case& c, const std::vector<std::uint8_t>& pixels) {
    return RunCaster(WriteCase(c, pixels, "case"));
  }

  // Writes the caster's input for one picture as NAME.json and NAME.rgba and
  // gives them as the caster's arguments.
  std::string WriteCase(const Case& c, const std::vector<std::uint8_t>& pixels, const std::string& name) {
    const auto number = [](float f) {
      char text[32];
      std::snprintf(text, sizeof text, "%.9g", static_cast<double>(f));
      return std::string(text);
    };
    const glm::mat4 view = m_camera.GetView();
    std::string json = "{\"size\":" + std::to_string(m_size) + ",\"fov\":60,\"near\":" +
                       number(m_camera.GetNearPlane()) + ",\"far\":" + number(m_camera.GetFarPlane()) +
                       ",\"mode\":\"" + c.mode + "\",\"window\":" + number(c.window) +
                       ",\"opacity\":" + number(c.opacity) + ",\"step\":" + number(c.step) +
                       ",\"depth\":" + number(c.depth) + ",\"tolerance\":" + std::to_string(c.tolerance) +
                       ",\"volume\":\"" + c.volume + "\",\"threshold\":[" + number(c.threshold.x) + "," +
                       number(c.threshold.y) + "]";
    if (c.mask) {
      const auto flag = [](bool b) { return std::string(b ? "true" : "false"); };
      json += ",\"mask\":{\"vxk\":\"" + m_vxk + "\",\"colours\":\"" + m_maskColoursPath +
              "\",\"coloursSize\":[" + std::to_string(m_maskColoursSize.x) + "," +
              std::to_string(m_maskColoursSize.y) + "],\"masked\":" + flag(c.showMasked) +
              ",\"invisible\":" + flag(c.showInvisible) +
              ",\"unmasked\":" + flag(c.showUnmasked) + ",\"layer\":" + flag(c.showLayer) + "}";
    }
    if (c.roi) {
      json += ",\"roi\":[";
      for (int i = 0; i < 16; ++i) json += (i > 0 ? "," : "") + number(c.roiInverse[i / 4][i % 4]);
      json += "]";
    }
    json += c.extra;
    json += ",\"planes\":[";
    for (std::size_t i = 0; i < c.planes.size(); ++i) {
      const glm::vec4& p = c.planes[i];
      json += std::string(i > 0 ? "," : "") + "[" + number(p.x) + "," + number(p.y) + "," + number(p.z) + "," +
              number(p.w) + "]";
    }
    json += "],\"view\":[";
    for (int i = 0; i < 16; ++i) json += (i > 0 ? "," : "") + number(view[i / 4][i % 4]);
    json += "]}";
    const std::filesystem::path casePath = m_dir / (name + ".json");
    const std::filesystem::path picturePath = m_dir / (name + ".rgba");
    TestSupport::WriteFileBytes(casePath, json);
    TestSupport::WriteFileBytes(picturePath, std::string(pixels.begin(), pixels.end()));
    return " " + TestSupport::ShellQuote(casePath.string()) + " " + TestSupport::ShellQuote(picturePath.string());
  }

  // The caster's verdicts on the cases WriteCase gave, one line each.
  std::string RunCaster(const std::string& arguments) {
    std::string output;
    TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " +
                                TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/ray_caster.py") +
                                arguments + " 2>&1",
                            &output);
    return output;
  }

  // The 128^3 leaves project with the mask scene of scripts/mask_scene.py
  // beside it, drawn with the mask preview on (per-brick mask bricks on
  // unit 6) and the scene's label colours on unit 7.
  void OpenWithMask() {
    m_project = OctreeTesting::WriteProject(m_dir.Path(), glm::ivec3(32), 2, 1);
    m_vxk = std::string(m_project.GetPathToVxkFile());
    std::string output;
    ASSERT_EQ(TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " +
                                          TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) +
                                                                  "/mask_scene.py") +
                                          " " + TestSupport::ShellQuote(m_vxk) + " " +
                                          TestSupport::ShellQuote((m_dir / "colours.rgba").string()) + " 2>&1",
                                      &output),
              0)
        << output;
    LoadLabelColours(m_dir / "colours.rgba", glm::ivec2(256));
    m_renderer.SetMaskOctreePreview(true);
    m_driver = std::make_unique<OctreeDriver>();
    m_driver->Init(m_project, &m_transformation, m_schemes.get(), &m_renderer, nullptr, false, nullptr);
    m_driver->SetUseFakeHeadPosition(true);
    m_driver->SetFakeHeadPosition(m_camera.GetEye());
  }

  // A 128^3 project in 32^3 bricks whose root block holds a gradient, unlike
  // its constant children, so that a picture of any other level or of a
  // mis-addressed texture differs; opened with "maxLevel" 1, which draws the
  // root alone. Gives the project's .vxg file, which the caster reads.
  std::string OpenRootGradientProject() {
    return OpenRootProject([](const glm::ivec3& v) { return static_cast<std::uint16_t>(10 + v.x + v.y + v.z / 2); },
                           m_dir.Path());
  }
  // The same project with `root`'s samples in its root block, in `folder`.
  std::string OpenRootProject(const std::function<std::uint16_t(const glm::ivec3&)>& root,
                              const std::filesystem::path& folder) {
    const glm::ivec3 brick(32);
    std::filesystem::create_directories(folder);
    {
      ProjectIO::Project project = ProjectIO::CreateProject(folder, "octree");
      project.SetUnpaddedImageDimensions(brick * 4);
      project.Init(ProjectIO::UINT16, ProjectIO::SingleChannel, brick, 1, 2);
      for (int node = 0; node < 73; ++node) {
        Raster raster = Raster::ConstructEmpty(Raster::R16, brick);
        auto* samples = reinterpret_cast<std::uint16_t*>(raster.GetData());
        for (int z = 0; z < brick.z; ++z)
          for (int y = 0; y < brick.y; ++y)
            for (int x = 0; x < brick.x; ++x)
              samples[(z * brick.y + y) * brick.x + x] =
                  node == 0 ? root(glm::ivec3(x, y, z)) : static_cast<std::uint16_t>(node + 1);
        MemoryReservation reservation = project.GetReserver().MakeReservation(raster.GetDataSize());
        project.AddBlock(std::move(raster), 0, node, std::move(reservation), true);
      }
      project.FinilizeConversion();
      project.Close();
    }
    const std::filesystem::path file = folder / "octree" / "octree.vxg";
    EXPECT_TRUE(std::filesystem::exists(file));
    ConfigManager::m_variables.SetInt("maxLevel", 1);
    m_project = ProjectIO::OpenProject(folder / "octree");
    m_driver = std::make_unique<OctreeDriver>();
    m_driver->Init(m_project, &m_transformation, m_schemes.get(), &m_renderer, nullptr, false, nullptr);
    m_driver->SetUseFakeHeadPosition(true);
    return file.string();
  }

  // The mask pictures' case: the threshold leaves the leaves below 45 (of
  // the window's 80) invisible, so that invisibly masked voxels exist.
  static Case MaskCase(const std::string& mode) {
    Case c;
    c.mode = mode;
    c.opacity = 0.05f;
    c.tolerance = 2;
    c.threshold = glm::vec2(0.555f, 1.0f);
    c.mask = true;
    return c;
  }

  // Each of the four mask display switches off in turn (and all on), for
  // maximum intensity and compositing, along an axis and obliquely, over the
  // mask the driver draws: every switch changes the picture, and each
  // picture equals the caster's. A small target: the twenty pictures go
  // through one caster run, which parses the mask file once.
  void ExpectMaskSwitchesMatchTheCaster() {
    struct Switches {
      const char* name;
      bool masked, invisible, unmasked, layer;
    };
    // The first row is the reference the others each turn one switch off from.
    const Switches table[] = {{"all on", true, true, true, true},
                              {"masked hidden", false, true, true, true},
                              {"invisibly masked hidden", true, false, true, true},
                              {"unmasked hidden", true, true, false, true},
                              {"colour layer off", true, true, true, false}};
    const int size = m_size;
    m_size = 40;
    std::vector<std::string> names;
    std::string arguments;
    for (const char* mode : {"mip", "composite"}) {
      for (const glm::vec3& eye : {glm::vec3(0.0f, 0.0f, 2.9f), glm::vec3(1.3f, 0.7f, 2.6f)}) {
        std::vector<std::uint8_t> allOn;
        for (const Switches& s : table) {
          names.push_back(std::string(mode) + ", " + s.name + ", eye z " + std::to_string(eye.z));
          SCOPED_TRACE(names.back());
          Case c = MaskCase(mode);
          c.showMasked = s.masked;
          c.showInvisible = s.invisible;
          c.showUnmasked = s.unmasked;
          c.showLayer = s.layer;
          Prepare(c);
          // The switches change no brick: the view settles once per eye.
          if (allOn.empty()) {
            Look(eye);
            m_driver->SetFakeHeadPosition(eye);
            Settle();
            ASSERT_EQ(m_driver->GetDrawList().size(), 64u);
          }
          const std::vector<std::uint8_t> picture = Render(1.0f);
          arguments += WriteCase(c, picture, "case" + std::to_string(names.size()));
          if (allOn.empty())
            allOn = picture;
          else
            EXPECT_NE(picture, allOn);
        }
      }
    }
    std::istringstream verdicts(RunCaster(arguments));
    for (const std::string& name : names) {
      std::string verdict;
      std::getline(verdicts, verdict);
      EXPECT_EQ(verdict.rfind("ok", 0), 0u) << name << ": " << verdict;
    }
    m_size = size;
  }

  // The label colour table FILE (size.x x size.y RGBA8, label n at
  // (n mod size.x, n / size.x)) as the renderer's mask colours on unit 7,
  // and as the table the caster is told of.
  void LoadLabelColours(const std::filesystem::path& file, glm::ivec2 size) {
    const std::string table = TestSupport::ReadFileBytes(file);
    ASSERT_EQ(table.size(), static_cast<std::size_t>(size.x) * static_cast<std::size_t>(size.y) * 4u);
    m_maskColours = VF::Texture::Create();
    m_maskColours->Bind(7);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, size.x, size.y, 0, GL_RGBA, GL_UNSIGNED_BYTE, table.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    m_maskColours->Unbind();
    glActiveTexture(GL_TEXTURE0);
    m_renderer.LoadMaskColorMap(m_maskColours);
    m_maskColoursPath = file.string();
    m_maskColoursSize = size;
  }

  void TearDown() override {
    ConfigManager::m_variables.SetBool("interpolateVoxels", true);
    m_renderer.SetMaskOctreePreview(false);
    OctreeDrawTest::TearDown();
  }

  int m_size = k_size;
  std::string m_vxk;
  std::shared_ptr<VF::Texture> m_maskColours;
  std::string m_maskColoursPath;
  glm::ivec2 m_maskColoursSize = glm::ivec2(256);
};

}  // namespace OctreeCasterTesting
