#pragma once
// What the audio player tests share: their fixtures (scripts/player_oracle.py:
// sox, lame and the ffmpeg program), a capture manager that the player
// reaches as a room's would (through the room's content host, registered
// for a stand-in Core address) with a sink that keeps the sound handed to
// it, and paced updates as a frame loop makes them.
#include <unistd.h>

#include <chrono>
#include <functional>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include <AL/al.h>

#include "audio/audioplayer.h"
#include "capture/capturemanager.h"
#include "capture/capturereciever.h"
#include "roommanager/roomcontenthost.h"
#include "support/testfiles.h"

namespace AudioTest {

inline std::string PlayerOracle(const std::string& arguments) {
  std::string output;
  const int status = TestSupport::RunCommand(
      std::string(VOXMIRA_PYTHON) + " " +
          TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/player_oracle.py") + " " + arguments +
          " 2>&1",
      &output);
  while (!output.empty() && output.back() == '\n') output.pop_back();
  return status == 0 ? output : "failed: " + output;
}

// Made once for all the programs of this build by the script's present
// content: into a new folder beside the test program, renamed into place
// whole, so that tests running side by side either find them complete or
// make their own copy.
inline const std::filesystem::path& PlayerFixtures() {
  static const std::filesystem::path folder = [] {
    const std::string script =
        TestSupport::ReadFileBytes(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/player_oracle.py");
    const std::filesystem::path programs = std::filesystem::read_symlink("/proc/self/exe").parent_path();
    const std::filesystem::path made =
        programs / ("player-fixtures-" + std::to_string(std::hash<std::string>{}(script)));
    std::error_code error;
    if (std::filesystem::is_directory(made, error)) return made;
    const std::filesystem::path partial = made.string() + ".partial-" + std::to_string(::getpid());
    std::filesystem::remove_all(partial, error);
    const std::string answer = PlayerOracle("fixtures " + TestSupport::ShellQuote(partial.string()));
    EXPECT_EQ(answer, "ok") << "the player fixtures could not be made";
    if (answer != "ok") return partial;
    std::filesystem::rename(partial, made, error);
    // Another program was quicker: its folder is as good.
    if (error) std::filesystem::remove_all(partial, error);
    return made;
  }();
  return folder;
}

class CaptureRoomHost final : public RoomContentHost {
 public:
  explicit CaptureRoomHost(CaptureManager* capture) : m_capture(capture) {}
  RoomManager* Room() const override { return nullptr; }
  HUD* Hud() const override { return nullptr; }
  CaptureManager* Capture() const override { return m_capture; }
  PresentationManager* Presentations() const override { return nullptr; }
  Podium* PresenterPodium() const override { return nullptr; }
  DroneCameraControl* Drone() const override { return nullptr; }
  InputManager* Input() const override { return nullptr; }
  Preview* InstalledPreview() const override { return nullptr; }
  bool IsScreenSaverOn() const override { return false; }
  MP4Decoder* VideoDecoder() const override { return nullptr; }
  AvatarManager* Avatars() const override { return nullptr; }

 private:
  CaptureManager* m_capture;
};

// A sink that keeps the sound the capture manager hands it, as a video
// sink would take it, and wants no pictures.
class SoundSink final : public CaptureReciever {
 public:
  void Update(float /*dt*/) override {}
  void PushFrame(Raster /*frame*/) override {}
  void PushAudioBuffer(const char* data, int bytes) override {
    // Bounded: a minute of the voice rate's 16-bit mono is 5.8 MB.
    if (data != nullptr && bytes > 0 && m_bytes.size() + static_cast<std::size_t>(bytes) <= k_limit) {
      m_bytes.append(data, static_cast<std::size_t>(bytes));
    }
    ++m_pushes;
  }
  bool IsFrameNeeded() override { return false; }
  bool IsDone() override { return false; }
  bool IsOffscreen() override { return true; }
  glm::ivec2 GetSize() override { return {2, 2}; }
  bool IsAlphaNeeded() override { return false; }
  float GetNextFrameTime() override { return -1.0f; }

  const std::string& Bytes() const { return m_bytes; }
  int Pushes() const { return m_pushes; }
  void Clear() {
    m_bytes.clear();
    m_pushes = 0;
  }

 private:
  static constexpr std::size_t k_limit = 64u << 20;
  std::string m_bytes;
  int m_pushes = 0;
};

// A room of the player's own: a capture manager found through the room's
// host for an address that stands for its Core, with a sink that keeps
// what it is handed.
class CaptureRoom {
 public:
  CaptureRoom() : m_capture(nullptr), m_sink(std::make_shared<SoundSink>()) {
    m_capture.SetReciever(m_sink);
    RoomContentHost::Register(GetCore(), std::make_unique<CaptureRoomHost>(&m_capture));
  }
  ~CaptureRoom() {
    RoomHostTable::RemoveAll(GetCore());
    m_capture.SetReciever(nullptr);
  }
  CaptureRoom(const CaptureRoom&) = delete;
  CaptureRoom& operator=(const CaptureRoom&) = delete;

  Core* GetCore() { return reinterpret_cast<Core*>(&m_place); }
  CaptureManager& Capture() { return m_capture; }
  // The blocks the sink was handed, end to end.
  const std::string& Handed() const { return m_sink->Bytes(); }
  int HandedBlocks() const { return m_sink->Pushes(); }
  void ClearHanded() { m_sink->Clear(); }

 private:
  char m_place = 0;
  CaptureManager m_capture;
  std::shared_ptr<SoundSink> m_sink;
};

// Updates every 10 ms of the clock for `seconds`, with the time that really
// passed.
inline void PlayFor(AudioPlayer& player, double seconds) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  Clock::time_point last = start;
  while (std::chrono::duration<double>(Clock::now() - start).count() < seconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const Clock::time_point now = Clock::now();
    player.Update(std::chrono::duration<double>(now - last).count());
    last = now;
  }
}

// Keeps updating (at most 3 s more) until the source has played what it
// was given: a loaded machine's late frames delay the sound, and closing
// the device early would cut its end off.
inline void PlayOut(AudioPlayer& player) {
  for (int i = 0; i < 300; ++i) {
    ALint state = 0;
    alGetSourcei(player.GetSource()->GetSource(), AL_SOURCE_STATE, &state);
    if (state != AL_PLAYING && player.GetQueuedBlockCount() == 0) return;
    PlayFor(player, 0.01);
  }
}

// Waits (at most 5 s) until `done` holds.
template <typename Done>
bool WaitUntil(Done done) {
  for (int i = 0; i < 500 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return done();
}

// Waits (a bounded while) until the decode thread has queued `blocks`.
inline bool WaitForBlocks(const AudioPlayer& player, std::size_t blocks) {
  for (int i = 0; i < 500 && player.GetQueuedBlockCount() < blocks; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return player.GetQueuedBlockCount() >= blocks;
}

}  // namespace AudioTest
