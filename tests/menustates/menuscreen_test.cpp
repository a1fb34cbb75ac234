// The menus' templates and the screen check every menu test relies on
// (menuscreentest.h with scripts/menu_screen.py): the templates load
// without a complaint and hold the elements and actions the menu code looks
// up; the wrist panel drawn for three channels shows its boxes in the
// channel colours and the channel names as FreeType sets them; a screen of
// real words on the main view is read by tesseract; and a screen that is
// not what the test says (a wrong colour, a moved element, a wrong word)
// fails the check. The main menu's templates hold the layout entries and
// textures its list code relies on, its panel shows readable controls that
// do not overlap, and its item icons read on the dark panel.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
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
#include "vfframework/vfgui/vfguiscrollwindow.h"
#include "vfframework/vfmaterials/vfmaterialinstance.h"
#include "vfframework/vfshader/shadermanager.h"
#include "vfframework/vftexture/vftexturemanager.h"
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

// An element's laid-out rectangle in pixels from the view's top-left
// corner (x0, y0, x1, y1).
glm::ivec4 PixelRect(const Element& element, const VF::GUI::LayoutInfo& info) {
  const float left = element.m_centre.x - element.m_halfSize.x + info.halfHeight * info.aspect;
  const float right = element.m_centre.x + element.m_halfSize.x + info.halfHeight * info.aspect;
  const float top = info.halfHeight - (element.m_centre.y + element.m_halfSize.y);
  const float bottom = info.halfHeight - (element.m_centre.y - element.m_halfSize.y);
  return glm::ivec4(std::lround(left / element.m_unitsPerPixelX), std::lround(top / element.m_unitsPerPixelY),
                    std::lround(right / element.m_unitsPerPixelX), std::lround(bottom / element.m_unitsPerPixelY));
}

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
    // Element and the action it sends, for the controls the menu's action
    // table answers.
    std::vector<std::pair<std::string, std::string>> actions = {};
  };
  const Case cases[] = {
      {"WristMenu.xml",
       {"Checkbox0", "Checkbox1", "Checkbox2", "Checkbox3", "Label0", "Label1", "Label2", "Label3", "CheckboxList_1"}},
      {"RadialMenu.xml", {"Up", "Down", "Left", "Right", "Center"}},
      {"seekThumbnail.xml", {"Image", "TimeLabel"}},
      {"SceneChangeTickMark.xml", {"tick_mark"}},
      {"MainMenu.xml",
       {"ScrollList", "AlphabetContent", "BackButton", "CurrentDirLabel", "ViewLabel", "ButtonIconCheckBox",
        "ViewPresentationsSwitchCheckBox", "ProjectsPresentationsLabel", "TwoVolumeSelectionCheckbox",
        "TwoVolumeLabel", "ButtonSelectMultiple", "ConfirmButton", "FirstProjectButton", "SecondProjectButton",
        "FirstProjectIcon", "SecondProjectIcon", "Background", "SortingButtons", "filterContainer"},
       {{"BackButton", "previous_dir"},
        {"ButtonIconCheckBox", "icon_view"},
        {"ViewPresentationsSwitchCheckBox", "projects_presentations_switch"},
        {"TwoVolumeSelectionCheckbox", "select_multiple"},
        {"ButtonSelectMultiple", "select_multiple"},
        {"ConfirmButton", "confirm_selection"},
        {"FirstProjectButton", "first_project"},
        {"SecondProjectButton", "second_project"},
        {"SortButton", "sort_name"},
        {"SettingsButton", "mm_config"},
        {"HelpButton", "mm_help"},
        {"CloseButton", "close_menu"}}},
      {"MainMenuButtonTemplate.xml",
       {"Button", "thumbnail", "thumbnailContainer", "Number", "lock", "ButtonLabel"},
       {{"Button", "dense_voxel_action"}}},
      {"AlphabetButtonTemplate.xml", {"Button", "ButtonLabel"}, {{"Button", "letter"}}},
      {"XButtonTemplate.xml", {"XButton"}, {{"XButton", "close_menu"}}},
      {"FilterCheckBoxTemplate.xml", {"FilterCheckBoxTemplate"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    TestSupport::LogCapture log;
    const std::unique_ptr<Element> root = GUILoader::GetInstance().LoadDOC(c.file);
    ASSERT_NE(root, nullptr) << log.Text();
    EXPECT_EQ(log.Count("W: "), 0u) << log.Text();
    EXPECT_EQ(log.Count("E: "), 0u) << log.Text();
    for (const std::string& name : c.elements) EXPECT_NE(root->FindChild(name), nullptr) << name;
    for (const auto& [name, action] : c.actions) {
      const auto* control = dynamic_cast<VF::GUI::PointerElement*>(root->FindChild(name));
      ASSERT_NE(control, nullptr) << name << " is not a control";
      EXPECT_EQ(control->m_action, action) << name;
    }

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

// The main menu's list code changes the templates only through layout
// entries that exist (SetLayoutValue changes, never adds), gives the item's
// thumbnail its icon as the first texture, and fills the filter container
// with a document nobody answers: each of those needs the template to
// hold what the code relies on.
TEST_F(MenuScreenTest, TheMainMenuTemplatesHoldWhatTheListCodeChanges) {
  struct Entries {
    const char* file;
    const char* element;
    std::vector<LayoutSide> sides;
  };
  const Entries entries[] = {
      {"MainMenuButtonTemplate.xml", "thumbnail", {LayoutSide::Width, LayoutSide::Height, LayoutSide::Left}},
      {"MainMenuButtonTemplate.xml", "ButtonLabel", {LayoutSide::Left, LayoutSide::Bottom}},
      {"MainMenuButtonTemplate.xml", "lock", {LayoutSide::Left}},
      {"AlphabetButtonTemplate.xml", "Button", {LayoutSide::Left, LayoutSide::Top}},
  };
  for (const Entries& e : entries) {
    SCOPED_TRACE(std::string(e.file) + " " + e.element);
    const std::unique_ptr<Element> root = GUILoader::GetInstance().LoadDOC(e.file);
    ASSERT_NE(root, nullptr);
    const Element* element = root->FindChild(e.element);
    ASSERT_NE(element, nullptr);
    for (const LayoutSide side : e.sides) {
      const bool present = std::any_of(element->m_layout.begin(), element->m_layout.end(),
                                       [&](const VF::GUI::LayoutValue& v) { return v.side == side; });
      EXPECT_TRUE(present) << "no layout entry for side " << static_cast<int>(side);
    }
  }

  const std::unique_ptr<Element> item = GUILoader::GetInstance().LoadDOC("MainMenuButtonTemplate.xml");
  ASSERT_NE(item, nullptr);
  Element* button = item->FindChild("Button");
  ASSERT_NE(dynamic_cast<VF::GUI::Button*>(button), nullptr);
  // Grid view moves these with the button and places them in its frame.
  for (const char* inside : {"thumbnail", "thumbnailContainer", "Number", "lock", "ButtonLabel"})
    EXPECT_NE(button->FindChild(inside), nullptr) << inside << " is not inside the item's button";
  for (const char* label : {"Number", "ButtonLabel"})
    EXPECT_NE(dynamic_cast<VF::GUI::Label*>(item->FindChild(label)), nullptr) << label;
  const auto& thumbnailMaterial = item->FindChild("thumbnail")->GetProxy().GetMaterial();
  ASSERT_NE(thumbnailMaterial, nullptr) << "the thumbnail has no textured material for the icon";
  EXPECT_TRUE(thumbnailMaterial->GetTextures().empty()) << "the icon must become the thumbnail's first texture";

  const std::unique_ptr<Element> letter = GUILoader::GetInstance().LoadDOC("AlphabetButtonTemplate.xml");
  ASSERT_NE(letter, nullptr);
  EXPECT_NE(dynamic_cast<VF::GUI::Label*>(VF::GUI::FindChild(letter->FindChild("Button"), "ButtonLabel")), nullptr);

  const std::unique_ptr<Element> menu = GUILoader::GetInstance().LoadDOC("MainMenu.xml");
  ASSERT_NE(menu, nullptr);
  const auto* list = dynamic_cast<VF::GUI::ScrollWindow*>(menu->FindChild("ScrollList"));
  ASSERT_NE(list, nullptr);
  EXPECT_TRUE(list->IsVertical());
  for (const char* box : {"ButtonIconCheckBox", "ViewPresentationsSwitchCheckBox", "TwoVolumeSelectionCheckbox"})
    EXPECT_NE(dynamic_cast<VF::GUI::CheckBox*>(menu->FindChild(box)), nullptr) << box;
  for (const char* label : {"CurrentDirLabel", "ViewLabel", "ProjectsPresentationsLabel", "TwoVolumeLabel"})
    EXPECT_NE(dynamic_cast<VF::GUI::Label*>(menu->FindChild(label)), nullptr) << label;
  for (const char* icon : {"FirstProjectIcon", "SecondProjectIcon"}) {
    const auto& material = menu->FindChild(icon)->GetProxy().GetMaterial();
    ASSERT_NE(material, nullptr) << icon;
    EXPECT_EQ(material->GetTextures().size(), 1u) << icon << ": the code replaces its first texture";
  }
  // The chain the filter is looked up by, each inside the one before.
  EXPECT_NE(VF::GUI::FindChild(VF::GUI::FindChild(menu->FindChild("Background"), "SortingButtons"),
                               "filterContainer"),
            nullptr);

  // Every picture the templates name is in the archive (a missing one
  // draws an empty quad without a word in the log).
  for (const char* file : {"MainMenu.xml", "MainMenuButtonTemplate.xml", "AlphabetButtonTemplate.xml",
                           "XButtonTemplate.xml", "FilterCheckBoxTemplate.xml"}) {
    pugi::xml_document document;
    const std::string path = MenuScreen::ResourceFile(std::string("Menus/") + file).string();
    ASSERT_TRUE(document.load_file(path.c_str())) << path;
    for (const pugi::xpath_node& texture : document.select_nodes("//proxy/@texture0")) {
      const std::string name = std::string("Textures/") + texture.attribute().as_string();
      EXPECT_TRUE(VF::FileSystem::OpenFile(name, VF::IFile::FILE_READ, VF::Location::Resources).Valid())
          << name << " named in " << file;
    }
  }

  // Nothing on screen that does nothing: the filter document holds no
  // control.
  const std::unique_ptr<Element> filter = GUILoader::GetInstance().LoadDOC("FilterCheckBoxTemplate.xml");
  ASSERT_NE(filter, nullptr);
  std::function<void(Element*)> noControl = [&](Element* element) {
    EXPECT_EQ(dynamic_cast<VF::GUI::PointerElement*>(element), nullptr) << element->m_name;
    element->ForEachChild(noControl);
  };
  noControl(filter.get());
}

// The main menu panel as a user sees it inside a folder in two-project
// mode, with a few rows and the alphabet column placed as the list code
// places them: every label is read by tesseract where its text stands, the
// buttons and boxes show their theme colours up to their edges, no two
// controls overlap, and the letter column stays left of the list.
TEST_F(MenuScreenTest, TheMainMenuPanelShowsItsControlsApartAndReadable) {
  MenuScreen::Screen screen;
  std::unique_ptr<Element> root = GUILoader::GetInstance().LoadDOC("MainMenu.xml");
  ASSERT_NE(root, nullptr);
  screen.menu = MenuScreen::ResourceFile("Menus/MainMenu.xml");
  const std::pair<const char*, const char*> texts[] = {{"CurrentDirLabel", "Mouse brains"},
                                                       {"ViewLabel", "Grid view"},
                                                       {"ProjectsPresentationsLabel", "Narrations"},
                                                       {"TwoVolumeLabel", "Open one project"}};
  for (const auto& [name, text] : texts) {
    static_cast<VF::GUI::Label*>(root->FindChild(name))->SetText(text, true);
    screen.texts[name] = text;
  }

  // Rows as the list code lays them out: each clone's own layout replaced
  // by left 0, its top in points and right 0.
  const std::unique_ptr<Element> item = GUILoader::GetInstance().LoadDOC("MainMenuButtonTemplate.xml");
  ASSERT_NE(item, nullptr);
  item->FindChild("thumbnail")->GetProxy().GetMaterial()->AddTexture(
      TextureManager::GetInstance().GetTexture("defaultProjectThumbnail.pvr", false));
  Element* list = root->FindChild("ScrollList");
  // Eight rows reach past the panel's middle line, below which a row (its
  // layout has no bottom edge) is culled unless the list holds that line.
  const std::vector<std::string> names = {"Zebrafish retina", "apple",  "Banana",      "Cortex 7up",
                                          "Hippocampus",      "Kidney", "Liver slice", "Olfactory bulb"};
  for (int row = 0; row < static_cast<int>(names.size()); ++row) {
    std::unique_ptr<Element> clone = item->Clone();
    clone->ClearLayout();
    clone->AddLayoutValue(LayoutSide::Left, LayoutUnit::Abs, 0.0f);
    clone->AddLayoutValue(LayoutSide::Top, LayoutUnit::Pt, 85.0f * static_cast<float>(row));
    clone->AddLayoutValue(LayoutSide::Right, LayoutUnit::Abs, 0.0f);
    static_cast<VF::GUI::Label*>(clone->FindChild("ButtonLabel"))->SetText(names[row], true);
    clone->FindChild("Number")->m_visible = false;
    clone->FindChild("lock")->m_visible = row == 2;
    list->AddChild(std::move(clone));
  }
  const std::unique_ptr<Element> letter = GUILoader::GetInstance().LoadDOC("AlphabetButtonTemplate.xml");
  ASSERT_NE(letter, nullptr);
  Element* column = root->FindChild("AlphabetContent");
  std::vector<Element*> letterButtons;
  for (int i = -2; i < 26; ++i) {
    std::unique_ptr<Element> clone = letter->Clone();
    const std::string initial = i == -2 ? "^" : i == -1 ? "#" : std::string(1, static_cast<char>('A' + i));
    const int h = i < 0 ? -1 : i / 2;
    Element* button = clone->FindChild("Button");
    button->SetLayoutValue(LayoutSide::Left, LayoutUnit::Rel, (i + 2) % 2 == 0 ? 2.0f : 6.0f);
    button->SetLayoutValue(LayoutSide::Top, LayoutUnit::Rel, 1.0f + 0.40816328f + 0.20408164f * 35.0f * (h + 1));
    static_cast<VF::GUI::Label*>(clone->FindChild("ButtonLabel"))->SetText("<c#ffffff99>" + initial + "</c>", true);
    letterButtons.push_back(button);
    column->AddChild(std::move(clone));
  }

  const std::vector<std::string> controls = {
      "BackButton",         "SettingsButton",     "HelpButton",
      "CloseButton",        "SortButton",         "ButtonIconCheckBox",
      "ViewPresentationsSwitchCheckBox",          "ScrollList",
      "TwoVolumeSelectionCheckbox",               "ButtonSelectMultiple",
      "FirstProjectButton", "SecondProjectButton", "ConfirmButton"};
  screen.check = {"Background", "BackButton", "SortButton", "ButtonIconCheckBox", "ViewPresentationsSwitchCheckBox",
                  "TwoVolumeSelectionCheckbox", "ButtonSelectMultiple", "FirstProjectButton", "SecondProjectButton",
                  "ConfirmButton"};
  // Beside the buttons' words and icons; the panel above the header.
  for (const char* button : {"BackButton", "SortButton", "ButtonSelectMultiple", "FirstProjectButton",
                             "SecondProjectButton", "ConfirmButton"})
    screen.samples[button] = glm::vec2(0.03f, 0.5f);
  screen.samples["Background"] = glm::vec2(0.5f, 0.01f);

  MenuScreen::DrawScreen(*m_display, k_mainView, *root, screen.clear);
  const MenuScreen::Verdicts verdicts = MenuScreen::Check(screen, *m_display, k_mainView, m_dir.Path());
  MenuScreen::ExpectShown(screen, verdicts);

  for (std::size_t a = 0; a < controls.size(); ++a) {
    ASSERT_EQ(verdicts.rects.count(controls[a]), 1u) << controls[a] << " is not drawn";
    const glm::ivec4 p = verdicts.rects.at(controls[a]);
    for (std::size_t b = a + 1; b < controls.size(); ++b) {
      const glm::ivec4 q = verdicts.rects.at(controls[b]);
      const bool apart = p.z <= q.x || q.z <= p.x || p.w <= q.y || q.w <= p.y;
      EXPECT_TRUE(apart) << controls[a] << " overlaps " << controls[b];
    }
  }

  // The words, each read where a person looks for it: a centred caption in
  // its button; a caption beside a box or an icon in the room from its
  // left edge to its right, as high again below its bottom edge as above
  // (the text is centred on that edge), which leaves the icons out.
  struct Words {
    const char* where;
    bool wholeButton;
    const char* text;
  };
  const Words words[] = {{"BackButton", true, "Back"},
                         {"CurrentDirLabel", false, "Mouse brains"},
                         {"SettingsLabel", false, "Settings"},
                         {"HelpLabel", false, "Help"},
                         {"SortButton", true, "Sort by name"},
                         {"ViewLabel", false, "Grid view"},
                         {"ProjectsPresentationsLabel", false, "Narrations"},
                         {"ButtonSelectMultiple", true, "Open one project"},
                         {"FirstProjectLabel", false, "Project 1"},
                         {"SecondProjectLabel", false, "Project 2"},
                         {"ConfirmButton", true, "Open"}};
  std::vector<glm::ivec4> boxes;
  std::vector<std::string> expected;
  for (const Words& w : words) {
    ASSERT_EQ(verdicts.rects.count(w.where), 1u) << w.where;
    glm::ivec4 box = verdicts.rects.at(w.where);
    if (!w.wholeButton) box = glm::ivec4(box.x - 4, box.y, box.z, 2 * box.w - box.y);
    boxes.push_back(box);
    expected.push_back(w.text);
  }
  // The rows' names, right of their thumbnails.
  const VF::GUI::LayoutInfo info = m_display->GetLayoutInfo(k_mainView);
  list->ForEachChild([&](Element* row) {
    const glm::ivec4 button = PixelRect(*row->FindChild("Button"), info);
    const glm::ivec4 label = PixelRect(*row->FindChild("ButtonLabel"), info);
    EXPECT_GT(label.x, PixelRect(*row->FindChild("thumbnailContainer"), info).z) << "a name over its thumbnail";
    boxes.push_back(glm::ivec4(label.x - 4, button.y, button.z, button.w));
    expected.push_back(static_cast<VF::GUI::Label*>(row->FindChild("ButtonLabel"))->GetText());
  });
  EXPECT_EQ(MenuScreen::ReadBoxes(m_dir.Path() / "view0.png", boxes), expected);

  // The code places letters relative to the column; the panel's width
  // decides whether they clear the list.
  const float listLeft = list->m_centre.x - list->m_halfSize.x;
  const float columnBottom = column->m_centre.y - column->m_halfSize.y;
  for (Element* button : letterButtons) {
    SCOPED_TRACE(button->FindChild("ButtonLabel")->m_name);
    EXPECT_LT(button->m_centre.x + button->m_halfSize.x, listLeft);
    EXPECT_GT(button->m_centre.y - button->m_halfSize.y, columnBottom);
  }
}

// The item icons as the build writes them, read by the file format alone
// (a 52-byte header, then 8-bit RGBA rows): each is a light glyph on a
// transparent ground, so that it reads on the menu's dark panel, with its
// corners clear and enough of it drawn to be seen in a list row.
TEST_F(MenuScreenTest, TheItemIconsAreLightGlyphsOnATransparentGround) {
  for (const char* icon : {"defaultProjectThumbnail.pvr", "folderClosed.pvr", "folderClosedSynced.pvr", "vxGuy.pvr"}) {
    SCOPED_TRACE(icon);
    const VF::FileHandle file =
        VF::FileSystem::OpenFile(std::string("Textures/") + icon, VF::IFile::FILE_READ, VF::Location::Resources);
    ASSERT_TRUE(file.Valid());
    const std::string bytes = file.ReadAll();
    ASSERT_GE(bytes.size(), 52u);
    auto word = [&](int index) {
      std::uint32_t value = 0;
      std::memcpy(&value, bytes.data() + 4 * index, 4);
      return value;
    };
    EXPECT_EQ(word(0), 0x03525650u);                    // version 3
    EXPECT_EQ(word(2), 0x61626772u);                    // channels r, g, b, a
    EXPECT_EQ(word(3), 0x08080808u);                    // of 8 bits each
    const std::uint32_t height = word(6), width = word(7);
    EXPECT_EQ(width, 128u);
    EXPECT_EQ(height, 128u);
    ASSERT_EQ(bytes.size(), 52u + 4u * width * height);
    const auto* texels = reinterpret_cast<const unsigned char*>(bytes.data() + 52);
    std::size_t drawn = 0;
    double grey = 0.0;
    for (std::size_t i = 0; i < std::size_t{width} * height; ++i) {
      const unsigned char* t = texels + 4 * i;
      if (t[3] < 128) continue;
      ++drawn;
      grey += (t[0] + t[1] + t[2]) / 3.0;
    }
    const double share = static_cast<double>(drawn) / (width * height);
    EXPECT_GT(share, 0.15) << "too little of the icon is drawn";
    EXPECT_LT(share, 0.8) << "the icon is not a glyph on a transparent ground";
    EXPECT_GT(grey / static_cast<double>(drawn), 170.0) << "the glyph is too dark for the dark panel";
    for (const std::size_t corner : {std::size_t{0}, std::size_t{width} - 1, std::size_t{width} * (height - 1),
                                     std::size_t{width} * height - 1})
      EXPECT_EQ(texels[4 * corner + 3], 0) << "corner texel " << corner;
  }
}

}  // namespace
