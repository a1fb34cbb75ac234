#pragma once
// The presentation commands (play, record) on the started application: a
// client of the test's own asks over the socket from a thread of its own
// while the test thread draws numbered frames, pausing after each for
// longer than the listener's poll, so that an answer arrives on the frame
// that made it. What the commands change (the capture sink, the projects,
// the menus, the player's calls) is noted after every frame.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "capture/capturemanager.h"
#include "capture/capturereciever.h"
#include "configsettings/configmanager.h"
#include "core/core.h"
#include "keyframes/keyframecapturereceiver.h"
#include "multiplayer/multiplayerclient.h"
#include "datalibraries/presentationlibrary.h"
#include "ipc/ipccommand.h"
#include "ipcappclient.h"
#include "menustates/menustatemachine.h"
#include "narration/narrationplayer.h"
#include "presentations/presentationmanager.h"
#include "projects/applicationgltest.h"
#include "support/narrationplayerprobe.h"
#include "support/presentationmanagerprobe.h"

namespace IpcPresTest {

using IpcAppTest::Answer;
using IpcAppTest::Lines;
using Types = std::vector<int>;

constexpr std::uint32_t k_play = static_cast<std::uint32_t>(IpcCommandId::PlayPresentation);
constexpr std::uint32_t k_record = static_cast<std::uint32_t>(IpcCommandId::RecordPresentation);
// Longer than the listener's 10 ms poll and its send.
constexpr auto k_pause = std::chrono::milliseconds(25);

// A capture of the test's own (a video being written) that runs until its
// end time is cut to 0, and then still takes `linger` more of the manager's checks
// before it says it is done (the writer closing its file).
class RunningCapture final : public CaptureReciever {
 public:
  explicit RunningCapture(int linger = 0) : m_linger(linger) {}
  void Update(float /*dt*/) override {}
  glm::ivec2 GetSize() override { return glm::ivec2(64, 64); }
  bool IsAlphaNeeded() override { return false; }
  void PushFrame(Raster /*frame*/) override {}
  bool IsFrameNeeded() override { return true; }
  bool IsDone() override { return m_endTime == 0 && m_checksAfterCut++ >= m_linger; }
  bool IsOffscreen() override { return true; }
  float GetNextFrameTime() override { return -1.0f; }
  // An end time of 0 cuts the capture; -1 until one is set.
  void SetEndTime(int seconds) override { m_endTime = seconds; }
  int GetEndTime() const { return m_endTime; }

 private:
  int m_linger;
  int m_checksAfterCut = 0;
  int m_endTime = -1;
};

// What the commands change, after one frame.
struct Seen {
  const CaptureReciever* sink = nullptr;
  bool project = false;
  Types menus;
  std::size_t calls = 0;  // the player's calls so far
  int state = 0;          // the player's
};

class IpcPresGlTest : public IpcAppGlTest {
 protected:
  void SetUp() override {
    StartWithClient(&m_frame);
    if (HasFatalFailure()) return;
    m_player = m_core->GetPresentationManager();
    m_captures = m_core->GetCaptureManager();
    m_narration = m_core->GetNarrationPlayer();
    ASSERT_NE(m_player, nullptr);
    ASSERT_NE(m_captures, nullptr);
    ASSERT_NE(m_narration, nullptr);
    // The test's home outlives the run: what an earlier run saved goes.
    PresentationLibrary* library = m_core->GetPresentationLibrary();
    ASSERT_NE(library, nullptr);
    for (const PresentationLibrary::PresentationEntry& entry : library->GetEntries())
      library->RemoveFile(library->GetPathFromFilename(entry.fileName));
    ASSERT_TRUE(library->GetEntries().empty());
    // The library's narrations "start" as each case says: they hold no
    // recording to play.
    m_starts = std::make_unique<ScriptedNarrationStarts>(m_player);
    // A started narration plays on until stopped, as a real one would for
    // the length of a test: the presentation stays playing.
    m_starts->busyPlayer = m_narration;
    AddPresentation("talk");
    // Videos of the size of a thumbnail: the encoder keeps pace with the
    // frames.
    ConfigManager::SetStringVariable("videoCaptureMode", "Flat");
    ConfigManager::SetIntVariable("videoCaptureResolution", 90);
  }
  void TearDown() override {
    m_starts.reset();
    IpcAppGlTest::TearDown();
  }

  // A presentation of that title in the user's library, as the editor saves
  // one, of one narration.
  void AddPresentation(const std::string& title) {
    PresentationLibrary* library = m_core->GetPresentationLibrary();
    ASSERT_NE(library, nullptr);
    PresentationFile::Narration narration;
    narration.narrationName = title + " scene";
    ASSERT_FALSE(library
                     ->CreatePresentationFile(title, "", "", 1, {}, {},
                                              {PresentationFile::PresentationItemType::NarrationItem}, {narration}, {})
                     .empty())
        << title;
    ASSERT_TRUE(library->HasFile(title + ".vxp")) << title;
  }

  Seen Take() const {
    Seen s;
    s.sink = m_captures->GetCaptureReceiver().get();
    s.project = m_core->GetProject() != nullptr || m_core->GetAttachedProject() != nullptr;
    for (const std::uint8_t type : m_core->GetMenuStateMachine()->GetStateTypes()) s.menus.push_back(type);
    s.calls = m_player->GetCalls().size();
    s.state = m_player->GetState();
    return s;
  }
  // The one narration of the presentation a recording plays lasts
  // `frames` frames of the recording's video; negative: it plays on until
  // stopped. The presentation's end then ends the video.
  void RecordFor(int frames) {
    m_recordingFrames = frames;
    m_recordedFrames = 0;
  }
  // One numbered frame, what it left noted, then the pause.
  void Step() {
    m_frame.fetch_add(1);
    Frame();
    const Seen seen = Take();
    m_seen[m_frame.load()] = seen;
    if (m_recordingFrames >= 0 && dynamic_cast<const KeyFrameCaptureReceiver*>(seen.sink) != nullptr &&
        ++m_recordedFrames >= m_recordingFrames && m_narration->GetState() == NarrationPlayer::k_playing)
      NarrationPlayerProbe::SetState(m_narration, NarrationPlayer::k_idle);
    std::this_thread::sleep_for(k_pause);
  }
  void Idle(int frames) {
    for (int i = 0; i < frames; ++i) Step();
  }
  // Sends the command and draws frames until its answer has ended, for at
  // most `limit`.
  Answer Ask(std::uint32_t id, const std::optional<std::string>& text,
             std::chrono::seconds limit = std::chrono::seconds(20)) {
    m_seen.clear();
    m_askedAt = m_frame.load();
    m_client->Ask(IpcAppTest::Message(id, text));
    const auto giveUp = std::chrono::steady_clock::now() + limit;
    while (!m_client->Ended() && std::chrono::steady_clock::now() < giveUp) Step();
    const Answer answer = m_client->Stop();
    EXPECT_TRUE(answer.ended) << "command " << id << ": no whole answer within " << limit.count()
                              << " s; lines so far: " << ::testing::PrintToString(answer.lines) << " "
                              << answer.fault;
    return answer;
  }
  // The state after frame `frame`.
  Seen At(int frame) const {
    const auto it = m_seen.find(frame);
    if (it != m_seen.end()) return it->second;
    ADD_FAILURE() << "no frame " << frame << " was drawn since the question";
    return m_seen.empty() ? Seen() : m_seen.rbegin()->second;
  }
  // The player's calls from the `from`-th on.
  Lines CallsFrom(std::size_t from) const {
    const std::vector<std::string>& calls = m_player->GetCalls();
    return from < calls.size() ? Lines(calls.begin() + static_cast<std::ptrdiff_t>(from), calls.end()) : Lines();
  }
  Lines NarrationCallsFrom(std::size_t from) const {
    const std::vector<std::string>& calls = m_narration->GetCalls();
    return from < calls.size() ? Lines(calls.begin() + static_cast<std::ptrdiff_t>(from), calls.end()) : Lines();
  }
  // The first frame since the question after which the player's calls
  // reached `count`; -1 when none.
  int FirstFrameWithCalls(std::size_t count) const {
    for (const auto& [frame, s] : m_seen)
      if (s.calls >= count) return frame;
    return -1;
  }

  std::atomic<int> m_frame{0};
  int m_recordingFrames = -1;
  int m_recordedFrames = 0;
  int m_askedAt = 0;
  std::map<int, Seen> m_seen;
  PresentationManager* m_player = nullptr;
  std::unique_ptr<ScriptedNarrationStarts> m_starts;
  CaptureManager* m_captures = nullptr;
  NarrationPlayer* m_narration = nullptr;
};

}  // namespace IpcPresTest
