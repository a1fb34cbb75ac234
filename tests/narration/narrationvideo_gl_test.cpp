// A narration of 3 s recorded in the started application, as a user makes
// one (a private PulseAudio daemon's microphone hears a chirp while the
// user turns a converted project with the middle button), then played and
// recorded as a video. ffprobe reads a video stream of 3 s within one frame;
// frames picked while the capture ran (ffmpeg to raw RGB) equal the
// off-screen render of the scene at their time (PSNR of 35 dB or more,
// scripts/roundtrip_check.py) while the turn changes the picture between
// them; the video's sound (ffmpeg to 16-bit mono) correlates with the
// narration's saved track at 0.9 or more; and the capture ends with the
// narration. A presentation of that narration twice, recorded, is one video
// of twice its length. VOXMIRA_KEEP_SHOTS names a folder to keep the pictures in.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <json/json.h>

#include "audio/pulsefixture.h"
#include "capture/capturemanager.h"
#include "datalibraries/narrationlibrary.h"
#include "datalibraries/presentationlibrary.h"
#include "keyframes/keyframecapturereceiver.h"
#include "keyframes/keyframemanager.h"
#include "narration/narrationplayer.h"
#include "narration/presentationfilewriter.h"
#include "pacednarrationtest.h"
#include "presentations/presentationmanager.h"
#include "support/keyframecapturereceiverprobe.h"
#include "support/scriptoracle.h"
#include "support/testfiles.h"
#include "vfframework/vffilesystem/filesystem.h"

namespace {

namespace fs = std::filesystem;
using namespace NarrationAppTest;

constexpr int k_side = 96;
constexpr int k_width = 160;  // the flat video of "videoCaptureResolution" 90
constexpr int k_height = 90;
constexpr int k_rate = 30;
constexpr double k_length = 3.0;
constexpr const char* k_name = "videotour";

// A chirp from 300 Hz to 2.4 kHz over 2 s with a slow swell: no two lags
// of it look alike, so the correlation finds where it lies.
std::vector<std::int16_t> Chirp() {
  constexpr int rate = AudioTest::PulseFixture::k_micRate;
  std::vector<std::int16_t> samples(static_cast<std::size_t>(2 * rate));
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const double t = static_cast<double>(i) / rate;
    const double phase = 2.0 * M_PI * (300.0 * t + 525.0 * t * t);
    samples[i] = static_cast<std::int16_t>(9000.0 * (0.6 + 0.4 * std::sin(2.0 * M_PI * 1.3 * t)) * std::sin(phase));
  }
  return samples;
}

class NarrationVideoGlTest : public NarrationAppTest::PacedNarrationTest {
 protected:
  void Configure() override {
    m_settings.SetString("videoCaptureMode", "Flat");
    m_settings.SetInt("videoCaptureResolution", k_height);
    m_settings.SetInt("captureFrameRate", k_rate);
  }
  void TearDown() override {
    if (m_core != nullptr) m_core->GetCaptureManager()->SetReciever(nullptr);
    PacedNarrationTest::TearDown();
  }
  double Psnr(const fs::path& a, const fs::path& b) {
    Json::Value pictures(Json::objectValue);
    pictures["a"] = a.string();
    pictures["b"] = b.string();
    return TestSupport::RunScriptOracle("roundtrip_check.py", "psnr", pictures)["psnr"].asDouble();
  }
};

TEST_F(NarrationVideoGlTest, APlayingNarrationRecordedAsVideoHasItsLengthPicturesAndSound) {
  VoxelProject* project = OpenPlacedProject(k_side);
  if (project == nullptr || HasFatalFailure()) return;

  // The narration: the chirp a moment after the start, the project turned
  // from 0.3 s to 2.4 s, stopped at 3 s.
  NarrationPlayer* player = m_core->GetNarrationPlayer();
  player->RecordWithCountdown(k_name);
  m_pulse.Speak({});
  for (int i = 0; i < 400 && player->GetState() != NarrationPlayer::Recording; ++i) PacedFrame();
  ASSERT_EQ(player->GetState(), NarrationPlayer::Recording);
  std::vector<std::int16_t> spoken(static_cast<std::size_t>(AudioTest::PulseFixture::k_micRate / 4), 0);
  const std::vector<std::int16_t> chirp = Chirp();
  spoken.insert(spoken.end(), chirp.begin(), chirp.end());
  m_pulse.Speak(spoken);
  int moves = 0;
  bool dragging = false;
  while (player->GetState() == NarrationPlayer::Recording && player->GetElapsedSeconds() < k_length) {
    const double t = player->GetElapsedSeconds();
    if (t >= 0.3 && t < 2.4) {
      if (!dragging) m_app.OnMousePressed({k_middle, k_pressed});
      dragging = true;
      ++moves;
      m_app.OnMouseMove({30.0f + 1.5f * static_cast<float>(moves), 40.0f + 0.5f * static_cast<float>(moves), k_side,
                         k_side});
    } else if (dragging) {
      m_app.OnMousePressed({k_middle, k_released});
      dragging = false;
    }
    PacedFrame();
  }
  ASSERT_EQ(player->GetState(), NarrationPlayer::Recording);
  ASSERT_TRUE(player->StopRecording());
  player->AnswerSave();
  ASSERT_EQ(player->GetState(), NarrationPlayer::Idle);
  const VF::Path saved = m_core->GetNarrationLibrary()->GetPathFromFilename(std::string(k_name) + ".vxn");
  ASSERT_FALSE(saved.empty()) << "the library holds no " << k_name << ".vxn";
  const fs::path narration = VF::FileSystem::GetAbsolutePath(saved, VF::Location::ProgramData);
  const fs::path videos = VF::FileSystem::GetAbsolutePath(VF::Path(), VF::Location::UserVideos);
  std::error_code ignored;
  fs::remove(videos / (std::string(k_name) + ".mp4"), ignored);

  // Played and recorded: every tenth frame of the capture, the scene as the
  // capture rendered it, drawn again off screen with the receiver's lens.
  const double length = player->GetTrueRecordingDuration(std::string(k_name));
  ASSERT_NEAR(length, k_length, 0.1) << "the narration's own length";
  ASSERT_TRUE(player->Play(k_name));
  player->RecordVideo();
  CaptureManager* captures = m_core->GetCaptureManager();
  ASSERT_NE(std::dynamic_pointer_cast<KeyFrameCaptureReceiver>(captures->GetCaptureReceiver()), nullptr);
  std::map<int, fs::path> renders;
  int frames = 0;
  int idleAt = -1;
  int goneAt = -1;
  for (; frames < 600 && (goneAt < 0 || idleAt < 0); ++frames) {
    PacedFrame();
    const auto receiver = std::dynamic_pointer_cast<KeyFrameCaptureReceiver>(captures->GetCaptureReceiver());
    if (idleAt < 0 && player->GetState() == NarrationPlayer::Idle) idleAt = frames;
    if (goneAt < 0 && receiver == nullptr) goneAt = frames;
    if (receiver == nullptr) continue;
    const int pushed = KeyFrameCaptureReceiverProbe::FramesPushed(*receiver);
    if (pushed > 0 && pushed % 10 == 1 && renders.count(pushed - 1) == 0 && player->GetState() == NarrationPlayer::Playing) {
      const Raster view = m_app.OffScreenRender({k_width, k_height}, false, receiver->GetFOV(), false);
      ASSERT_EQ(view.GetDataType(), Raster::RGB8);
      const std::string name = "render" + std::to_string(pushed - 1) + ".rgb";
      Keep(name, Bytes(view));
      renders[pushed - 1] = m_dir / name;
    }
  }
  ASSERT_GE(goneAt, 0) << "the capture still ran after " << frames << " frames";
  ASSERT_GE(idleAt, 0) << "the narration still played after " << frames << " frames";
  // One ends within a frame of the other.
  EXPECT_LE(std::abs(goneAt - idleAt), 1) << "the capture ended at frame " << goneAt << ", the narration at " << idleAt;
  const fs::path video = videos / (std::string(k_name) + ".mp4");
  ASSERT_TRUE(fs::exists(video)) << video;

  // The video stream's own length and size.
  const std::string probed = RunLine("ffprobe -v error -select_streams v:0 -count_frames -show_entries "
                                 "stream=width,height,nb_read_frames,duration -of csv=p=0 " +
                                 TestSupport::ShellQuote(video.string()));
  int width = 0, height = 0, count = 0;
  double duration = 0.0;
  ASSERT_EQ(std::sscanf(probed.c_str(), "%d,%d,%lf,%d", &width, &height, &duration, &count), 4) << probed;
  EXPECT_EQ(width, k_width);
  EXPECT_EQ(height, k_height);
  EXPECT_NEAR(duration, k_length, 1.0 / k_rate + 1e-6) << probed;
  EXPECT_NEAR(duration, length, 1.0 / k_rate + 1e-6) << probed;
  EXPECT_NEAR(count, length * k_rate, 1.0) << probed;

  // The picked frames against the renders.
  ASSERT_GE(renders.size(), 5u) << "too few frames were picked";
  for (const auto& [index, render] : renders) {
    SCOPED_TRACE("frame " + std::to_string(index));
    const fs::path frame = m_dir / ("frame" + std::to_string(index) + ".rgb");
    // The render's rows run bottom first.
    RunLine("ffmpeg -v error -y -i " + TestSupport::ShellQuote(video.string()) + " -vf 'select=eq(n\\," +
        std::to_string(index) + "),vflip' -frames:v 1 -f rawvideo -pix_fmt rgb24 " +
        TestSupport::ShellQuote(frame.string()));
    Keep(frame.filename().string(), TestSupport::ReadFileBytes(frame));
    EXPECT_GE(Psnr(frame, render), 35.0);
  }
  // The turn changed the picture, or the comparison tells nothing.
  EXPECT_LT(Psnr(renders.begin()->second, std::next(renders.begin(), 4)->second), 35.0);

  // The video's sound is the narration's voice.
  const fs::path sound = m_dir / "sound.raw";
  RunLine("ffmpeg -v error -y -i " + TestSupport::ShellQuote(video.string()) + " -vn -ac 1 -ar " +
      std::to_string(AudioTest::PulseFixture::k_micRate) + " -f s16le " + TestSupport::ShellQuote(sound.string()));
  Json::Value request(Json::objectValue);
  request["rate"] = AudioTest::PulseFixture::k_micRate;
  request["reference_narration"] = narration.string();
  request["played"] = sound.string();
  const Json::Value heard = TestSupport::RunScriptOracle("roundtrip_check.py", "voice", request);
  EXPECT_GE(heard["correlation"].asDouble(), 0.9) << heard.toStyledString();

  // A presentation of that narration twice, recorded: one video of both.
  const PresentationFile::Narration scene =
      PresentationFileWriter::GetAsPresentationNarration(k_name, player->ReadNarrationFile(k_name));
  using Item = PresentationFile::PresentationItemType;
  ASSERT_FALSE(m_core->GetPresentationLibrary()
                   ->CreatePresentationFile("videopair", "", "", 0, {}, {}, {Item::NarrationItem, Item::NarrationItem},
                                            {scene, scene}, {})
                   .empty());
  fs::remove(videos / "videopair.mp4", ignored);
  PresentationManager* presentations = m_core->GetPresentationManager();
  ASSERT_TRUE(presentations->PlayPresentation("videopair"));
  presentations->RecordVideo("");
  ASSERT_NE(captures->GetCaptureReceiver(), nullptr);
  frames = 0;
  // Only the length is looked at here: the frames need not wait for the
  // sound's real time.
  for (; frames < 900 && captures->GetCaptureReceiver() != nullptr; ++frames) {
    m_app.Update(k_dt);
    m_app.DrawAll();
    m_app.EndFrameStep();
  }
  ASSERT_EQ(captures->GetCaptureReceiver(), nullptr) << "the capture still ran after " << frames << " frames";
  EXPECT_EQ(presentations->GetState(), PresentationManager::Idle);
  const std::string both = RunLine("ffprobe -v error -select_streams v:0 -show_entries stream=duration -of csv=p=0 " +
                                   TestSupport::ShellQuote((videos / "videopair.mp4").string()));
  EXPECT_NEAR(std::atof(both.c_str()), 2.0 * length, 1.0 / k_rate + 1e-6) << both;
}

}  // namespace
