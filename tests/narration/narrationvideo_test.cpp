// A narration recorded as a video: the size from the capture settings, the
// first free name in the Videos folder, the sound's rate, the capture that
// ends with the narration, and names or settings that start nothing.
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "audio/audioplayer.h"
#include "capture/capturemanager.h"
#include "capture/videooutput.h"
#include "configsettings/configmanager.h"
#include "keyframes/keyframecapturereceiver.h"
#include "keyframes/keyframemanager.h"
#include "narration/narrationplayer.h"
#include "presentations/presentationmanager.h"
#include "support/keyframecapturereceiverprobe.h"
#include "support/presentationmanagerprobe.h"
#include "support/logcapture.h"
#include "support/narrationplayerprobe.h"
#include "support/programhome.h"
#include "support/sessioncore.h"
#include "support/testfiles.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vffilesystem/memorystream.h"

namespace {

namespace fs = std::filesystem;

// The tests share one session core, so whatever a test changes in the player, the managers or the
// settings is still there for the next one. SetUp and TearDown put back what these tests depend
// on; a test that changes anything else has to restore it itself.
class NarrationVideoTest : public ::testing::Test {
 protected:
  // The program home is set up before the core is built, and a failure there returns at once,
  // leaving s_core null.
  static void SetUpTestSuite() {
    ASSERT_TRUE(TestSupport::UseProgramHome());
    s_core = new TestSupport::SessionCore();
    s_core->AddCaptureManager();
    s_core->AddKeyFrames();
    s_core->AddPresentationManager();
  }
  static void TearDownTestSuite() {
    delete s_core;
    s_core = nullptr;
  }
  // Flat at 90 lines gives 160 x 90, the size of the picture that the test of the capture's end
  // pushes. The old receiver is let go before the folder is removed, because a video file is
  // finished when its receiver goes. An empty folder makes the plain name free again, which the
  // expected file names rely on.
  void SetUp() override {
    ConfigManager::SetStringVariable("videoCaptureMode", "Flat");
    ConfigManager::SetIntVariable("videoCaptureResolution", 90);
    ConfigManager::SetIntVariable("captureFrameRate", 30);
    Captures()->SetReciever(nullptr);
    PresentationManagerProbe::Clear(Presentations());
    std::error_code ignored;
    fs::remove_all(Videos(), ignored);
  }
  // Runs after a failed assertion too, so a narration left playing or a start request left set
  // does not reach the next test through the shared core.
  void TearDown() override {
    if (Player()->GetState() == NarrationPlayer::Playing) Player()->StopPlaying();
    Captures()->SetReciever(nullptr);
    KeyFrames()->SetShouldStartCapture(false);
  }

  static NarrationPlayer* Player() { return s_core->GetNarrationPlayer(); }
  static CaptureManager* Captures() { return s_core->GetCaptureManager(); }
  static KeyFrameManager* KeyFrames() { return s_core->GetKeyFrameManager(); }
  static PresentationManager* Presentations() { return s_core->GetPresentationManager(); }
  static fs::path Videos() { return VF::FileSystem::GetAbsolutePath(VF::Path(), VF::Location::UserVideos); }
  // SetUp has removed the folder, so it is made again here. The temporary stream closes at the end
  // of its statement, so the file is complete on return; its text lets a test see whether it was
  // overwritten.
  static void Touch(const std::string& name) {
    fs::create_directories(Videos());
    std::ofstream(Videos() / name) << "taken";
  }
  // Null both when the capture has no receiver and when it has one of another type. The returned
  // pointer shares ownership: while a caller holds it, the receiver lives on even after the
  // manager has dropped it.
  static std::shared_ptr<KeyFrameCaptureReceiver> Receiver() {
    return std::dynamic_pointer_cast<KeyFrameCaptureReceiver>(Captures()->GetCaptureReceiver());
  }

  static TestSupport::SessionCore* s_core;
};
TestSupport::SessionCore* NarrationVideoTest::s_core = nullptr;

TEST(VideoOutputSize, FollowsTheCaptureModeAndResolution) {
  struct Case {
    const char* mode;
    int resolution;
    glm::ivec2 size;
  };
  // The resolution is the height. Flat and unknown modes take 16:9 with the fraction cut off: 1081
  // * 16 / 9 = 1921.8 gives 1921. Stereo 180 takes half the height as width, 1081 / 2 = 540;
  // Stereo 360 is square and Mono 360 twice as wide as high.
  const Case cases[] = {
      {"Flat", 1080, {1920, 1080}},        {"Flat", 1081, {1921, 1081}},
      {"Stereo 180", 1081, {540, 1081}},   {"Stereo 360", 2048, {2048, 2048}},
      {"Mono 360", 2048, {4096, 2048}},    {"Stereo 180", 2048, {1024, 2048}},
      {"anything", 1000, {1777, 1000}},    {"", 1080, {1920, 1080}},
      {"stereo 360", 900, {1600, 900}},  // the mode's case matters
      {"Flat", 8192, {14563, 8192}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + " " + std::to_string(c.resolution));
    EXPECT_EQ(VideoOutput::CaptureSize(c.mode, c.resolution), c.size);
  }
}

TEST_F(NarrationVideoTest, TheVideoTakesTheFirstFreeNameAndTheSizeAndRateOfTheSettings) {
  Touch("intro.mp4");
  Touch("intro2.mp4");
  ConfigManager::SetIntVariable("videoCaptureResolution", 1081);
  // Set beforehand so that the check below shows RecordVideo turning it off; starting from false,
  // that check would prove nothing.
  KeyFrames()->SetPlayKeyFrameSequence(true);
  NarrationPlayerProbe::StartPlaying(Player(), "intro");
  Player()->RecordVideo();

  std::shared_ptr<KeyFrameCaptureReceiver> receiver = Receiver();
  ASSERT_NE(receiver, nullptr);
  EXPECT_EQ(KeyFrameCaptureReceiverProbe::FileName(*receiver), (Videos() / "intro3.mp4").string());
  EXPECT_EQ(receiver->GetSize(), glm::ivec2(1921, 1081));
  // The encoded picture drops the odd last column and row, 1921 x 1081 to 1920 x 1080, while the
  // receiver still renders at the full size.
  EXPECT_EQ(KeyFrameCaptureReceiverProbe::EncodedSize(*receiver), glm::ivec2(1920, 1080));
  EXPECT_EQ(KeyFrameCaptureReceiverProbe::SampleRate(*receiver), Player()->GetAudioSampleRate());
  EXPECT_FALSE(receiver->IsDone());
  EXPECT_FALSE(KeyFrames()->GetPlayKeyFrameSequence());
  EXPECT_TRUE(KeyFrames()->GetShouldStartCapture());

  // One picture, and the file is finished when the capture lets it go:
  // ffprobe reads the even part of the odd size.
  receiver->PushFrame(Raster::ConstructEmpty(Raster::RGB8, {1921, 1081, 1}));
  // The manager's reference goes first, then the test's own. The weak pointer then proves that no
  // other owner is left, so the file is finished before ffprobe opens it.
  Captures()->SetReciever(nullptr);
  const std::weak_ptr<KeyFrameCaptureReceiver> gone = receiver;
  receiver.reset();
  ASSERT_TRUE(gone.expired());
  std::string probed;
  ASSERT_EQ(TestSupport::RunCommand("ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0 " +
                                        TestSupport::ShellQuote((Videos() / "intro3.mp4").string()),
                                    &probed),
            0)
      << probed;
  EXPECT_EQ(probed, "1920,1080\n");
  // The two taken files are left as they were.
  std::ifstream taken(Videos() / "intro2.mp4");
  std::string text;
  taken >> text;
  EXPECT_EQ(text, "taken");
}

// The height is odd as well: 540 x 1081 is the rendered size, before any rounding for the encoder.
TEST_F(NarrationVideoTest, StereoOneEightyHalvesTheWidth) {
  ConfigManager::SetStringVariable("videoCaptureMode", "Stereo 180");
  ConfigManager::SetIntVariable("videoCaptureResolution", 1081);
  NarrationPlayerProbe::StartPlaying(Player(), "half");
  Player()->RecordVideo();
  const std::shared_ptr<KeyFrameCaptureReceiver> receiver = Receiver();
  ASSERT_NE(receiver, nullptr);
  EXPECT_EQ(receiver->GetSize(), glm::ivec2(540, 1081));
  EXPECT_EQ(KeyFrameCaptureReceiverProbe::FileName(*receiver), (Videos() / "half.mp4").string());
}

TEST_F(NarrationVideoTest, WithoutAnAudioPlayerTheSoundIsTwelveKilohertz) {
  std::unique_ptr<AudioPlayer> audio = NarrationPlayerProbe::TakeAudioPlayer(Player());
  NarrationPlayerProbe::StartPlaying(Player(), "quiet");
  Player()->RecordVideo();
  const std::shared_ptr<KeyFrameCaptureReceiver> receiver = Receiver();
  // Put back before the first assertion: a failing ASSERT leaves the test at once, and the shared
  // player would stay without its audio player. The receiver was made while it was missing, so the
  // rate checked below is still the fallback.
  NarrationPlayerProbe::PutAudioPlayer(Player(), std::move(audio));
  ASSERT_NE(receiver, nullptr);
  EXPECT_EQ(KeyFrameCaptureReceiverProbe::SampleRate(*receiver), 12000);
}

// Both cases run the narration out in the same way; just the presentation's state differs. Alone,
// the narration's end gives the capture its end time. Inside a playing presentation the capture
// has to go on, so the same frame leaves it unfinished.
TEST_F(NarrationVideoTest, TheCaptureEndsWithTheNarrationOutsideAPresentation) {
  struct Case {
    const char* name;
    int presentationState;
    bool done;
  };
  const Case cases[] = {
      {"alone", 0, true},
      {"inside a playing presentation", PresentationManager::k_playing, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Lets go of the previous case's receiver, so the one fetched below comes from this case's
    // RecordVideo. The state in the name also gives each case its own file.
    Captures()->SetReciever(nullptr);
    PresentationManagerProbe::SetState(Presentations(), c.presentationState);
    NarrationPlayerProbe::StartPlaying(Player(), std::string("ends ") + std::to_string(c.presentationState));
    // A narration without records left: the next frame ends it.
    NarrationPlayerProbe::SetRecordStream(
        Player(), VF::FileHandle(std::make_shared<VF::MemoryFileAppenable>(), VF::Path()));
    Player()->RecordVideo();
    const std::shared_ptr<KeyFrameCaptureReceiver> receiver = Receiver();
    ASSERT_NE(receiver, nullptr);
    ASSERT_FALSE(receiver->IsDone());
    // The record stream is empty, so this single step takes the player from Playing to Idle.
    Player()->Update(0.05f);
    EXPECT_EQ(Player()->GetState(), NarrationPlayer::Idle);
    // An end time of 0 is reached with the next frame the capture renders.
    receiver->PushFrame(Raster::ConstructEmpty(Raster::RGB8, {160, 90, 1}));
    EXPECT_EQ(receiver->IsDone(), c.done);
  }
}

// Each case spoils one input and leaves the other usable, so the expected log line names the check
// that refused it. An empty name stands for nothing playing and is refused as a file name.
TEST_F(NarrationVideoTest, NamesAndSettingsThatCannotMakeAVideoStartNothingAndSayWhy) {
  struct Case {
    const char* what;
    std::string name;
    int resolution;
    const char* line;
  };
  const Case cases[] = {
      {"a name with a folder", "../outside", 90, "is not a plain file name"},
      {"nothing playing", "", 90, "is not a plain file name"},
      {"no resolution", "fine", 0, "videoCaptureResolution is 0"},
      {"a resolution no encoder takes", "fine", 100000, "videoCaptureResolution is 100000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ConfigManager::SetIntVariable("videoCaptureResolution", c.resolution);
    // Cleared for each case, so a true value afterwards can come from this case's RecordVideo
    // alone.
    KeyFrames()->SetShouldStartCapture(false);
    NarrationPlayerProbe::StartPlaying(Player(), c.name);
    // Made anew for each case and just before the call, so a line logged by an earlier case cannot
    // satisfy the check.
    TestSupport::LogCapture log;
    Player()->RecordVideo();
    EXPECT_EQ(Captures()->GetCaptureReceiver(), nullptr);
    EXPECT_FALSE(KeyFrames()->GetShouldStartCapture());
    EXPECT_TRUE(log.Has(c.line)) << log.Text();
    // Joined to the Videos folder, "../outside" would land in its parent, so that is where a stray
    // file is looked for.
    EXPECT_FALSE(fs::exists(Videos().parent_path() / "outside.mp4"));
  }
}

}  // namespace
