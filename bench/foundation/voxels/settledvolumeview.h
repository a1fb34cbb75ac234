#pragma once
// A fixed, settled view for the benches of the volume drawing pass: the
// streaming tests' 128^3 project (32^3 bricks, height 2, every leaf a
// constant 10 ... 73), the volume render's maximum intensity (render 0 with
// "MAXPROJECTION") with the grey palette, nearest
// sampling, drawn by OctreeDriver::Draw into an off-screen 512x512 target
// from an oblique eye, until the 64 leaves are all resident. The same kind
// of project one level taller (256^3, 512 leaves of 74 ... 585, window
// eight times wider) can be had instead. Optionally with
// the drawing tests' mask scene (scripts/mask_scene.py: a ball of label 3, a
// box of label 7) beside the project and its colour table on unit 7.
// Needs VOXMIRA_SOURCE_DIR and VOXMIRA_DATA_VF from the build.
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "benchglresources.h"
#include "configsettings/configmanager.h"
#include "foundation/voxels/render/densevoxelrenderer.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "foundation/voxels/octreedrivertestaccess.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "projects/usercoordinateframetransformation.h"
#include "support/dataarchive.h"
#include "support/gldepthtarget.h"
#include "support/testfiles.h"
#include "vfframework/vfcamera.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vfshader/shadermanager.h"
#include "vfframework/vftexture/vftexture.h"
#include "vfframework/vftexture/vftexturemanager.h"

namespace BenchSupport {

// A context, the build's data.vf, the whole configuration in memory as a
// host has it after loading (with the drawing tests' streaming settings and
// nearest sampling) and the render-scheme file; false, with the reason,
// when any of them is not to be had.
inline bool PrepareVolumeResources(std::string& error) {
  if (!BenchSupport::PrepareGlResources(error)) return false;
  VF::FileSystem::AddResourcesSearchPath(VF::Path(std::string(VOXMIRA_SOURCE_DIR) + "/resources"));
  VariableConfigurations& v = ConfigManager::m_variables;
  v.Load(VF::FileSystem::OpenFile("DefaultVarConfig.xml", VF::IFile::FILE_READ, VF::Location::Resources));
  v.SetInt("fallbackVideoMemoryMB", 64);
  v.SetInt("maxLevel", 0);
  v.SetFloat("blockStop", 1.0f);
  v.SetBool("interpolateVoxels", false);
  if (!RenderSchemes::OpenSchemeFile("shaders/RenderSchemes.xml")) {
    error = "the scheme file did not open";
    return false;
  }
  return true;
}

class SettledVolumeView {
 public:
  static constexpr int k_size = 512;
  // The window maps the leaves' 10 ... 73 to 1/8 ... 0.91 (as the drawing
  // tests, so their caster's checks apply unchanged).
  static constexpr float k_window = 80.0f;
  static glm::vec3 Eye() { return glm::vec3(1.3f, 0.7f, 2.6f); }

  bool Make(std::string& error) { return Make(false, error); }
  bool Make(bool withMask, std::string& error) { return Make(2, withMask, error); }

  // height 2: the 128^3 project; height 3: the 256^3 one.
  bool Make(int height, bool withMask, std::string& error) {
    m_height = height;
    if (!PrepareVolumeResources(error)) return false;
    if (!HasRoomForProject(error)) return false;
    m_schemes = std::make_unique<RenderSchemes>();
    m_schemes->SetCurrentPalette(0);
    for (int id = 0; id < 2; ++id) {
      RenderSchemes::Render* render = m_schemes->GetRender(id);
      auto* window = render != nullptr ? render->GetVec2Uniform("Window") : nullptr;
      if (window == nullptr) {
        error = "render " + std::to_string(id) + " has no Window";
        return false;
      }
      window->value = glm::vec2(0.0f, Window() / 65535.0f);
    }
    m_schemes->ActivateRender(0);
    m_schemes->GetCurrentRender()->EnableOption("MAXPROJECTION", true, true);
    if (!m_schemes->GetCurrentRender()->IsOptionEnabled("MAXPROJECTION")) {
      error = "render 0 has no maximum intensity";
      return false;
    }
    m_renderer.Init(16, 16);

    m_camera.SetFieldOfView(60.0f, 1.0f);
    m_camera.SetClipPlanes(0.01f, 100.0f);
    m_camera.SetUp(glm::vec3(0.0f, 1.0f, 0.0f));
    m_camera.SetEye(Eye());
    m_camera.LookAt(glm::vec3(0.0f));
    m_camera.SetPixelsPerRadian(2000.0f);
    m_camera.Update();

    m_target = std::make_unique<TestSupport::GlDepthTarget>(k_size);
    if (!m_target->Complete()) {
      error = "incomplete framebuffer";
      return false;
    }

    m_project = OctreeTesting::WriteProject(m_dir.Path(), glm::ivec3(32), height, 1);
    // The driver opens the mask file when it starts: the scene comes first.
    if (withMask && !WriteMaskScene(error)) return false;
    m_driver = std::make_unique<OctreeDriver>();
    m_driver->Init(m_project, &m_transformation, m_schemes.get(), &m_renderer, nullptr, false, nullptr);
    m_driver->SetUseFakeHeadPosition(true);
    m_driver->SetFakeHeadPosition(Eye());
    int quiet = 0;
    // Eight times the leaves of the 128^3 view take up to eight times the rounds.
    const int rounds = 600 * Leaves() / 64;
    for (int i = 0; i < rounds && quiet < 2; ++i) {
      Frame();
      m_driver->Update();
      quiet = m_driver->GetMissingBlockCount() == 0 ? quiet + 1 : 0;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    Frame();
    if (quiet < 2 || m_driver->GetDrawList().size() != static_cast<std::size_t>(Leaves())) {
      error = "the view never settled to the " + std::to_string(Leaves()) + " leaves";
      return false;
    }
    return true;
  }

  // A driver of its own in place of the settled one: nothing resident, the
  // brick budget ("fallbackVideoMemoryMB") read afresh.
  void Restart() {
    m_driver = std::make_unique<OctreeDriver>();
    m_driver->Init(m_project, &m_transformation, m_schemes.get(), &m_renderer, nullptr, false, nullptr);
    m_driver->SetUseFakeHeadPosition(true);
    m_driver->SetFakeHeadPosition(Eye());
  }

  int Height() const { return m_height; }
  int Edge() const { return 32 << m_height; }
  int Leaves() const { return 1 << (3 * m_height); }
  float Window() const { return WindowFor(m_height); }
  // The leaves' values n + 1 keep the 128^3 view's spread within the window.
  static float WindowFor(int height) { return k_window * static_cast<float>(1 << (3 * (height - 2))); }

  // Scene depth cleared to 1 over a black background, then the pass.
  void Clear() { m_target->BindCleared(); }
  void Draw() {
    glBindFramebuffer(GL_FRAMEBUFFER, m_target->Name());
    glViewport(0, 0, k_size, k_size);
    m_driver->Draw(m_target->DepthTexture(), false, &m_camera);
  }
  void Frame() {
    Clear();
    Draw();
  }

  // The target's RGBA bytes, bottom row first.
  std::vector<unsigned char> ReadPixels() {
    glFinish();
    std::vector<unsigned char> pixels(static_cast<std::size_t>(k_size) * k_size * 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, m_target->Name());
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, k_size, k_size, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
  }

  unsigned Framebuffer() const { return m_target->Name(); }
  const VF::Camera& Camera() const { return m_camera; }
  RenderSchemes& Schemes() { return *m_schemes; }
  DenseVoxelRenderer& Renderer() { return m_renderer; }
  OctreeDriver& Driver() { return *m_driver; }
  // Where the project's box lies in the room, for a bench that culls as
  // the driver does.
  const UserCoordinateFrameTransformation& Transformation() const { return m_transformation; }

  SettledVolumeView() = default;
  SettledVolumeView(const SettledVolumeView&) = delete;
  SettledVolumeView& operator=(const SettledVolumeView&) = delete;
  ~SettledVolumeView() {
    m_renderer.SetMaskOctreePreview(false);
    m_driver.reset();
    m_schemes.reset();
    GetSchemeRenders().clear();
    m_maskColours.reset();
    m_target.reset();
  }

 private:
  // The project's blocks (every level, 16-bit samples) twice over, for the
  // store's files and their index, must fit in the temp folder.
  bool HasRoomForProject(std::string& error) const {
    std::uint64_t blocks = 0;
    for (int level = 0; level <= m_height; ++level) blocks += std::uint64_t{1} << (3 * level);
    const std::uint64_t needed = 2 * blocks * 32 * 32 * 32 * 2 + (std::uint64_t{64} << 20);
    std::error_code failed;
    const std::filesystem::space_info space = std::filesystem::space(std::filesystem::temp_directory_path(), failed);
    if (failed || space.available < needed) {
      error = "the temp folder has " + std::to_string(failed ? 0 : space.available >> 20) + " MiB free, " +
              std::to_string(needed >> 20) + " MiB needed for the " + std::to_string(Edge()) + "^3 project";
      return false;
    }
    return true;
  }

  // The drawing tests' mask scene and label colours, with the mask preview
  // on so that each drawn brick binds its mask brick.
  bool WriteMaskScene(std::string& error) {
    const std::string vxk(m_project.GetPathToVxkFile());
    const std::filesystem::path colours = m_dir / "colours.rgba";
    const std::string script = std::string(VOXMIRA_SOURCE_DIR) + "/tests/foundation/voxels/scripts/mask_scene.py";
    std::string output;
    if (TestSupport::RunCommand("/usr/bin/python3 " + TestSupport::ShellQuote(script) + " " +
                                    TestSupport::ShellQuote(vxk) + " " + TestSupport::ShellQuote(colours.string()) +
                                    " 2>&1",
                                &output) != 0) {
      error = "mask_scene.py failed: " + output;
      return false;
    }
    const std::string table = TestSupport::ReadFileBytes(colours);
    if (table.size() != 256u * 256u * 4u) {
      error = "mask_scene.py wrote no 256 x 256 colour table";
      return false;
    }
    m_maskColours = VF::Texture::Create();
    m_maskColours->Bind(7);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 256, 256, 0, GL_RGBA, GL_UNSIGNED_BYTE, table.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    m_maskColours->Unbind();
    glActiveTexture(GL_TEXTURE0);
    m_renderer.LoadMaskColorMap(m_maskColours);
    m_renderer.SetMaskOctreePreview(true);
    return true;
  }

  int m_height = 2;
  TestSupport::TempDir m_dir;
  ProjectIO::Project m_project;
  UserCoordinateFrameTransformation m_transformation;
  std::unique_ptr<RenderSchemes> m_schemes;
  DenseVoxelRenderer m_renderer;
  std::unique_ptr<OctreeDriver> m_driver;
  VF::Camera m_camera;
  VF::TexturePtr m_maskColours;
  std::unique_ptr<TestSupport::GlDepthTarget> m_target;
};

}  // namespace BenchSupport
