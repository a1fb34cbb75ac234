// The video decoder in the application's full Core: a paused clip's first
// picture on the room display (the display's texture read back), and its
// refusals as the menus' five-second notices.
#include <gtest/gtest.h>

#include <string>

#include "menustates/menustatemachine.h"
#include "projects/fullcoretest.h"
#include "roommanager/roommanager.h"
#include "support/programhome.h"
#include "support/texturereadback.h"
#include "vfframework/vfgui/vfguilabel.h"
#include "videofixture.h"

namespace {

using namespace VideoTest;

class MP4DecoderRoomTest : public FullCoreTest {
 protected:
  void BeforeCore() override {
    ASSERT_TRUE(TestSupport::UseProgramHome());
    m_clips = SharedClips({Clip("wide.mp4", "mp4", 120, 60, "30", 0.5)});
    ASSERT_FALSE(m_clips.empty());
  }
  void SetUp() override {
    FullCoreTest::SetUp();
    if (HasFatalFailure()) return;
    m_decoder = m_core->GetMP4Decoder();
    m_room = m_core->GetRoom();
    ASSERT_NE(m_decoder, nullptr);
    ASSERT_NE(m_room, nullptr);
  }
  std::string Path(const std::string& name) const { return (m_clips / name).string(); }

  fs::path m_clips;
  TestSupport::TempDir m_dir;
  MP4Decoder* m_decoder = nullptr;
  RoomManager* m_room = nullptr;
};

// Opened and not yet played, the clip's first picture is what the display
// shows and all it shows: frames that pass leave it there, and the decode
// thread queues nothing more.
TEST_F(MP4DecoderRoomTest, APausedClipShowsItsFirstPictureOnTheRoomDisplay) {
  ASSERT_TRUE(m_decoder->Open(Path("wide.mp4").c_str()));
  ASSERT_TRUE(WaitFor([&] {
    m_decoder->Update(1.0 / 60.0);
    return m_room->GetSlideRaster().Valid();
  }));
  for (int i = 0; i < 30; ++i) m_decoder->Update(1.0 / 60.0);
  EXPECT_EQ(MP4DecoderProbe::Pictures(*m_decoder), 1u);
  EXPECT_EQ(MP4DecoderProbe::Position(*m_decoder), 0.0);
  const Raster& shown = m_room->GetSlideRaster();
  ASSERT_EQ(shown.GetSize(), glm::ivec3(120, 90, 1));
  const Json::Value verdict =
      Compare(m_dir.Path(), shown, Path("wide.mp4"), 120, 60, MP4Decoder::FitGeometry(120, 60), 0);
  EXPECT_GE(verdict["psnr"].asDouble(), 40.0) << verdict;
  EXPECT_EQ(verdict["borderMax"].asInt(), 0) << verdict;

  // The display's texture holds the picture's colours, bottom row first.
  const TestSupport::TextureTexels texels =
      TestSupport::ReadTextureRGBA(*m_room->GetDisplayFrameBuffer().m_colorTexture);
  ASSERT_EQ(texels.width, 120);
  ASSERT_EQ(texels.height, 90);
  const std::string bytes = RasterBytes(shown);
  ASSERT_EQ(texels.rgba.size(), bytes.size());
  std::size_t colourDiffers = 0, alphaDiffers = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (texels.rgba[i] == static_cast<std::uint8_t>(bytes[i])) continue;
    ++(i % 4 == 3 ? alphaDiffers : colourDiffers);
  }
  EXPECT_EQ(colourDiffers, 0u);
  // A display texture without alpha reads back opaque: the border is black.
  GLint alphaBits = 0;
  glBindTexture(GL_TEXTURE_2D, m_room->GetDisplayFrameBuffer().m_colorTexture->GetName());
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_ALPHA_SIZE, &alphaBits);
  glBindTexture(GL_TEXTURE_2D, 0);
  if (alphaBits > 0) EXPECT_EQ(alphaDiffers, 0u);
}

// A refusal is one notice, shown for five seconds.
TEST_F(MP4DecoderRoomTest, AClipThatDoesNotOpenIsAFiveSecondNotice) {
  MenuStateMachine* menus = m_core->GetMenuStateMachine();
  ASSERT_NE(menus, nullptr);
  EXPECT_FALSE(m_decoder->Open((m_dir.Path() / "missing.mp4").c_str()));
  EXPECT_EQ(menus->GetPromptTimeout(), 5.0f);
  VF::GUI::Element* root = menus->GetPromptRoot();
  ASSERT_NE(root, nullptr);
  auto* title = dynamic_cast<VF::GUI::Label*>(root->FindChild("promptTitle"));
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->GetText(), "Could not open file: No such file or directory");
}

}  // namespace
