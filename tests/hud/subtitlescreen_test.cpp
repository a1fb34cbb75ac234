// What a viewer reads: a presentation's subtitle, from its transcription
// file through the narration player, drawn by the HUD's text panel into
// its render target, and read back from that picture by tesseract.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "configsettings/configmanager.h"
#include "hudscreentest.h"
#include "narration/narrationplayer.h"
#include "narration/narrationsubtitles.h"
#include "presentations/presentationmanager.h"
#include "roommanager/roomcontenthost.h"
#include "support/presentationmanagerprobe.h"
#include "support/testfiles.h"
#include "vfframework/vffilesystem/filesystem.h"

namespace {

namespace fs = std::filesystem;

// The room as the subtitles reach it: the fixture's HUD and the Core's
// presentations; nothing else.
class SubtitleRoom final : public RoomContentHost {
 public:
  // Both pointers are borrowed: the HUD stays owned by the fixture's m_hud, so nothing may ask
  // this room for it once TearDown has reset that.
  SubtitleRoom(HUD* hud, PresentationManager* presentations) : m_hud(hud), m_presentations(presentations) {}
  RoomManager* Room() const override { return nullptr; }
  HUD* Hud() const override { return m_hud; }
  CaptureManager* Capture() const override { return nullptr; }
  PresentationManager* Presentations() const override { return m_presentations; }
  Podium* PresenterPodium() const override { return nullptr; }
  DroneCameraControl* Drone() const override { return nullptr; }
  InputManager* Input() const override { return nullptr; }
  Preview* InstalledPreview() const override { return nullptr; }
  bool IsScreenSaverOn() const override { return false; }
  MP4Decoder* VideoDecoder() const override { return nullptr; }
  AvatarManager* Avatars() const override { return nullptr; }

 private:
  HUD* m_hud;
  PresentationManager* m_presentations;
};

TEST_F(HUDScreenTest, APresentationsSubtitleIsReadFromTheDrawnHUD) {
  m_core->AddPresentationManager();
  PresentationManager* presentations = m_core->GetPresentationManager();
  // The room must stand before UpdateSubtitles runs, because the subtitles reach the HUD through
  // it.
  RoomContentHost::Register(m_core.get(), std::make_unique<SubtitleRoom>(m_hud.get(), presentations));
  const std::string path = "presentation/Cells.vxp";
  // The transcript's place is derived from the presentation's path by NarrationSubtitles itself.
  // The same path goes to SetFilePath below, so the two must stay one string; the test writes no
  // Cells.vxp.
  const fs::path transcript = VF::FileSystem::GetAbsolutePath(
      VF::Path(NarrationSubtitles::TranscriptionRelativePath(path)), VF::Location::ProgramData);
  fs::create_directories(transcript.parent_path());
  // The text ends at 4.0 s, so at the 0.5 s set below it is still due.
  TestSupport::WriteFileBytes(transcript, R"({"0": {"end": 4.0, "text": "Cells divide"}})");
  ConfigManager::SetBoolVariable("enableSubtitles", true);

  // Half a second into the presentation's only narration.
  PresentationManagerProbe::LoadNarrations(presentations, {10.0f});
  PresentationManagerProbe::SetFilePath(presentations, path);
  NarrationPlayer* player = m_core->GetNarrationPlayer();
  NarrationPlayerProbe::SetState(player, NarrationPlayer::k_playing);
  NarrationPlayerProbe::SetElapsedSeconds(player, 0.5f);
  player->LoadSubtitles();
  player->UpdateSubtitles();
  // Frame() is false when the HUD's render count did not rise; the target would then hold no new
  // picture to read.
  ASSERT_TRUE(Frame());

  std::vector<std::uint8_t> pixels(1920u * 1080u * 4u);
  m_hud->GetRenderTarget()->BindRead();
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, 1920, 1080, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  // Dark ink where the HUD drew bright text, on white, top row first.
  std::string pgm = "P5\n1920 1080\n255\n";
  // OpenGL hands back the bottom row first and a PGM starts at the top, so the rows are walked
  // downwards from 1079.
  for (int row = 1079; row >= 0; --row)
    for (int x = 0; x < 1920; ++x) {
      const std::uint8_t* p = &pixels[(static_cast<std::size_t>(row) * 1920 + x) * 4];
      // The brightest channel weighted by alpha: opaque white gives 255 and so ink 0, a fully
      // transparent pixel gives 0 and so paper 255, and white at alpha 128 gives 128 and ink 127.
      // The product is computed as int, so it does not wrap at 8 bits.
      const int light = std::max({p[0], p[1], p[2]}) * p[3] / 255;
      pgm += static_cast<char>(255 - light);
    }
  TestSupport::TempDir dir;
  TestSupport::WriteFileBytes(dir / "hud.pgm", pgm);
  std::string output;
  // Stderr is dropped so that tesseract's own messages do not mix with the words it read.
  const std::string command = "tesseract " + TestSupport::ShellQuote((dir / "hud.pgm").string()) + " stdout 2>/dev/null";
  ASSERT_EQ(TestSupport::RunCommand(command, &output), 0) << output;
  EXPECT_NE(output.find("Cells divide"), std::string::npos) << output;
  ConfigManager::SetBoolVariable("enableSubtitles", false);
  // The transcript lies in the program data folder, outside TempDir, so it is removed by hand.
  fs::remove(transcript);
}

}  // namespace
