// A narration of 6 s recorded and played back in the started application,
// as a user makes and watches one: a private PulseAudio daemon's pipe source
// "VoxMic" says espeak-ng's phrase while the user, in the desktop window,
// turns a converted project with the middle button and opens a cut plane
// with the shifted wheel; the head-up display's countdown digits are read
// by tesseract; the saved narration's seek snapshot at 3 s replays
// (scripts/recording_replay.py) to the turn and the cut seen then. Played
// back, the sound that reaches the daemon's sink (parec on its monitor)
// holds the phrase and is the saved voice (numpy's normalised
// cross-correlation, at least 0.9, where a phrase never said stays below
// 0.5), and the picture at 4 s of playback is the one seen at 4 s of recording
// (PSNR of at least 30 dB, scripts/roundtrip_check.py). The daemon starts
// before the application opens OpenAL, which reads its drivers once.
// VOXMIRA_KEEP_SHOTS names a folder to keep the pictures and sounds in.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <json/json.h>

#include "datalibraries/narrationlibrary.h"
#include "foundation/voxels/octree/itransformation.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "hud/hud.h"
#include "narration/narrationplayer.h"
#include "pacednarrationtest.h"
#include "recordtesthelpers.h"
#include "support/narrationplayerprobe.h"
#include "support/programhome.h"
#include "support/scriptoracle.h"
#include "support/testfiles.h"
#include "support/treepaths.h"
#include "vfframework/vfcamera.h"
#include "vfframework/vffilesystem/filesystem.h"

namespace {

namespace fs = std::filesystem;
using namespace NarrationAppTest;

constexpr int k_side = 96;
constexpr float k_lens = 60.0f;
constexpr int k_digitSide = 64;
constexpr const char* k_name = "roundtrip";
constexpr const char* k_phrase = "the cells divide along the cut";
constexpr const char* k_decoy = "show the traces of the neurons";
// An engine key code as the desktop window sends it.
constexpr int k_leftShift = 30;

std::vector<std::int16_t> ReadPcm(const fs::path& file) {
  const std::string bytes = TestSupport::ReadFileBytes(file);
  std::vector<std::int16_t> samples(bytes.size() / 2);
  for (std::size_t i = 0; i < samples.size(); ++i)
    samples[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(
        static_cast<unsigned char>(bytes[2 * i]) | (static_cast<unsigned char>(bytes[2 * i + 1]) << 8)));
  return samples;
}

// The numbers after `name` on the line of `text` that starts with it.
std::vector<double> FieldValues(const std::string& text, const std::string& name) {
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string first;
    if (!(fields >> first) || first != name) continue;
    std::vector<double> values;
    for (double v = 0.0; fields >> v;) values.push_back(v);
    return values;
  }
  return {};
}

class NarrationRoundTripTest : public NarrationAppTest::PacedNarrationTest {
 protected:
  Raster Picture() { return m_app.OffScreenRender({k_side, k_side}, false, k_lens, false); }

  // The middle of the window's view as it is drawn now, where the head-up
  // display's message stands before the eye, kept in `file` (RGB, top row
  // first, k_digitSide a side). Drawn large enough for a digit to be a few
  // dozen pixels high.
  void KeepMessage(const std::string& file) {
    constexpr int k_wide = 1280, k_high = 720;
    // The display queues its message for the frame's views, which drew and
    // cleared it; queued again, the off-screen view draws it as they did.
    m_core->GetHUD()->Draw();
    const Raster view = m_app.OffScreenRender({k_wide, k_high}, false, k_lens, false);
    ASSERT_EQ(view.GetDataType(), Raster::RGB8);
    const std::string rgb = Bytes(view);
    std::string part;
    part.reserve(static_cast<std::size_t>(k_digitSide) * k_digitSide * 3);
    // The picture's rows run bottom first.
    for (int y = (k_high + k_digitSide) / 2 - 1; y >= (k_high - k_digitSide) / 2; --y)
      part += rgb.substr((static_cast<std::size_t>(y) * k_wide + (k_wide - k_digitSide) / 2) * 3,
                         static_cast<std::size_t>(k_digitSide) * 3);
    Keep(file, part);
  }
};

TEST_F(NarrationRoundTripTest, ARecordedNarrationReplaysItsTurnAndPlaysBackWhatWasSaidAndSeen) {
  // espeak-ng's phrase, at the microphone's rate, and one never said.
  for (const auto& [name, text] : {std::pair<std::string, std::string>{"phrase", k_phrase}, {"decoy", k_decoy}})
    RunLine(std::string(VOXMIRA_PYTHON) + " " +
            TestSupport::ShellQuote(std::string(TestSupport::InSourceTree("tests/sphinxvoicecontroller/scripts")) +
                                    "/spoken_phrase.py") +
            " " + TestSupport::ShellQuote(m_dir.Path().string()) + " " + name + " " + TestSupport::ShellQuote(text));
  const std::vector<std::int16_t> phrase = ReadPcm(m_dir / "phrase.pcm");
  ASSERT_GT(phrase.size(), 24000u) << "espeak-ng said less than half a second";

  VoxelProject* project = OpenPlacedProject(k_side);
  if (project == nullptr || HasFatalFailure()) return;
  OctreeDriver* octree = project->GetOctree();
  const std::string before = Bytes(Picture());
  const glm::mat4 placed = project->GetTransformation()->GetMatrix();

  // Recording with the countdown; the display shows each digit for a
  // second of the wall clock, and it is read in the frame after the one
  // that showed it.
  NarrationPlayer* player = m_core->GetNarrationPlayer();
  player->RecordWithCountdown(k_name);
  // The microphone is quiet from here: its test tone would be the first
  // thing recorded.
  m_pulse.Speak({});
  Json::Value digits(Json::objectValue);
  for (int second = 3; second >= 1; --second) {
    for (int i = 0; i < 200 && player->GetState() == NarrationPlayer::Idle &&
                    player->GetCountdownSeconds() >= static_cast<float>(second);
         ++i)
      PacedFrame();
    PacedFrame();
    const std::string file = "countdown" + std::to_string(second) + ".rgb";
    KeepMessage(file);
    digits["pictures"].append((m_dir / file).string());
  }
  digits["width"] = k_digitSide;
  digits["height"] = k_digitSide;
  if (const char* keep = std::getenv("VOXMIRA_KEEP_SHOTS")) digits["png"] = (fs::path(keep) / "countdown.png").string();
  EXPECT_EQ(TestSupport::RunScriptOracle("roundtrip_check.py", "digits", digits)["text"].asString(), "321")
      << "the countdown's digits as tesseract read them";
  for (int i = 0; i < 200 && player->GetState() != NarrationPlayer::Recording; ++i) PacedFrame();
  ASSERT_EQ(player->GetState(), NarrationPlayer::Recording);
  // The phrase after a moment's quiet: the decoder's first blocks that
  // playback drops to keep up with its clock on a loaded machine hold only
  // silence.
  std::vector<std::int16_t> spoken(static_cast<std::size_t>(AudioTest::PulseFixture::k_micRate * 3 / 10), 0);
  spoken.insert(spoken.end(), phrase.begin(), phrase.end());
  m_pulse.Speak(spoken);

  // What the user does, by the recording's clock: turns the project with
  // the middle button from 0.3 s to 1.8 s, then holds shift and turns the
  // wheel down twice (the plane cuts into the volume), lets go by 2.6 s and
  // leaves the view alone after that.
  const int width = k_side, height = k_side;
  int moves = 0, notches = 0;
  bool dragging = false, shifted = false;
  glm::mat4 seenAt3(0.0f);
  std::vector<glm::vec4> cutAt3;
  std::string at4;
  const auto& index = NarrationPlayerProbe::RecordedIndex(player);
  while (player->GetState() == NarrationPlayer::Recording && player->GetElapsedSeconds() < 6.0) {
    const double t = player->GetElapsedSeconds();
    if (t >= 0.3 && t < 1.8) {
      if (!dragging) m_app.OnMousePressed({k_middle, k_pressed});
      dragging = true;
      ++moves;
      m_app.OnMouseMove({30.0f + 1.2f * static_cast<float>(moves), 40.0f + 0.4f * static_cast<float>(moves), width, height});
    } else if (dragging) {
      m_app.OnMousePressed({k_middle, k_released});
      dragging = false;
    }
    if (t >= 2.0 && t < 2.6) {
      if (!shifted) m_app.OnKeyPressed({k_leftShift, 0, k_pressed, 0, 0, 0});
      shifted = true;
      if (notches < 2 && t >= 2.1 + 0.2 * notches) {
        m_app.OnScrollEvent({-1.0f, true, 0});
        ++notches;
      }
    } else if (shifted) {
      m_app.OnKeyPressed({k_leftShift, 0, k_released, 0, 0, 0});
      shifted = false;
    }
    const std::size_t entries = index.size();
    PacedFrame();
    if (cutAt3.empty() && index.size() > entries && index.rbegin()->first >= 2.9) {
      seenAt3 = project->GetTransformation()->GetMatrix();
      cutAt3 = octree->GetCutPlaneList();
    }
    if (at4.empty() && player->GetElapsedSeconds() >= 4.0) at4 = Bytes(Picture());
  }
  ASSERT_EQ(player->GetState(), NarrationPlayer::Recording);
  ASSERT_TRUE(player->StopRecording());
  player->AnswerSave();
  ASSERT_EQ(player->GetState(), NarrationPlayer::Idle);
  ASSERT_TRUE(m_pulse.VoiceDone()) << "the daemon had not taken the whole phrase by the end of the recording";
  ASSERT_FALSE(at4.empty());
  // Turned: an axis of the project (its scale aside) moved away from where
  // it was placed.
  float turned = 0.0f;
  for (int c = 0; c < 3; ++c)
    turned = std::max(turned, glm::length(glm::normalize(glm::vec3(seenAt3[c])) - glm::normalize(glm::vec3(placed[c]))));
  EXPECT_GT(turned, 0.1f) << "the project was not turned";
  Keep("before.rgb", before);
  Keep("recorded4.rgb", at4);

  const VF::Path saved = m_core->GetNarrationLibrary()->GetPathFromFilename(std::string(k_name) + ".vxn");
  ASSERT_FALSE(saved.empty()) << "the library holds no " << k_name << ".vxn";
  const fs::path file = VF::FileSystem::GetAbsolutePath(saved, VF::Location::ProgramData);

  // The snapshot at 3 s replays to the turn and the cut the user saw then.
  {
    int status = 0;
    const std::string replay = RecordTest::RunOracle(
        "recording_replay.py", "at " + TestSupport::ShellQuote(file.string()) + " ProjectTransformation Cutplanes",
        &status);
    ASSERT_EQ(status, 0) << replay;
    ASSERT_EQ(replay.rfind("entry 3.", 0), 0u) << "the first snapshot after the start is not at 3 s:\n" << replay;
    const std::vector<double> turn = FieldValues(replay, "ProjectTransformation");
    const std::vector<double> planes = FieldValues(replay, "Cutplanes");
    ASSERT_EQ(turn.size(), 16u) << replay;
    ASSERT_GE(planes.size(), 4u * cutAt3.size()) << replay;
    for (int c = 0; c < 4; ++c)
      for (int r = 0; r < 4; ++r) EXPECT_NEAR(turn[static_cast<std::size_t>(4 * c + r)], seenAt3[c][r], 1e-6) << c << "," << r;
    bool cut = false;
    for (std::size_t p = 0; p < cutAt3.size(); ++p)
      for (int k = 0; k < 4; ++k) {
        EXPECT_NEAR(planes[4 * p + static_cast<std::size_t>(k)], cutAt3[p][k], 1e-6) << "plane " << p << "," << k;
        cut = cut || cutAt3[p][k] != 0.0f;
      }
    EXPECT_TRUE(cut) << "no cut plane was open at 3 s";
    const std::string check =
        RecordTest::RunOracle("recording_replay.py", "index " + TestSupport::ShellQuote(file.string()), &status);
    ASSERT_EQ(status, 0) << check;
    EXPECT_NE(check.find(" 1 same same same same"), std::string::npos) << check;
  }

  // Played back, with the daemon's sink recorded.
  // The sink's monitor is recorded from before the first sample plays:
  // parec's stream is on the daemon before playing starts.
  const int streams = AudioTest::PulseFixture::SourceOutputCount();
  m_parec = AudioTest::PulseFixture::StartRecording("voxouta.monitor", (m_dir / "played.raw").string());
  ASSERT_GT(m_parec, 0);
  ASSERT_TRUE(AudioTest::PulseFixture::WaitForSourceOutputs(streams + 1)) << "parec did not reach the daemon within 5 s";
  ASSERT_TRUE(player->Play(k_name));
  std::string played4;
  for (int i = 0; i < 600 && player->GetState() != NarrationPlayer::Idle; ++i) {
    PacedFrame();
    if (played4.empty() && player->GetElapsedSeconds() >= 4.0) played4 = Bytes(Picture());
  }
  EXPECT_EQ(player->GetState(), NarrationPlayer::Idle) << "the narration was still playing after 600 frames";
  for (int i = 0; i < 15; ++i) PacedFrame();
  AudioTest::PulseFixture::StopRecording(m_parec);
  m_parec = -1;
  ASSERT_FALSE(played4.empty()) << "playback never reached 4 s";
  Keep("played4.rgb", played4);
  Keep("played.raw", TestSupport::ReadFileBytes(m_dir / "played.raw"));

  Json::Value pictures(Json::objectValue);
  pictures["a"] = (m_dir / "recorded4.rgb").string();
  pictures["b"] = (m_dir / "played4.rgb").string();
  const Json::Value same = TestSupport::RunScriptOracle("roundtrip_check.py", "psnr", pictures);
  EXPECT_GE(same["psnr"].asDouble(), 30.0) << "the picture at 4 s of playback is not the one seen while recording";
  // The turn changed the picture, or the comparison shows nothing.
  pictures["b"] = (m_dir / "before.rgb").string();
  const Json::Value changed = TestSupport::RunScriptOracle("roundtrip_check.py", "psnr", pictures);
  EXPECT_LT(changed["psnr"].asDouble(), 30.0) << "the turn and the cut did not change the picture";

  // The phrase is in the saved voice, and what the sink played is that
  // voice and holds the phrase.
  Json::Value sound(Json::objectValue);
  sound["rate"] = AudioTest::PulseFixture::k_micRate;
  sound["reference"] = (m_dir / "phrase.pcm").string();
  sound["played"] = (m_dir / "played.raw").string();
  const Json::Value heard = TestSupport::RunScriptOracle("roundtrip_check.py", "voice", sound);
  EXPECT_GE(heard["correlation"].asDouble(), 0.9) << "the phrase in the played sound: " << heard.toStyledString();
  sound["reference_narration"] = file.string();
  const Json::Value replayed = TestSupport::RunScriptOracle("roundtrip_check.py", "voice", sound);
  EXPECT_GE(replayed["correlation"].asDouble(), 0.9) << "the saved voice in the played sound: " << replayed.toStyledString();
  sound.removeMember("reference_narration");
  const fs::path track = m_dir / "track.raw";
  {
    // The saved voice as the played sound: the phrase must be in it too.
    Json::Value request(Json::objectValue);
    request["file"] = file.string();
    request["out"] = track.string();
    TestSupport::RunScriptOracle("roundtrip_check.py", "track", request);
  }
  sound["played"] = track.string();
  const Json::Value recorded = TestSupport::RunScriptOracle("roundtrip_check.py", "voice", sound);
  EXPECT_GE(recorded["correlation"].asDouble(), 0.9) << "the phrase in the saved voice: " << recorded.toStyledString();
  // A phrase that was not said is not found in what was played, or the
  // measure tells nothing.
  sound["played"] = (m_dir / "played.raw").string();
  sound["reference"] = (m_dir / "decoy.pcm").string();
  const Json::Value decoy = TestSupport::RunScriptOracle("roundtrip_check.py", "voice", sound);
  EXPECT_LT(decoy["correlation"].asDouble(), 0.5) << decoy.toStyledString();
  Keep("track.raw", TestSupport::ReadFileBytes(track));
}

}  // namespace
