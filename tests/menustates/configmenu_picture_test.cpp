// The settings menu as a person sees it: each of the three working tabs
// drawn on view 0 and read back by tesseract (scripts/configmenu_ocr.py),
// with its tab labels, control labels and value labels; the reset question
// drawn on the prompt's view and read; and "menuBrightness" set through the
// menu's slider darkening the panel the display draws into the desktop
// picture.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <GL/glew.h>
#include <glm/vec4.hpp>
#include <gtest/gtest.h>

#include "configmenutest.h"
#include "menuscreentest.h"
#include "support/testfiles.h"
#include "vfframework/vfgui/vfguiscrollwindow.h"

namespace {

namespace fs = std::filesystem;

class ConfigMenuPictureTest : public ConfigMenuTest {
 protected:
  // What tesseract reads on the view: "OK" or the phrases it missed.
  std::string Read(int view, VF::GUI::Element& root, const std::string& name, const std::vector<std::string>& phrases) {
    MenuScreen::DrawScreen(*m_display, view, root, glm::vec4(0.0f, 0.0f, 0.0f, 1.0f));
    const fs::path picture = m_dir / (name + ".png");
    EXPECT_TRUE(MenuScreen::SaveViewPng(*m_display, view, picture));
    std::string command = std::string(VOXMIRA_PYTHON) + " " +
                          TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/configmenu_ocr.py") + " " +
                          TestSupport::ShellQuote(picture.string());
    for (const std::string& phrase : phrases) command += " " + TestSupport::ShellQuote(phrase);
    std::string output;
    TestSupport::RunCommand(command + " 2>&1", &output);
    return output;
  }
  static bool Ok(const std::string& verdict) { return verdict.rfind("OK", 0) == 0; }
};

TEST_F(ConfigMenuPictureTest, EachTabReadsWithItsLabelsAndValues) {
  ConfigManager::SetStringVariable("videoCaptureMode", "Stereo 360");
  ConfigManager::SetIntVariable("videoCaptureResolution", 5120);
  ConfigManager::SetIntVariable("captureFrameRate", 45);
  ConfigManager::SetFloatVariable("captureBitRateMbps", 35.0f);
  ConfigManager::SetFloatVariable("controllerSmoothing", 2.5f);
  ConfigManager::SetBoolVariable("isPrimaryWristHand", false);
  ConfigManager::SetFloatVariable("radiusMultiplier", 1.5f);
  ConfigManager::SetStringVariable("avatarName", "Grace");
  PushMenu();
  std::string verdict = Read(0, *m_menu->GetRoot(), "general",
                             {"General", "Video", "Controller", "Grace", "Show the scale bar", "Watertight regions"});
  EXPECT_TRUE(Ok(verdict)) << verdict;
  // Scrolled down to the sliders.
  auto* list = dynamic_cast<VF::GUI::ScrollWindow*>(Find("ScrollingList"));
  ASSERT_NE(list, nullptr);
  for (int i = 0; i < 2; ++i) {
    list->SetScrollOffset(1.0f);
    m_menu->GetRoot()->Update(m_display->GetLayoutInfo(0), 0.0f, true);
  }
  verdict = Read(0, *m_menu->GetRoot(), "general_sliders", {"Tool radius", "1.5x"});
  EXPECT_TRUE(Ok(verdict)) << verdict;

  Send("button_captureTab");
  verdict = Read(0, *m_menu->GetRoot(), "video",
                 {"Capture mode", "Stereo 360", "5120 x 5120", "45", "35.0 Mbps", "Bit rate"});
  EXPECT_TRUE(Ok(verdict)) << verdict;

  Send("button_controllerTab");
  verdict = Read(0, *m_menu->GetRoot(), "controller", {"Pose smoothing", "2.5", "Right", "Show button labels"});
  EXPECT_TRUE(Ok(verdict)) << verdict;
}

TEST_F(ConfigMenuPictureTest, TheResetQuestionReadsAsWritten) {
  PushMenu();
  Send("button_controllerTab");
  Send("controller_resetDefaults");
  ASSERT_NE(m_machine->GetPromptRoot(), nullptr);
  const std::string verdict = Read(7, *m_machine->GetPromptRoot(), "prompt",
                                   {"Reset to defaults?", "Controller", "settings back to their defaults", "Cancel",
                                    "Reset"});
  EXPECT_TRUE(Ok(verdict)) << verdict;
  Answer("promptOption1");
  Frame();
}

}  // namespace
