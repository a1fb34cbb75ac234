// Hold-to-talk voice commands in a started application over the scripted
// head-set runtimes: a Menu hold over OpenVR that is too short records
// nothing and a long one starts after 0.35 s (command tone, the writer's
// buffer emptied, capture started, "whisperInput/voiceCommand.wav" in the
// program-data location) and stops on release; the Oculus menu button
// (button 5 over LibOVR) starts and stops at once and a second press
// without release is refused; nothing records outside torch mode although
// OpenVR Menu presses are still taken; an open voice prompt and a silent
// recording reach the user on the head-up display with their times and the
// log; a heard recording is written as a WAV file, transcribed by the
// speech runner in the embedded interpreter (the tests' stand-in "whisper"
// module, which reads the samples back as the characters of the phrase) on
// a worker of the task pool, and its cleaned text reaches the command
// manager on the frame thread (label tsan); the cleaning against Python's
// bytes model (scripts/voicecommand_oracle.py), invalid UTF-8 included; the
// head-up display's voice panel follows the recording.
#include <gtest/gtest.h>
#include <json/json.h>

#include <algorithm>
#include <chrono>
#include <glm/vec2.hpp>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "audio/audioscene.h"
#include "audio/wavewriter.h"
#include "core/core.h"
#include "vfframework/vfgui/eventmanager.h"
#include "foundation/voxels/autoannotation/voicetotext/whisperrunner.h"
#include "hud/hud.h"
#include "misc/coretrace.h"
#include "sphinxvoicecontroller/voicecommandevent.h"
#include "sphinxvoicecontroller/voicecommandmanager.h"
#include "support/glcontext.h"
#include "support/logcapture.h"
#include "support/pythonhome.h"
#include "support/testfiles.h"
#include "support/scriptoracle.h"
#include "support/toolharness.h"
#include "taskmanager/taskmanager.h"
#include "toolchain/components/voicecontrolcomponent.h"
#include "toolchain/tool.h"
#include "toolchain/toolchain.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "vfframework/vftextengine/textengine.h"
#include "vrwidgets/voiceprompt.h"
#include "vrwidgets/vrselector.h"
#include "vfframework/vffilesystem/filesystem.h"

namespace {

using TestSupport::ToolHarness;

// Only the voice control in every tool: nothing else takes the buttons.
const char* const k_catalogue =
    "<tools><tool name=\"transformTool\" displayName=\"Move\" order=\"1\">"
    "<component class=\"VoiceControlComponent\" inputmode=\"always\" priority=\"0\"/></tool>"
    "<tool name=\"CutplaneTool\" displayName=\"Cut\" order=\"2\">"
    "<component class=\"VoiceControlComponent\" inputmode=\"always\" priority=\"0\"/></tool>"
    "<tool name=\"None\" displayName=\"None\" order=\"3\">"
    "<component class=\"VoiceControlComponent\" inputmode=\"always\" priority=\"0\"/></tool></tools>";

const char* const k_startEntries[] = {"AudioScene::QueueCommandTone", "WaveWriter::Clear", "WaveWriter::StartRecording",
                                      "WaveWriter::SetOutputPath(whisperInput/voiceCommand.wav,5)"};

std::string OpenVRMenu(const char* kind) {
  return std::string("{\"events\":[{\"hand\":\"right\",\"kind\":\"") + kind + "\",\"button\":\"menu\"}]}";
}

// The right controller appears, then `frames` follow.
std::string OpenVRDescription(const std::vector<std::string>& frames) {
  std::string text = "{\"family\":\"vive\",\"frames\":[{\"right\":{\"position\":[0.1,-0.1,-0.4]}}";
  for (const std::string& frame : frames) text += "," + frame;
  return text + "]}";
}

std::string LibOVRDescription(const std::vector<std::string>& frames) {
  std::string text = "{\"frames\":[{\"right\":{\"position\":[0.1,-0.1,-0.4]}}";
  for (const std::string& frame : frames) text += "," + frame;
  return text + "]}";
}
const std::string k_ovrMenuDown = "{\"right\":{\"pressed\":[\"menu\"]}}";
const std::string k_ovrMenuUp = "{\"right\":{\"pressed\":[]}}";

// The entries of the shell's record that the voice command leaves.
std::vector<std::string> VoiceEntries() {
  std::vector<std::string> out;
  for (const std::string& e : ShellTrace::Entries())
    if (e.rfind("AudioScene::QueueCommandTone", 0) == 0 || e.rfind("WaveWriter::", 0) == 0 ||
        e.rfind("HUD::DisplayText", 0) == 0 || e.rfind("WhisperRunner::WriteWaveFile", 0) == 0)
      out.push_back(e);
  return out;
}
std::vector<std::string> StartEntries() { return {std::begin(k_startEntries), std::end(k_startEntries)}; }

// `phrase` (UTF-8, characters of the Basic Multilingual Plane) as the
// captured voice: one sample per character, the rest of the block silent.
void Speak(WaveWriter& writer, const std::string& phrase) {
  std::vector<std::uint16_t> samples;
  for (std::size_t i = 0; i < phrase.size();) {
    const unsigned char lead = static_cast<unsigned char>(phrase[i]);
    const int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : 3;
    std::uint32_t point = length == 1 ? lead : length == 2 ? lead & 0x1F : lead & 0x0F;
    for (int k = 1; k < length; ++k) point = (point << 6) | (static_cast<unsigned char>(phrase[i + k]) & 0x3F);
    samples.push_back(static_cast<std::uint16_t>(point));
    i += static_cast<std::size_t>(length);
  }
  samples.resize((samples.size() / 1354 + 1) * 1354, 0);
  for (std::size_t at = 0; at < samples.size(); at += 1354) writer.AddBuffer(&samples[at], WaveWriter::k_blockBytes);
}

std::string Hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (const unsigned char c : bytes) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

// Without the white space (classic locale) at either end.
std::string Trimmed(const std::string& text) {
  const char* const spaces = " \t\n\v\f\r";
  const std::size_t begin = text.find_first_not_of(spaces);
  if (begin == std::string::npos) return std::string();
  return text.substr(begin, text.find_last_not_of(spaces) - begin + 1);
}

// Keeps the type and thread of each voice command published.
class CommandListener : public VF::EventReceiver<VoiceCmd::VoiceCommandEvent> {
 public:
  void OnEvent(const VoiceCmd::VoiceCommandEvent& event) override {
    types.push_back(event.type);
    threads.push_back(std::this_thread::get_id());
  }
  std::vector<int> types;
  std::vector<std::thread::id> threads;
};

class VoiceControlTest : public TestSupport::GlTest {
 protected:
  void SetUp() override {
    TestSupport::GlTest::SetUp();
    Toolchain::s_isListeningForVoiceCommand = false;
    VoiceControlComponent::s_voiceDetected = false;
  }
  void TearDown() override {
    TaskManager::GetInstance()->WaitForAll();
    TaskManager::GetInstance()->ProcessCallbacks();
    m_harness.reset();
    Toolchain::s_isListeningForVoiceCommand = false;
    VoiceControlComponent::s_voiceDetected = false;
    TestSupport::GlTest::TearDown();
  }

  ToolHarness& Start(const std::string& description, TestSupport::HeadsetRuntime runtime, bool torch = true) {
    m_home = TestSupport::StartTestInterpreter();
    ToolHarness::Options options;
    options.runtime = runtime;
    options.description = description;
    options.catalogue = k_catalogue;
    options.torchMode = torch;
    m_harness = std::make_unique<ToolHarness>(options);
    EXPECT_TRUE(m_harness->Started()) << m_harness->Failure();
    Core& core = m_harness->GetCore();
    EXPECT_EQ(core.GetTorchMode(), torch);
    // The runner answers only once its model is loaded (a hang guard).
    for (int i = 0; torch && i < 2000 && core.GetWhisperRunner()->IsLoading(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(core.GetWhisperRunner()->IsLoading(), !torch);
    ShellTrace::Clear();
    return *m_harness;
  }
  Core& GetCore() { return m_harness->GetCore(); }
  VoiceControlComponent* RightVoice() {
    const std::shared_ptr<Tool> tool =
        m_harness->GetToolchain().GetActiveTool(m_harness->GetToolchain().GetRightController());
    return tool ? tool->GetComponent<VoiceControlComponent>() : nullptr;
  }
  // The text the head-up display would show for `text`.
  static std::string Wrapped(const std::string& text) {
    TextEngine& engine = TextEngine::GetInstance();
    if (!engine.IsInitialised()) return text;
    const std::string wrapped = engine.GetWordWrappedString(text, 1200, engine.GetFontStyle("Heading1"));
    return wrapped.empty() ? text : wrapped;
  }
  // What the command manager has heard so far: its two lists together.
  std::size_t HeardCount() {
    VoiceCmd::VoiceCommandManager* commands = GetCore().GetVoiceCommandManager();
    return commands->GetValidCommands().size() + commands->GetInvalidCommands().size();
  }
  // Runs the pool's completions on this (the frame) thread until the
  // command manager has heard `count` transcripts or five seconds pass.
  void FinishTranscriptions(std::size_t count) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (HeardCount() < count && std::chrono::steady_clock::now() < until) {
      TaskManager::GetInstance()->WaitForAll();
      TaskManager::GetInstance()->ProcessCallbacks();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }

  std::unique_ptr<ToolHarness> m_harness;
  std::filesystem::path m_home;
};

TEST_F(VoiceControlTest, AMenuHoldOfThreeTenthsRecordsNothingAndOneOfFourTenthsStartsAfterThirtyFiveHundredths) {
  // Frames of 0.1 s: the press frame's update counts the first 0.1 s.
  const std::string idle = "{}";
  ToolHarness& harness = Start(OpenVRDescription({OpenVRMenu("press"), idle, idle, OpenVRMenu("unpress"), idle,
                                                  OpenVRMenu("press"), idle, idle, idle, idle, OpenVRMenu("unpress")}),
                               TestSupport::HeadsetRuntime::OpenVR);
  ASSERT_TRUE(harness.Started());
  ASSERT_EQ(GetCore().GetVRSelector()->GetCurrentState(), 3);
  harness.RunFrame(0.1f);
  ASSERT_NE(RightVoice(), nullptr);
  std::vector<int> listening;
  std::vector<float> held;
  for (int frame = 0; frame < 11; ++frame) {
    harness.RunFrame(0.1f);
    listening.push_back(Toolchain::s_isListeningForVoiceCommand ? 1 : 0);
    held.push_back(RightVoice()->holdTime);
  }
  // 0.3 s held, let go: never recorded. 0.4 s into the second hold it
  // records (the update where the hold passed 0.35 s) until the release.
  EXPECT_EQ(listening, (std::vector<int>{0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0}));
  EXPECT_NEAR(held[2], 0.3f, 1e-5f);
  EXPECT_EQ(held[3], 0.0f) << "the release resets the hold";
  EXPECT_FALSE(RightVoice()->holding);
  std::vector<std::string> expected = StartEntries();
  expected.push_back("WaveWriter::StopRecording");
  // Silence: the quiet-audio message follows the stop.
  const std::vector<std::string> entries = VoiceEntries();
  ASSERT_GE(entries.size(), expected.size());
  EXPECT_EQ(std::vector<std::string>(entries.begin(), entries.begin() + static_cast<long>(expected.size())), expected);
  EXPECT_FALSE(GetCore().GetWaveWriter()->IsRecording());
}

TEST_F(VoiceControlTest, AtThirtySecondsOfASecondTheHoldStartsInTheFirstFrameBeyondThirtyFiveHundredths) {
  // Frames of 1/32 s add up exactly: 0.34375 s after the eleventh frame of
  // the hold, 0.375 s after the twelfth.
  std::vector<std::string> frames = {OpenVRMenu("press")};
  for (int i = 0; i < 13; ++i) frames.push_back("{}");
  ToolHarness& harness = Start(OpenVRDescription(frames), TestSupport::HeadsetRuntime::OpenVR);
  ASSERT_TRUE(harness.Started());
  const float dt = 1.0f / 32.0f;
  harness.RunFrame(dt);
  int started = -1;
  for (int frame = 1; frame <= 14; ++frame) {
    harness.RunFrame(dt);
    if (started < 0 && Toolchain::s_isListeningForVoiceCommand) started = frame;
  }
  EXPECT_EQ(started, 12);
  EXPECT_TRUE(RightVoice()->holding) << "still held";
}

TEST_F(VoiceControlTest, TheOculusMenuButtonStartsAndStopsAtOnceAndASecondPressIsRefused) {
  ToolHarness& harness =
      Start(LibOVRDescription({k_ovrMenuDown, "{}", k_ovrMenuUp, "{}"}), TestSupport::HeadsetRuntime::LibOVR);
  ASSERT_TRUE(harness.Started());
  ASSERT_EQ(GetCore().GetVRSelector()->GetCurrentState(), 2);
  harness.RunFrame(0.01f);
  harness.RunFrame(0.01f);
  EXPECT_TRUE(Toolchain::s_isListeningForVoiceCommand) << "button 5 starts in its own frame, no hold";
  EXPECT_EQ(VoiceEntries(), StartEntries());
  EXPECT_TRUE(GetCore().GetWaveWriter()->IsRecording());
  EXPECT_EQ(GetCore().GetWaveWriter()->GetOutputPath(), "whisperInput/voiceCommand.wav");
  EXPECT_EQ(GetCore().GetWaveWriter()->GetLocation(), 5);

  // A second press while recording: refused, nothing starts again.
  VoiceControlComponent* voice = RightVoice();
  ASSERT_NE(voice, nullptr);
  ShellTrace::Clear();
  const ToolComponent::ControllerPtr right = harness.GetToolchain().GetRightController();
  EXPECT_FALSE(voice->OnPress(right, nullptr, 5));
  EXPECT_TRUE(VoiceEntries().empty());
  EXPECT_TRUE(Toolchain::s_isListeningForVoiceCommand);
  // Another hand's component cannot start one either: the flag is the
  // process's; its release of button 5 stops the one that runs.
  Tool otherTool(&GetCore(), "other");
  VoiceControlComponent* other = otherTool.CreateComponent<VoiceControlComponent>();
  EXPECT_FALSE(other->OnPress(right, nullptr, 5));
  EXPECT_TRUE(VoiceEntries().empty());
  EXPECT_FALSE(other->OnUnpress(right, nullptr, 5));
  EXPECT_FALSE(Toolchain::s_isListeningForVoiceCommand);
  EXPECT_EQ(VoiceEntries().front(), "WaveWriter::StopRecording");
  // Start again for the runtime's own release below.
  EXPECT_TRUE(voice->OnPress(right, nullptr, 5));

  harness.RunFrame(0.01f);
  harness.RunFrame(0.01f);
  EXPECT_FALSE(Toolchain::s_isListeningForVoiceCommand);
  EXPECT_FALSE(GetCore().GetWaveWriter()->IsRecording());
  // Over LibOVR a Menu (button 0) press is not the voice button.
  EXPECT_FALSE(voice->OnPress(right, nullptr, 0));
  EXPECT_FALSE(voice->OnUnpress(right, nullptr, 0));
  // The release of button 5 answers false, recording or not.
  EXPECT_TRUE(voice->OnPress(right, nullptr, 5));
  EXPECT_FALSE(voice->OnUnpress(right, nullptr, 5));
  EXPECT_FALSE(voice->OnUnpress(right, nullptr, 5));
}

TEST_F(VoiceControlTest, OutsideTorchModeNothingRecordsButOpenVRMenuPressesAreStillTaken) {
  ToolHarness& harness = Start(OpenVRDescription({"{}"}), TestSupport::HeadsetRuntime::OpenVR, false);
  ASSERT_TRUE(harness.Started());
  harness.RunFrame(0.1f);
  harness.RunFrame(0.1f);
  VoiceControlComponent* voice = RightVoice();
  ASSERT_NE(voice, nullptr);
  const ToolComponent::ControllerPtr right = harness.GetToolchain().GetRightController();
  EXPECT_TRUE(voice->OnPress(right, nullptr, 0));
  for (int i = 0; i < 6; ++i) voice->Update(0.1f);
  EXPECT_FALSE(Toolchain::s_isListeningForVoiceCommand);
  EXPECT_FALSE(voice->OnUnpress(right, nullptr, 0)) << "nothing was recording";
  EXPECT_TRUE(voice->OnPress(right, nullptr, 5)) << "button 5 is taken, the start does nothing";
  EXPECT_FALSE(Toolchain::s_isListeningForVoiceCommand);
  // A recording that runs when torch mode goes away is not stopped either.
  Toolchain::s_isListeningForVoiceCommand = true;
  voice->StopVoiceCommand();
  EXPECT_TRUE(Toolchain::s_isListeningForVoiceCommand);
  Toolchain::s_isListeningForVoiceCommand = false;
  EXPECT_TRUE(VoiceEntries().empty());
  // Other buttons are never the voice control's.
  for (const std::uint32_t button : {1u, 2u, 3u, 4u, 6u}) {
    EXPECT_FALSE(voice->OnPress(right, nullptr, button)) << button;
    EXPECT_FALSE(voice->OnUnpress(right, nullptr, button)) << button;
  }
}

TEST_F(VoiceControlTest, AnOpenVoicePromptShowsItsMessageForFourSecondsAndRecordsNothing) {
  ToolHarness& harness = Start(OpenVRDescription({"{}"}), TestSupport::HeadsetRuntime::OpenVR);
  ASSERT_TRUE(harness.Started());
  harness.RunFrame(0.1f);
  harness.RunFrame(0.1f);
  GetCore().GetVoicePrompt()->SetShown(true);
  VoiceControlComponent* voice = RightVoice();
  ASSERT_NE(voice, nullptr);
  ShellTrace::Clear();
  voice->StartVoiceCommand();
  EXPECT_FALSE(Toolchain::s_isListeningForVoiceCommand);
  const std::string shown = Wrapped("To use voice commands, close the prompt window");
  EXPECT_EQ(VoiceEntries(), (std::vector<std::string>{"HUD::DisplayText(" + shown + ",4000,1)"}));
  EXPECT_EQ(GetCore().GetHUD()->GetText(), shown);
  EXPECT_EQ(GetCore().GetHUD()->GetTextPosition(), glm::vec2(0.0f));
  EXPECT_FALSE(GetCore().GetWaveWriter()->IsRecording());
  GetCore().GetVoicePrompt()->SetShown(false);
}

TEST_F(VoiceControlTest, ASilentRecordingShowsTheQuietMessageLogsTheSkipAndQueuesNoTranscription) {
  ToolHarness& harness =
      Start(LibOVRDescription({k_ovrMenuDown, "{}", k_ovrMenuUp}), TestSupport::HeadsetRuntime::LibOVR);
  ASSERT_TRUE(harness.Started());
  GetCore().GetWhisperRunner()->ClearWriteCalls();
  const std::size_t heardBefore = HeardCount();
  TestSupport::LogCapture log;
  for (int i = 0; i < 4; ++i) harness.RunFrame(0.01f);
  EXPECT_FALSE(Toolchain::s_isListeningForVoiceCommand);
  const std::string shown = Wrapped(
      "Are you speaking? Your audio is very quiet.\n\nCheck mic settings and make sure a headset mic is selected.");
  std::vector<std::string> expected = StartEntries();
  expected.push_back("WaveWriter::StopRecording");
  expected.push_back("HUD::DisplayText(" + shown + ",5000,1)");
  EXPECT_EQ(VoiceEntries(), expected);
  EXPECT_EQ(GetCore().GetHUD()->GetText(), shown);
  EXPECT_EQ(log.Count("W: No voice detected. Skipping voice command transcribe step.\n"), 1u) << log.Text();
  EXPECT_TRUE(log.Has("voicecontrolcomponent.cpp")) << "the file-and-line line follows";
  TaskManager::GetInstance()->WaitForAll();
  TaskManager::GetInstance()->ProcessCallbacks();
  EXPECT_TRUE(GetCore().GetWhisperRunner()->GetWriteCalls().empty());
  EXPECT_EQ(HeardCount(), heardBefore);
}

TEST_F(VoiceControlTest, AHeardRecordingIsTranscribedOnAWorkerAndItsCleanedTextRunsOnTheFrameThread) {
  ToolHarness& harness =
      Start(LibOVRDescription({k_ovrMenuDown, "{}", "{}", k_ovrMenuUp}), TestSupport::HeadsetRuntime::LibOVR);
  ASSERT_TRUE(harness.Started());
  WhisperRunner& runner = *GetCore().GetWhisperRunner();
  runner.ClearWriteCalls();
  VoiceCmd::VoiceCommandManager& commands = *GetCore().GetVoiceCommandManager();
  const std::size_t validBefore = commands.GetValidCommands().size();
  const std::size_t heardBefore = HeardCount();
  // A listener of the Core's voice-command channel sees the command and
  // the thread it is published on.
  CommandListener listener;
  GetCore().GetEventManager()->Subscribe<VoiceCmd::VoiceCommandEvent>(&listener, 1);
  AudioScene& audio = *GetCore().GetAudioScene();
  TestSupport::LogCapture log;
  harness.RunFrame(0.01f);
  harness.RunFrame(0.01f);
  ASSERT_TRUE(Toolchain::s_isListeningForVoiceCommand);
  Speak(*GetCore().GetWaveWriter(), "Show Mesh, Please?");
  // Speech in one frame only is enough: the flag is kept until the stop.
  audio.SetIsVoiceDetected(true);
  harness.RunFrame(0.01f);
  audio.SetIsVoiceDetected(false);
  harness.RunFrame(0.01f);
  harness.RunFrame(0.01f);
  EXPECT_FALSE(Toolchain::s_isListeningForVoiceCommand);
  EXPECT_FALSE(VoiceControlComponent::s_voiceDetected) << "cleared for the next recording";
  EXPECT_EQ(GetCore().GetHUD()->GetText(), "") << "the text panel is cleared";
  FinishTranscriptions(heardBefore + 1);
  const std::vector<WhisperRunner::WriteCall> writes = runner.GetWriteCalls();
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].name, "voiceCommand");
  EXPECT_TRUE(writes[0].wait);
  EXPECT_NE(writes[0].thread, std::this_thread::get_id()) << "the transcription blocks a worker, not the frame";
  ASSERT_EQ(commands.GetValidCommands().size(), validBefore + 1);
  EXPECT_EQ(commands.GetValidCommands().back(), "show mesh please");
  ASSERT_EQ(listener.types.size(), 1u);
  EXPECT_EQ(listener.types[0], 14) << "surfaces";
  EXPECT_EQ(listener.threads[0], std::this_thread::get_id()) << "the command runs on the frame thread";
  GetCore().GetEventManager()->Unsubscribe<VoiceCmd::VoiceCommandEvent>(&listener);
  EXPECT_EQ(log.Count("I: Transcribed: Show Mesh, Please?\n"), 1u) << log.Text();
  EXPECT_FALSE(log.Has("No voice detected"));
  // The recording reached the module as the WAV file of program data, as
  // Python's wave module reads it: 16-bit mono PCM at the voice rate.
  const std::vector<std::string> calls =
      TestSupport::NonEmptyLines(TestSupport::ReadFileBytes(m_home / "whisper_calls.jsonl"));
  Json::Value audioCall;
  for (const std::string& line : calls) {
    Json::Value call;
    Json::Reader().parse(line, call);
    if (call["call"].asString() == "load_audio") audioCall = call;
  }
  EXPECT_EQ(audioCall["path"].asString(),
            VF::FileSystem::GetAbsolutePath("whisperInput/voiceCommand.wav", VF::Location::ProgramData).string());
  EXPECT_EQ(audioCall["channels"].asInt(), 1);
  EXPECT_EQ(audioCall["width"].asInt(), 2);
  EXPECT_EQ(audioCall["rate"].asInt(), 48000);
  EXPECT_EQ(audioCall["samples"].asInt(), 1354);
}

TEST_F(VoiceControlTest, TranscriptsAreCleanedAsPythonsBytesModelCleansThemAndInvalidUtf8PassesUnchanged) {
  ToolHarness& harness = Start(OpenVRDescription({"{}"}), TestSupport::HeadsetRuntime::OpenVR);
  ASSERT_TRUE(harness.Started());
  harness.RunFrame(0.1f);
  harness.RunFrame(0.1f);
  VoiceControlComponent* voice = RightVoice();
  ASSERT_NE(voice, nullptr);
  const std::vector<std::string> transcripts = {
      "Show Mesh, Please?",
      "  Two  Spaces,kept  ",
      "A\\B/C:D*E?F\"G<H>I|J,K",
      "\xc3\x89T\xc3\x89 \xff\xfe Open\x80 File",  // capital E acute, bytes that are no UTF-8
      "",
      "already clean",
      "\xed\xa0\x80 surrogate, NUL-free \xc0\xaf",
  };
  Json::Value cases(Json::arrayValue);
  for (const std::string& t : transcripts) {
    Json::Value one(Json::objectValue);
    one["hex"] = Hex(t);
    cases.append(one);
  }
  const Json::Value answers = TestSupport::RunCaseOracle("voicecommand_oracle.py", cases);
  ASSERT_EQ(answers.size(), transcripts.size());

  // Every transcript, the bytes that no Python text gives included, is
  // cleaned as the model cleans it.
  for (std::size_t i = 0; i < transcripts.size(); ++i)
    EXPECT_EQ(Hex(VoiceControlComponent::CleanTranscript(transcripts[i])),
              answers[static_cast<int>(i)]["hex"].asString())
        << i;

  // End to end, spoken: what a Python text can hold arrives as it was
  // said; a lone surrogate, which UTF-8 cannot hold, as its escape.
  const std::vector<std::string> spoken = {
      "Show Mesh, Please?", "  Two  Spaces,kept  ", "A\\B/C:D*E?F\"G<H>I|J,K", "\xc3\x89T\xc3\x89 Open File",
      "already clean", "\xed\xb3\xbf surrogate, NUL-free",
  };
  const std::vector<std::string> heard = {
      "Show Mesh, Please?", "  Two  Spaces,kept  ", "A\\B/C:D*E?F\"G<H>I|J,K", "\xc3\x89T\xc3\x89 Open File",
      "already clean", "\\udcff surrogate, NUL-free",
  };
  Json::Value heardCases(Json::arrayValue);
  for (const std::string& t : heard) {
    Json::Value one(Json::objectValue);
    one["hex"] = Hex(t);
    heardCases.append(one);
  }
  const Json::Value heardAnswers = TestSupport::RunCaseOracle("voicecommand_oracle.py", heardCases);
  ASSERT_EQ(heardAnswers.size(), heard.size());
  VoiceCmd::VoiceCommandManager& commands = *GetCore().GetVoiceCommandManager();
  // What the manager heard of each phrase: the recognised transcript as it
  // came, or the other trimmed.
  std::vector<std::string> heardTexts;
  const ToolComponent::ControllerPtr right = harness.GetToolchain().GetRightController();
  for (std::size_t i = 0; i < spoken.size(); ++i) {
    // Over OpenVR: press, hold past the threshold, speech, release.
    ASSERT_TRUE(voice->OnPress(right, nullptr, 0));
    voice->Update(0.4f);
    ASSERT_TRUE(Toolchain::s_isListeningForVoiceCommand) << i;
    Speak(*GetCore().GetWaveWriter(), spoken[i]);
    GetCore().GetAudioScene()->SetIsVoiceDetected(true);
    voice->Update(0.01f);
    GetCore().GetAudioScene()->SetIsVoiceDetected(false);
    ASSERT_TRUE(voice->OnUnpress(right, nullptr, 0)) << i;
    const std::size_t valid = commands.GetValidCommands().size();
    const std::size_t before = HeardCount();
    FinishTranscriptions(before + 1);
    ASSERT_EQ(HeardCount(), before + 1) << i;
    const bool recognised = commands.GetValidCommands().size() > valid;
    heardTexts.push_back(recognised ? commands.GetValidCommands().back() : commands.GetInvalidCommands().back());
    const std::string expected = TestSupport::HexToBytes(heardAnswers[static_cast<int>(i)]["hex"].asString());
    EXPECT_EQ(Hex(heardTexts.back()), Hex(recognised ? expected : Trimmed(expected))) << i;
  }
  // Spaces inside are kept as they came; the ends of a transcript that
  // matches no command are trimmed.
  EXPECT_EQ(heardTexts[1], "two  spaceskept");
  // The non-UTF-8 bytes reach the manager as they were.
  EXPECT_NE(VoiceControlComponent::CleanTranscript(transcripts[3]).find("\xff\xfe open\x80 file"), std::string::npos);
  // (its backslash goes with the cleaning)
  EXPECT_EQ(heardTexts[5], "udcff surrogate nul-free");
}

TEST_F(VoiceControlTest, TheHeadUpDisplaysVoicePanelFollowsTheRecording) {
  ToolHarness& harness =
      Start(LibOVRDescription({k_ovrMenuDown, "{}", k_ovrMenuUp, "{}"}), TestSupport::HeadsetRuntime::LibOVR);
  ASSERT_TRUE(harness.Started());
  HUD& hud = *GetCore().GetHUD();
  if (hud.GetScreen() == nullptr) {
    GUILoader::GetInstance().SetGUIDirectory("Menus/");
    hud.Init(glm::ivec2(1920, 1080), glm::ivec2(50, 50));
  }
  ASSERT_NE(hud.GetScreen(), nullptr) << "HUDTemplate.xml did not load";
  // As the application's frame asks it: the update, then the screen
  // refreshed and rendered before the eyes are drawn.
  auto panelShown = [&hud] {
    hud.Update(0.01f);
    hud.PreDrawGUI();
    const VF::GUI::Element* panel = VF::GUI::FindChild(hud.GetScreen(), "VoiceControl");
    return panel != nullptr && panel->m_visible;
  };
  std::vector<int> shown;
  for (int i = 0; i < 5; ++i) {
    harness.RunFrame(0.01f);
    shown.push_back(panelShown() ? 1 : 0);
  }
  EXPECT_EQ(shown, (std::vector<int>{0, 1, 1, 0, 0}));
}

}  // namespace
