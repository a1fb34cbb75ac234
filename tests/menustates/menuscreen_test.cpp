// The menus' templates and the screen check every menu test relies on
// (menuscreentest.h with scripts/menu_screen.py): the templates load
// without a complaint and hold the elements and actions the menu code looks
// up; the wrist panel drawn for three channels shows its boxes in the
// channel colours and the channel names as FreeType sets them; a screen of
// real words on the main view is read by tesseract; and a screen that is
// not what the test says (a wrong colour, a moved element, a wrong word)
// fails the check.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "menuscreentest.h"
#include "support/logcapture.h"
#include "support/testfiles.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vfgui/vfguibutton.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguilabel.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "vfframework/vfshader/shadermanager.h"
#include "virtualdisplay/displaycoretest.h"

namespace {

using VF::GUI::Element;
using VF::GUI::LayoutSide;
using VF::GUI::LayoutUnit;

constexpr int k_wristView = 9;
constexpr int k_mainView = 0;

// A screen of the main view's size: two panels, each with a label of real
// words standing on the panel's lower part.
constexpr const char* k_testScreen = R"(<?xml version="1.0" encoding="utf-8"?>
<TestScreen>
  <body name="TestScreen" class="Static">
    <proxy shader="guiPanel" color="$DarkBackground"/>
    <element name="Heading" class="Static">
      <proxy shader="guiPanel" color="$AccentDark" radius="8"/>
      <position left.pt="100" top.pt="120" width.pt="760" height.pt="140"/>
      <element name="HeadingText" class="Label" font="MediumLarge" align0="LEFT" align1="BOTTOM"
               text="Channel brightness">
        <position left.pt="40" right.pt="40" top.pt="30" bottom.pt="50"/>
      </element>
    </element>
    <element name="Listing" class="Static">
      <proxy shader="guiPanel" color="$Button" radius="8"/>
      <position left.pt="100" top.pt="420" width.pt="900" height.pt="180"/>
      <element name="ListText" class="Label" font="Medium" align0="LEFT" align1="BOTTOM"
               text="Threshold window">
        <position left.pt="40" right.pt="40" top.pt="40" bottom.pt="70"/>
      </element>
    </element>
  </body>
</TestScreen>
)";

class MenuScreenTest : public DisplayCoreTest {
 protected:
  void SetUp() override {
    DisplayCoreTest::SetUp();
    if (HasFatalFailure()) return;
    GUILoader::GetInstance().SetGUIDirectory("Menus/");
    // The application gives the text engine its program at start-up; the
    // Core alone does not.
    TextEngine::GetInstance().SetShader(ShaderManager::GetInstance().GetShader("textShader.fs", "textShader.vs", ""));
    m_display = m_core->GetVirtualDisplay();
    ASSERT_NE(m_display, nullptr);
  }
  void TearDown() override {
    TextEngine::GetInstance().SetShader(nullptr);
    GUILoader::GetInstance().SetGUIDirectory("Menus/");
    DisplayCoreTest::TearDown();
  }

  // The wrist panel as the menus build it for three channels: the panel
  // three quarters wide, the selection list and the fourth column gone,
  // each box in its channel's colour and each name under its box.
  std::unique_ptr<Element> WristForThreeChannels(MenuScreen::Screen& screen) {
    m_display->ChangeWristMenuWidthHeight(0.75f);
    std::unique_ptr<Element> root = GUILoader::GetInstance().LoadDOC("WristMenu.xml");
    if (root == nullptr) return root;
    screen.menu = MenuScreen::ResourceFile("Menus/WristMenu.xml");
    for (const char* name : {"CheckboxList_1", "Checkbox3", "Label3"}) {
      EXPECT_NE(root->FindAndRemoveChild(name), nullptr) << name;
      screen.removed.push_back(name);
    }
    const glm::ivec4 colours[3] = {{230, 40, 40, 255}, {40, 210, 60, 255}, {60, 90, 240, 255}};
    const char* const names[3] = {"Red", "Green", "Blue"};
    for (int channel = 0; channel < 3; ++channel) {
      const std::string box = "Checkbox" + std::to_string(channel);
      const std::string label = "Label" + std::to_string(channel);
      root->FindChild(box)->GetProxy().SetColor(glm::vec4(colours[channel]) / 255.0f);
      static_cast<VF::GUI::Label*>(root->FindChild(label))->SetText(names[channel], true);
      screen.colours[box] = colours[channel];
      screen.texts[label] = names[channel];
      // Beside the check mark, which fills the box's middle half.
      screen.samples[box] = glm::vec2(0.12f, 0.5f);
      screen.check.push_back(box);
      screen.check.push_back(label);
    }
    screen.samples["WristMenu"] = glm::vec2(0.02f, 0.5f);
    screen.check.push_back("WristMenu");
    return root;
  }

  // The test screen from a folder of its own, with the theme beside it.
  std::unique_ptr<Element> TestScreen(MenuScreen::Screen& screen) {
    TestSupport::WriteFileBytes(m_dir / "testscreen.xml", k_testScreen);
    std::filesystem::copy_file(MenuScreen::ResourceFile("Menus/_ColorVariables.xml"), m_dir / "_ColorVariables.xml");
    VF::FileSystem::AddResourcesSearchPath(m_dir.Path().parent_path());
    GUILoader::GetInstance().SetGUIDirectory(m_dir.Path().filename().string() + "/");
    std::unique_ptr<Element> root = GUILoader::GetInstance().LoadDOC("testscreen.xml");
    screen.menu = m_dir / "testscreen.xml";
    screen.check = {"TestScreen", "Heading", "Listing", "HeadingText", "ListText"};
    screen.samples["TestScreen"] = glm::vec2(0.95f, 0.95f);
    return root;
  }

  VirtualDisplay* m_display = nullptr;
  TestSupport::TempDir m_dir;
};

// Each template loads with nothing logged above information, names only
// theme colours, and holds what the menu code finds by name; the wrist
// panel's controls send the actions and arguments its handler reads.
TEST_F(MenuScreenTest, TheMenuTemplatesLoadCleanlyWithTheirElementsAndActions) {
  struct Case {
    const char* file;
    std::vector<std::string> elements;
  };
  const Case cases[] = {
      {"WristMenu.xml",
       {"Checkbox0", "Checkbox1", "Checkbox2", "Checkbox3", "Label0", "Label1", "Label2", "Label3", "CheckboxList_1"}},
      {"RadialMenu.xml", {"Up", "Down", "Left", "Right", "Center"}},
      {"seekThumbnail.xml", {"Image", "TimeLabel"}},
      {"SceneChangeTickMark.xml", {"tick_mark"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    TestSupport::LogCapture log;
    const std::unique_ptr<Element> root = GUILoader::GetInstance().LoadDOC(c.file);
    ASSERT_NE(root, nullptr) << log.Text();
    EXPECT_EQ(log.Count("W: "), 0u) << log.Text();
    EXPECT_EQ(log.Count("E: "), 0u) << log.Text();
    for (const std::string& name : c.elements) EXPECT_NE(root->FindChild(name), nullptr) << name;

    pugi::xml_document document;
    const std::string path = MenuScreen::ResourceFile(std::string("Menus/") + c.file).string();
    ASSERT_TRUE(document.load_file(path.c_str())) << path;
    for (const pugi::xpath_node& proxy : document.select_nodes("//proxy[@color]")) {
      EXPECT_EQ(proxy.node().attribute("color").as_string()[0], '$')
          << "a literal colour in " << proxy.parent().attribute("name").as_string();
    }
  }

  const std::unique_ptr<Element> wrist = GUILoader::GetInstance().LoadDOC("WristMenu.xml");
  ASSERT_NE(wrist, nullptr);
  for (int channel = 0; channel < 4; ++channel) {
    auto* box = dynamic_cast<VF::GUI::CheckBox*>(wrist->FindChild("Checkbox" + std::to_string(channel)));
    ASSERT_NE(box, nullptr) << channel;
    EXPECT_EQ(box->m_action, "ToggleChn");
    EXPECT_EQ(box->m_argument, std::to_string(channel));
    EXPECT_NE(dynamic_cast<VF::GUI::Label*>(wrist->FindChild("Label" + std::to_string(channel))), nullptr);
  }
  std::vector<std::string> selections;
  wrist->FindChild("CheckboxList_1")->ForEachChild([&](Element* child) {
    if (auto* button = dynamic_cast<VF::GUI::Button*>(child)) {
      EXPECT_EQ(button->m_action, "ToggleSelection") << child->m_name;
      selections.push_back(button->m_argument);
    }
  });
  EXPECT_EQ(selections, (std::vector<std::string>{"0", "1", "2"}));
}

// The small wrist view: boxes at their places in their colours up to their
// edges, and each channel's name in FreeType's ink under its box.
TEST_F(MenuScreenTest, TheWristPanelForThreeChannelsShowsColouredBoxesAndChannelNames) {
  MenuScreen::Screen screen;
  std::unique_ptr<Element> root = WristForThreeChannels(screen);
  ASSERT_NE(root, nullptr);
  ASSERT_EQ(m_display->GetSurface(k_wristView).width, 131);
  MenuScreen::DrawScreen(*m_display, k_wristView, *root, screen.clear);
  const MenuScreen::Verdicts verdicts = MenuScreen::Check(screen, *m_display, k_wristView, m_dir.Path());
  MenuScreen::ExpectShown(screen, verdicts);
  EXPECT_EQ(verdicts.rects.count("Checkbox3"), 0u) << "a removed element was placed";
}

// The main view (1503 x 1024, an sRGB target): panels in their theme
// colours, and tesseract reads the labels' words where their text stands.
TEST_F(MenuScreenTest, TheMainViewShowsThemePanelsAndTesseractReadsTheirLabels) {
  MenuScreen::Screen screen;
  std::unique_ptr<Element> root = TestScreen(screen);
  ASSERT_NE(root, nullptr);
  ASSERT_EQ(m_display->GetSurface(k_mainView).height, 1024);
  MenuScreen::DrawScreen(*m_display, k_mainView, *root, screen.clear);
  MenuScreen::ExpectShown(screen, MenuScreen::Check(screen, *m_display, k_mainView, m_dir.Path()));
}

// What the check must catch, on both paths: a colour that is not the one
// the screen should have, an element two or three pixels from its place,
// and a word that is not the one expected. Elements left alone still pass.
TEST_F(MenuScreenTest, TheCheckFailsForAWrongColourAMovedElementAndAWrongWord) {
  {
    MenuScreen::Screen screen;
    std::unique_ptr<Element> root = WristForThreeChannels(screen);
    ASSERT_NE(root, nullptr);
    screen.colours["Checkbox0"] = glm::ivec4(40, 210, 60, 255);  // channel 1's colour, not 0's
    root->FindChild("Checkbox2")->AddLayoutValue(LayoutSide::Left, LayoutUnit::Pt, 98.5f);  // 2 pixels right
    screen.texts["Label1"] = "Gray";                                                        // drawn: "Green"
    MenuScreen::DrawScreen(*m_display, k_wristView, *root, screen.clear);
    const MenuScreen::Verdicts verdicts = MenuScreen::Check(screen, *m_display, k_wristView, m_dir.Path());
    EXPECT_EQ(verdicts.other, "");
    for (const char* wrong : {"Checkbox0", "Checkbox2", "Label1"}) {
      EXPECT_EQ(verdicts.results.at(wrong).rfind(std::string("FAIL ") + wrong + ": ", 0), 0u)
          << verdicts.results.at(wrong);
    }
    for (const char* right : {"Checkbox1", "Label0", "Label2"}) EXPECT_EQ(verdicts.results.at(right), "OK") << right;
  }
  {
    MenuScreen::Screen screen;
    std::unique_ptr<Element> root = TestScreen(screen);
    ASSERT_NE(root, nullptr);
    screen.colours["Heading"] = glm::ivec4(52, 152, 219, 255);  // $Accent, drawn $AccentDark
    root->FindChild("Listing")->AddLayoutValue(LayoutSide::Top, LayoutUnit::Pt, 423.0f);  // 3 pixels down
    screen.texts["HeadingText"] = "Channel contrast";                                    // drawn: "brightness"
    MenuScreen::DrawScreen(*m_display, k_mainView, *root, screen.clear);
    const MenuScreen::Verdicts verdicts = MenuScreen::Check(screen, *m_display, k_mainView, m_dir.Path());
    EXPECT_EQ(verdicts.other, "");
    for (const char* wrong : {"Heading", "Listing", "HeadingText"}) {
      EXPECT_EQ(verdicts.results.at(wrong).rfind(std::string("FAIL ") + wrong + ": ", 0), 0u)
          << verdicts.results.at(wrong);
    }
    EXPECT_EQ(verdicts.results.at("TestScreen"), "OK");
  }
}

}  // namespace
