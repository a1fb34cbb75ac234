// The selector's full screen of the engine's own top-level window: the
// Motif hint read back with xprop, place and size with xwininfo against
// the root window's size.
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "support/testfiles.h"
#include "vrselectortest.h"

#include <GLFW/glfw3.h>

extern "C" unsigned long glfwGetX11Window(GLFWwindow* window);

namespace {

using namespace VRSelectorTesting;

std::string Output(const std::string& command) {
  std::string output;
  EXPECT_EQ(TestSupport::RunCommand(command, &output), 0) << command << "\n" << output;
  return output;
}

int Field(const std::string& text, const std::string& name) {
  std::smatch match;
  if (!std::regex_search(text, match, std::regex(name + ":\\s+(-?[0-9]+)"))) return -1;
  return std::stoi(match[1].str());
}

TEST_F(VRSelectorTest, FullScreenOfTheTopLevelWindowAndBack) {
  m_settings.SetBool("childWindow", false);
  GLFWwindow* context = glfwGetCurrentContext();
  ASSERT_NE(context, nullptr);
  const std::string id = std::to_string(glfwGetX11Window(context));
  const std::string root = Output("xwininfo -root");
  struct Step {
    bool on;
    const char* hint;
  };
  for (const Step& step : {Step{true, "= 0x2, 0x0, 0x0, 0x0, 0x0"}, Step{false, "= 0x2, 0x0, 0x1, 0x0, 0x0"}}) {
    SCOPED_TRACE(step.on);
    Selector().SetFullscreen(step.on);
    EXPECT_EQ(Selector().GetFullscreen(), step.on);
    const std::string hint = Output("xprop -id " + id + " _MOTIF_WM_HINTS");
    EXPECT_NE(hint.find(step.hint), std::string::npos) << hint;
    const std::string info = Output("xwininfo -id " + id);
    EXPECT_EQ(Field(info, "Absolute upper-left X"), 0) << info;
    EXPECT_EQ(Field(info, "Absolute upper-left Y"), 0) << info;
    EXPECT_EQ(Field(info, "Width"), Field(root, "Width")) << info;
    EXPECT_EQ(Field(info, "Height"), Field(root, "Height")) << info;
  }
}

}  // namespace
