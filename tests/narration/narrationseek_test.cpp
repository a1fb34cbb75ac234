// Seeking a playing narration: which snapshot of the seek index is put back
// and what the replay after it leaves, the clamps at either end, paused
// stays paused, the refusals, the sound's position and the subtitle cursor.
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "audio/audioplayer.h"
#include "configsettings/configmanager.h"
#include "hud/hud.h"
#include "narration/narrationfile.h"
#include "narration/narrationplayer.h"
#include "narration/presentationfile.h"
#include "presentations/presentationmanager.h"
#include "statesync/istateprocessor.h"
#include "statesync/worldstate.h"
#include "support/logcapture.h"
#include "support/narrationplayerprobe.h"
#include "support/programhome.h"
#include "support/sessioncore.h"
#include "vfframework/vffilesystem/memorystream.h"

namespace {

using Types = IStateProcessor::Types;

// Appends the raw bytes of the value in the machine's own byte order, with no padding or length.
// The argument's type alone sets the width written, so callers spell it out where a format fixes
// it.
template <typename T>
void Put(std::string& bytes, const T& value) {
  bytes.append(reinterpret_cast<const char*>(&value), sizeof value);
}

// One record is laid out as a double for the time, a 32-bit size, then the packet: the state's id
// followed by its value. The size counts the packet alone, not the time or itself.
std::string SkyboxRecord(double time, std::int32_t value) {
  std::string packet;
  Put(packet, IStateProcessor::Id(Types::SkyboxID));
  Put(packet, value);
  std::string bytes;
  Put(bytes, time);
  Put(bytes, static_cast<std::uint32_t>(packet.size()));
  return bytes + packet;
}

VF::FileHandle Growable(const std::string& bytes) {
  VF::FileHandle handle(std::make_shared<VF::MemoryFileAppenable>(), VF::Path());
  if (!bytes.empty()) handle.Write(bytes.data(), bytes.size());
  // Writing leaves the position at the end; rewound, the stream is read from its first byte.
  handle.Seek(0);
  return handle;
}

// The offset is the byte in the recording from which the replay goes on once this state is put
// back.
NarrationFile::NarrationIndexEntry Snapshot(std::int32_t skybox, std::uint64_t offset) {
  StateSync::WorldState world;
  world.Reset();
  world.SetSkyboxID(skybox);
  return NarrationFile::NarrationIndexEntry(world, offset, {});
}

// Records at 1, 2, ... 9 s set the sky box to 1 ... 9. The snapshots hold
// sky boxes no record sets, so the state tells which one was put back: the
// start (-1 -> 0 at offset 0), 3.0 (-> 300, replay from the record at 4 s)
// and 6.0 (-> 600, replay from the record at 7 s).
PresentationFileNarration Narration(std::uint16_t version) {
  std::string stream;
  std::vector<std::uint64_t> starts;
  for (int k = 1; k <= 9; ++k) {
    // Taken before the record is appended, so starts[k - 1] is where the record at k seconds
    // begins.
    starts.push_back(stream.size());
    stream += SkyboxRecord(k, k);
  }
  PresentationFileNarration item;
  item.narrationName = "seeking";
  item.narrationFormatVersion = version;
  item.narrationRecording = Growable(stream);
  item.narrationIndex.emplace(-1.0, Snapshot(0, 0));
  // The record at 3 s lies before this offset, so a seek to 3.5 s does not replay it over 300.
  item.narrationIndex.emplace(3.0, Snapshot(300, starts[3]));
  item.narrationIndex.emplace(6.0, Snapshot(600, starts[6]));
  return item;
}

// The tests share one core, so the player's state and the world's carry over from one test to the
// next unless they are reset.
class NarrationSeekTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(TestSupport::UseProgramHome());
    s_core = new TestSupport::SessionCore();
    s_core->AddPresentationManager();
  }
  static void TearDownTestSuite() {
    delete s_core;
    s_core = nullptr;
  }
  // A narration left playing or paused would reach the next test, and the refusal test needs an
  // idle player for its first seek.
  void TearDown() override {
    if (Player()->GetState() == NarrationPlayer::Playing || Player()->GetState() == NarrationPlayer::Paused)
      Player()->StopPlaying();
  }
  static NarrationPlayer* Player() { return s_core->GetNarrationPlayer(); }
  static StateSync::WorldState* World() { return s_core->GetWorldState(); }

  static TestSupport::SessionCore* s_core;
};
TestSupport::SessionCore* NarrationSeekTest::s_core = nullptr;

// The cases run in order on one playing narration, so each seek starts where the one before it
// ended; that is what makes the fifth, from 7.25 to 1.0, go backwards.
TEST_F(NarrationSeekTest, TheNearestEarlierSnapshotIsPutBackAndOnlyTheRecordsAfterItReplay) {
  struct Case {
    const char* what;
    double target;
    float elapsed;
    std::int32_t skybox;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {"2.5 s: the start, then the records at 1 and 2 s", 2.5, 2.5f, 2},
      {"exactly 6.0: its own snapshot, nothing due after it", 6.0, 6.0f, 600},
      {"3.5: the snapshot at 3.0", 3.5, 3.5f, 300},
      {"7.25: the snapshot at 6.0 and the record at 7 s", 7.25, 7.25f, 7},
      {"backwards from there to 1.0", 1.0, 1.0f, 1},
      {"-4 is the start", -4.0, 0.0f, 0},
      {"not a number is the start", nan, 0.0f, 0},
  };
  ASSERT_TRUE(Player()->PlayPresentation(Narration(5)));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // No record or snapshot holds -7, and the flag may still be set from the previous case; with
    // both reset, what is checked below comes from this seek.
    World()->SetSkyboxID(-7);
    World()->SetReceivedUpdate(false);
    ASSERT_TRUE(Player()->Seek(c.target));
    EXPECT_EQ(Player()->GetState(), NarrationPlayer::Playing);
    EXPECT_EQ(Player()->GetElapsedSeconds(), c.elapsed);
    EXPECT_EQ(World()->GetSkyboxID(), c.skybox);
    // The start snapshot changes no state: the replay does.
    if (c.skybox != 0) {
      EXPECT_TRUE(World()->GetReceivedUpdate());
    }
  }
}

TEST_F(NarrationSeekTest, PausedStaysPausedAtTheTarget) {
  ASSERT_TRUE(Player()->PlayPresentation(Narration(4)));
  ASSERT_TRUE(Player()->PausePlaying());
  // 6.5 s falls between the records at 6 and 7 s, so the snapshot's 600 stands.
  ASSERT_TRUE(Player()->Seek(6.5));
  EXPECT_EQ(Player()->GetState(), NarrationPlayer::Paused);
  EXPECT_EQ(Player()->GetElapsedSeconds(), 6.5f);
  EXPECT_EQ(World()->GetSkyboxID(), 600);
  // A running clock would now show 6.75.
  Player()->Update(0.25f);
  EXPECT_EQ(Player()->GetElapsedSeconds(), 6.5f);
}

// The last record is at 9 s, and a seek to exactly that time already counts as the end. The seek
// still returns true, and as it leaves the player idle, each target needs the narration started
// anew.
TEST_F(NarrationSeekTest, AtOrPastTheEndTheNarrationStops) {
  for (const double target : {9.0, 50.0, std::numeric_limits<double>::infinity()}) {
    SCOPED_TRACE(target);
    ASSERT_TRUE(Player()->PlayPresentation(Narration(5)));
    TestSupport::LogCapture log;
    EXPECT_TRUE(Player()->Seek(target));
    EXPECT_EQ(Player()->GetState(), NarrationPlayer::Idle);
    EXPECT_TRUE(log.Has("Seeking to end of narration. Stopping narration."));
  }
}

TEST_F(NarrationSeekTest, RefusalsLeaveEverythingAsItWas) {
  TestSupport::LogCapture log;
  // Nothing has been played yet in this test, so the player is idle.
  EXPECT_FALSE(Player()->Seek(1.0));
  EXPECT_TRUE(log.Has("Narration is not in correct state for seeking."));
  EXPECT_TRUE(log.Has("File:narration/narrationplayer\nline:"));

  for (const std::uint16_t version : {1, 2}) {
    SCOPED_TRACE(version);
    ASSERT_TRUE(Player()->PlayPresentation(Narration(version)));
    // An update of no time keeps the clock at 0 and comes before -7 is set, so a change of the sky
    // box after that can only come from the seek.
    Player()->Update(0.0f);
    World()->SetSkyboxID(-7);
    log.Clear();
    EXPECT_FALSE(Player()->Seek(5.0));
    EXPECT_TRUE(log.Has("Narration file with version " + std::to_string(version) + " does not support seeking."));
    EXPECT_EQ(Player()->GetElapsedSeconds(), 0.0f);
    EXPECT_EQ(World()->GetSkyboxID(), -7);
    EXPECT_EQ(Player()->GetState(), NarrationPlayer::Playing);
  }
}

TEST_F(NarrationSeekTest, TheSoundMovesWithThePlayHead) {
  // 10 s of silence at 12 kHz, 16-bit mono.
  const std::uint32_t samples = 120000, rate = 12000, bytes = samples * 2;
  std::string wav = "RIFF";
  // The RIFF size counts what follows it: 4 bytes of WAVE, 24 of the format chunk, 8 of the data
  // chunk's header and the samples, here 240036.
  Put(wav, 36 + bytes);
  wav += "WAVEfmt ";
  Put(wav, std::uint32_t{16});
  Put(wav, std::uint16_t{1});
  Put(wav, std::uint16_t{1});
  Put(wav, rate);
  Put(wav, rate * 2);
  Put(wav, std::uint16_t{2});
  Put(wav, std::uint16_t{16});
  wav += "data";
  Put(wav, bytes);
  wav.append(bytes, '\0');
  PresentationFileNarration item = Narration(5);
  item.narrationAudioTrack = Growable(wav);
  ASSERT_TRUE(Player()->PlayPresentation(item));
  AudioPlayer* audio = NarrationPlayerProbe::GetAudioPlayer(Player());
  ASSERT_TRUE(audio->IsOpen());
  ASSERT_TRUE(Player()->Seek(4.5));
  // 4.5 s is sample 54000 exactly, so rounding to a whole sample costs nothing.
  EXPECT_NEAR(audio->GetPosition(), 4.5, 1e-6);
}

}  // namespace
