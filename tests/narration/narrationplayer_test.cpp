// The narration player's playback states as the menus drive them: which
// state each call leaves, the error a stop without a narration logs, and
// what a volume change reaches.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "narration/narrationplayer.h"
#include "statesync/worldstate.h"
#include "vfframework/vffilesystem/memorystream.h"
#include "support/logcapture.h"
#include "support/narrationplayerprobe.h"

namespace {

// One item is checked from both sides: the target has to receive the same twelve bytes, and the
// state has to hold the colour already, so a single call both forwards the item and applies it.
TEST(NarrationPlayerCopy, CopyStatePacketAppendsTheItemAndAppliesIt) {
  // A UserColors item: type 218, slot 2, colour.
  const std::int32_t item[3] = {218, 2, 0x0a0b0c0d};
  VF::FileHandle source(std::make_shared<VF::MemoryFileAppenable>(), VF::Path());
  // Nothing rewinds the source after this write, yet the copy below has to yield the item from its
  // first byte.
  source.Write(reinterpret_cast<const char*>(item), sizeof item);
  VF::FileHandle target(std::make_shared<VF::MemoryFileAppenable>(), VF::Path());
  StateSync::WorldState state;
  state.Reset();
  EXPECT_TRUE(NarrationPlayer::CopyStatePacket(source, target, 0, &state));
  EXPECT_EQ(target.ReadWhole(), std::string(reinterpret_cast<const char*>(item), sizeof item));
  EXPECT_EQ(state.GetUserColors(2), 0x0a0b0c0du);
}

// The newline belongs to the constant because IsLocatedError puts "File:" straight after it.
constexpr const char* k_wrongStateLine = "E: NarrationPlayer is in wrong state to stop playing.\n";

// The error and the location line that follows it; nothing else.
bool IsLocatedError(const std::string& text, const std::string& line) {
  // Only the digits after "line:" stay open, so moving code about in the player does not break
  // these tests.
  const std::string head = line + "File:narration/narrationplayer\nline:";
  // A text shorter than the head compares unequal here, so the substr below never starts past the
  // end.
  if (text.compare(0, head.size(), head) != 0) return false;
  const std::string rest = text.substr(head.size());
  // The emptiness check must come first, since back() on an empty string is undefined. The rest
  // may hold digits and one closing newline: "120\n" passes, while "120\nE: more\n" fails on its
  // letters, so a second logged line is caught.
  return !rest.empty() && rest.back() == '\n' && rest.find_first_not_of("0123456789\n") == std::string::npos &&
         rest.find('\n') == rest.size() - 1;
}

TEST(NarrationPlayerStop, WithoutANarrationItLogsOneErrorLineAndAnswersFalse) {
  // Idle, recording and a state no narration uses: none of them plays.
  for (const int state : {0, 1, 7, -1}) {
    SCOPED_TRACE(state);
    NarrationPlayer player;
    // The probe sets the bare state, so values that no call would lead to, such as -1, can be
    // tried too.
    NarrationPlayerProbe::SetState(&player, state);
    TestSupport::LogCapture log;
    EXPECT_FALSE(player.StopPlaying());
    EXPECT_TRUE(IsLocatedError(log.Text(), k_wrongStateLine)) << log.Text();
    // A refused stop leaves the state as it was, even an unknown one; it does not fall back to
    // idle.
    EXPECT_EQ(player.GetState(), state);
  }
}

TEST(NarrationPlayerStop, APlayingOrPausedNarrationStopsAndTheFinishedOneIsForgotten) {
  for (const bool pauseFirst : {false, true}) {
    SCOPED_TRACE(pauseFirst);
    NarrationPlayer player;
    NarrationPlayerProbe::StartPlaying(&player, "tour");
    // The length has to be set before the seek: with a length of zero, every seek lands at the end
    // and leaves the player idle. Here 12 of 30 seconds stays inside.
    NarrationPlayerProbe::SetPlayingNarrationDuration(&player, 30.0f);
    player.Seek(12.0f);
    if (pauseFirst) player.PausePlaying();
    // Capturing starts only now, so the setup calls cannot add to the text compared below.
    TestSupport::LogCapture log;
    EXPECT_TRUE(player.StopPlaying());
    EXPECT_EQ(log.Text(), "");
    EXPECT_EQ(player.GetState(), NarrationPlayer::k_idle);
    EXPECT_EQ(player.GetPlayingNarrationName(), "");
    EXPECT_EQ(player.GetElapsedSeconds(), 0.0f);
    // Stopped once, the second stop has nothing left to stop.
    EXPECT_FALSE(player.StopPlaying());
    // The log was still empty after the first stop, so this one error comes wholly from the
    // second.
    EXPECT_TRUE(IsLocatedError(log.Text(), k_wrongStateLine)) << log.Text();
  }
}

TEST(NarrationPlayerStates, PauseAndResumeMoveOnlyBetweenPlayingAndPaused) {
  struct Case {
    int from;
    bool pause;  // else resume
    int to;
  };
  // 2 is playing and 3 is paused. Only the rows 2 to 3 by pause and 3 to 2 by resume change
  // anything; repeating a command, or giving it while idle (0) or recording (1), has no effect.
  const Case cases[] = {
      {2, true, 3},  {3, false, 2}, {3, true, 3},  {2, false, 2},
      {0, true, 0},  {0, false, 0}, {1, true, 1},  {1, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << (c.pause ? " pause" : " resume"));
    NarrationPlayer player;
    NarrationPlayerProbe::SetState(&player, c.from);
    if (c.pause)
      player.PausePlaying();
    else
      player.ResumePlaying();
    EXPECT_EQ(player.GetState(), c.to);
  }
}

// Play ends the current narration before it knows whether the new one can be read, so a failed
// Play leaves the player idle and not paused on the old one.
TEST(NarrationPlayerStates, PlayStopsAPausedNarrationEvenWhenTheNewOneCannotBeRead) {
  NarrationPlayer player;
  NarrationPlayerProbe::StartPlaying(&player, "first");
  NarrationPlayerProbe::SetPlayingNarrationDuration(&player, 20.0f);
  player.Seek(15.0f);
  player.PausePlaying();
  TestSupport::LogCapture log;
  // Without a library there is no "second" to play.
  EXPECT_FALSE(player.Play("second"));
  const std::string first = "E: Narration Library does not contain file 'second.vxn'\n";
  // This has to be an ASSERT: with a shorter log, the substr below would start past the end of the
  // text and throw.
  ASSERT_EQ(log.Text().compare(0, first.size(), first), 0) << log.Text();
  EXPECT_TRUE(IsLocatedError(log.Text().substr(first.size()), "E: Recording named 'second' not found. Not playing.\n"))
      << log.Text();
  EXPECT_EQ(player.GetState(), NarrationPlayer::k_idle);
  EXPECT_EQ(player.GetPlayingNarrationName(), "");
  EXPECT_EQ(player.GetElapsedSeconds(), 0.0f);
  EXPECT_EQ(player.GetPlaybackPercentage(), 0.0f);
  // Play is noted on entry, before the stop it makes itself, hence "Play(second)" ahead of
  // "StopPlaying". The probe's StartPlaying leaves no entry.
  const std::vector<std::string> expected = {"Seek(15)", "PausePlaying", "Play(second)", "StopPlaying"};
  EXPECT_EQ(player.GetCalls(), expected);
}

TEST(NarrationPlayerStates, SeekMovesWithinTheNarrationAndStopsAtItsEnd) {
  struct Case {
    float duration;
    double seconds;
    int state;
    float elapsed;
  };
  // Times before the start, and NaN, go to 0; times at or past the end finish the narration. With
  // a length of 20, a seek to 7.5 stays there, while 20.0 itself already counts as the end.
  const Case cases[] = {
      {20.0f, 7.5, NarrationPlayer::Playing, 7.5f},  {20.0f, -3.0, NarrationPlayer::Playing, 0.0f},
      {20.0f, NAN, NarrationPlayer::Playing, 0.0f},  {20.0f, 25.0, NarrationPlayer::Idle, 0.0f},
      {20.0f, INFINITY, NarrationPlayer::Idle, 0.0f}, {20.0f, 20.0, NarrationPlayer::Idle, 0.0f},
      // No length: every time is at its end.
      {0.0f, 0.0, NarrationPlayer::Idle, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.duration << " " << c.seconds);
    NarrationPlayer player;
    NarrationPlayerProbe::StartPlaying(&player, "tour");
    NarrationPlayerProbe::SetNarrationFormatVersion(&player, 4);
    NarrationPlayerProbe::SetPlayingNarrationDuration(&player, c.duration);
    // The starting place of 4 seconds matches no expected result, so a seek that left the position
    // alone would fail.
    NarrationPlayerProbe::SetElapsedSeconds(&player, 4.0f);
    // Seek answers true even when it ends the narration; only the state tells the two outcomes
    // apart.
    EXPECT_TRUE(player.Seek(c.seconds));
    EXPECT_EQ(player.GetState(), c.state);
    if (c.state != NarrationPlayer::Idle) {
      EXPECT_EQ(player.GetElapsedSeconds(), c.elapsed);
    }
  }
}

TEST(NarrationPlayerVolume, AVolumeChangeReachesTheHostThenTheMenusAndMarksBothSliders) {
  NarrationPlayer player;
  // Without callbacks only the sliders are marked.
  player.PerformVolumeCallback();
  EXPECT_TRUE(player.GetShouldRefreshMenuVolumeSlider());
  EXPECT_TRUE(player.GetShouldRefreshPodiumVolumeSlider());
  // Both marks are taken back so that the checks at the end can only see what the second call
  // sets.
  player.SetShouldRefreshMenuVolumeSlider(false);
  player.SetShouldRefreshPodiumVolumeSlider(false);

  std::vector<std::string> order;
  player.SetVolumeCallback([&order] { order.push_back("host"); });
  // This callback samples the slider mark while PerformVolumeCallback is still running. If the
  // marks were set before the callbacks, "menus late" would be recorded and the order check would
  // fail.
  player.SetMenuVolumeCallback([&order, &player] {
    // The menus see the host's change already made, not yet the sliders'.
    order.push_back(player.GetShouldRefreshMenuVolumeSlider() ? "menus late" : "menus");
  });
  player.PerformVolumeCallback();
  EXPECT_EQ(order, (std::vector<std::string>{"host", "menus"}));
  EXPECT_TRUE(player.GetShouldRefreshMenuVolumeSlider());
  EXPECT_TRUE(player.GetShouldRefreshPodiumVolumeSlider());
}

}  // namespace
