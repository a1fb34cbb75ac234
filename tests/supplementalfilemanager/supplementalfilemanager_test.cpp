// The room display's supplemental file in the application's full Core:
// stepping through the slides (the blank position, wrapping, an empty list),
// a participant's skipped videos with the prompt's texts until "Do Not
// Warn", videos handed to the decoder, the 3:2 framing of the pictures
// against a numpy model of the PIL-decoded source, card files, presentation
// files winning over the library's, frames driven by the world state, the
// names a recording gets, a participant's published slide and card picture
// (PIL against a numpy model of the resize), the dirty library, the two
// card-opening forms, missing files and folders.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "cards/cardmanager.h"
#include "foundation/learningmodules/learningmodulestate.h"
#include "menustates/menustatemachine.h"
#include "narration/narrationplayer.h"
#include "narration/preview.h"
#include "presentations/presentationmanager.h"
#include "support/glcontext.h"
#include "support/presentationmanagerprobe.h"
#include "support/logcapture.h"
#include "support/promptpanel.h"
#include "vfframework/vffbo.h"
#include "vfframework/vfgui/basicevents.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguilabel.h"
#include "virtualdisplay/virtualdisplay.h"

#include "displayfixture.h"
#include "support/narrationplayerprobe.h"

namespace {

using namespace SupplementalDisplayTesting;
using Items = std::vector<std::pair<std::string, std::string>>;

// Fixture for the tests below: it adds the menu state machine and the prompt helpers to
// DisplayTest, which supplies the core, the manager, the room, the client and the decoder. A
// typical test fills the library, sets the client's or presentation's state, calls the manager,
// and then compares the room's display with the source picture. What is published goes through
// jobs, so RunJobs has to come before NewItems.
class SupplementalDisplayTest : public DisplayTest {
 protected:
  void SetUp() override {
    DisplayTest::SetUp();
    // A failed ASSERT in the base SetUp returns from that function alone, so without this check
    // the next line would go on to use a core that may not have been set up.
    if (HasFatalFailure()) return;
    m_menus = m_core->GetMenuStateMachine();
    ASSERT_NE(m_menus, nullptr);
  }
  bool PromptShown() const { return TestSupport::PromptPanel::Open(*m_core); }
  std::string PromptText(const std::string& name) const { return TestSupport::PromptPanel::Text(*m_menus, name); }
  bool PromptButtonShown(const std::string& name) const { return TestSupport::PromptPanel::Shown(*m_menus, name); }
  // Presses the button whose action is given, such as "promptOption1", then runs the jobs so that
  // whatever the press queued is finished before the test looks again.
  void Answer(const std::string& action) {
    TestSupport::PromptPanel::Press(*m_core, action);
    RunJobs();
  }

  // Borrowed from the core in SetUp; the fixture does not delete it.
  MenuStateMachine* m_menus = nullptr;
};

// ---- Slide positions -----------------------------------------------------

TEST_F(SupplementalDisplayTest, ANewManagerStandsOnTheBlankPosition) {
  // The library is filled before the second manager is built, since the expected start position
  // comes from the list: three files take positions 0 to 2, and the blank position is the one past
  // them, 3.
  Library({Png("supplemental/a.png", 30, 20), Png("supplemental/b.png", 30, 20), Png("supplemental/c.png", 30, 20)});
  SupplementalFileManager manager(m_core.get());
  EXPECT_EQ(manager.GetSlideIndex(), 3);
  EXPECT_EQ(manager.GetDisplayImageName(), "");
}

TEST_F(SupplementalDisplayTest, SlideIndicesOutsideTheListClearOrWrap) {
  Library({Png("supplemental/a.png", 30, 20, "RGB", 1), Png("supplemental/b.png", 40, 20, "RGB", 2),
           Png("supplemental/c.png", 20, 40, "RGB", 3)});
  // One call of SetSlideIndex on a list of three files: the index asked for, the index the manager
  // must report afterwards and the picture that must be on the display.
  struct Case {
    int index;
    int expectedIndex;
    const char* shown;  // null: the display is cleared
  };
  // Positions 0 to 2 are pictures and 3 is blank. Past the blank position the index goes to the
  // first slide, so 4 and 8 both give 0. Negative indices go to the blank position and are not
  // wrapped by remainder: with four positions, -7 would come out as 1, but 3 is expected.
  const Case cases[] = {
      {0, 0, "supplemental/a.png"}, {2, 2, "supplemental/c.png"}, {3, 3, nullptr},
      {-1, 3, nullptr},             {8, 0, "supplemental/a.png"}, {4, 0, "supplemental/a.png"},
      {1, 1, "supplemental/b.png"}, {-7, 3, nullptr},
  };
  // The cases share one manager, so each begins by moving to slide 1; the check on the display
  // state makes sure that a picture really is up before the index under test is set.
  for (const Case& c : cases) {
    // Something else on the display first, so that a clear shows.
    m_manager->SetSlideIndex(1);
    ASSERT_EQ(m_room->GetDisplayState(), 1);
    m_manager->SetSlideIndex(c.index);
    EXPECT_EQ(m_manager->GetSlideIndex(), c.expectedIndex) << c.index;
    if (c.shown == nullptr) {
      EXPECT_EQ(m_room->GetDisplayState(), 0) << c.index;
      EXPECT_EQ(m_manager->GetDisplayImageName(), "") << c.index;
    } else {
      EXPECT_EQ(m_room->GetDisplayState(), 1) << c.index;
      // The manager reports the last component of the path, so "supplemental/a.png" is expected
      // back as "a.png".
      EXPECT_EQ(m_manager->GetDisplayImageName(), fs::path(c.shown).filename().string()) << c.index;
      EXPECT_EQ(ShownAgainst(c.shown)["differing"].asInt(), 0) << c.index;
    }
  }
}

// With no files the blank position, which is the list's size, is 0. Every index therefore ends
// there, including 0, which would be the first slide of a list that has one.
TEST_F(SupplementalDisplayTest, WithAnEmptyListEveryIndexClearsOnPositionZero) {
  Library({});
  ASSERT_TRUE(m_library->GetActiveFilesList().empty());
  for (const int index : {0, 1, 5, -1, 100}) {
    // There is no picture to show first, so the display state is set by hand; otherwise the
    // expected 0 would hold even if SetSlideIndex did nothing.
    m_room->SetDisplayState(1);
    m_manager->SetSlideIndex(index);
    EXPECT_EQ(m_manager->GetSlideIndex(), 0) << index;
    EXPECT_EQ(m_room->GetDisplayState(), 0) << index;
  }
}

// ---- A participant's slides ------------------------------------------------

TEST_F(SupplementalDisplayTest, AParticipantSkipsVideosAndIsWarnedUntilDoNotWarn) {
  // Positions: picture 0, videos 1 and 2, picture 3, blank 4. Two videos side by side make the
  // skip run over more than one slide in both directions.
  Library({Png("supplemental/a.png", 30, 20, "RGB", 1), Clip("supplemental/b.mp4"),
           Clip("supplemental/c.mp4", 2), Png("supplemental/d.png", 30, 20, "RGB", 4)});
  m_manager->SetSlideIndex(4);  // blank: nothing shown
  m_client->SetState(2);
  // Called to take what has been published so far, so that the next call returns what the steps
  // themselves send.
  NewItems();

  // One move onto a video slide; forward gives the direction in which the manager looks for the
  // next slide that is no video.
  struct Step {
    int index;
    bool forward;
    int expectedIndex;
    const char* published;
    const char* answer;  // the option chosen on the prompt; null: none expected
  };
  // The order of the steps matters. From 1 forwards the skip passes 1 and 2 and stops at 3; from 2
  // backwards it passes 2 and 1 and stops at 0. "Ok" in the first step must let the second step
  // warn again, and "Do Not Warn" in the second must hold for the last two, in both directions.
  const Step steps[] = {
      {1, true, 3, "supplemental/d.png", "promptOption3"},   // "Ok": the warning stays on
      {2, false, 0, "supplemental/a.png", "promptOption1"},  // "Do Not Warn"
      {1, true, 3, "supplemental/d.png", nullptr},           // skipped without a prompt
      {2, false, 0, "supplemental/a.png", nullptr},
  };
  for (const Step& step : steps) {
    m_manager->SetSlideIndex(step.index, step.forward);
    EXPECT_EQ(m_manager->GetSlideIndex(), step.expectedIndex) << step.index;
    // A participant's choice is shown only once the session brings it back.
    EXPECT_EQ(m_manager->GetDisplayImageName(), "") << step.index;
    EXPECT_EQ(m_room->GetDisplayState(), 0) << step.index;
    // The prompt is up as soon as SetSlideIndex returns, before the jobs have run.
    EXPECT_EQ(PromptShown(), step.answer != nullptr) << step.index;
    if (step.answer != nullptr) {
      EXPECT_EQ(PromptText("promptLabel"), "Video slides are currently not supported in multiplayer.");
      EXPECT_EQ(PromptText("promptTitle"), "Skipped video slide");
      EXPECT_EQ(PromptText("option1Label"), "Do Not Warn");
      EXPECT_EQ(PromptText("option3Label"), "Ok");
      // The prompt uses its first and third options; the second button must stay hidden.
      EXPECT_TRUE(PromptButtonShown("Option1Button"));
      EXPECT_FALSE(PromptButtonShown("Option2Button"));
      EXPECT_TRUE(PromptButtonShown("Option3Button"));
    }
    // The slide's bytes are published by a job, so without this call the list of new items could
    // still be empty.
    RunJobs();
    const Items items = NewItems();
    ASSERT_EQ(items.size(), 1u) << step.index;
    EXPECT_EQ(items[0].first, fs::path(step.published).filename().string());
    EXPECT_TRUE(items[0].second == FileBytes(step.published)) << step.published;
    if (step.answer != nullptr) {
      Answer(step.answer);
      EXPECT_FALSE(PromptShown());
    }
  }
}

// Index 2 is a video and the last slide, so the forward skip lands on 3, the blank position.
// Unlike a picture chosen by a participant, which waits for the session, the clear takes effect on
// the local display at once, and an item with an empty name and no bytes tells the others.
TEST_F(SupplementalDisplayTest, AParticipantSkippingPastTheLastSlideClearsAndPublishesTheEmptyItem) {
  Library({Png("supplemental/a.png", 30, 20, "RGB", 1), Png("supplemental/b.png", 30, 20, "RGB", 2),
           Clip("supplemental/c.mp4")});
  // Shown before the client becomes a participant, because a participant's own choice would not
  // appear and the later clear would then prove nothing.
  m_manager->SetSlideIndex(0);
  ASSERT_EQ(m_room->GetDisplayState(), 1);
  m_client->SetState(2);
  NewItems();
  m_manager->SetSlideIndex(2, true);
  EXPECT_EQ(m_manager->GetSlideIndex(), 3);
  EXPECT_EQ(m_room->GetDisplayState(), 0);
  EXPECT_EQ(m_manager->GetDisplayImageName(), "");
  RunJobs();
  EXPECT_EQ(NewItems(), (Items{{"", ""}}));
  EXPECT_TRUE(PromptShown());
}

TEST_F(SupplementalDisplayTest, OutsideASessionVideosArePlayedNotSkipped) {
  Library({Png("supplemental/a.png", 30, 20), Clip("supplemental/b.mp4"), Clip("supplemental/c.mp4", 2),
           Png("supplemental/d.png", 30, 20)});
  // The client states tried here are those in which a video slide is played; state 2, the
  // participant, is covered by the tests above.
  for (const int state : {0, 3, 4}) {
    m_client->SetState(state);
    // From the second round on, the previous round's video is still open at this point, so going
    // back to the picture must close it.
    m_manager->SetSlideIndex(0, true);
    EXPECT_FALSE(m_decoder->IsOpen()) << state;
    m_manager->SetSlideIndex(1, true);
    EXPECT_EQ(m_manager->GetSlideIndex(), 1) << state;
    EXPECT_EQ(m_manager->GetDisplayImageName(), "b.mp4") << state;
    EXPECT_TRUE(Plays(Abs("supplemental/b.mp4"))) << state;
    EXPECT_FALSE(PromptShown());
  }
}

// Differs from SetSlideIndex, which moves on to another slide: a video named directly to
// SetDisplayImage is dropped for a participant. The display name stays "a.png" and no item goes
// out.
TEST_F(SupplementalDisplayTest, AParticipantsVideoIsNeitherPlayedNorNamed) {
  Library({Png("supplemental/a.png", 30, 20), Clip("supplemental/b.mp4")});
  m_manager->SetDisplayImage("supplemental/b.mp4");
  // Shows that the clip does play outside a session, so that the closed decoder further down is
  // due to the participant state and not to a bad clip.
  ASSERT_TRUE(m_decoder->GetIsPlaying());
  m_manager->SetDisplayImage("supplemental/a.png");
  m_client->SetState(2);
  NewItems();
  m_manager->SetDisplayImage("supplemental/b.mp4");
  EXPECT_FALSE(m_decoder->IsOpen());
  EXPECT_EQ(m_manager->GetDisplayImageName(), "a.png");
  RunJobs();
  EXPECT_TRUE(NewItems().empty());
}

// ---- Framing -----------------------------------------------------------------

TEST_F(SupplementalDisplayTest, PicturesAreCentredOnA3To2CanvasRowsBottomUp) {
  // A source picture, the canvas it must be placed on, and the offset of its lower left corner
  // within that canvas.
  struct Case {
    int width;
    int height;
    const char* mode;
    int canvasWidth;
    int canvasHeight;
    int left;
    int bottom;
  };
  // A picture wider than 3:2 keeps its width and gets a canvas height of width * 2 / 3; a narrower
  // one keeps its height and gets a width of height * 3 / 2. Both round down, as do the halved
  // margins. 640x360 gives 426 rows and (426 - 360) / 2 = 33; 199x301 gives 451 columns and (451 -
  // 199) / 2 = 126. For 1x1 the width 1.5 becomes 1, so no margin is left.
  const Case cases[] = {
      {1920, 1080, "RGB", 1920, 1280, 0, 100}, {1000, 1000, "RGB", 1500, 1000, 250, 0},
      {640, 360, "RGB", 640, 426, 0, 33},      {300, 200, "RGB", 300, 200, 0, 0},
      {199, 301, "RGBA", 451, 301, 126, 0},    {301, 100, "L", 301, 200, 0, 50},
      {3, 1, "RGB", 3, 2, 0, 0},               {1, 1, "RGB", 1, 1, 0, 0},
  };
  std::vector<Json::Value> files;
  for (const Case& c : cases)
    files.push_back(Png("supplemental/" + std::to_string(c.width) + "x" + std::to_string(c.height) + ".png", c.width,
                        c.height, c.mode, c.width + c.height));
  Library(files);
  for (const Case& c : cases) {
    // Must be built just as in the loop that makes the files, since the size in the name is what
    // ties a case to its picture.
    const std::string entry = "supplemental/" + std::to_string(c.width) + "x" + std::to_string(c.height) + ".png";
    m_manager->SetDisplayImage(entry);
    const Json::Value result = ShownAgainst(entry);
    EXPECT_EQ(result["width"].asInt(), c.canvasWidth) << entry;
    EXPECT_EQ(result["height"].asInt(), c.canvasHeight) << entry;
    EXPECT_EQ(result["left"].asInt(), c.left) << entry;
    EXPECT_EQ(result["bottom"].asInt(), c.bottom) << entry;
    EXPECT_EQ(result["differing"].asInt(), 0) << entry;
    // The room's own raster must have the canvas size too, not the size of the source picture.
    EXPECT_EQ(m_room->GetSlideRaster().GetSize().x, c.canvasWidth) << entry;
    EXPECT_EQ(m_room->GetSlideRaster().GetSize().y, c.canvasHeight) << entry;
    EXPECT_EQ(m_room->GetDisplayState(), 1);
  }
}

TEST_F(SupplementalDisplayTest, TheDisplaysTextureHoldsTheCanvas) {
  // One picture gets margins above and below (640x360 on 640x426), the other at the sides (120x200
  // on 300x200). The second has an alpha channel as well, so the comparison has to cope with a
  // different source format.
  Library({Png("supplemental/wide.png", 640, 360, "RGB", 21), Png("supplemental/tall.png", 120, 200, "RGBA", 22)});
  for (const char* entry : {"supplemental/wide.png", "supplemental/tall.png"}) {
    m_manager->SetDisplayImage(entry);
    // Makes sure that the canvas itself is right first, so that a difference found below points to
    // the drawing into the texture.
    ASSERT_EQ(ShownAgainst(entry)["differing"].asInt(), 0) << entry;
    const Raster& canvas = m_room->GetSlideRaster();
    const int w = canvas.GetSize().x;
    const int h = canvas.GetSize().y;
    const std::size_t channels = canvas.GetBytesPerVoxel();
    // The room hands its frame buffer out as const, but binding it for reading needs a non-const
    // object.
    VF::FBO& fbo = const_cast<VF::FBO&>(m_room->GetDisplayFrameBuffer());
    // ReadPixelsRGBA reads from the bound frame buffer, so the binding has to surround the read
    // and be undone before other code draws.
    fbo.Bind();
    const std::vector<std::uint8_t> shown = TestSupport::GlContext::ReadPixelsRGBA(0, 0, w, h);
    fbo.UnbindAll();
    ASSERT_EQ(shown.size(), static_cast<std::size_t>(4 * w * h));
    // Row 0 of the texture is the canvas's row 0: the display draws it
    // bottom-up. The display's colour target keeps no alpha of its own, so
    // the colours are compared.
    int differing = 0;
    // The pixels read back are packed with four bytes each: on a 300 wide canvas the pixel at x 2,
    // y 1 starts at 4 * (300 + 2) = 1208. The canvas is reached row by row through its scan line
    // pointer, with its own number of bytes per pixel, so the two sides need different index sums.
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        for (std::size_t k = 0; k < 3; ++k)
          if (shown[static_cast<std::size_t>(4 * (y * w + x)) + k] != canvas.GetScanLinePtr(y, 0)[channels * x + k])
            ++differing;
    EXPECT_EQ(differing, 0) << entry;
  }
}

TEST_F(SupplementalDisplayTest, APictureTooLargeForATextureIsRefusedWithAWarning) {
  GLint largest = 0;
  // The limit depends on the driver and is therefore asked for at run time; the picture is made
  // one pixel wider than it. This needs a current GL context, which the base fixture must have set
  // up.
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
  ASSERT_GT(largest, 0);
  Library({Png("supplemental/a.png", 30, 20), Png("supplemental/wide.png", largest + 1, 1)});
  m_manager->SetDisplayImage("supplemental/a.png");
  const std::string before = ShownBytes();
  // Capture starts after the good picture has been shown, so the count covers the refused one
  // alone.
  TestSupport::LogCapture log;
  m_manager->SetDisplayImage("supplemental/wide.png");
  EXPECT_TRUE(ShownBytes() == before);
  EXPECT_EQ(m_room->GetDisplayState(), 1);
  EXPECT_EQ(log.Count("\"wide.png\" cannot be shown"), 1u) << log.Text();
  EXPECT_TRUE(log.Has("exceeds the largest texture")) << log.Text();
}

// ---- Cards and presentations ----------------------------------------------

TEST_F(SupplementalDisplayTest, ACardFileShowsItsPicture) {
  Files({Png("pictures/card.png", 320, 200, "RGB", 9)});
  CardFile("supplemental/card.vxc", "pictures/card.png");
  Library({Png("supplemental/a.png", 30, 20)});
  // The card has to be put on the library's list; a file that merely lies on disk is not shown, as
  // ANamedFileThatNobodyHoldsLeavesTheDisplay checks.
  m_library->AddPath("supplemental/card.vxc");
  m_manager->SetDisplayImage("supplemental/card.vxc");
  EXPECT_EQ(m_manager->GetDisplayImageName(), "card.vxc");
  EXPECT_EQ(ShownAgainst("pictures/card.png")["differing"].asInt(), 0);
  // The card's picture reaches the display by way of this work file, which must hold the embedded
  // PNG byte for byte.
  EXPECT_TRUE(FileBytes("_vxcThumbnail.png") == FileBytes("pictures/card.png"));
}

TEST_F(SupplementalDisplayTest, APresentationsFilesWinOverTheLibrarysWhileItPlays) {
  Files({Png("pictures/theirs.png", 60, 40, "RGB", 5), Png("pictures/card.png", 90, 60, "RGB", 6)});
  Library({Png("supplemental/a.png", 30, 20, "RGB", 1), Clip("supplemental/v.mp4")});
  // Two cards with the same file name but different pictures, so that the picture shown tells
  // which of the two was read.
  CardFile("pictures/c.vxc", "pictures/card.png");
  CardFile("supplemental/c.vxc", "supplemental/a.png");
  m_library->AddPath("supplemental/c.vxc");

  PresentationManager* presentations = m_core->GetPresentationManager();
  const std::string theirs = FileBytes("pictures/theirs.png");
  Files({Clip("pictures/theirs.mp4", 3)});
  const std::string video = FileBytes("pictures/theirs.mp4");
  PresentationManagerProbe::Presentation(presentations).files.clear();
  // The picture and the video are listed by their bare names, the card by the full path that is
  // later asked for. The manager has to find both kinds from paths such as "supplemental/a.png"
  // and "supplemental/c.vxc".
  for (const auto& [name, bytes] : std::vector<std::pair<std::string, std::string>>{
           {"a.png", theirs}, {"supplemental/c.vxc", FileBytes("pictures/c.vxc")}, {"v.mp4", video}}) {
    PresentationFile::SupplementaryFile file;
    file.name = name;
    file.file = InMemory(bytes);
    PresentationManagerProbe::Presentation(presentations).files.push_back(file);
  }

  struct Case {
    int state;
    const char* shown;
    const char* expectedSource;  // the picture the display must show
  };
  // The kinds of file differ in state 2: a picture still comes from the presentation there, while
  // a card already comes from the library. In state 1 the presentation wins for both, in state 0
  // the library does.
  const Case cases[] = {
      {1, "supplemental/a.png", "pictures/theirs.png"}, {2, "supplemental/a.png", "pictures/theirs.png"},
      {0, "supplemental/a.png", "supplemental/a.png"},  {1, "supplemental/c.vxc", "pictures/card.png"},
      {2, "supplemental/c.vxc", "supplemental/a.png"},  {0, "supplemental/c.vxc", "supplemental/a.png"},
  };
  for (const Case& c : cases) {
    PresentationManagerProbe::SetState(presentations, c.state);
    // Takes the previous case's picture off, so that the state 1 expected below can come from this
    // call alone.
    m_room->SetDisplayState(0);
    m_manager->SetDisplayImage(c.shown);
    EXPECT_EQ(m_room->GetDisplayState(), 1) << c.state << " " << c.shown;
    EXPECT_EQ(ShownAgainst(c.expectedSource)["differing"].asInt(), 0) << c.state << " " << c.shown;
  }
  // The table ends in state 0, so the presentation is set to state 1 again to have its picture
  // written to the work file that is checked next.
  PresentationManagerProbe::SetState(presentations, 1);
  m_manager->SetDisplayImage("supplemental/a.png");
  EXPECT_TRUE(FileBytes("_supplementalImage.png") == theirs);

  // Videos: from the presentation only while it plays.
  for (const int state : {1, 2, 0}) {
    PresentationManagerProbe::SetState(presentations, state);
    m_manager->SetDisplayImage("supplemental/v.mp4");
    // The decoder opens a file by path, so the presentation's bytes are first written to a work
    // file; the library's video is opened where it lies.
    const fs::path opened = state == 1 ? Abs("_supplementalVideo.mp4") : Abs("supplemental/v.mp4");
    EXPECT_TRUE(Plays(opened)) << state;
  }
  // Compared after the loop: the work file from the first round must still be whole after the two
  // rounds that played the library's own clip.
  EXPECT_EQ(FileBytes("_supplementalVideo.mp4"), video);
  PresentationManagerProbe::SetState(presentations, 0);
}

TEST_F(SupplementalDisplayTest, ANamedFileThatNobodyHoldsLeavesTheDisplay) {
  Library({Png("supplemental/a.png", 30, 20)});
  Files({Png("elsewhere/b.png", 30, 20)});
  m_manager->SetDisplayImage("supplemental/a.png");
  const std::string before = ShownBytes();
  // On disk but not in the library, no presentation, no bytes in hand.
  m_manager->SetDisplayImage("elsewhere/b.png");
  EXPECT_TRUE(ShownBytes() == before);
  EXPECT_EQ(m_room->GetDisplayState(), 1);
  // The name changes although the picture does not. The file exists, so the manager gets past the
  // check for a missing file and takes over the name before it finds no source to show.
  EXPECT_EQ(m_manager->GetDisplayImageName(), "b.png");
}

// ---- Frames the world state drives -----------------------------------------

TEST_F(SupplementalDisplayTest, DrivenFramesApplyAChangedNameOnceAndAgainOnEntry) {
  // On 3:2 canvases these pictures are 30 and 40 pixels wide, which sets them apart from the
  // marker used below.
  Library({Png("supplemental/a.png", 30, 20, "RGB", 1), Png("supplemental/b.png", 40, 20, "RGB", 2)});
  StateSync::WorldState* world = m_core->GetWorldState();
  NarrationPlayer* narration = m_core->GetNarrationPlayer();
  LearningModuleState* learning = m_core->GetLearningModuleState();
  // One way of putting the display under the world state's control; drive(true) turns it on and
  // drive(false) off.
  struct Driver {
    const char* name;
    std::function<void(bool)> drive;
  };
  const Driver drivers[] = {
      {"narration playing", [&](bool on) { NarrationPlayerProbe::SetState(narration, on ? NarrationPlayer::k_playing : 0); }},
      {"narration paused", [&](bool on) { NarrationPlayerProbe::SetState(narration, on ? NarrationPlayer::k_paused : 0); }},
      {"participant", [&](bool on) { m_client->SetState(on ? 2 : 0); }},
      {"learning module", [&](bool on) { learning->running = on; }},
  };
  // A raster 6 pixels wide stands in for whatever is on the display. If the width is still 6 after
  // an Update, the manager applied nothing in that frame.
  const Raster marker = Raster::ConstructEmpty(Raster::RGB8, glm::ivec3(6, 4, 1));
  for (const Driver& driver : drivers) {
    // Clears the name left by the previous driver, so that the name in the world state differs
    // from the shown one when driving starts.
    m_manager->SetDisplayImage(VF::Path());
    world->SetSupplementalImage("supplemental/a.png", VF::FileHandle());
    // Not driven: nothing applied.
    m_manager->Update(0.0);
    // The world state already holds a name here, yet nothing may appear until a driver is on.
    EXPECT_EQ(m_room->GetDisplayState(), 0) << driver.name;

    driver.drive(true);
    m_manager->Update(0.0);
    EXPECT_EQ(m_manager->GetDisplayImageName(), "a.png") << driver.name;
    EXPECT_EQ(ShownAgainst("supplemental/a.png")["differing"].asInt(), 0) << driver.name;
    // The same name again is not applied again.
    m_room->DisplayRaster(marker, true);
    m_manager->Update(0.0);
    // The world state still says "supplemental/a.png", the name applied last, so the marker must
    // have stayed.
    EXPECT_EQ(m_room->GetSlideRaster().GetSize().x, 6) << driver.name;
    // A changed name is.
    world->SetSupplementalImage("b.png", VF::FileHandle());
    m_manager->Update(0.0);
    EXPECT_EQ(ShownAgainst("supplemental/b.png")["differing"].asInt(), 0) << driver.name;
    // Equal to the shown name after a pause: not applied on entry.
    driver.drive(false);
    // The manager has to see one frame without a driver; only then does the next driven frame
    // count as an entry.
    m_manager->Update(0.0);
    m_room->DisplayRaster(marker, true);
    driver.drive(true);
    m_manager->Update(0.0);
    // On entry the world state's name is compared with the shown name, and both are "b.png" here.
    EXPECT_EQ(m_room->GetSlideRaster().GetSize().x, 6) << driver.name;
    // A name with folders never equals the shown name: shown again on entry.
    world->SetSupplementalImage("supplemental/b.png", VF::FileHandle());
    m_manager->Update(0.0);
    driver.drive(false);
    m_manager->Update(0.0);
    m_room->DisplayRaster(marker, true);
    driver.drive(true);
    m_manager->Update(0.0);
    // The world state holds "supplemental/b.png" while the shown name is "b.png", so the entry
    // applies it and the marker is replaced.
    EXPECT_EQ(ShownAgainst("supplemental/b.png")["differing"].asInt(), 0) << driver.name;
    // The empty name clears.
    world->SetSupplementalImage("", VF::FileHandle());
    m_manager->Update(0.0);
    EXPECT_EQ(m_room->GetDisplayState(), 0) << driver.name;
    EXPECT_EQ(m_manager->GetDisplayImageName(), "") << driver.name;
    // Leaves the driver off for one frame, so that the next driver in the table starts with an
    // entry of its own.
    driver.drive(false);
    m_manager->Update(0.0);
  }
}

TEST_F(SupplementalDisplayTest, APeersBytesAreShownWhenTheLibraryLacksTheFile) {
  Library({Png("supplemental/a.png", 30, 20)});
  Files({Png("peer/theirs.png", 50, 20, "RGB", 7)});
  const std::string theirs = FileBytes("peer/theirs.png");
  // The name has no counterpart in the library, so the bytes carried along with it are the one
  // source for this picture.
  m_core->GetWorldState()->SetSupplementalImage("theirs.png", InMemory(theirs));
  m_client->SetState(2);
  m_manager->Update(0.0);
  EXPECT_EQ(m_manager->GetDisplayImageName(), "theirs.png");
  EXPECT_EQ(ShownAgainst("peer/theirs.png")["differing"].asInt(), 0);
  EXPECT_TRUE(FileBytes("_supplementalImage.png") == theirs);
  // A participant's own copy in the library wins over the bytes.
  m_core->GetWorldState()->SetSupplementalImage("a.png", InMemory(theirs));
  m_manager->Update(0.0);
  // The same peer bytes come under the name "a.png" here. The display must match the library's
  // file and not those bytes, which tells the two sources apart.
  EXPECT_EQ(ShownAgainst("supplemental/a.png")["differing"].asInt(), 0);
}

TEST_F(SupplementalDisplayTest, BytesInHandServeOnlyTheFileTheyAreNamedFor) {
  Library({Png("supplemental/a.png", 30, 20), Clip("supplemental/v.mp4")});
  Files({Png("elsewhere/b.png", 30, 20, "RGB", 8), Png("peer/photo.png", 50, 20, "RGB", 9)});
  // A photo the camera shared outside a session stays in the local world
  // state.
  m_client->UpdateSupplementalImage("TVImage.png", InMemory(FileBytes("peer/photo.png")));
  // Guards the setup: the bytes in hand must really be there under this name, or the following
  // checks would pass for want of any bytes.
  ASSERT_EQ(m_core->GetWorldState()->GetSupplementalImageName(), "TVImage.png");
  m_manager->SetDisplayImage("supplemental/a.png");
  const std::string before = ShownBytes();
  m_manager->SetDisplayImage("elsewhere/b.png");
  // The file is on disk but not in the library, and the bytes in hand belong to another name, so
  // they must not be shown in its place.
  EXPECT_TRUE(ShownBytes() == before);
  m_manager->SetDisplayImage("supplemental/v.mp4");
  EXPECT_TRUE(Plays(Abs("supplemental/v.mp4")));
  // Under its own name the photo is shown from its bytes.
  Files({Png("elsewhere/TVImage.png", 5, 5)});
  // The 5x5 file on disk lets the name pass the check for missing files, and its different content
  // shows that the photo's bytes were used and not the file.
  m_manager->SetDisplayImage("elsewhere/TVImage.png");
  EXPECT_EQ(ShownAgainst("peer/photo.png")["differing"].asInt(), 0);
}

TEST_F(SupplementalDisplayTest, ARecordingGetsNamesOnly) {
  Files({Png("pictures/card.png", 90, 60)});
  Library({Png("supplemental/a.png", 30, 20), Clip("supplemental/v.mp4")});
  CardFile("supplemental/c.vxc", "pictures/card.png");
  m_library->AddPath("supplemental/c.vxc");
  // In state 3 the client records; files are shown locally as usual, and the items sent carry
  // names with empty bytes.
  m_client->SetState(3);
  NewItems();
  m_manager->SetDisplayImage("supplemental/a.png");
  m_manager->SetDisplayImage("supplemental/c.vxc");
  m_manager->SetDisplayImage("supplemental/v.mp4");
  m_manager->SetDisplayImage(VF::Path());
  RunJobs();
  // A card keeps the path the caller gave; pictures and videos their names.
  EXPECT_EQ(NewItems(), (Items{{"a.png", ""}, {"supplemental/c.vxc", ""}, {"v.mp4", ""}, {"", ""}}));
  // Recording, the local world state keeps the name and an empty file.
  EXPECT_EQ(m_core->GetWorldState()->GetSupplementalImageName(), "");
  // The last call passed the empty path, so the empty name is what remains.
  EXPECT_EQ(m_core->GetWorldState()->GetSupplementalImage().GetSize(), 0u);
}

// ---- Publishing --------------------------------------------------------------

TEST_F(SupplementalDisplayTest, AParticipantPublishesTheSlidesBytesAndTheCardsPicture) {
  // The card's picture is 1000x700, about 10:7, while the published size is 640x360, or 16:9, so
  // the resize changes the proportions too.
  Files({Png("pictures/card.png", 1000, 700, "RGB", 11)});
  Library({Png("supplemental/a.png", 30, 20)});
  CardFile("supplemental/c.vxc", "pictures/card.png");
  m_library->AddPath("supplemental/c.vxc");
  m_manager->SetDisplayImage("supplemental/a.png");
  const std::string before = ShownBytes();
  std::error_code ignored;
  // Removes a copy that earlier work may have left, so that the check at the end shows whether
  // publishing wrote one. The form with an error code does not throw if the file is absent.
  fs::remove(Abs("_vxcThumbnail.png"), ignored);

  m_client->SetState(2);
  NewItems();
  m_manager->SetDisplayImage("supplemental/a.png");
  m_manager->SetDisplayImage("supplemental/c.vxc");
  // The folder does not exist either, which matters: a missing file in an existing folder would
  // end the call early, as AMissingFileOnlyStopsTheVideoAndTellsTheNarration shows, and no item
  // would go out.
  m_manager->SetDisplayImage("supplemental/missing/thing.png");
  RunJobs();
  // Each job posts its item when it is done: the order is the workers'.
  std::map<std::string, std::string> items;
  // Keyed by name because the order is open. The three count checks below also make sure that the
  // later lookups with [] do not quietly create empty entries.
  for (const auto& [name, bytes] : NewItems()) items[name] = bytes;
  ASSERT_EQ(items.size(), 3u);
  ASSERT_EQ(items.count("a.png"), 1u);
  ASSERT_EQ(items.count("c.vxc"), 1u);
  ASSERT_EQ(items.count("thing.png"), 1u);
  EXPECT_TRUE(items["a.png"] == FileBytes("supplemental/a.png"));
  // A file that cannot be opened goes out by name, without bytes.
  EXPECT_EQ(items["thing.png"], "");
  const fs::path published = m_dir.Path() / "published.png";
  // The oracle script reads files, so the published bytes are written out next to the source's
  // path in the request.
  TestSupport::WriteFileBytes(published, items["c.vxc"]);
  Json::Value request(Json::objectValue);
  Json::Value one(Json::objectValue);
  one["card"] = Abs("pictures/card.png").string();
  one["published"] = published.string();
  request["cases"].append(one);
  const Json::Value result = TestSupport::RunScriptOracle("display_oracle.py", "card", request)["cases"][0];
  EXPECT_EQ(result["width"].asInt(), 640);
  EXPECT_EQ(result["height"].asInt(), 360);
  EXPECT_EQ(result["differing"].asInt(), 0);
  // Nothing shown locally, no work file written by the worker.
  EXPECT_TRUE(ShownBytes() == before);
  // The participant's three calls leave the name as it was before joining, just as they leave the
  // picture.
  EXPECT_EQ(m_manager->GetDisplayImageName(), "a.png");
  EXPECT_FALSE(fs::exists(Abs("_vxcThumbnail.png")));
}

// ---- The library's rebuilt list -------------------------------------------------

TEST_F(SupplementalDisplayTest, ADirtyLibraryPutsTheIndexOnTheBlankPositionOnce) {
  Library({Png("supplemental/a.png", 30, 20), Png("supplemental/b.png", 30, 20)});
  m_manager->SetSlideIndex(1);
  const std::string before = ShownBytes();
  Preview* preview = m_core->GetPreview();
  // The preview is made clean first; only then can its dirty flag further down be put down to the
  // manager's Update.
  preview->Refresh();
  ASSERT_FALSE(preview->IsDirty());
  m_library->SetIsActiveDirectoryDirty(true);
  m_manager->Update(0.0);
  // Two files make 2 the blank position. The index moves there, but the picture and its name stay
  // on the display, so index and display differ on purpose after a rebuild.
  EXPECT_EQ(m_manager->GetSlideIndex(), 2);
  EXPECT_TRUE(preview->IsDirty());
  EXPECT_FALSE(m_library->GetIsActiveDirectoryDirty());
  EXPECT_EQ(m_room->GetDisplayState(), 1);
  EXPECT_TRUE(ShownBytes() == before);
  EXPECT_EQ(m_manager->GetDisplayImageName(), "b.png");
  // Rebuilt, it is not asked again while the library stays as it is.
  preview->Refresh();
  m_manager->Update(0.0);
  // The first Update reset the library's flag, so the second must leave the refreshed preview
  // alone.
  EXPECT_FALSE(preview->IsDirty());
}

// ---- Opening a card ------------------------------------------------------------

TEST_F(SupplementalDisplayTest, LaunchVXCChoosesTheRestoreFormByTheSecondProject) {
  Files({Png("pictures/card.png", 30, 20)});
  CardFile("supplemental/one.vxc", "pictures/card.png", false);
  CardFile("supplemental/two.vxc", "pictures/card.png", true);
  CardManager* cards = m_core->GetCardManager();
  // Copies the messages sent so far into pairs that can be compared directly; attached tells the
  // second project's message from the main one.
  const auto names = [this] {
    std::vector<std::pair<bool, std::string>> out;
    for (const auto& sent : m_client->GetSentProjectNames()) out.emplace_back(sent.attached, sent.name);
    return out;
  };
  using Names = std::vector<std::pair<bool, std::string>>;

  // The lead's form: the session is told at once and the card waits.
  const std::size_t start = names().size();
  m_manager->LaunchVXC("supplemental/one.vxc");
  const Names first = names();
  ASSERT_EQ(first.size(), start + 2);
  EXPECT_EQ(first[start], (std::pair<bool, std::string>{false, "main"}));
  // A card without a second project still sends the attached message, with a line break in place
  // of a name.
  EXPECT_EQ(first[start + 1], (std::pair<bool, std::string>{true, "\n"}));
  EXPECT_TRUE(cards->GetIsRestoringSharedCard().first);
  EXPECT_EQ(cards->GetIsRestoringSharedCard().second.m_projectName, "main");
  // The first card's jobs must be finished before the messages are counted again, or theirs could
  // be taken for the second card's.
  RunJobs();

  // The named form tells the session in its job, with the second name.
  cards->SetIsRestoringSharedCard(false);
  const std::size_t told = names().size();
  // This card is given by its absolute path, the first by one relative to the program-data folder;
  // LaunchVXC must accept both.
  m_manager->LaunchVXC(Abs("supplemental/two.vxc"));
  // No jobs have run yet, so no message may have been sent.
  EXPECT_EQ(names().size(), told);
  EXPECT_FALSE(cards->GetIsRestoringSharedCard().first);
  RunJobs();
  const Names after = names();
  ASSERT_EQ(after.size(), told + 2);
  EXPECT_EQ(after[told], (std::pair<bool, std::string>{false, "main"}));
  EXPECT_EQ(after[told + 1], (std::pair<bool, std::string>{true, "second"}));
}

// ---- Missing files ---------------------------------------------------------------

TEST_F(SupplementalDisplayTest, AMissingFileOnlyStopsTheVideoAndTellsTheNarration) {
  Library({Png("supplemental/a.png", 30, 20), Png("supplemental/x.png", 40, 20, "RGB", 3),
           Clip("supplemental/v.mp4")});
  m_manager->SetDisplayImage("supplemental/a.png");
  m_manager->SetDisplayImage("supplemental/v.mp4");
  ASSERT_TRUE(m_decoder->GetIsPlaying());
  const std::string before = ShownBytes();
  // The folder exists and the file does not. The manager closes the video and notes the name for
  // the narration, then stops: picture, display state and shown name stay as they were.
  m_manager->SetDisplayImage("supplemental/missing.png");
  EXPECT_FALSE(m_decoder->IsOpen());
  EXPECT_FALSE(m_decoder->GetIsPlaying());
  EXPECT_EQ(m_core->GetNarrationPlayer()->GetRequiredSupplementalFiles().count("missing.png"), 1u);
  EXPECT_TRUE(ShownBytes() == before);
  EXPECT_EQ(m_room->GetDisplayState(), 1);
  // The name of the closed video remains, since the missing file's name is not taken over.
  EXPECT_EQ(m_manager->GetDisplayImageName(), "v.mp4");

  // In a folder that is not there the query fails otherwise: the name is
  // looked up in the library and shown.
  m_manager->SetDisplayImage("no such folder/x.png");
  EXPECT_EQ(m_manager->GetDisplayImageName(), "x.png");
  EXPECT_EQ(ShownAgainst("supplemental/x.png")["differing"].asInt(), 0);
  // The narration is told of this name too, although the library could supply the picture.
  EXPECT_EQ(m_core->GetNarrationPlayer()->GetRequiredSupplementalFiles().count("x.png"), 1u);
}

TEST_F(SupplementalDisplayTest, OpeningAProjectOrTheEmptyPathClearsTheDisplay) {
  Library({Png("supplemental/a.png", 30, 20), Clip("supplemental/v.mp4")});
  m_manager->SetDisplayImage("supplemental/v.mp4");
  m_manager->SetDisplayImage("supplemental/a.png");
  // In the recording state the clear also leaves an item with an empty name, which shows that
  // clearing is passed on and not just done locally.
  m_client->SetState(3);
  NewItems();
  m_manager->SetDisplayImage("");
  EXPECT_EQ(m_room->GetDisplayState(), 0);
  EXPECT_EQ(m_manager->GetDisplayImageName(), "");
  RunJobs();
  EXPECT_EQ(NewItems(), (Items{{"", ""}}));
  // A folder, and a name of no known format, clear as well.
  Files({Bytes("supplemental/notes.txt", 10)});
  for (const char* other : {"supplemental", "supplemental/notes.txt"}) {
    m_client->SetState(0);
    // Puts a picture up again before each path, so that the display state 0 afterwards comes from
    // the path under test.
    m_manager->SetDisplayImage("supplemental/a.png");
    m_manager->SetDisplayImage(other);
    EXPECT_EQ(m_room->GetDisplayState(), 0) << other;
  }
}

}  // namespace
