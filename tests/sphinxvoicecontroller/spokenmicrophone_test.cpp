// A spoken command through the sound server, as a user gives it: a private
// PulseAudio daemon's pipe source "VoxMic" says espeak-ng's "hide the
// counting points" while the voice button is held; the audio scene takes
// the microphone's blocks through OpenAL into the voice recorder; the
// speech runner's stand-in "whisper" module, registered with the spoken
// clip and a decoy, transcribes the recording; the counting points of the
// open project are hidden, the head-up display's picture reads "Counting
// Points turned off" to tesseract, and the log written at exit holds the
// transcript. The daemon starts before anything of this program opens
// OpenAL, which reads its drivers once.
#include <gtest/gtest.h>
#include <json/json.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "audio/audioscene.h"
#include "audio/pulsefixture.h"
#include "core/core.h"
#include "foundation/countingpointmanager/countingpointmanager.h"
#include "foundation/voxels/autoannotation/voicetotext/whisperrunner.h"
#include "foundation/voxels/raster/raster.h"
#include "hud/hud.h"
#include "projectfileio/projectio.h"
#include "projects/voxelproject/voxelproject.h"
#include "sphinxvoicecontroller/voicecommandlog.h"
#include "sphinxvoicecontroller/voicecommandmanager.h"
#include "support/glcontext.h"
#include "support/jsontext.h"
#include "support/pythonhome.h"
#include "support/settingsscope.h"
#include "support/testfiles.h"
#include "support/texturereadback.h"
#include "support/toolharness.h"
#include "support/treepaths.h"
#include "taskmanager/taskmanager.h"
#include "toolchain/toolchain.h"
#include "vfframework/vffbo.h"

namespace {

namespace fs = std::filesystem;
using TestSupport::ToolHarness;

constexpr const char* k_key = "M1cr0Ph0n3Lg4";
const char* const k_catalogue =
    "<tools><tool name=\"transformTool\" displayName=\"Move\" order=\"1\">"
    "<component class=\"VoiceControlComponent\" inputmode=\"always\" priority=\"0\"/></tool></tools>";
const std::string k_position = "\"position\":[0.1,-0.1,-0.4]";

std::string RunLine(const std::string& line) {
  std::string output;
  EXPECT_EQ(TestSupport::RunCommand(line + " 2>&1", &output), 0) << line << "\n" << output;
  return output;
}

std::string Speak(const fs::path& folder, const std::string& name, const std::string& phrase) {
  RunLine(std::string(VOXMIRA_PYTHON) + " " +
          TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/spoken_phrase.py") + " " +
          TestSupport::ShellQuote(folder.string()) + " " + name + " " + TestSupport::ShellQuote(phrase));
  return (folder / (name + ".wav")).string();
}

std::vector<std::int16_t> ReadPcm(const fs::path& file) {
  const std::string bytes = TestSupport::ReadFileBytes(file);
  std::vector<std::int16_t> samples(bytes.size() / 2);
  for (std::size_t i = 0; i < samples.size(); ++i)
    samples[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(
        static_cast<unsigned char>(bytes[2 * i]) | (static_cast<unsigned char>(bytes[2 * i + 1]) << 8)));
  return samples;
}

// The drawn part of an RGBA picture (bottom row first) with a margin: the
// head-up display's screen is mostly transparent, and tesseract reads the
// panel alone faster.
TestSupport::TextureTexels Drawn(const TestSupport::TextureTexels& whole) {
  int x0 = whole.width, y0 = whole.height, x1 = -1, y1 = -1;
  for (int y = 0; y < whole.height; ++y)
    for (int x = 0; x < whole.width; ++x)
      if (whole.At(x, y)[3] != 0) {
        x0 = std::min(x0, x);
        y0 = std::min(y0, y);
        x1 = std::max(x1, x);
        y1 = std::max(y1, y);
      }
  if (x1 < 0) return whole;
  x0 = std::max(0, x0 - 16);
  y0 = std::max(0, y0 - 16);
  x1 = std::min(whole.width - 1, x1 + 16);
  y1 = std::min(whole.height - 1, y1 + 16);
  TestSupport::TextureTexels part;
  part.width = x1 - x0 + 1;
  part.height = y1 - y0 + 1;
  for (int y = y0; y <= y1; ++y) {
    const std::uint8_t* row = whole.At(x0, y);
    part.rgba.insert(part.rgba.end(), row, row + static_cast<std::ptrdiff_t>(part.width) * 4);
  }
  return part;
}

class SpokenMicrophoneTest : public TestSupport::GlTest {
 protected:
  void TearDown() override {
    TaskManager::GetInstance()->WaitForAll();
    TaskManager::GetInstance()->ProcessCallbacks();
    m_harness.reset();
    Toolchain::s_isListeningForVoiceCommand = false;
    m_pulse.Stop();
    TestSupport::GlTest::TearDown();
  }

  VoxelProject* OpenProject(Core& core) {
    const fs::path parent = m_dir / "project";
    fs::create_directories(parent);
    ProjectIO::Project file = ProjectIO::CreateProject(parent, "volume");
    const auto channels = static_cast<ProjectIO::Channels>(1);
    file.SetUnpaddedImageDimensions(glm::ivec3(8));
    file.Init(ProjectIO::UINT8, channels, glm::ivec3(8), 1, 0);
    Raster raster =
        Raster::ConstructEmpty(ProjectIO::DataTypeAndChannelToRasterType(ProjectIO::UINT8, channels), glm::ivec3(8));
    MemoryReservation reservation = file.GetReserver().MakeReservation(raster.GetDataSize());
    EXPECT_TRUE(file.AddBlock(std::move(raster), 0, 0, std::move(reservation), true));
    file.FinilizeConversion();
    file.SetProjectCreationTime();
    file.Close();
    auto* project = new VoxelProject(&core);
    project->Init();
    EXPECT_TRUE(project->OpenProjectFile((parent / "volume").string().c_str(), false));
    core.SetProject(project);
    return project;
  }

  AudioTest::PulseFixture m_pulse;
  TestSupport::TempDir m_dir;
  TestSupport::SettingsScope m_settings;
  std::unique_ptr<ToolHarness> m_harness;
};

TEST_F(SpokenMicrophoneTest, HideTheCountingPointsSpokenIntoTheMicrophoneHidesThemAndTheDisplaySaysSo) {
  std::string reason;
  ASSERT_TRUE(m_pulse.Start(&reason)) << reason;
  const fs::path home = TestSupport::StartTestInterpreter();
  const std::string spoken = Speak(m_dir.Path(), "hide", "hide the counting points");
  const std::string decoy = Speak(m_dir.Path(), "decoy", "show the traces");
  Json::Value references(Json::arrayValue);
  for (const auto& [wav, text] : {std::pair<std::string, std::string>{decoy, "show the traces"},
                                  std::pair<std::string, std::string>{spoken, "hide the counting points"}}) {
    Json::Value one(Json::objectValue);
    one["wav"] = wav;
    one["text"] = text;
    references.append(one);
  }
  TestSupport::WriteFileBytes(home / "whisper_references.json", TestSupport::CompactJson(references));
  m_settings.SetString(VoiceCmd::VoiceCommandLog::k_keySetting, k_key);
  m_settings.SetString(VoiceCmd::VoiceCommandLog::k_addressSetting, "");
  std::error_code ignored;
  fs::remove(VoiceCmd::VoiceCommandLog::FilePath(), ignored);

  ToolHarness::Options options;
  options.runtime = TestSupport::HeadsetRuntime::LibOVR;
  options.description = "{\"frames\":[{\"right\":{" + k_position + "}},{\"right\":{\"pressed\":[\"menu\"]}}]}";
  options.catalogue = k_catalogue;
  options.torchMode = true;
  m_harness = std::make_unique<ToolHarness>(options);
  ASSERT_TRUE(m_harness->Started()) << m_harness->Failure();
  Core& core = m_harness->GetCore();
  AudioScene& audio = *core.GetAudioScene();
  // The engine's microphone is the daemon's default source.
  ASSERT_NE(audio.GetDeviceSelector()->GetCurrentInputDevice(), nullptr)
      << "OpenAL opened no microphone on the private sound server";
  for (int i = 0; i < 2000 && core.GetWhisperRunner()->IsLoading(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  VoxelProject* project = OpenProject(core);
  CountingPointManager& points = *project->GetCountingPointManager();
  points.SetShowCount(true);

  m_harness->RunFrame(0.01f);
  m_harness->RunFrame(0.01f);
  ASSERT_TRUE(Toolchain::s_isListeningForVoiceCommand);
  // What arrived before the button went down is not the command.
  audio.Update(0.01f);
  m_pulse.Speak(ReadPcm(m_dir / "hide.pcm"));
  // The frame loop's audio update at its own pace until the whole phrase
  // has gone through the server, and a little silence after it.
  const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  auto quietUntil = guard;
  while (std::chrono::steady_clock::now() < std::min(guard, quietUntil)) {
    audio.Update(0.01f);
    if (quietUntil == guard && m_pulse.VoiceDone())
      quietUntil = std::chrono::steady_clock::now() + std::chrono::milliseconds(600);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(m_pulse.VoiceDone()) << "the daemon did not take the phrase within 30 s";
  // No voice detector yet: speech is marked as heard, as the detector would.
  audio.SetIsVoiceDetected(true);
  m_harness->RunFrame(0.01f);
  audio.SetIsVoiceDetected(false);
  m_harness->LoadDescription("{\"frames\":[{\"right\":{" + k_position + ",\"pressed\":[]}},{}]}");
  m_harness->RunFrame(0.01f);
  m_harness->RunFrame(0.01f);
  ASSERT_FALSE(Toolchain::s_isListeningForVoiceCommand);

  VoiceCmd::VoiceCommandManager& commands = *core.GetVoiceCommandManager();
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (commands.GetValidCommands().empty() && commands.GetInvalidCommands().empty() &&
         std::chrono::steady_clock::now() < until) {
    TaskManager::GetInstance()->WaitForAll();
    TaskManager::GetInstance()->ProcessCallbacks();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(commands.GetValidCommands(), std::vector<std::string>{"hide the counting points"})
      << "heard instead: " << (commands.GetInvalidCommands().empty() ? "" : commands.GetInvalidCommands()[0]);
  EXPECT_FALSE(points.GetShowCount());

  // The head-up display as it is drawn, read by tesseract.
  HUD& hud = *core.GetHUD();
  hud.Update(0.01f);
  hud.PreDrawGUI();
  ASSERT_NE(hud.GetRenderTarget(), nullptr);
  const TestSupport::TextureTexels picture =
      Drawn(TestSupport::ReadTextureRGBA(*hud.GetRenderTarget()->m_colorTexture));
  ASSERT_GT(picture.width, 0);
  const fs::path raw = m_dir / "hud.rgba";
  TestSupport::WriteFileBytes(raw, std::string(picture.rgba.begin(), picture.rgba.end()));
  const std::string ocr =
      RunLine(std::string(VOXMIRA_PYTHON) + " " +
              TestSupport::ShellQuote(std::string(TestSupport::InSourceTree("tests/vxapplication/scripts")) +
                                      "/room_display_ocr.py") +
              " " + TestSupport::ShellQuote(raw.string()) + " " + std::to_string(picture.width) + " " +
              std::to_string(picture.height) + " 'Counting Points turned off'");
  EXPECT_EQ(ocr.substr(0, 3), "OK\n") << ocr;

  // At exit the log holds the transcript.
  m_harness.reset();
  const std::string script = std::string(TestSupport::InSourceTree("tests/usagereporter/scripts")) + "/usage_file.py";
  const Json::Value read = TestSupport::ParseJson(
      RunLine(std::string(VOXMIRA_PYTHON) + " " + TestSupport::ShellQuote(script) + " read " +
              TestSupport::ShellQuote(VoiceCmd::VoiceCommandLog::FilePath().string()) + " " + k_key));
  EXPECT_TRUE(read["problems"].empty()) << read["problems"].toStyledString();
  EXPECT_EQ(read["document"]["ValidVoiceCommands"][0u].asString(), "hide the counting points");
  fs::remove(home / "whisper_references.json", ignored);
}

}  // namespace
