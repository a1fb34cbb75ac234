// The HUD's avatar preview with the session's avatar manager: the mirror
// takes the manager only once the local user's model is shown, keeps it
// across previews, and the rendered screen then shows the model's grey head
// in the preview in the figure's place, also when the panel was drawn with
// the figure alone a moment before.
// VOXMIRA_KEEP_SHOT names a folder to keep the two screens in (raw RGBA,
// 1920 x 1080, bottom row first).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <GL/glew.h>

#include "avatarmanager/avatarglb.h"
#include "avatarmanager/avatarmanager.h"
#include "configsettings/configmanager.h"
#include "support/avatarmanagerprobe.h"
#include "support/programhome.h"
#include "support/settingsscope.h"
#include "support/testfiles.h"
#include "support/treepaths.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vfgui/vfguitrianglemesh.h"
#include "hudscreentest.h"

namespace {

// The avatar cache and the saved configuration are this program's own.
const bool k_programHome = TestSupport::UseProgramHome();

namespace fs = std::filesystem;

constexpr const char* k_localUrl = "https://avatars.example/headseven.glb";
constexpr int k_width = 1920;
constexpr int k_height = 1080;

// The fixture's head is grey (128, 128, 128), drawn unlit with sRGB off.
bool Grey(const std::uint8_t* p) {
  return p[0] >= 120 && p[0] <= 136 && p[1] >= 120 && p[1] <= 136 && p[2] >= 120 && p[2] <= 136;
}

class HUDAvatarMirrorTest : public HUDScreenTest {
 protected:
  void SetUp() override {
    HUDScreenTest::SetUp();
    if (HasFatalFailure()) return;
    m_avatars = std::make_unique<AvatarManager>(m_core.get());
    m_core->SetAvatarManager(m_avatars.get());
  }
  void TearDown() override {
    if (m_core) m_core->SetAvatarManager(nullptr);
    m_avatars.reset();
    HUDScreenTest::TearDown();
  }

  // The HUD's render target, bottom row first.
  std::vector<std::uint8_t> Screen() {
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(k_width) * k_height * 4u);
    m_hud->GetRenderTarget()->BindRead();
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, k_width, k_height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return pixels;
  }
  // Pixels grey in `after` but not in `before`, on the preview's side of
  // the screen (`inside`: the right 40 %, above its lowest quarter) or
  // elsewhere. The caption's edges are grey in both.
  static int NewGrey(const std::vector<std::uint8_t>& before, const std::vector<std::uint8_t>& after, bool inside) {
    int count = 0;
    for (int row = 0; row < k_height; ++row) {
      const float fromTop = 1.0f - (row + 0.5f) / k_height;
      for (int x = 0; x < k_width; ++x) {
        const float across = (x + 0.5f) / k_width;
        const bool in = across >= 0.60f && fromTop <= 0.75f;
        const std::size_t at = (static_cast<std::size_t>(row) * k_width + x) * 4;
        if (in == inside && Grey(&after[at]) && !Grey(&before[at])) ++count;
      }
    }
    return count;
  }
  static int GreenPixels(const std::vector<std::uint8_t>& pixels) {
    int count = 0;
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
      count += pixels[i + 1] > pixels[i] + 50 && pixels[i + 1] > pixels[i + 2] + 50 ? 1 : 0;
    }
    return count;
  }

  std::unique_ptr<AvatarManager> m_avatars;
};

TEST_F(HUDAvatarMirrorTest, ThePreviewTakesTheLocalModelOnceItIsShownAndDrawsItsHeadInTheMirror) {
  TestSupport::SettingsScope settings;
  // A green figure, so that grey is the model's alone.
  settings.SetInt("avatarColorARGB", static_cast<int>(0xFF10E010u));
  settings.SetString("avatarGlbURL", k_localUrl);
  settings.SetInt("avatarGlbVersion", 0);
  PlaceCamera();
  auto* mirror = dynamic_cast<VF::GUI::TriangleMesh*>(Find("AvatarInMirror"));
  ASSERT_NE(mirror, nullptr);

  // No model shown yet: the figure alone.
  ASSERT_FALSE(m_avatars->HasUserAvatar(-1));
  m_hud->UpdateAvatarInMirror(1000);
  EXPECT_NE(mirror->GetRenderer(0), nullptr);
  EXPECT_EQ(mirror->GetLayer(1), nullptr) << "the mirror took a manager with nothing to show";
  ASSERT_TRUE(Frame());
  const std::vector<std::uint8_t> figure = Screen();
  m_now += 1000;
  Frame();

  // The local model, cached as the manager names it, loaded on its pool.
  TestSupport::TempDir fixtures;
  std::string output;
  ASSERT_EQ(TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " +
                                        TestSupport::ShellQuote(std::string(TestSupport::InSourceTree(
                                            "tests/avatarmanager/scripts")) + "/make_glb.py") +
                                        " --draw " + TestSupport::ShellQuote(fixtures.Path().string()),
                                    &output),
            0)
      << output;
  const fs::path cache(VF::FileSystem::GetAbsolutePath(VF::Path("avatars"), VF::Location::LocalAppData).string());
  fs::create_directories(cache);
  const std::optional<std::string> name = AvatarGlb::CacheFileName(k_localUrl, 0);
  ASSERT_TRUE(name.has_value());
  fs::copy_file(fixtures / "headseven.glb", cache / *name, fs::copy_options::overwrite_existing);
  m_avatars->AddModel(-1);
  AvatarManagerProbe::Settle(*m_avatars);
  ASSERT_TRUE(m_avatars->HasUserAvatar(-1)) << "the local model was not loaded";

  m_hud->UpdateAvatarInMirror(1000);
  EXPECT_EQ(mirror->GetLayer(1), m_avatars.get()) << "the mirror did not take the avatar manager";
  // A second preview keeps what the mirror holds.
  GeometryRenderer* first = mirror->GetRenderer(0);
  m_hud->UpdateAvatarInMirror(1000);
  EXPECT_EQ(mirror->GetLayer(1), m_avatars.get());
  EXPECT_EQ(mirror->GetRenderer(0), first);

  ASSERT_TRUE(Frame());
  const std::vector<std::uint8_t> withModel = Screen();
  if (const char* keep = std::getenv("VOXMIRA_KEEP_SHOT")) {
    TestSupport::WriteFileBytes(fs::path(keep) / "hudfigure.rgba", std::string(figure.begin(), figure.end()));
    TestSupport::WriteFileBytes(fs::path(keep) / "hudmodel.rgba", std::string(withModel.begin(), withModel.end()));
  }
  EXPECT_GT(NewGrey(figure, withModel, true), 200) << "the model's head is not in the preview";
  EXPECT_EQ(NewGrey(figure, withModel, false), 0) << "the model was drawn outside the preview";
  // The model takes the figure's place.
  EXPECT_GT(GreenPixels(figure), 100) << "no figure in the preview";
  EXPECT_EQ(GreenPixels(withModel), 0) << "the figure is drawn beside the model";
  m_now += 1000;
  ASSERT_TRUE(Frame());
  EXPECT_EQ(NewGrey(figure, Screen(), true), 0) << "the preview's window closed";

  fs::remove(cache / *name);
}

}  // namespace
