// The question a stopped recording asks, through the application's own
// menus on a full Core: its exact texts and buttons on the prompt panel, and
// what each answer, as the panel's buttons send it, leaves in the library
// and the music folder.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "datalibraries/narrationlibrary.h"
#include "menustates/menucoretest.h"
#include "narration/narrationplayer.h"
#include "support/programhome.h"
#include "support/promptpanel.h"
#include "vfframework/vffilesystem/filesystem.h"

namespace {

namespace fs = std::filesystem;

class NarrationSavePromptTest : public MenuCoreTest {
 protected:
  void BeforeCore() override { ASSERT_TRUE(TestSupport::UseProgramHome()); }
  void TearDown() override {
    if (m_core != nullptr) Player()->DiscardRecording();
    MenuCoreTest::TearDown();
  }
  NarrationPlayer* Player() { return m_core->GetNarrationPlayer(); }
  std::string Text(const std::string& name) const { return TestSupport::PromptPanel::Text(*m_machine, name); }
  bool Shown(const std::string& name) const { return TestSupport::PromptPanel::Shown(*m_machine, name); }
  void Answer(const std::string& action) { TestSupport::PromptPanel::Press(*m_core, action); }
  // Records a second and stops; the prompt is up after the menus' frame.
  void RecordAndStop(const std::string& name) {
    Player()->RecordWithCountdown(name);
    Player()->Update(3.0f);
    ASSERT_EQ(Player()->GetState(), NarrationPlayer::Recording);
    for (int i = 0; i < 10; ++i) {
      Player()->Update(0.1f);
      m_core->GetMultiplayerClient()->Update(0.1f);
    }
    ASSERT_TRUE(Player()->StopRecording());
    Frame();
  }
  static fs::path Music() { return VF::FileSystem::GetAbsolutePath(VF::Path(), VF::Location::UserMusic); }
};

TEST_F(NarrationSavePromptTest, TheQuestionsTextsAndButtonsAreExact) {
  RecordAndStop("asked");
  EXPECT_TRUE(TestSupport::PromptPanel::Open(*m_core));
  EXPECT_EQ(Text("promptTitle"), "Save narration?");
  EXPECT_EQ(Text("promptLabel"),
            "The narration will be saved to the narration list and can be\ndeleted at any time.");
  EXPECT_EQ(Text("option1Label"), "Cancel");
  EXPECT_EQ(Text("option2Label"), "Save");
  EXPECT_TRUE(Shown("Option1Button"));
  EXPECT_TRUE(Shown("Option2Button"));
  EXPECT_FALSE(Shown("Option3Button"));
  EXPECT_EQ(Player()->GetState(), NarrationPlayer::AwaitingSaveAnswer);
}

TEST_F(NarrationSavePromptTest, EachAnswerThroughThePanelDoesWhatItSays) {
  struct Case {
    const char* name;
    const char* action;
    bool saved;
  };
  for (const Case& c : {Case{"cancelled", "promptOption1", false}, Case{"kept", "promptOption2", true}}) {
    SCOPED_TRACE(c.name);
    RecordAndStop(c.name);
    const fs::path wav = Music() / (std::string(c.name) + ".wav");
    ASSERT_TRUE(fs::exists(wav)) << wav;
    Answer(c.action);
    EXPECT_FALSE(TestSupport::PromptPanel::Open(*m_core));
    // The answer runs as a main-thread job after the press.
    EXPECT_EQ(Player()->GetState(), NarrationPlayer::AwaitingSaveAnswer);
    Frame();
    EXPECT_EQ(Player()->GetState(), NarrationPlayer::Idle);
    EXPECT_EQ(m_core->GetNarrationLibrary()->HasFile(std::string(c.name) + ".vxn"), c.saved);
    // Saved, the voice lives in the narration; cancelled, the WAV stays.
    EXPECT_EQ(fs::exists(wav), !c.saved);
    EXPECT_EQ(Player()->GetNameHighlightedInToolMenus(), c.saved ? c.name : "");
    EXPECT_EQ(Player()->GetHidePrompt(), std::make_pair(true, true));
  }
}

}  // namespace
