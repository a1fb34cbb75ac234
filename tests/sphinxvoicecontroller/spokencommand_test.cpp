// A spoken command end to end in a started application over the scripted
// LibOVR runtime: espeak-ng says "hide the counting points"; while the
// voice button is held its samples go into the voice recorder as the
// microphone would give them (no sound server here); the speech runner's
// stand-in "whisper" module, registered with the spoken clip and a decoy,
// transcribes the recording by cross-correlation; the counting points of
// the open project are hidden, the head-up display says so and the log
// written at exit holds the transcript (read by Python's json).
#include <gtest/gtest.h>
#include <json/json.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "audio/audioscene.h"
#include "audio/wavewriter.h"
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
#include "support/toolharness.h"
#include "support/treepaths.h"
#include "taskmanager/taskmanager.h"
#include "toolchain/toolchain.h"
#include "vfframework/vftextengine/textengine.h"

namespace {

namespace fs = std::filesystem;
using TestSupport::ToolHarness;

// The test stores this text as the log's key setting and hands the same text to usage_file.py at
// the end, so both uses must stay on this one constant.
constexpr const char* k_key = "Sp0kEn4Cmd7Lg";
const char* const k_catalogue =
    "<tools><tool name=\"transformTool\" displayName=\"Move\" order=\"1\">"
    "<component class=\"VoiceControlComponent\" inputmode=\"always\" priority=\"0\"/></tool></tools>";
// Script entries for pressing and releasing the button. The release is written out as an empty
// pressed list, while the plain {} entries between the two name no buttons at all.
const std::string k_down = "{\"right\":{\"pressed\":[\"menu\"]}}";
const std::string k_up = "{\"right\":{\"pressed\":[]}}";

// Runs a shell line with its error output folded into the result, so a failure shows the tool's
// own message. The check is non-fatal: after a failing command the caller still gets whatever was
// printed.
std::string RunLine(const std::string& line) {
  std::string output;
  EXPECT_EQ(TestSupport::RunCommand(line + " 2>&1", &output), 0) << line << "\n" << output;
  return output;
}

std::string Speak(const fs::path& folder, const std::string& name, const std::string& phrase) {
  RunLine(std::string(VOXMIRA_PYTHON) + " " + TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/spoken_phrase.py") +
      " " + TestSupport::ShellQuote(folder.string()) + " " + name + " " + TestSupport::ShellQuote(phrase));
  return (folder / (name + ".wav")).string();
}

class SpokenCommandTest : public TestSupport::GlTest {
 protected:
  // Tasks still running are finished and their callbacks run while the application is alive, and
  // only then is the harness dropped. The listening flag is static and outlives the fixture, so a
  // test that stopped with the button held would otherwise pass it on to the next one.
  void TearDown() override {
    TaskManager::GetInstance()->WaitForAll();
    TaskManager::GetInstance()->ProcessCallbacks();
    m_harness.reset();
    Toolchain::s_isListeningForVoiceCommand = false;
    TestSupport::GlTest::TearDown();
  }

  // Writes a one-channel 8-bit volume of 8x8x8 voxels to disk, then opens it as a user's project.
  // The project is handed to the core and nothing here deletes it; callers only borrow the
  // returned pointer.
  VoxelProject* OpenProject(Core& core) {
    const fs::path parent = m_dir / "project";
    fs::create_directories(parent);
    ProjectIO::Project file = ProjectIO::CreateProject(parent, "volume");
    const auto channels = static_cast<ProjectIO::Channels>(1);
    file.SetUnpaddedImageDimensions(glm::ivec3(8));
    file.Init(ProjectIO::UINT8, channels, glm::ivec3(8), 1, 0);
    Raster raster =
        Raster::ConstructEmpty(ProjectIO::DataTypeAndChannelToRasterType(ProjectIO::UINT8, channels), glm::ivec3(8));
    // The size must be taken before the next statement, which moves the raster away together with
    // this reservation.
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

  TestSupport::TempDir m_dir;
  TestSupport::SettingsScope m_settings;
  std::unique_ptr<ToolHarness> m_harness;
};

TEST_F(SpokenCommandTest, HoldingTheVoiceButtonWhileHideTheCountingPointsIsSpokenHidesThem) {
  const fs::path home = TestSupport::StartTestInterpreter();
  const std::string spoken = Speak(m_dir.Path(), "hide", "hide the counting points");
  const std::string decoy = Speak(m_dir.Path(), "decoy", "show the traces");
  Json::Value references(Json::arrayValue);
  // The decoy is registered first, so a transcriber that simply answered with its first entry
  // would fail the test.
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
  // A log left by an earlier run must not pass for this run's. With the error code overload a
  // missing file does not throw.
  fs::remove(VoiceCmd::VoiceCommandLog::FilePath(), ignored);

  ToolHarness::Options options;
  options.runtime = TestSupport::HeadsetRuntime::LibOVR;
  // The button goes down in the second entry and up in the fifth. The two RunFrame calls before
  // the listening check reach the press, the three after it reach the release; adding a frame on
  // either side means changing this script too.
  options.description = "{\"frames\":[{\"right\":{\"position\":[0.1,-0.1,-0.4]}}," + k_down + ",{},{}," + k_up + ",{}]}";
  options.catalogue = k_catalogue;
  options.torchMode = true;
  m_harness = std::make_unique<ToolHarness>(options);
  ASSERT_TRUE(m_harness->Started()) << m_harness->Failure();
  Core& core = m_harness->GetCore();
  // Waits at least 10 s in the worst case (2000 times 5 ms) and then goes on without failing by
  // itself.
  for (int i = 0; i < 2000 && core.GetWhisperRunner()->IsLoading(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  VoxelProject* project = OpenProject(core);
  CountingPointManager& points = *project->GetCountingPointManager();
  // Switched on first, so that finding it off at the end proves the command worked.
  points.SetShowCount(true);

  m_harness->RunFrame(0.01f);
  m_harness->RunFrame(0.01f);
  ASSERT_TRUE(Toolchain::s_isListeningForVoiceCommand);
  // The voice as the microphone gives it: blocks of the recorder's size.
  std::string pcm = TestSupport::ReadFileBytes(m_dir / "hide.pcm");
  std::vector<std::uint16_t> samples(pcm.size() / 2);
  // Joins two bytes, low one first: 0x34 0x12 becomes 0x1234. Without the unsigned char casts a
  // low byte of 0x80 or more could be sign-extended and overwrite the high byte.
  for (std::size_t i = 0; i < samples.size(); ++i)
    samples[i] = static_cast<std::uint16_t>(static_cast<unsigned char>(pcm[2 * i]) |
                                            (static_cast<unsigned char>(pcm[2 * i + 1]) << 8));
  const std::size_t block = WaveWriter::k_blockBytes / 2;
  // Pads with silence to whole blocks, because each AddBuffer call below is told to take a full
  // one. With a block of 100, 250 samples grow to 300, and exactly 200 also grow to 300.
  samples.resize((samples.size() / block + 1) * block, 0);
  for (std::size_t at = 0; at < samples.size(); at += block)
    core.GetWaveWriter()->AddBuffer(&samples[at], WaveWriter::k_blockBytes);
  // The samples went straight to the recorder, so the voice flag is set by hand for one frame
  // while the button is still held, and cleared before the release.
  core.GetAudioScene()->SetIsVoiceDetected(true);
  m_harness->RunFrame(0.01f);
  core.GetAudioScene()->SetIsVoiceDetected(false);
  m_harness->RunFrame(0.01f);
  m_harness->RunFrame(0.01f);
  ASSERT_FALSE(Toolchain::s_isListeningForVoiceCommand);

  VoiceCmd::VoiceCommandManager& commands = *core.GetVoiceCommandManager();
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // Either list ends the wait, so a misheard phrase fails at the next check at once instead of
  // after 30 s. No frames run here, so the loop itself has to finish the tasks and deliver their
  // callbacks.
  while (commands.GetValidCommands().empty() && commands.GetInvalidCommands().empty() &&
         std::chrono::steady_clock::now() < until) {
    TaskManager::GetInstance()->WaitForAll();
    TaskManager::GetInstance()->ProcessCallbacks();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(commands.GetValidCommands(), std::vector<std::string>{"hide the counting points"});
  EXPECT_FALSE(points.GetShowCount());
  TextEngine& engine = TextEngine::GetInstance();
  std::string expected = "Counting Points turned off";
  // The display wraps its text, so the expectation is wrapped the same way; without an initialised
  // text engine, or with an empty result, the plain sentence is compared.
  if (engine.IsInitialised()) {
    const std::string wrapped = engine.GetWordWrappedString(expected, 1200, engine.GetFontStyle("Heading1"));
    if (!wrapped.empty()) expected = wrapped;
  }
  EXPECT_EQ(core.GetHUD()->GetText(), expected);

  // At exit the log holds the transcript.
  m_harness.reset();
  // The references to the core, the project's points and the commands must not be used from here
  // on, as the harness is gone. Only files on disk are read.
  const std::string script = std::string(TestSupport::InSourceTree("tests/usagereporter/scripts")) + "/usage_file.py";
  const Json::Value read = TestSupport::ParseJson(
      RunLine(std::string(VOXMIRA_PYTHON) + " " + TestSupport::ShellQuote(script) + " read " +
          TestSupport::ShellQuote(VoiceCmd::VoiceCommandLog::FilePath().string()) + " " + k_key));
  EXPECT_TRUE(read["problems"].empty()) << read["problems"].toStyledString();
  // The index is unsigned because a plain 0 could also be taken as a null string key by
  // Json::Value.
  EXPECT_EQ(read["document"]["ValidVoiceCommands"][0u].asString(), "hide the counting points");
  fs::remove(home / "whisper_references.json", ignored);
}

}  // namespace
