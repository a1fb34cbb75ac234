// Recording a narration inside an engine without a window: the countdown
// and the digits the HUD shows, refusals, the seek index's snapshots, the
// duration the client's clock gives, and what saving and cancelling leave
// in the library and the music folder, read back by the independent
// narration-file reader (scripts/narration_file.py).
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "capture/capturemanager.h"
#include "datalibraries/narrationlibrary.h"
#include "hud/hud.h"
#include "multiplayer/multiplayerclient.h"
#include "narration/narrationplayer.h"
#include "recordtesthelpers.h"
#include "support/cloudxrconciergeprobe.h"
#include "support/logcapture.h"
#include "support/narrationplayerprobe.h"
#include "support/programhome.h"
#include "support/sessioncore.h"
#include "support/testfiles.h"
#include "support/userauthenticatorprobe.h"
#include "vfframework/vffilesystem/filesystem.h"

namespace {

namespace fs = std::filesystem;

// One core serves the whole suite, so whatever a test changes on it is still there for the next
// one. TearDown resets only the recording, the countdown and the client; saved narrations, the
// signed-in session and the class code carry over.
class NarrationRecordingTest : public ::testing::Test {
 protected:
  // A failed ASSERT leaves this function at once, so without a program home no core is built and
  // s_core stays null.
  static void SetUpTestSuite() {
    ASSERT_TRUE(TestSupport::UseProgramHome());
    s_core = new TestSupport::SessionCore();
    s_core->AddHUD();
    s_core->AddLibraryAndCaptures();
    s_core->AddCloud();
  }
  static void TearDownTestSuite() {
    delete s_core;
    s_core = nullptr;
  }
  // Runs whatever state the test stopped in. A countdown left running would make the next test's
  // RecordWithCountdown do nothing, because a request during a countdown is ignored.
  void TearDown() override {
    Player()->DiscardRecording();
    NarrationPlayerProbe::SetCountdown(Player(), 0.0f);
    s_core->GetMultiplayerClient()->Deinit();
  }
  NarrationPlayer* Player() { return s_core->GetNarrationPlayer(); }
  MultiplayerClient* Client() { return s_core->GetMultiplayerClient(); }
  // One frame as the application runs it: the player first, then the client.
  void Frame(float dt) {
    Player()->Update(dt);
    Client()->Update(dt);
  }
  static fs::path Music() { return VF::FileSystem::GetAbsolutePath(VF::Path(), VF::Location::UserMusic); }
  static TestSupport::SessionCore* s_core;
};
TestSupport::SessionCore* NarrationRecordingTest::s_core = nullptr;

TEST_F(NarrationRecordingTest, TheCountdownShowsEachDigitOnceAndRecordsAfterItsSeconds) {
  struct Case {
    const char* what;
    float start;              // 0: a request of RecordWithCountdown
    std::vector<float> frames;
    std::vector<std::string> shown;  // HUD message after each frame ("" none new)
    int recordsAfterFrame;           // index of the frame that starts it
  };
  // A digit appears in the frame that takes the countdown from at or above it to below it. In
  // half-second frames 3.0 to 2.5 shows 3, 2.5 to 2.0 shows nothing new, and 2.0 to 1.5 shows 2.
  // The 5 second frame goes from 2.75 past both 2 and 1, and the message left standing is 2. From
  // 0.6 no whole digit is crossed, so none appears.
  const std::vector<Case> cases = {
      {"three seconds in half-second frames", 0.0f, {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f},
       {" 3 ", "", " 2 ", "", " 1 ", ""}, 5},
      {"one frame longer than the rest", 0.0f, {0.25f, 5.0f}, {" 3 ", " 2 "}, 1},
      {"a countdown below one second", 0.6f, {0.3f, 0.3f}, {"", ""}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Zero stands for the public request, which starts at three seconds. Other values set the
    // timer through the probe, since a request cannot ask for a shorter countdown.
    if (c.start == 0.0f) {
      Player()->RecordWithCountdown("tour");
    } else {
      NarrationPlayerProbe::SetCountdown(Player(), c.start);
    }
    HUD* hud = s_core->GetHUD();
    // Blanks the HUD so that a digit left from the previous case cannot pass for a new one.
    hud->ShowMessage("", 1000);
    for (std::size_t i = 0; i < c.frames.size(); ++i) {
      SCOPED_TRACE(i);
      Frame(c.frames[i]);
      if (!c.shown[i].empty()) EXPECT_EQ(hud->GetMessage(), c.shown[i]);
      if (c.shown[i].empty() && i == 0) EXPECT_EQ(hud->GetMessage(), "");
      // Cleared after each digit, so the next expected digit has to be shown afresh.
      if (!c.shown[i].empty()) hud->ShowMessage("", 1000);
      // recordsAfterFrame counts from zero: with 5, frames 0 to 4 must still be idle and the sixth
      // is the first seen recording.
      EXPECT_EQ(Player()->GetState(), static_cast<int>(i) >= c.recordsAfterFrame ? NarrationPlayer::Recording
                                                                                  : NarrationPlayer::Idle);
    }
    // Exactly zero even after the overlong frame, where plain subtraction would leave 3 - 0.25 - 5
    // = -2.25.
    EXPECT_FLOAT_EQ(Player()->GetCountdownSeconds(), 0.0f);
    // The interfaces stay hidden for the two frames after the start.
    EXPECT_TRUE(Player()->InterfacesShouldHide());
    // TearDown runs only after the last case, so each case ends its own recording; the next start
    // needs an idle player.
    Player()->DiscardRecording();
    Client()->Deinit();
  }
}

TEST_F(NarrationRecordingTest, ASecondRequestDuringTheCountdownChangesNothing) {
  Player()->RecordWithCountdown("first");
  Frame(1.25f);
  Player()->RecordWithCountdown("second");
  // 3 - 1.25 = 1.75. Had the second request restarted the countdown, this would read 3.
  EXPECT_FLOAT_EQ(Player()->GetCountdownSeconds(), 1.75f);
  EXPECT_EQ(Player()->GetCurrentRecordingNameGiven(), "first");
  // Two seconds outlast the 1.75 left, so the recording starts here, under the first request's
  // name.
  Frame(2.0f);
  EXPECT_EQ(Player()->GetCurrentRecordingName(), "first");
}

TEST_F(NarrationRecordingTest, StartingOutsideIdleLogsAndSpendsTheCountdown) {
  // Only the state is forced; no narration is playing. The request is still accepted and counts
  // down, and the refusal comes when the countdown runs out.
  NarrationPlayerProbe::SetState(Player(), NarrationPlayer::Playing);
  Player()->RecordWithCountdown("late");
  TestSupport::LogCapture log;
  Frame(3.5f);
  // Counts this one line instead of comparing the whole log, so other messages from the frame do
  // not matter.
  EXPECT_EQ(log.Count("E: NarrationPlayer is in wrong state for recording.\n"), 1u) << log.Text();
  EXPECT_EQ(Player()->GetState(), NarrationPlayer::Playing);
  EXPECT_FLOAT_EQ(Player()->GetCountdownSeconds(), 0.0f);
}

TEST_F(NarrationRecordingTest, ANameThatIsNotAPlainFileNameIsRefused) {
  // Both kinds of slash, the parent folder and the empty name. Each is refused at the request
  // itself, before any frame runs, and the countdown stays at zero so that no later frame can
  // start a recording.
  for (const std::string& name : std::vector<std::string>{"../outside", "a/b", "", "..", "a\\b"}) {
    SCOPED_TRACE(name);
    TestSupport::LogCapture log;
    Player()->RecordWithCountdown(name);
    EXPECT_EQ(log.Text(), "E: The recording name '" + name + "' is not a plain file name; nothing is recorded.\n");
    EXPECT_FLOAT_EQ(Player()->GetCountdownSeconds(), 0.0f);
  }
}

// Starts a recording named `name` right away (the countdown spent in one
// frame) and returns once it runs.
void StartNow(NarrationRecordingTest* test, NarrationPlayer* player, const std::string& name) {
  player->RecordWithCountdown(name);
  // Updates the player alone. The client's clock gets none of these three seconds, so tests can
  // count recorded time from their first Frame call.
  player->Update(3.0f);
  // A failed ASSERT in a helper returns from the helper only; the calling test carries on.
  ASSERT_EQ(player->GetState(), NarrationPlayer::Recording);
}

TEST_F(NarrationRecordingTest, SnapshotsComeEveryThreeSecondsAfterTheStartingOne) {
  struct Case {
    float seconds;
    std::size_t entries;
  };
  // The starting snapshot is always there, then one is added at 3 s and one at 6 s: 2.9 s gives 1,
  // 3.1 s gives 2 and 6.2 s gives 3.
  for (const Case c : {Case{2.9f, 1}, Case{3.1f, 2}, Case{6.2f, 3}}) {
    SCOPED_TRACE(c.seconds);
    StartNow(this, Player(), "index");
    // Rounded, not cut: a float quotient such as 2.9 / 0.1 can land just under 29, and truncating
    // would drop a frame.
    const int frames = static_cast<int>(std::lround(c.seconds / 0.1f));
    for (int i = 0; i < frames; ++i) Frame(0.1f);
    auto& index = NarrationPlayerProbe::RecordedIndex(Player());
    ASSERT_EQ(index.size(), c.entries);
    // The key -1 sorts the starting snapshot ahead of any taken at a time of zero or later, and
    // its offset of 0 means that no record comes before it.
    EXPECT_EQ(index.begin()->first, -1.0);
    EXPECT_EQ(index.begin()->second.fileOffset, 0u);
    // Each later entry points at a record boundary of the stream.
    std::uint64_t previous = 0;
    for (const auto& [time, entry] : index) {
      // Equal offsets are allowed; only a step backwards in the stream fails.
      EXPECT_GE(entry.fileOffset, previous);
      previous = entry.fileOffset;
    }
    ASSERT_TRUE(Player()->StopRecording());
    EXPECT_EQ(Player()->GetState(), NarrationPlayer::AwaitingSaveAnswer);
    // Stopping leaves the player waiting for an answer, so it must be answered before the next
    // case can start from idle.
    Player()->AnswerCancel();
  }
}

TEST_F(NarrationRecordingTest, TheDurationIsTheClientsClockTruncated) {
  StartNow(this, Player(), "long");
  // A single frame just under a minute tells truncation from rounding: 59.99 must give 59, not 60.
  Frame(59.99f);
  ASSERT_TRUE(Player()->StopRecording());
  EXPECT_EQ(Player()->GetRecordingDurationSeconds(), 59);
  // The client is let go: disconnected and de-initialised.
  EXPECT_EQ(Client()->GetState(), MultiplayerClient::Idle);
  Player()->AnswerCancel();
}

TEST_F(NarrationRecordingTest, StoppingOutsideRecordingLogsAndChangesNothing) {
  TestSupport::LogCapture log;
  EXPECT_FALSE(Player()->StopRecording());
  EXPECT_EQ(log.Text(), "E: NarrationPlayer is in wrong state to stop recording.\n");
  EXPECT_EQ(Player()->GetState(), NarrationPlayer::Idle);
}

// A WAV in the music folder as the recorder leaves one.
void PutWav(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  // The temporary stream closes at the end of the statement, so the bytes are on disk before the
  // test answers the save prompt. An earlier file of the same name is replaced.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

TEST_F(NarrationRecordingTest, CancelKeepsNoNarrationAndLeavesTheWav) {
  StartNow(this, Player(), "cancelled");
  Frame(0.5f);
  ASSERT_TRUE(Player()->StopRecording());
  const fs::path wav = Music() / "cancelled.wav";
  PutWav(wav, "RIFFvoice");
  Player()->AnswerCancel();
  EXPECT_EQ(Player()->GetState(), NarrationPlayer::Idle);
  EXPECT_FALSE(s_core->GetNarrationLibrary()->HasFile("cancelled.vxn"));
  EXPECT_TRUE(fs::exists(wav));
  EXPECT_EQ(Player()->GetHidePrompt(), std::make_pair(true, true));
  EXPECT_EQ(Player()->GetNameHighlightedInToolMenus(), "");
}

TEST_F(NarrationRecordingTest, SaveWritesTheNarrationTheOracleReads) {
  s_core->SetBuildNumber(4711);
  StartNow(this, Player(), "saved");
  // Given out of order, with one repeated and one empty, so four requests must come out as two
  // names.
  Player()->RequireSupplementalFile("b.pdf");
  Player()->RequireSupplementalFile("a.png");
  Player()->RequireSupplementalFile("b.pdf");
  Player()->RequireSupplementalFile("");
  // 35 frames of 0.1 s make about 3.5 s, far enough from a whole second that summed float error
  // cannot change the truncated duration of 3.
  for (int i = 0; i < 35; ++i) Frame(0.1f);
  ASSERT_TRUE(Player()->StopRecording());
  const fs::path wav = Music() / "saved.wav";
  const std::string voice = "RIFF\x24\0\0\0WAVEvoice-bytes";
  PutWav(wav, voice);
  Player()->AnswerSave();
  EXPECT_EQ(Player()->GetState(), NarrationPlayer::Idle);
  EXPECT_EQ(Player()->GetNameHighlightedInToolMenus(), "saved");
  EXPECT_EQ(Player()->GetAreMenusDirty(), std::make_pair(true, true));
  // Saving takes the voice into the narration and removes the WAV, whereas cancelling leaves it in
  // place.
  EXPECT_FALSE(fs::exists(wav));
  EXPECT_TRUE(NarrationPlayerProbe::RecordedIndex(Player()).empty());

  const VF::Path path = s_core->GetNarrationLibrary()->GetPathFromFilename("saved.vxn");
  ASSERT_FALSE(path.empty());
  // The library's path is relative to the program data folder; the reader script needs the
  // absolute one.
  const fs::path file = VF::FileSystem::GetAbsolutePath(path, VF::Location::ProgramData);
  int status = 0;
  const std::string dump = RecordTest::RunOracle("narration_file.py", "read " + TestSupport::ShellQuote(file.string()), &status);
  ASSERT_EQ(status, 0) << dump;
  EXPECT_NE(dump.find("version 5\nbuild 4711\n"), std::string::npos) << dump;
  EXPECT_NE(dump.find("projects 0\n"), std::string::npos) << dump;
  // Sorted, each once: "a.png", "b.pdf".
  EXPECT_NE(dump.find("supplementary 2 612e706e67 622e706466\n"), std::string::npos) << dump;
  EXPECT_NE(dump.find("duration 3\n"), std::string::npos) << dump;
  std::string voiceHex;
  // Unsigned, so that byte >> 4 stays within 0 to 15. A signed byte above 0x7f would give a
  // negative index. 'R' is 0x52 and becomes "52".
  for (const unsigned char byte : voice) {
    static const char* digits = "0123456789abcdef";
    voiceHex += digits[byte >> 4];
    voiceHex += digits[byte & 15];
  }
  EXPECT_NE(dump.find("audio " + voiceHex + "\n"), std::string::npos) << dump;
  // Without a project the recording names the opened project "\n".
  const std::string projects =
      RecordTest::RunOracle("narration_file.py", "projects " + TestSupport::ShellQuote(file.string()), &status);
  ASSERT_EQ(status, 0) << projects;
  EXPECT_EQ(projects, "projects 1 0a\n");
}

TEST_F(NarrationRecordingTest, AFailedLibraryWriteKeepsTheRecordingAndTheWav) {
  StartNow(this, Player(), "kept");
  // 3.2 s is long enough for a second snapshot, so the index check below has more than the
  // starting entry to lose.
  for (int i = 0; i < 32; ++i) Frame(0.1f);
  ASSERT_TRUE(Player()->StopRecording());
  const fs::path wav = Music() / "kept.wav";
  PutWav(wav, "RIFFkept");
  // The library's folder is a file now: nothing can be written inside it.
  const fs::path folder = VF::FileSystem::GetAbsolutePath(VF::Path("narration"), VF::Location::ProgramData);
  const fs::path aside = folder.string() + ".aside";
  // Earlier tests may have saved narrations here, so the folder is moved aside, not deleted.
  if (fs::exists(folder)) fs::rename(folder, aside);
  std::ofstream(folder) << "not a folder";
  const std::size_t streamSize = NarrationPlayerProbe::RecordStream(Player()).GetSize();
  {
    TestSupport::LogCapture log;
    Player()->AnswerSave();
    // Non-fatal checks from here until the folder is back, so a failure among them still restores
    // it for later tests.
    EXPECT_EQ(log.Count("E: The narration 'kept' is not saved: "), 1u) << log.Text();
  }
  EXPECT_EQ(Player()->GetState(), NarrationPlayer::AwaitingSaveAnswer);
  EXPECT_TRUE(fs::exists(wav));
  EXPECT_EQ(NarrationPlayerProbe::RecordStream(Player()).GetSize(), streamSize);
  EXPECT_EQ(NarrationPlayerProbe::RecordedIndex(Player()).size(), 2u);
  fs::remove(folder);
  if (fs::exists(aside)) fs::rename(aside, folder);
  // The retry once the folder is back saves it.
  Player()->AnswerSave();
  EXPECT_EQ(Player()->GetState(), NarrationPlayer::Idle);
  EXPECT_TRUE(s_core->GetNarrationLibrary()->HasFile("kept.vxn"));
  EXPECT_FALSE(fs::exists(wav));
}

TEST_F(NarrationRecordingTest, ASavedNarrationIsQueuedForTheUserAndTheClass) {
  struct Case {
    const char* what;
    bool signedIn;
    bool autoBind;
    std::string admin;
    std::string classCode;
    std::vector<std::string> keys;  // with <file> for the written file name
  };
  // An upload needs both a session and the automatic binding. The key is the account and the file,
  // with an administrator's ID in front if there is one; a joined class adds a second upload under
  // its code, queued after the user's own.
  const std::vector<Case> cases = {
      {"signed out", false, true, "", "", {}},
      {"signed in without the automatic binding", true, false, "", "", {}},
      {"signed in", true, true, "", "", {"acct-7/<file>"}},
      {"signed in under an administrator", true, true, "admin-3", "", {"admin-3/acct-7/<file>"}},
      {"signed in and joined to a class", true, true, "", "CLS9", {"acct-7/<file>", "CLS9/acct-7/<file>"}},
  };
  S3Handler* storage = s_core->GetS3Handler();
  // Set for the signed-out case too, so what stops that upload is the missing session and not a
  // missing account.
  storage->SetAccountID("acct-7");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case sets all four conditions, because the values of the case before are still on the
    // shared core.
    UserAuthenticatorProbe(*s_core->GetUserAuthenticator()).SetSession(c.signedIn ? "token" : "", "a@b.c");
    s_core->GetUserAuthenticator()->SetAdminID(c.admin);
    CloudXRConciergeProbe::SetJoinedClass(*s_core->GetCloudXRConcierge(), c.classCode);
    s_core->GetVRSelector()->SetAutoBindSteamVR(c.autoBind);
    // Uploads queued by earlier cases still count, so only the tasks from this index on belong to
    // this case.
    const std::size_t before = storage->GetUploadTasks().size();
    StartNow(this, Player(), "upload");
    Frame(0.5f);
    ASSERT_TRUE(Player()->StopRecording());
    Player()->AnswerSave();
    ASSERT_EQ(Player()->GetState(), NarrationPlayer::Idle);
    // All cases ask for the same name, so the name is read back from the player instead of being
    // assumed.
    const VF::Path path = VF::Path(Player()->GetNameHighlightedInToolMenus() + ".vxn");
    const std::vector<S3Handler::UploadTask> tasks = storage->GetUploadTasks();
    ASSERT_EQ(tasks.size() - before, c.keys.size());
    const VF::Path written = s_core->GetNarrationLibrary()->GetPathFromFilename(path.string());
    ASSERT_FALSE(written.empty());
    for (std::size_t i = 0; i < c.keys.size(); ++i) {
      std::string key = c.keys[i];
      key.replace(key.find("<file>"), 6, written.filename().string());
      EXPECT_EQ(tasks[before + i].key, key);
      EXPECT_EQ(fs::path(tasks[before + i].file),
                fs::path(VF::FileSystem::GetAbsolutePath(written, VF::Location::ProgramData)));
    }
  }
  // TearDown does not sign out, so the session is emptied here for the tests that follow.
  UserAuthenticatorProbe(*s_core->GetUserAuthenticator()).SetSession("", "");
}

}  // namespace
