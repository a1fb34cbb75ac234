#pragma once
// What the audio player tests share: their fixtures (scripts/player_oracle.py:
// sox, lame and the ffmpeg program), a capture manager that the player
// reaches as a room's would (through the room's content host, registered
// for a stand-in Core address), and paced updates as a frame loop makes
// them.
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
  DroneCamera* Drone() const override { return nullptr; }
  InputManager* Input() const override { return nullptr; }
  Preview* InstalledPreview() const override { return nullptr; }
  bool IsScreenSaverOn() const override { return false; }
  MP4Decoder* VideoDecoder() const override { return nullptr; }

 private:
  CaptureManager* m_capture;
};

// A room of the player's own: a capture manager found through the room's
// host for an address that stands for its Core.
class CaptureRoom {
 public:
  CaptureRoom() : m_capture(nullptr) {
    RoomContentHost::Register(GetCore(), std::make_unique<CaptureRoomHost>(&m_capture));
  }
  ~CaptureRoom() { RoomHostTable::RemoveAll(GetCore()); }
  CaptureRoom(const CaptureRoom&) = delete;
  CaptureRoom& operator=(const CaptureRoom&) = delete;

  Core* GetCore() { return reinterpret_cast<Core*>(&m_place); }
  CaptureManager& Capture() { return m_capture; }
  // The handed-over blocks end to end.
  std::string Handed() const {
    std::string all;
    for (const std::string& block : m_capture.GetPushedAudioBuffers()) all += block;
    return all;
  }

 private:
  char m_place = 0;
  CaptureManager m_capture;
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
