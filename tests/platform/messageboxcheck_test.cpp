// Message boxes with a "Do not show this again" check box: what is
// remembered, where, and what is shown when nothing can be.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/messagebox.h"
#include "support/logcapture.h"
#include "support/messageboxrecorder.h"
#include "support/testfiles.h"

namespace {

namespace fs = std::filesystem;
using Platform::k_answerCancel;
using Platform::k_answerNo;
using Platform::k_answerOk;
using Platform::k_answerYes;

class MessageBoxCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("VOXMIRA_HOME_ROOT", m_home.Path().c_str(), 1);
    unsetenv("VOXMIRA_MESSAGEBOX_ANSWER");
  }
  fs::path Choice(const std::string& name) const {
    return m_home.Path() / ".config/Voxmira/DontShowMeThisDialogAgain" / name;
  }
  static int Ask(unsigned type, const std::string& name) {
    return Platform::ShowMessageBoxCheck("Title", "Text", type, k_answerOk, name);
  }
  TestSupport::TempDir m_home;
};

TEST_F(MessageBoxCheck, WhichAnswersAreRemembered) {
  struct Case {
    const char* label;
    unsigned type;
    int answer;
    bool ticked;
    bool remembered;
  };
  const Case cases[] = {
      {"yes, ticked", Platform::k_boxYesNo, k_answerYes, true, true},
      {"no, ticked", Platform::k_boxYesNo, k_answerNo, true, true},
      {"yes, not ticked", Platform::k_boxYesNo, k_answerYes, false, false},
      {"cancel, ticked", Platform::k_boxYesNoCancel, k_answerCancel, true, false},
      {"ok, ticked", Platform::k_boxOk, k_answerOk, true, true},
  };
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string name = "Case" + std::to_string(number++);
    TestSupport::MessageBoxRecorder boxes;
    boxes.ScriptCheckAnswer(c.answer, c.ticked);
    EXPECT_EQ(Ask(c.type, name), c.answer);
    EXPECT_EQ(fs::exists(Choice(name)), c.remembered);
    EXPECT_EQ(Platform::IsMessageBoxSuppressed(name), c.remembered);
    // Asked again: the default at once, or the box once more.
    EXPECT_EQ(Ask(c.type, name), c.remembered ? k_answerOk : c.answer);
    EXPECT_EQ(boxes.CheckBoxes().size(), c.remembered ? 1u : 2u);
  }
}

TEST_F(MessageBoxCheck, AValueNameThatIsNoPlainNameIsNeverRememberedAndSaysSo) {
  for (const std::string name : {std::string(""), std::string("../escape"), std::string("a/b"), std::string(65, 'x')}) {
    SCOPED_TRACE(name);
    TestSupport::MessageBoxRecorder boxes;
    boxes.ScriptCheckAnswer(k_answerYes, true);
    TestSupport::LogCapture log;
    EXPECT_EQ(Ask(Platform::k_boxYesNo, name), k_answerYes);
    EXPECT_EQ(Ask(Platform::k_boxYesNo, name), k_answerYes);
    EXPECT_EQ(boxes.CheckBoxes().size(), 2u);
    EXPECT_EQ(log.Count("has no usable value name"), 2u) << log.Text();
  }
  EXPECT_FALSE(fs::exists(m_home.Path() / ".config/Voxmira/escape"));
  EXPECT_FALSE(fs::exists(m_home.Path() / ".config/Voxmira/DontShowMeThisDialogAgain"));
}

TEST_F(MessageBoxCheck, APlainHandlerAnswersWhenNoCheckBoxHandlerIsSet) {
  std::vector<std::string> seen;
  Platform::MessageBoxHandler saved = Platform::SetMessageBoxHandler([&seen](const Platform::MessageBoxRequest& r) {
    seen.push_back(r.title + "|" + r.checkBoxText);
    return k_answerYes;
  });
  EXPECT_EQ(Ask(Platform::k_boxYesNo, "Plain"), k_answerYes);
  Platform::SetMessageBoxHandler(saved);
  EXPECT_EQ(seen, std::vector<std::string>{"Title|Do not show this again"});
  EXPECT_FALSE(fs::exists(Choice("Plain")));
}

TEST_F(MessageBoxCheck, AChoiceThatCannotBeStoredIsSaidAndTheBoxShownAgain) {
  // A file where the choices' folder belongs.
  fs::create_directories(m_home.Path() / ".config/Voxmira");
  TestSupport::WriteFileBytes(m_home.Path() / ".config/Voxmira/DontShowMeThisDialogAgain", "not a folder");
  TestSupport::MessageBoxRecorder boxes;
  boxes.ScriptCheckAnswer(k_answerNo, true);
  TestSupport::LogCapture log;
  EXPECT_EQ(Ask(Platform::k_boxYesNo, "Blocked"), k_answerNo);
  EXPECT_EQ(log.Count("Cannot remember not to show the message box \"Blocked\" again"), 1u) << log.Text();
  EXPECT_EQ(Ask(Platform::k_boxYesNo, "Blocked"), k_answerNo);
  EXPECT_EQ(boxes.CheckBoxes().size(), 2u);
}

}  // namespace
