// The narration player's stream measures and small lookups: the true length
// of a packet stream walked over hand-built records (cut, lying and empty
// ones included), the first seek thumbnail at or after a time, the speed
// list and the time-stamp name.
#include <cstdint>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "narration/narrationplayer.h"
#include "support/logcapture.h"
#include "vfframework/vffilesystem/memorystream.h"
#include "support/narrationplayerprobe.h"

namespace {

// One record as the stream stores it: little-endian Float64 time, UInt32
// length, then `length` body bytes (which need not be real items here: the
// measure reads only the headers).
std::string RecordBytes(double time, std::uint32_t length, std::size_t bodyBytes) {
  std::string bytes(12, '\0');
  std::memcpy(bytes.data(), &time, 8);
  std::memcpy(bytes.data() + 8, &length, 4);
  bytes.append(bodyBytes, '\x5a');
  return bytes;
}

VF::FileHandle StreamOf(const std::string& bytes) {
  return VF::FileHandle(std::make_shared<VF::MemoryFile>(bytes.data(), bytes.size()), VF::Path());
}

TEST(NarrationPlayerModel, TrueDurationIsTheLastRecordsTimeAndKeepsThePosition) {
  const std::string three = RecordBytes(0.0, 5, 5) + RecordBytes(0.4, 0, 0) + RecordBytes(12.75, 17, 17);
  struct Case {
    const char* what;
    std::string bytes;
    float expected;
  };
  const Case cases[] = {
      {"records at 0, 0.4 and 12.75", three, 12.75f},
      {"no record at all", std::string(), 0.0f},
      {"a header cut short after one record", RecordBytes(2.5, 3, 3) + std::string(7, '\x01'), 2.5f},
      // A length beyond the stream must not move the walk past the end.
      {"a length past the end", RecordBytes(1.0, 2, 2) + RecordBytes(4.0, 0xffffffffu, 3), 4.0f},
      {"one record without a body", RecordBytes(59.99, 0, 0), 59.99f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VF::FileHandle stream = StreamOf(c.bytes);
    const std::size_t middle = c.bytes.size() / 2;
    stream.Seek(middle);
    TestSupport::LogCapture log;
    EXPECT_FLOAT_EQ(NarrationPlayer::GetTrueRecordingDuration(stream), c.expected);
    EXPECT_EQ(stream.Tell(), middle);
    EXPECT_EQ(log.Text(), "");
  }
}

TEST(NarrationPlayerModel, TrueDurationOfAnEmptyHandleLogsAndGivesMinusOne) {
  TestSupport::LogCapture log;
  EXPECT_FLOAT_EQ(NarrationPlayer::GetTrueRecordingDuration(VF::FileHandle()), -1.0f);
  EXPECT_EQ(log.Text(), "E: Invalid narration file\n");
}

Raster Marked(std::uint8_t value) {
  Raster raster = Raster::ConstructEmpty(Raster::RGB8, glm::ivec3(2, 1, 1));
  std::memset(raster.GetData(), value, raster.GetDataSize());
  return raster;
}

TEST(NarrationPlayerModel, SeekThumbnailIsTheFirstNotBeforeTheTime) {
  const std::map<double, Raster> oneToThree = {{1.0, Marked(1)}, {2.0, Marked(2)}, {3.0, Marked(3)}};
  const std::map<double, Raster> oneToTwo = {{1.0, Marked(1)}, {2.0, Marked(2)}};
  struct Case {
    const std::map<double, Raster>* thumbnails;
    float seconds;
    int expected;  // the marked value, 0 for an empty raster
  };
  const Case cases[] = {{&oneToThree, 2.5f, 3}, {&oneToTwo, 2.5f, 0}, {&oneToThree, 2.0f, 2},
                        {&oneToThree, 0.0f, 1}, {&oneToThree, 3.01f, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    const Raster found = NarrationPlayer::FirstSeekThumbnailFrom(*c.thumbnails, c.seconds);
    if (c.expected == 0) {
      EXPECT_EQ(found.GetDataSize(), 0u);
    } else {
      ASSERT_EQ(found.GetDataSize(), Marked(1).GetDataSize());
      EXPECT_EQ(found.GetData()[0], c.expected);
    }
  }
}

TEST(NarrationPlayerModel, PlaybackSpeedsAreTheFixedList) {
  EXPECT_EQ(NarrationPlayer::GetPlaybackSpeeds(), (std::vector<float>{0.5f, 0.75f, 1.0f, 1.25f, 1.5f, 2.0f}));
}

TEST(NarrationPlayerModel, TimeStampNameIsTheLocalTimeNow) {
  const std::time_t before = std::time(nullptr);
  const std::string name = NarrationPlayer::GetTimeStampFilename();
  const std::time_t after = std::time(nullptr);
  ASSERT_TRUE(std::regex_match(name, std::regex(R"(\d{4}-\d{2}-\d{2}_\d{2}-\d{2}-\d{2})"))) << name;
  // Read back with the C library's parser, not our formatter.
  std::tm parsed{};
  ASSERT_NE(strptime(name.c_str(), "%Y-%m-%d_%H-%M-%S", &parsed), nullptr);
  parsed.tm_isdst = -1;
  const std::time_t stamp = std::mktime(&parsed);
  EXPECT_LE(before, stamp);
  EXPECT_LE(stamp, after);
}

}  // namespace

namespace {

TEST(NarrationPlayerModel, SpeedStepsAlongTheListAndStopsAtItsEnds) {
  NarrationPlayer player;
  EXPECT_EQ(player.GetPlaybackSpeedIndex(), 2);
  // From normal speed: three steps up reach the end, the fourth changes
  // nothing; then all the way down and one past the start.
  struct Step {
    bool faster;
    int index;
    float speed;
  };
  const Step steps[] = {{true, 3, 1.25f},  {true, 4, 1.5f},   {true, 5, 2.0f},  {true, 5, 2.0f},
                        {false, 4, 1.5f},  {false, 3, 1.25f}, {false, 2, 1.0f}, {false, 1, 0.75f},
                        {false, 0, 0.5f},  {false, 0, 0.5f}};
  for (const Step& s : steps) {
    player.ChangePlaybackSpeed(s.faster);
    EXPECT_EQ(player.GetPlaybackSpeedIndex(), s.index);
    EXPECT_FLOAT_EQ(player.GetPlaybackSpeed(), s.speed);
  }
}

TEST(NarrationPlayerModel, SpeedAtAnEndLeavesAnOutsideSpeedAlone) {
  NarrationPlayer player;
  for (int i = 0; i < 3; ++i) player.ChangePlaybackSpeed(true);
  NarrationPlayerProbe::SetPlaybackSpeed(&player, 1.1f);
  player.ChangePlaybackSpeed(true);
  EXPECT_FLOAT_EQ(player.GetPlaybackSpeed(), 1.1f);
  EXPECT_EQ(player.GetPlaybackSpeedIndex(), 5);
}

}  // namespace

namespace {

TEST(NarrationPlayerModel, FormatVersionIsKnownOnlyWhilePlayingOrPaused) {
  NarrationPlayer player;
  NarrationPlayerProbe::SetNarrationFormatVersion(&player, 5);
  EXPECT_EQ(player.GetNarrationFormatVersion(), -1);
  NarrationPlayerProbe::StartPlaying(&player, "tour");
  EXPECT_EQ(player.GetNarrationFormatVersion(), 5);
  player.PausePlaying();
  EXPECT_EQ(player.GetNarrationFormatVersion(), 5);
  player.ResumePlaying();
  player.StopPlaying();
  // Idle again after a narration played.
  EXPECT_EQ(player.GetNarrationFormatVersion(), -1);
}

}  // namespace

namespace {

TEST(NarrationPlayerModel, PausingOutsidePlayingLogsWhyAndKeepsTheState) {
  NarrationPlayer player;
  {
    TestSupport::LogCapture log;
    EXPECT_FALSE(player.PausePlaying());
    EXPECT_EQ(log.Text(), "E: Must be playing to pause. Not pausing.\n");
    EXPECT_EQ(player.GetState(), NarrationPlayer::k_idle);
  }
  NarrationPlayerProbe::StartPlaying(&player, "tour");
  {
    TestSupport::LogCapture log;
    EXPECT_TRUE(player.PausePlaying());
    EXPECT_EQ(log.Text(), "");
    EXPECT_EQ(player.GetState(), NarrationPlayer::k_paused);
    // Paused is not playing either.
    EXPECT_FALSE(player.PausePlaying());
    EXPECT_EQ(log.Text(), "E: Must be playing to pause. Not pausing.\n");
    EXPECT_EQ(player.GetState(), NarrationPlayer::k_paused);
  }
}

}  // namespace
