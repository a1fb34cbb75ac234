// A GUI screen on the real engine window, driven by xdotool: the window's
// mouse records reach the core's event manager, a test adapter turns them
// into GUI pointer events for a screen filling the window, and the drags
// set the slider to the value the slider model gives for the same pixels
// (scripts/pointer_screen.py), with the handle drawn under the pointer; a
// click fires the button's action.
#include <cmath>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <GL/glew.h>
#include <glm/gtc/matrix_transform.hpp>
#include <json/json.h>

#include "guiscreens.h"
#include "support/dataarchive.h"
#include "support/testfiles.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "vfframework/vfgui/vfguislider.h"
#include "vfframework/vfshader/shadermanager.h"
#include "windowpointeradapter.h"
// Last: it brings in Xlib, whose macros must not reach the engine headers.
#include "glfwcallbacks/windowinputsupport.h"

namespace InputTest {
namespace {

namespace Events = VF::BasicEvents;

struct ActionRecorder : VF::EventReceiver<Events::GUIAction> {
  void OnEvent(Events::GUIAction& e) override { actions.push_back(e); }
  std::vector<Events::GUIAction> actions;
};

class GuiWindowPointerTest : public WindowInputTest {
 protected:
  static void SetUpTestSuite() {
    WindowInputTest::SetUpTestSuite();
    if (!LoadGlAndResources(VOXMIRA_DATA_VF)) return;
    s_ready = true;
  }

  void SetUp() override {
    WindowInputTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(s_ready) << "no GL loader or no data.vf";
    std::string output;
    ASSERT_EQ(TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " +
                                          TestSupport::ShellQuote(GuiScreens::Script("pointer_screen.py")) + " " +
                                          TestSupport::ShellQuote(m_dir.Path().string()) + " " +
                                          std::to_string(k_width) + " " + std::to_string(k_height),
                                      &output),
              0)
        << output;
    std::ifstream in(m_dir.Path() / "expected.json");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    m_expected = GuiScreens::ParseJson(text);
    VF::FileSystem::AddResourcesSearchPath(m_dir.Path().parent_path());
    GUILoader::GetInstance().SetGUIDirectory(m_dir.Path().filename().string() + "/");
    m_root = GUILoader::GetInstance().LoadDOC("pointer.xml");
    ASSERT_NE(m_root, nullptr);
    m_slider = dynamic_cast<VF::GUI::Slider*>(m_root->FindChild("slider"));
    ASSERT_NE(m_slider, nullptr);
    VF::EventManager& manager = *s_core->GetEventManager();
    m_adapter = std::make_unique<TestSupport::WindowPointerAdapter>(manager, k_screenMask);
    m_root->Subscribe(&manager, k_screenMask);
    m_actions = std::make_unique<ActionRecorder>();
    manager.Subscribe<Events::GUIAction>(m_actions.get(), VF::EventManager::k_allChannels);
    Frame();
  }

  void TearDown() override {
    if (m_root) m_root->Unsubscribe();
    m_actions.reset();
    m_adapter.reset();
    m_root.reset();
    WindowInputTest::TearDown();
  }

  // Delivers what the server has, lays out and draws the screen; returns the
  // pixels of the window's row `rowFromTop` before the buffers swap.
  std::vector<std::uint8_t> Frame(int rowFromTop = 0) {
    Drain();
    int fw = 0;
    int fh = 0;
    glfwGetFramebufferSize(EngineWindow(), &fw, &fh);
    VF::GUI::LayoutInfo info;
    info.halfHeight = 1.0f;
    info.aspect = static_cast<float>(fw) / static_cast<float>(fh);
    info.widthPixels = fw;
    info.heightPixels = fh;
    info.pointsPerPixelX = 0.75f;
    info.pointsPerPixelY = 0.75f;
    m_root->Update(info, 1.0f / 60.0f, true);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, fw, fh);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    m_root->Draw(glm::ortho(-info.aspect, info.aspect, -1.0f, 1.0f, -1.0f, 1.0f), true);
    std::vector<std::uint8_t> row(static_cast<std::size_t>(fw) * 4);
    glReadBuffer(GL_BACK);
    glReadPixels(0, fh - 1 - rowFromTop, fw, 1, GL_RGBA, GL_UNSIGNED_BYTE, row.data());
    glfwSwapBuffers(EngineWindow());
    return row;
  }

  void MoveTo(const Json::Value& pixel) {
    Xdo("mousemove --window " + std::to_string(XWindow()) + " " + std::to_string(pixel[0].asInt()) + " " +
        std::to_string(pixel[1].asInt()));
  }

  static constexpr std::uint64_t k_screenMask = 1;
  static bool s_ready;
  TestSupport::TempDir m_dir;
  Json::Value m_expected;
  std::unique_ptr<VF::GUI::Element> m_root;
  VF::GUI::Slider* m_slider = nullptr;
  std::unique_ptr<TestSupport::WindowPointerAdapter> m_adapter;
  std::unique_ptr<ActionRecorder> m_actions;
};

bool GuiWindowPointerTest::s_ready = false;

TEST_F(GuiWindowPointerTest, MouseDragsOnTheWindowSetTheSliderAsTheModelSays) {
  for (const Json::Value& drag : m_expected["drags"]) {
    SCOPED_TRACE(drag.toStyledString());
    m_actions->actions.clear();
    MoveTo(drag["press"]);
    Frame();
    Xdo("mousedown 1");
    Frame();
    EXPECT_TRUE(m_slider->IsDragging());
    MoveTo(drag["release"]);
    Frame();
    Xdo("mouseup 1");
    const std::vector<std::uint8_t> row = Frame(drag["row"].asInt());
    EXPECT_FALSE(m_slider->IsDragging());
    const float value = drag["value"].asFloat();
    EXPECT_NEAR(m_slider->GetValue(), value, 1e-4f * std::max(1.0f, std::fabs(value)));
    ASSERT_FALSE(m_actions->actions.empty());
    const Events::GUIAction& last = m_actions->actions.back();
    EXPECT_EQ(last.action, m_expected["sliderAction"].asString());
    EXPECT_EQ(last.argument, "layer1");
    EXPECT_FALSE(last.inProgress);
    EXPECT_NEAR(last.value, value, 1e-4f * std::max(1.0f, std::fabs(value)));
    // The handle is the brightest thing on the slider's row: its centre is
    // where the model puts it.
    double sum = 0.0;
    int count = 0;
    for (std::size_t x = 0; x < row.size() / 4; ++x) {
      if (row[x * 4] > 180) {
        sum += static_cast<double>(x) + 0.5;
        ++count;
      }
    }
    ASSERT_GT(count, 0) << "no handle on the row";
    EXPECT_NEAR(sum / count, drag["handleCentrePixel"].asDouble(), 1.0);
  }
}

TEST_F(GuiWindowPointerTest, AClickOnTheButtonFiresItsAction) {
  MoveTo(m_expected["click"]);
  Frame();
  m_actions->actions.clear();
  Xdo("click 1");
  Frame();
  ASSERT_EQ(m_actions->actions.size(), 1u);
  EXPECT_EQ(m_actions->actions[0].action, m_expected["clickAction"].asString());
  EXPECT_EQ(m_actions->actions[0].argument, "now");
  // The slider far away took nothing.
  EXPECT_FALSE(m_slider->IsDragging());
}

}  // namespace
}  // namespace InputTest
