// The voice prompt's stand-in: the microphone button starts and stops
// dictation in turn, and emptying the text box does not stop a dictation
// that runs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "misc/coretrace.h"
#include "vrwidgets/voiceprompt.h"

namespace {

TEST(VoicePrompt, ToggleRecordingAlternatesAndInitLeavesTheDictationRunning) {
  VoicePrompt prompt(nullptr);
  ShellTrace::Clear();
  EXPECT_FALSE(prompt.IsRecording());
  prompt.ToggleRecording();
  EXPECT_TRUE(prompt.IsRecording());
  prompt.Init();
  EXPECT_TRUE(prompt.IsRecording());
  prompt.ToggleRecording();
  EXPECT_FALSE(prompt.IsRecording());
  prompt.Init();
  EXPECT_FALSE(prompt.IsRecording());
  EXPECT_EQ(ShellTrace::Entries(),
            (std::vector<std::string>{"VoicePrompt::ToggleRecording(1)", "VoicePrompt::Init",
                                      "VoicePrompt::ToggleRecording(0)", "VoicePrompt::Init"}));
  ShellTrace::Clear();
}

}  // namespace
