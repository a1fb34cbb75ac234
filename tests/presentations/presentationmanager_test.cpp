// The presentation manager over a Core: presentations written by the
// presentation oracle played item by item from the library, with the
// learning modules, the capture skip, the steps and jumps, the stops and
// their callbacks, the build check, the missing projects, the end with its
// score prompt and the dashboard's statuses, and the presentation recorded
// as a video.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "audio/audioplayer.h"
#include "capture/capturemanager.h"
#include "capture/videooutput.h"
#include "cloudxr/cloudxrconcierge.h"
#include "configsettings/configmanager.h"
#include "datalibraries/presentationlibrary.h"
#include "foundation/learningmodules/learningmodulestate.h"
#include "hud/hud.h"
#include "keyframes/keyframecapturereceiver.h"
#include "keyframes/keyframemanager.h"
#include "misc/coretrace.h"
#include "narration/narrationplayer.h"
#include "narration/presentationfilewriter.h"
#include "presentations/presentationmanager.h"
#include "presentations/presentationmanagerhost.h"
#include "projects/menufeedbackhost.h"
#include "support/keyframecapturereceiverprobe.h"
#include "support/keyframemanagerprobe.h"
#include "support/logcapture.h"
#include "support/narrationplayerprobe.h"
#include "support/presentationmanagerprobe.h"
#include "support/programhome.h"
#include "support/recordingcallback.h"
#include "support/sessioncore.h"
#include "support/supplementalfilemanagerprobe.h"
#include "support/testfiles.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vffilesystem/memorystream.h"

namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

// What the floors above the room are asked: the podium, the prompt.
struct Asked {
  Strings host;
  Strings prompts;  // "title|message|option1|option2"
};

class RecordingPresentationHost final : public PresentationManagerHost {
 public:
  RecordingPresentationHost(Asked* asked, PresentationLibrary* library) : m_asked(asked), m_library(library) {}
  void SetPodiumPreviewMode(int mode) override { m_asked->host.push_back("SetPodiumPreviewMode(" + std::to_string(mode) + ")"); }
  void ReloadViewerPodium() override { m_asked->host.push_back("ReloadViewerPodium"); }
  void ResetVirtualDisplay(bool level, bool force) override {
    m_asked->host.push_back("ResetVirtualDisplay(" + std::to_string(level) + "," + std::to_string(force) + ")");
  }
  PresentationLibrary* Library() const override { return m_library; }

 private:
  Asked* m_asked;
  PresentationLibrary* m_library;
};

class PromptRecorder final : public MenuFeedbackHost {
 public:
  explicit PromptRecorder(Asked* asked) : m_asked(asked) {}
  void MarkHiddenToolsDirty() override {}
  void RefreshChannelCheckboxes() override {}
  void RegenerateNarratorMenu() override {}
  void ReloadWristMenu(int, bool) override {}
  void ReloadProjectDependentMenus(int) override {}
  bool IsTransferFunctionShown() const override { return false; }
  bool ShowPrompt(const std::string& message, const std::string& title, const std::string& option1,
                  const std::string& option2, const std::string& /*option3*/, const std::function<void()>&,
                  const std::function<void()>&, const std::function<void()>&) override {
    m_asked->prompts.push_back(title + "|" + message + "|" + option1 + "|" + option2);
    return true;
  }
  bool ShowNotice(const std::string&, float) override { return true; }

 private:
  Asked* m_asked;
};

class PresentationManagerTest : public testing::Test {
 protected:
  void SetUp() override {
    m_core = std::make_unique<TestSupport::SessionCore>();
    m_core->AddPresentationManager();
    m_core->AddLearningModuleStates();
    m_core->AddKeyFrames();
    m_core->AddHUD();
    m_core->AddCloud();
    m_manager = m_core->GetPresentationManager();
    m_library = m_core->GetPresentationLibrary();
    ASSERT_NE(m_library, nullptr);
    PresentationManagerHost::Register(m_core.get(), std::make_unique<RecordingPresentationHost>(&m_asked, m_library));
    MenuFeedbackHost::Register(m_core.get(), std::make_unique<PromptRecorder>(&m_asked));
    m_manager->SetPlayPresentationCallback(&m_played);
    m_manager->SetStopPresentationCallback(&m_stopped);
    m_manager->SetUpdateHighlightedNarrationCallback(&m_highlighted);
    m_starts = std::make_unique<ScriptedNarrationStarts>(m_manager);
  }
  void TearDown() override {
    m_starts.reset();
    m_core.reset();
  }

  // The oracle's presentation in the library under `name`: two narrations,
  // and from format 3 on `modules` learning modules between them.
  void Install(const std::string& name, const std::string& options) {
    // Listed as the editor lists one, then replaced by the oracle's file.
    const VF::Path listed = m_library->CreatePresentationFile(name, "", "", 0, {}, {}, {}, {}, {});
    ASSERT_FALSE(listed.empty()) << name;
    const fs::path file = VF::FileSystem::GetAbsolutePath(listed, VF::Location::ProgramData);
    std::string output;
    const std::string line =
        std::string(VOXMIRA_PYTHON) + " " +
        TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/../../narration/scripts/presentation_file.py") +
        " write " + TestSupport::ShellQuote(file.string()) + " " + options;
    ASSERT_EQ(TestSupport::RunCommand(line, &output), 0) << line << "\n" << output;
  }
  NarrationPlayer* Player() { return m_core->GetNarrationPlayer(); }
  LearningModuleState* Modules() { return m_core->GetLearningModuleState(); }
  // The narration player busy with the item, or done with it.
  void Busy(bool busy) { NarrationPlayerProbe::SetState(Player(), busy ? NarrationPlayer::k_playing : 0); }
  std::string At() const {
    return std::to_string(m_manager->GetPresentationIndex()) + " " + std::to_string(m_manager->GetNarrationIndex()) +
           " " + std::to_string(m_manager->GetLearningModuleIndex());
  }
  static Strings Trace(const std::string& prefix) {
    Strings found;
    for (const std::string& entry : ShellTrace::Entries())
      if (entry.rfind(prefix, 0) == 0) found.push_back(entry);
    return found;
  }

  std::unique_ptr<TestSupport::SessionCore> m_core;
  PresentationManager* m_manager = nullptr;
  PresentationLibrary* m_library = nullptr;
  Asked m_asked;
  TestSupport::RecordingCallback m_played, m_stopped, m_highlighted;
  std::unique_ptr<ScriptedNarrationStarts> m_starts;
};

TEST_F(PresentationManagerTest, AFormat2PresentationPlaysEachNarrationThenEndsWithTheScorePrompt) {
  Install("tour", "2 --narrations 3");
  ASSERT_TRUE(m_manager->PlayPresentation("tour"));
  EXPECT_EQ(m_asked.host, (Strings{"SetPodiumPreviewMode(0)", "ReloadViewerPodium"}));
  EXPECT_EQ(m_played.calls.size(), 1u);
  EXPECT_EQ(m_manager->GetCurrentPresentationNumberOfItems(), 3);
  EXPECT_EQ(m_manager->GetCurrentPresentationNarrationDurations().size(), 3u);
  // Each narration plays while the player is busy with it; the frame after
  // it finished starts the next one.
  for (int item = 0; item < 3; ++item) {
    SCOPED_TRACE(item);
    EXPECT_EQ(m_starts->started.size(), static_cast<std::size_t>(item + 1));
    EXPECT_EQ(m_starts->started.back(), static_cast<std::size_t>(item));
    Busy(true);
    m_manager->Update(0.1);
    m_manager->Update(0.1);
    EXPECT_EQ(m_manager->GetPresentationIndex(), item) << "the narration still plays";
    EXPECT_EQ(m_manager->GetNarrationIndex(), item);
    EXPECT_EQ(m_manager->GetState(), PresentationManager::Playing);
    EXPECT_TRUE(m_asked.prompts.empty());
    Busy(false);
    m_manager->Update(0.1);
  }
  EXPECT_EQ(m_starts->started, (std::vector<std::size_t>{0, 1, 2}));
  // No modules: no results file, and the plain message.
  EXPECT_EQ(m_asked.prompts, Strings{"End of Narration|You have completed the narration.|Ok|"});
  EXPECT_EQ(m_manager->GetState(), PresentationManager::Idle);
  EXPECT_TRUE(m_manager->GetCurrentPresentation().narrations.empty());
  EXPECT_TRUE(m_manager->GetCurrentPresentationNarrationDurations().empty());
  EXPECT_EQ(m_stopped.calls.size(), 1u);
  // Started 0, 1 and 2, the end.
  EXPECT_EQ(m_highlighted.calls.size(), 4u);
}

TEST_F(PresentationManagerTest, ALearningModuleBetweenNarrationsRunsUnlessAVideoIsCaptured) {
  Install("quiz", "5 --modules 1");
  for (const bool capturing : {false, true}) {
    SCOPED_TRACE(capturing ? "capturing" : "playing");
    m_starts->started.clear();
    Modules()->running = false;
    KeyFrameManagerProbe::SetCapturing(*m_core->GetKeyFrameManager(), capturing);
    ShellTrace::Clear();
    ASSERT_TRUE(m_manager->PlayPresentation("quiz"));
    EXPECT_EQ(m_manager->GetCurrentPresentationNumberOfItems(), 3);
    m_manager->Update(0.1);
    if (!capturing) {
      EXPECT_EQ(At(), "1 1 0") << "during the module";
      EXPECT_EQ(Trace("LearningModuleState::Run"), Strings{"LearningModuleState::RunPresentationLearningModule(Quiz 0)"});
      m_manager->Update(0.1);
      EXPECT_EQ(At(), "1 1 0") << "the module still runs";
      Modules()->running = false;
      m_manager->Update(0.1);
    } else {
      EXPECT_TRUE(Trace("LearningModuleState::Run").empty());
    }
    EXPECT_EQ(At(), "2 1 1");
    EXPECT_EQ(m_starts->started, (std::vector<std::size_t>{0, 1}));
    m_manager->StopPlaying();
  }
  KeyFrameManagerProbe::SetCapturing(*m_core->GetKeyFrameManager(), false);
}

TEST_F(PresentationManagerTest, StepsAndJumpsMoveTheIndexesAndStartWhatTheyReach) {
  Install("quiz", "5 --modules 1");
  ASSERT_TRUE(m_manager->PlayPresentation("quiz", 2));
  EXPECT_EQ(At(), "2 1 1");
  // Next on the last item stops the narration and starts nothing; the next
  // frame ends the presentation.
  m_manager->PlayNextPresentationItem();
  EXPECT_EQ(m_starts->started, std::vector<std::size_t>{1});
  m_manager->Update(0.1);
  EXPECT_EQ(m_manager->GetState(), PresentationManager::Idle);

  ASSERT_TRUE(m_manager->PlayPresentation("quiz", 0));
  m_starts->started.clear();
  m_manager->PlayPreviousPresentationItem();
  EXPECT_EQ(m_starts->started, std::vector<std::size_t>{0}) << "item 0 restarts";
  // The narration that already plays: nothing; narration 1 sits at item 2.
  m_manager->SetNarrationIndex(0);
  EXPECT_EQ(m_starts->started, std::vector<std::size_t>{0});
  m_manager->SetNarrationIndex(1);
  EXPECT_EQ(At(), "2 1 1");
  {
    TestSupport::LogCapture log;
    m_manager->SetNarrationIndex(-1);
    m_manager->SetPresentationIndex(-3);
    EXPECT_EQ(At(), "2 1 1") << "negative indexes change nothing";
    EXPECT_TRUE(log.Has("Narration index -1 is not in the presentation.")) << log.Text();
  }
  m_manager->MoveIndexesForward(3);
  EXPECT_EQ(At(), "0 0 0") << "an index at the order's length";
  m_manager->SetPresentationIndex(1);
  EXPECT_EQ(At(), "1 1 0");
  EXPECT_TRUE(Modules()->IsRunning());
  // The narration count clears the state.
  m_manager->SetNarrationIndex(2);
  EXPECT_EQ(m_manager->GetState(), PresentationManager::Idle);
  EXPECT_FALSE(Modules()->IsRunning());
}

TEST_F(PresentationManagerTest, AStopWithAPendingPlayStopsOnceAndKeepsThePresentation) {
  Install("tour", "2");
  ASSERT_TRUE(m_manager->PlayPresentation("tour"));
  m_asked.host.clear();
  m_manager->StopPlaying(true);
  EXPECT_TRUE(m_manager->GetIsPendingPlay());
  EXPECT_EQ(m_manager->GetState(), PresentationManager::Idle);
  EXPECT_EQ(m_stopped.calls.size(), 1u);
  EXPECT_EQ(m_asked.host, Strings{"ResetVirtualDisplay(1,0)"});
  m_manager->StopPlaying(false);
  EXPECT_TRUE(m_manager->GetIsPendingPlay()) << "a second stop does nothing";
  EXPECT_EQ(m_stopped.calls.size(), 1u);
  EXPECT_EQ(m_manager->GetCurrentPresentation().narrations.size(), 2u);
}

TEST_F(PresentationManagerTest, TheBuildCheckEmptyFilesMissingProjectsAndAStrayNarration) {
  Install("tour", "4");  // needs build 20004
  struct Case {
    int build;
    bool plays;
  };
  for (const Case c : {Case{20003, false}, Case{20004, true}, Case{0, true}, Case{-5, true}}) {
    SCOPED_TRACE(c.build);
    m_core->SetBuildNumber(c.build);
    ShellTrace::Clear();
    EXPECT_EQ(m_manager->PlayPresentation("tour"), c.plays);
    EXPECT_EQ(Trace("HUD::ShowMessage"), c.plays ? Strings{} : Strings{"HUD::ShowMessage(Update Required,3000)"});
    EXPECT_EQ(m_manager->GetCurrentPresentation().narrations.size(), 2u) << "still loaded";
  }
  m_core->SetBuildNumber(0);

  ASSERT_FALSE(m_library->CreatePresentationFile("empty", "", "", 0, {}, {}, {}, {}, {}).empty());
  ShellTrace::Clear();
  EXPECT_FALSE(m_manager->PlayPresentation("empty"));
  EXPECT_EQ(Trace("HUD::ShowMessage"), Strings{"HUD::ShowMessage(Invalid or Corrupt Narration File,3000)"});

  // The oracle's projects are Heart and Lung; the volume library has none.
  ShellTrace::Clear();
  const std::vector<PresentationFile::NarrationProject> missing = m_manager->CheckProjects("tour.vxp");
  ASSERT_EQ(missing.size(), 2u);
  EXPECT_EQ(missing[0].name, "Heart");
  EXPECT_EQ(missing[1].name, "Lung");
  EXPECT_EQ(Trace("HUD::ShowMessage"),
            Strings{"HUD::ShowMessage(You are missing projects \nshown in this presentation,3000)"});
  EXPECT_TRUE(m_manager->CheckProjects("nothing.vxp").empty());

  ASSERT_TRUE(m_manager->PlayPresentation("tour"));
  PresentationFile::Narration other;
  other.narrationName = "Someone else";
  other.narrationDurationSeconds = 99;
  TestSupport::LogCapture log;
  m_manager->UpdateCurrentNarration(other);
  EXPECT_TRUE(log.Has("PresentationIndex out of sync, we shouldn't be here")) << log.Text();
  EXPECT_NE(m_manager->GetCurrentPresentation().narrations[0].narrationDurationSeconds, 99);
  PresentationFile::Narration same = m_manager->GetCurrentPresentation().narrations[0];
  same.narrationDurationSeconds = 99;
  m_manager->UpdateCurrentNarration(same);
  EXPECT_EQ(m_manager->GetCurrentPresentation().narrations[0].narrationDurationSeconds, 99);
}

TEST_F(PresentationManagerTest, TheDashboardHearsThePlayingPausedStoppedAndCompletedStatusesOnlyWhenReporting) {
  Install("tour", "2");
  CloudXRConcierge* concierge = m_core->GetCloudXRConcierge();
  for (const bool reporting : {false, true}) {
    SCOPED_TRACE(reporting);
    concierge->SetReportToDashboard(reporting);
    concierge->SetLastPresentationStatus(-1);
    Strings seen;
    auto look = [&] { seen.push_back(std::to_string(concierge->GetLastPresentationStatus())); };
    ASSERT_TRUE(m_manager->PlayPresentation("tour"));
    Busy(true);
    m_manager->Update(0.1);
    look();
    NarrationPlayerProbe::SetState(Player(), NarrationPlayer::k_paused);
    m_manager->Update(0.1);
    look();
    m_manager->StopPlaying();
    look();
    ASSERT_TRUE(m_manager->PlayPresentation("tour"));
    Busy(false);
    m_manager->Update(0.1);
    m_manager->Update(0.1);
    look();
    EXPECT_EQ(seen, reporting ? (Strings{"1", "2", "3", "0"}) : (Strings{"-1", "-1", "-1", "-1"}));
  }
}

// A file cut inside its second narration plays what was read, marked
// partial so that nothing writes it back over the whole file.
TEST_F(PresentationManagerTest, ACutFilePlaysWhatWasReadMarkedPartial) {
  Install("whole", "5");
  Install("cut", "5");
  const fs::path cut =
      VF::FileSystem::GetAbsolutePath(m_library->GetPathFromFilename("cut.vxp"), VF::Location::ProgramData);
  const std::string bytes = TestSupport::ReadFileBytes(cut);
  TestSupport::WriteFileBytes(cut, bytes.substr(0, bytes.size() - 40));
  ASSERT_TRUE(m_manager->PlayPresentation("whole"));
  EXPECT_FALSE(m_manager->GetIsCurrentPresentationPartial());
  TestSupport::LogCapture log;
  m_manager->PlayPresentation("cut");
  EXPECT_TRUE(m_manager->GetIsCurrentPresentationPartial());
  EXPECT_TRUE(log.Has("because its file is corrupt")) << log.Text();
  EXPECT_TRUE(log.Has("\"" + m_library->GetPathFromFilename("cut.vxp").string() + "\"")) << log.Text();
}

// Seeks on the timeline: the end (an infinite time too) ends the
// presentation and succeeds; idle and old formats refuse with their lines.
TEST_F(PresentationManagerTest, SeeksPastTheEndEndAndRefusalsSayWhy) {
  struct Case {
    const char* what;
    std::uint16_t version;
    bool playing;
    double time;
    bool answer;
    int stateAfter;
    const char* line;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {"the end", 5, true, 30.75, true, 0, nullptr},
      {"infinite", 5, true, inf, true, 0, nullptr},
      {"idle", 5, false, 3.0, false, 0, "Presentation is not in correct state for seeking."},
      {"format 3", 3, true, 12.0, false, 1, "Narration file with version 3 does not support seeking."},
      {"not a number, format 3", 3, true, nan, false, 1, "Narration file with version 3 does not support seeking."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PresentationManagerProbe::LoadNarrations(m_manager, {10.5f, 20.25f}, 0, c.version);
    if (!c.playing) PresentationManagerProbe::SetState(m_manager, 0);
    TestSupport::LogCapture log;
    EXPECT_EQ(m_manager->Seek(c.time), c.answer);
    EXPECT_EQ(m_manager->GetState(), c.stateAfter);
    if (c.line != nullptr) EXPECT_TRUE(log.Has(c.line)) << log.Text();
  }
  EXPECT_FLOAT_EQ(m_manager->GetCurrentPlayingPresentationDuration(), 30.75f);
}

}  // namespace

namespace {

// A recording of one record, at `time`, without items.
VF::FileHandle OneRecord(double time) {
  VF::FileHandle stream(std::make_shared<VF::MemoryFileAppenable>(), VF::Path());
  std::string record(12, '\0');
  std::memcpy(record.data(), &time, sizeof time);
  stream.Write(record.data(), record.size());
  stream.Seek(0);
  return stream;
}

// A narration of a single record at 0 s, as a user can record one, played
// by the narration player itself through its fades: its record is applied
// and its subtitle shown before it ends. The look ahead at the narration's
// projects reads the very stream the player plays and once left it at its
// end, so the narration ended on its first clocked frame with nothing shown.
TEST_F(PresentationManagerTest, AOneRecordNarrationShowsItsSubtitleBeforeItEnds) {
  m_starts.reset();  // the engine's own player starts the narrations
  PresentationFile::Narration narration;
  narration.narrationName = "Scene";
  narration.narrationFormatVersion = 5;
  narration.narrationRecording = OneRecord(0.0);
  using Item = PresentationFile::PresentationItemType;
  const VF::Path path =
      m_library->CreatePresentationFile("Short", "", "", 0, {}, {}, {Item::NarrationItem}, {narration}, {});
  ASSERT_FALSE(path.empty());
  const fs::path transcript = VF::FileSystem::GetAbsolutePath("whisperTranscriptions/ShortTranscription.json",
                                                              VF::Location::ProgramData);
  fs::create_directories(transcript.parent_path());
  TestSupport::WriteFileBytes(transcript, R"({"0": {"end": 4.0, "text": "Cells divide"}})");
  ConfigManager::SetBoolVariable("enableSubtitles", true);

  TestSupport::LogCapture log;
  ASSERT_TRUE(m_manager->PlayPresentation("Short")) << log.Text();
  ASSERT_TRUE(Player()->GetHasSubtitles()) << log.Text();
  ShellTrace::Clear();
  int frames = 0;
  for (; frames < 40 && m_manager->GetState() == PresentationManager::Playing; ++frames) {
    Player()->Update(0.25f);
    m_manager->Update(0.25);
  }
  ConfigManager::SetBoolVariable("enableSubtitles", false);
  fs::remove(transcript);
  EXPECT_EQ(m_manager->GetState(), PresentationManager::Idle) << "the presentation did not end";
  const Strings shown = Trace("HUD::DisplayText(Cells divide");
  EXPECT_EQ(shown.size(), 1u) << "frames: " << frames << "\n" << log.Text();
  // 2 s of fade, then one clocked frame at 0.25 s: the line lasts to 4.0.
  if (!shown.empty()) EXPECT_NE(shown[0].find(",4750,1)"), std::string::npos) << shown[0];
}

// The look ahead leaves the narration's stream where the player had it.
TEST_F(PresentationManagerTest, LookingAheadAtTheProjectsKeepsTheStreamsPosition) {
  Install("tour", "5");
  ASSERT_TRUE(m_manager->PlayPresentation("tour"));
  const VF::FileHandle& stream = m_manager->GetCurrentPresentation().narrations[0].narrationRecording;
  ASSERT_TRUE(stream.Valid());
  for (const std::size_t position : {std::size_t{0}, std::size_t{7}, stream.GetSize()}) {
    SCOPED_TRACE(position);
    stream.Seek(position);
    m_manager->WillNarrationChangeProjects();
    EXPECT_EQ(stream.Tell(), position);
  }
}

}  // namespace

namespace {

// A presentation read with an error holds only part of its file: every way
// of writing it back is refused with one line naming the file, which keeps
// every byte. The library's own reading of a damaged file keeps its header
// (its title among it), so its update once wrote that header alone over
// the whole file.
TEST_F(PresentationManagerTest, APartlyReadPresentationIsNeverWrittenBackOverItsFile) {
  Install("whole", "5");
  Install("cut", "5");
  const auto absolute = [&](const std::string& name) {
    return VF::FileSystem::GetAbsolutePath(m_library->GetPathFromFilename(name + ".vxp"), VF::Location::ProgramData);
  };
  const std::string whole = TestSupport::ReadFileBytes(absolute("whole"));
  const std::string cut = whole.substr(0, whole.size() - 40);
  TestSupport::WriteFileBytes(absolute("cut"), cut);

  struct Case {
    const char* what;
    const char* name;
    std::function<std::string()> write;  // the exception's text, if any
  };
  const std::vector<Case> cases = {
      {"the library updates what it read of a damaged file", "cut",
       [&] {
         PresentationFile read = m_library->GetPresentationFile("cut.vxp");
         EXPECT_TRUE(read.isPartial);
         EXPECT_EQ(read.header.title, "Cells & \u00e9tudes 5");
         read.header.title = "cut";
         m_library->UpdatePresentationFile(read);
         return std::string();
       }},
      {"the writer stores what the library read", "cut",
       [&] {
         PresentationFile read = m_library->GetPresentationFile("cut.vxp");
         read.header.title = "cut";
         try {
           PresentationFileWriter::WriteFile(read);
         } catch (const std::exception& error) {
           return std::string(error.what());
         }
         ADD_FAILURE() << "the writer wrote a partial presentation";
         return std::string();
       }},
      {"the current presentation, read with an error, is saved as a conversion saves it", "whole",
       [&] {
         EXPECT_TRUE(m_manager->PlayPresentation("whole"));
         // What a reader that keeps the records it got before the error
         // leaves as the current presentation.
         PresentationManagerProbe::Presentation(m_manager).isPartial = true;
         EXPECT_TRUE(m_manager->GetIsCurrentPresentationPartial());
         PresentationFile::Narration converted = m_manager->GetCurrentPresentation().narrations[0];
         const std::int32_t duration = converted.narrationDurationSeconds;
         converted.narrationDurationSeconds = 99;
         m_manager->UpdateCurrentNarration(converted);
         EXPECT_EQ(m_manager->GetCurrentPresentation().narrations[0].narrationDurationSeconds, duration)
             << "the converted narration was taken into a partial presentation";
         PresentationFile save = m_manager->GetCurrentPresentation();
         save.header.title = "whole";
         m_library->UpdatePresentationFile(save);
         m_manager->StopPlaying();
         return std::string();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string before = TestSupport::ReadFileBytes(absolute(c.name));
    TestSupport::LogCapture log;
    const std::string thrown = c.write();
    EXPECT_EQ(TestSupport::ReadFileBytes(absolute(c.name)), before) << "the file changed";
    const std::string said = log.Text() + thrown;
    EXPECT_NE(said.find(absolute(c.name).string()), std::string::npos) << said;
    EXPECT_NE(said.find("read only in part"), std::string::npos) << said;
  }
  // The manager's own line names the file as its other errors do.
  {
    ASSERT_TRUE(m_manager->PlayPresentation("whole"));
    PresentationManagerProbe::Presentation(m_manager).isPartial = true;
    TestSupport::LogCapture log;
    m_manager->UpdateCurrentNarration(m_manager->GetCurrentPresentation().narrations[0]);
    EXPECT_TRUE(log.Has("The presentation " + m_library->GetPathFromFilename("whole.vxp").string() +
                        " was read only in part"))
        << log.Text();
  }
  // A whole file is still written back.
  PresentationFile read = m_library->GetPresentationFile("whole.vxp");
  ASSERT_FALSE(read.isPartial);
  read.header.title = "whole";
  read.header.description = "changed";
  m_library->UpdatePresentationFile(read);
  EXPECT_NE(TestSupport::ReadFileBytes(absolute("whole")), whole);
}

}  // namespace

namespace {

// A presentation recorded as a video: the receiver's name and size from
// the capture settings, the sound's rate, the capture that skips the
// learning modules and ends with the presentation (or its stop), and the
// slide display cleared at that end.
class PresentationVideoTest : public PresentationManagerTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(TestSupport::UseProgramHome());
    PresentationManagerTest::SetUp();
    m_core->AddCaptureManager();
    m_core->AddSupplementalFiles();
    ConfigManager::SetStringVariable("videoCaptureMode", "Flat");
    ConfigManager::SetIntVariable("videoCaptureResolution", 90);
    ConfigManager::SetIntVariable("captureFrameRate", 30);
    std::error_code ignored;
    fs::remove_all(Videos(), ignored);
  }
  void TearDown() override {
    Captures()->SetReciever(nullptr);
    KeyFrameManagerProbe::Reset(*KeyFrames());
    PresentationManagerTest::TearDown();
  }
  CaptureManager* Captures() { return m_core->GetCaptureManager(); }
  KeyFrameManager* KeyFrames() { return m_core->GetKeyFrameManager(); }
  SupplementalFileManager* Slides() { return m_core->GetSupplementalFileManager(); }
  static fs::path Videos() { return VF::FileSystem::GetAbsolutePath(VF::Path(), VF::Location::UserVideos); }
  static void Touch(const std::string& name) {
    fs::create_directories(Videos());
    std::ofstream(Videos() / name) << "taken";
  }
  std::shared_ptr<KeyFrameCaptureReceiver> Receiver() {
    return std::dynamic_pointer_cast<KeyFrameCaptureReceiver>(Captures()->GetCaptureReceiver());
  }
  // What the capture manager's next off-screen render does with the
  // request: the capture has begun.
  void CaptureBegins() {
    ASSERT_TRUE(KeyFrames()->GetShouldStartCapture());
    KeyFrameManagerProbe::SetCapturing(*KeyFrames(), true);
  }
};

TEST_F(PresentationVideoTest, TheReceiverTakesItsSizeFromTheSettingsAndItsNameFromTheArgumentOrTheTitle) {
  Install("tour", "5");
  struct Case {
    const char* mode;
    int resolution;
    const char* name;   // RecordVideo's argument
    const char* title;  // the presentation's, when set
    glm::ivec2 size;
    glm::ivec2 encoded;
    const char* file;
  };
  const Case cases[] = {
      {"Stereo 360", 2048, "Lesson", nullptr, {2048, 2048}, {2048, 2048}, "Lesson.mp4"},
      {"Mono 360", 2048, "Lesson", nullptr, {4096, 2048}, {4096, 2048}, "Lesson.mp4"},
      {"Stereo 180", 2048, "Lesson", nullptr, {1024, 2048}, {1024, 2048}, "Lesson.mp4"},
      {"Flat", 1080, "Lesson", nullptr, {1920, 1080}, {1920, 1080}, "Lesson.mp4"},
      {"Dome", 1000, "Lesson", nullptr, {1777, 1000}, {1776, 1000}, "Lesson.mp4"},
      {"Flat", 90, "", "Cells", {160, 90}, {160, 90}, "Cells.mp4"},
      // The oracle's own title, ampersand and accent kept.
      {"Flat", 90, "", nullptr, {160, 90}, {160, 90}, "Cells & \xc3\xa9tudes 5.mp4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + " " + std::to_string(c.resolution) + " '" + c.name + "'");
    ConfigManager::SetStringVariable("videoCaptureMode", c.mode);
    ConfigManager::SetIntVariable("videoCaptureResolution", c.resolution);
    ASSERT_TRUE(m_manager->PlayPresentation("tour"));
    if (c.title != nullptr) PresentationManagerProbe::SetTitle(m_manager, c.title);
    KeyFrames()->SetPlayKeyFrameSequence(true);
    m_manager->RecordVideo(c.name);
    const std::shared_ptr<KeyFrameCaptureReceiver> receiver = Receiver();
    ASSERT_NE(receiver, nullptr);
    EXPECT_EQ(KeyFrameCaptureReceiverProbe::FileName(*receiver), (Videos() / c.file).string());
    EXPECT_EQ(receiver->GetSize(), c.size);
    EXPECT_EQ(KeyFrameCaptureReceiverProbe::EncodedSize(*receiver), c.encoded);
    EXPECT_EQ(KeyFrameCaptureReceiverProbe::SampleRate(*receiver), Player()->GetAudioSampleRate());
    EXPECT_GT(KeyFrameCaptureReceiverProbe::EndTime(*receiver), 2.0e6f) << "a presentation's video has no end";
    EXPECT_FALSE(KeyFrames()->GetPlayKeyFrameSequence());
    EXPECT_TRUE(KeyFrames()->GetShouldStartCapture());
    EXPECT_EQ(m_manager->GetState(), PresentationManager::Playing) << "recording changes no state";
    m_manager->StopPlaying();
    Captures()->SetReciever(nullptr);
    KeyFrames()->SetShouldStartCapture(false);
    // The receiver made its file when it opened it.
    std::error_code ignored;
    fs::remove_all(Videos(), ignored);
  }
}

// Taken names are skipped; the second recording's name follows the file
// the first one finished.
TEST_F(PresentationVideoTest, RecordingTwiceBesideATakenNameGivesTheNextFreeNames) {
  Install("tour", "5");
  Touch("Lesson.mp4");
  for (const char* expected : {"Lesson2.mp4", "Lesson3.mp4"}) {
    SCOPED_TRACE(expected);
    ASSERT_TRUE(m_manager->PlayPresentation("tour"));
    m_manager->RecordVideo("Lesson");
    std::shared_ptr<KeyFrameCaptureReceiver> receiver = Receiver();
    ASSERT_NE(receiver, nullptr);
    EXPECT_EQ(KeyFrameCaptureReceiverProbe::FileName(*receiver), (Videos() / expected).string());
    receiver->PushFrame(Raster::ConstructEmpty(Raster::RGB8, {160, 90, 1}));
    m_manager->StopPlaying();
    Captures()->SetReciever(nullptr);
    KeyFrames()->SetShouldStartCapture(false);
    const std::weak_ptr<KeyFrameCaptureReceiver> gone = receiver;
    receiver.reset();
    ASSERT_TRUE(gone.expired());
    // ffprobe reads the finished file.
    std::string probed;
    ASSERT_EQ(TestSupport::RunCommand("ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of "
                                      "csv=p=0 " + TestSupport::ShellQuote((Videos() / expected).string()),
                                      &probed),
              0)
        << probed;
    EXPECT_EQ(probed, "160,90\n");
  }
  std::ifstream taken(Videos() / "Lesson.mp4");
  std::string text;
  taken >> text;
  EXPECT_EQ(text, "taken");
}

TEST_F(PresentationVideoTest, WithoutAnAudioPlayerTheSoundIsTwelveKilohertz) {
  Install("tour", "5");
  ASSERT_TRUE(m_manager->PlayPresentation("tour"));
  std::unique_ptr<AudioPlayer> audio = NarrationPlayerProbe::TakeAudioPlayer(Player());
  m_manager->RecordVideo("quiet");
  NarrationPlayerProbe::PutAudioPlayer(Player(), std::move(audio));
  const std::shared_ptr<KeyFrameCaptureReceiver> receiver = Receiver();
  ASSERT_NE(receiver, nullptr);
  EXPECT_EQ(KeyFrameCaptureReceiverProbe::SampleRate(*receiver), 12000);
}

// Narration, learning module, narration: the video holds the two
// narrations back to back, and the end finishes the file without the
// quiz's prompt, clears the slide display and leaves the manager idle.
TEST_F(PresentationVideoTest, AFormat5PresentationRecordsItsNarrationsBackToBackAndEndsTheCapture) {
  Install("quiz", "5 --modules 1");
  ASSERT_TRUE(m_manager->PlayPresentation("quiz"));
  ASSERT_EQ(m_manager->GetCurrentPresentationNumberOfItems(), 3);
  m_manager->RecordVideo("");
  const std::shared_ptr<KeyFrameCaptureReceiver> receiver = Receiver();
  ASSERT_NE(receiver, nullptr);
  CaptureBegins();
  SupplementalFileManagerProbe::SetDisplayImageName(*Slides(), "slide.png");
  ShellTrace::Clear();

  Busy(true);
  m_manager->Update(0.1);
  EXPECT_EQ(m_starts->started, std::vector<std::size_t>{0});
  Busy(false);
  m_manager->Update(0.1);
  EXPECT_EQ(m_starts->started, (std::vector<std::size_t>{0, 1})) << "the second narration follows directly";
  EXPECT_TRUE(Trace("LearningModuleState::Run").empty()) << "the module ran in the video";
  EXPECT_GT(KeyFrameCaptureReceiverProbe::EndTime(*receiver), 2.0e6f) << "the capture ended between narrations";
  EXPECT_EQ(Slides()->GetDisplayImageName(), "slide.png");

  Busy(true);
  m_manager->Update(0.1);
  Busy(false);
  m_manager->Update(0.1);
  EXPECT_EQ(m_manager->GetState(), PresentationManager::Idle);
  EXPECT_EQ(KeyFrameCaptureReceiverProbe::EndTime(*receiver), 0.0f);
  EXPECT_TRUE(m_asked.prompts.empty()) << m_asked.prompts.front();
  EXPECT_EQ(Slides()->GetDisplayImageName(), "");
  // The receiver reports done at its next picture: the capture manager
  // then finishes the file.
  receiver->PushFrame(Raster::ConstructEmpty(Raster::RGB8, {160, 90, 1}));
  EXPECT_TRUE(receiver->IsDone());
}

// A stopped presentation's video ends with it, as does one that ended
// before the capture's first picture; a stop with no presentation playing
// leaves another capture alone.
TEST_F(PresentationVideoTest, AStopOrAnEndBeforeTheFirstPictureEndsTheVideo) {
  Install("tour", "5");
  struct Case {
    const char* what;
    bool begun;  // the capture's first render came
    bool stop;   // stopped, or played to its end
  };
  const Case cases[] = {
      {"stopped while capturing", true, true},
      {"stopped before the first picture", false, true},
      {"ended before the first picture", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KeyFrameManagerProbe::Reset(*KeyFrames());
    m_asked.prompts.clear();
    ASSERT_TRUE(m_manager->PlayPresentation("tour"));
    m_manager->RecordVideo("stop");
    const std::shared_ptr<KeyFrameCaptureReceiver> receiver = Receiver();
    ASSERT_NE(receiver, nullptr);
    if (c.begun) CaptureBegins();
    SupplementalFileManagerProbe::SetDisplayImageName(*Slides(), "slide.png");
    if (c.stop) {
      m_manager->StopPlaying();
    } else {
      for (int k = 0; k < 4; ++k) {
        Busy(k % 2 == 0);
        m_manager->Update(0.1);
      }
      EXPECT_TRUE(m_asked.prompts.empty());
    }
    EXPECT_EQ(m_manager->GetState(), PresentationManager::Idle);
    EXPECT_EQ(KeyFrameCaptureReceiverProbe::EndTime(*receiver), 0.0f);
    EXPECT_EQ(Slides()->GetDisplayImageName(), "");
    Captures()->SetReciever(nullptr);
  }
  // Nothing of the presentation's plays: a key-frame video runs on.
  KeyFrameManagerProbe::Reset(*KeyFrames());
  ASSERT_TRUE(VideoOutput::StartCapture(m_core.get(), "other", 12000).has_value());
  CaptureBegins();
  m_manager->StopPlaying();
  EXPECT_GT(KeyFrameCaptureReceiverProbe::EndTime(*Receiver()), 2.0e6f);
}

}  // namespace
