// The radial menus with GL and the shipped resources: both panel documents
// have a child per section and the centre; "blank.pvr" is a clear texture;
// the icons of a component share one "Radial Icon Material" with one
// instance per section whose texture follows the icon (a tool that sets
// its icons every frame for 10,000 frames makes no new material or
// instance); clearing a section shows the blank icon; highlighting colours
// the section panels; a missing document or a document without a
// section's element is reported once and leaves those sections without
// icon and highlight. Then the menu as a person sees it on view 11: the
// highlighted panel in the accent, the others grey, and an icon in the
// colours of its file (the icon shader takes the file's sRGB texels to the
// linear colour that the views hold).
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <glm/vec4.hpp>
#include <pugixml.hpp>

#include "core/core.h"
#include "support/logcapture.h"
#include "support/testcontrollers.h"
#include "support/testfiles.h"
#include "support/texturereadback.h"
#include "taskmanager/taskmanager.h"
#include "toolchain/components/radialmenucomponent.h"
#include "toolchain/radialsection.h"
#include "toolchain/tool.h"
#include "vfframework/shadertestsupport.h"
#include "vfframework/vffbo.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "vfframework/vfmaterials/vfmaterial.h"
#include "vfframework/vfmaterials/vfmaterialinstance.h"
#include "vfframework/vfshader/shadermanager.h"
#include "vfframework/vftextengine/textengine.h"
#include "vfframework/vftexture/vftexturemanager.h"
#include "virtualdisplay/virtualdisplay.h"

namespace {

using VF::GUI::Element;
namespace S = RadialSection;
namespace K = RadialEventKind;

// The theme's "AccentSolid" (resources/Menus/_ColorVariables.xml) and the
// other sections' grey, sRGB bytes.
constexpr int k_accent[3] = {41, 128, 185};
constexpr int k_grey = 40;

float Linear(float srgb) { return std::pow(srgb, 2.2f); }

glm::vec4 Linear(const glm::vec4& srgb) { return glm::vec4(Linear(srgb.x), Linear(srgb.y), Linear(srgb.z), srgb.w); }

// A byte of the radial views' targets, which hold linear colour (the room
// picture that they are drawn into encodes it as sRGB).
int Stored(float linear) { return static_cast<int>(std::lround(255.0f * linear)); }

bool Near(const glm::vec4& a, const glm::vec4& b) {
  for (int i = 0; i < 4; ++i) {
    if (std::abs(a[i] - b[i]) > 1e-4f) return false;
  }
  return true;
}

// A 1 × 1 texture of one colour.
VF::TexturePtr Swatch(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  VF::TexturePtr texture = VF::Texture::Create();
  const std::uint8_t texel[4] = {r, g, b, 255};
  glBindTexture(GL_TEXTURE_2D, texture->GetName());
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glBindTexture(GL_TEXTURE_2D, 0);
  return texture;
}

// The four-way document given to the six-way menu: the diagonals are
// missing.
class HexaOnFourPanel : public HexaRadialMenuComponent {
 public:
  using HexaRadialMenuComponent::HexaRadialMenuComponent;
  std::string GetMenuFile() const override { return "RadialMenu.xml"; }
};

class NamedPanel : public RadialMenuComponent {
 public:
  using RadialMenuComponent::RadialMenuComponent;
  std::string GetMenuFile() const override { return file; }
  std::string file;
};

class RadialMenuIconsTest : public ShaderTestSupport::DataVfGlTest {
 protected:
  void SetUp() override {
    ShaderTestSupport::DataVfGlTest::SetUp();
    if (HasFatalFailure()) return;
    GUILoader::GetInstance().SetGUIDirectory("Menus/");
    TextureManager::GetInstance().SetTextureDirectory("Textures/");
    m_core = std::make_unique<Core>(glm::ivec2(72, 72));
    TaskManager::GetInstance()->WaitForAll();
    TaskManager::GetInstance()->ProcessCallbacks();
    m_display = m_core->GetVirtualDisplay();
    ASSERT_NE(m_display, nullptr);
    m_controller = std::make_shared<TestSupport::TestController>("right");
    m_controller->SetRightHand(true);
    m_display->SetControllers(m_controller, nullptr);
    m_tool = std::make_unique<Tool>(m_core.get(), "CountingTool");
    m_tool->rightHand = true;
    m_tool->SetController(m_controller);
  }
  void TearDown() override {
    m_tool.reset();
    m_core.reset();
    TextEngine::GetInstance().Free();
    ShaderTestSupport::DataVfGlTest::TearDown();
  }

  template <typename T>
  T* Configured() {
    T* menu = m_tool->CreateComponent<T>();
    menu->Configure(pugi::xml_node());
    return menu;
  }

  // What the icon elements of a section hold; empty for a section that
  // has no element.
  static std::vector<VF::MaterialInstancePtr> IconMaterials(RadialMenuComponentBase& menu, int section) {
    std::vector<VF::MaterialInstancePtr> found;
    Element* root = menu.GetMenuRoot();
    if (root == nullptr) return found;
    for (const std::unique_ptr<Element>& child : root->m_children) {
      if (child->GetName() != RadialSectionName(section)) continue;
      for (const std::unique_ptr<Element>& icon : child->m_children) found.push_back(icon->GetProxy().GetMaterial());
    }
    return found;
  }

  std::unique_ptr<Core> m_core;
  VirtualDisplay* m_display = nullptr;
  std::shared_ptr<TestSupport::TestController> m_controller;
  std::unique_ptr<Tool> m_tool;
};

TEST_F(RadialMenuIconsTest, TheShippedPanelsHaveEverySectionAndABlankIcon) {
  struct Case {
    bool hexa;
    std::vector<int> sections;
  };
  const Case cases[] = {{false, {S::Up, S::Down, S::Left, S::Right, S::Center}},
                        {true, {S::UpLeft, S::UpRight, S::Left, S::Right, S::DownLeft, S::DownRight, S::Center}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hexa ? "HexaRadialMenu.xml" : "RadialMenu.xml");
    TestSupport::LogCapture log;
    RadialMenuComponentBase* menu = c.hexa ? static_cast<RadialMenuComponentBase*>(Configured<HexaRadialMenuComponent>())
                                           : Configured<RadialMenuComponent>();
    EXPECT_EQ(log.Count("W: "), 0u) << log.Text();
    EXPECT_EQ(log.Count("E: "), 0u) << log.Text();
    ASSERT_NE(menu->GetMenuRoot(), nullptr);
    std::vector<std::string> names;
    for (const std::unique_ptr<Element>& child : menu->GetMenuRoot()->m_children) names.push_back(child->GetName());
    ASSERT_EQ(names.size(), c.sections.size());
    for (int section : c.sections) {
      EXPECT_EQ(std::count(names.begin(), names.end(), RadialSectionName(section)), 1) << RadialSectionName(section);
      menu->SetSectionIcon(section, nullptr);
      const std::vector<VF::MaterialInstancePtr> icons = IconMaterials(*menu, section);
      ASSERT_FALSE(icons.empty()) << RadialSectionName(section) << " has no icon element";
      for (const VF::MaterialInstancePtr& icon : icons) {
        ASSERT_NE(icon, nullptr);
        EXPECT_EQ(icon, menu->GetIconInstance(section));
        ASSERT_EQ(icon->GetTextures().size(), 1u);
        EXPECT_EQ(icon->GetTextures()[0], menu->GetBlankTexture());
      }
    }
    // The blank icon is the texture manager's "blank.pvr": clear texels.
    ASSERT_NE(menu->GetBlankTexture(), nullptr);
    EXPECT_EQ(menu->GetBlankTexture(), TextureManager::GetInstance().GetTexture("blank.pvr", false));
    const TestSupport::TextureTexels blank = TestSupport::ReadTextureRGBA(*menu->GetBlankTexture());
    ASSERT_GT(blank.width * blank.height, 0);
    for (std::uint8_t byte : blank.rgba) ASSERT_EQ(byte, 0);
    // The icon material is the undo-gamma sprite program, linked.
    ASSERT_NE(menu->GetIconMaterial(), nullptr);
    EXPECT_EQ(menu->GetIconMaterial()->GetName(), "Radial Icon Material");
    EXPECT_EQ(menu->GetIconMaterial()->GetShader(), ShaderManager::GetInstance().GetShader(
                                                        "SpriteTexturedUndoGamma.fs", "SpriteTexturedUndoGamma.vs", ""));
    ASSERT_NE(menu->GetIconMaterial()->GetShader(), nullptr);
    EXPECT_TRUE(menu->GetIconMaterial()->GetShader()->IsLinked());
    EXPECT_GE(menu->GetIconMaterial()->GetParameterIndex("u_texture"), 0);
    EXPECT_GE(menu->GetIconMaterial()->GetParameterIndex("u_local2dTransform"), 0);
  }
}

// The drawing tool's pattern: both side icons set every frame, one of them
// changing now and then. One material for the component, one instance per
// section, kept for 10,000 frames; the instances show the latest icon.
TEST_F(RadialMenuIconsTest, IconsSetEveryFrameMakeNoNewMaterials) {
  auto* menu = Configured<RadialMenuComponent>();
  const VF::TexturePtr pen = Swatch(200, 30, 30);
  const VF::TexturePtr eraser = Swatch(30, 200, 30);
  const VF::TexturePtr other = Swatch(30, 30, 200);
  menu->SetSectionIcon(S::Left, pen);
  menu->SetSectionIcon(S::Right, eraser);
  const VF::MaterialPtr material = menu->GetIconMaterial();
  const VF::MaterialInstancePtr left = menu->GetIconInstance(S::Left);
  const VF::MaterialInstancePtr right = menu->GetIconInstance(S::Right);
  ASSERT_NE(material, nullptr);
  ASSERT_NE(left, nullptr);
  ASSERT_NE(right, nullptr);
  ASSERT_NE(left, right);
  EXPECT_EQ(left->GetMaterial(), material);
  EXPECT_EQ(right->GetMaterial(), material);
  const long uses = material.use_count();
  for (int frame = 0; frame < 10000; ++frame) {
    const VF::TexturePtr& shown = (frame / 1000) % 2 == 0 ? eraser : other;
    menu->SetSectionIcon(S::Left, pen);
    menu->SetSectionIcon(S::Right, shown);
    if (menu->GetIconMaterial() != material || menu->GetIconInstance(S::Left) != left ||
        menu->GetIconInstance(S::Right) != right) {
      FAIL() << "frame " << frame << " made a new material or instance";
    }
    if (right->GetTextures().size() != 1u || right->GetTextures()[0] != shown || left->GetTextures()[0] != pen) {
      FAIL() << "frame " << frame << ": the instances do not show the latest icons";
    }
  }
  EXPECT_EQ(material.use_count(), uses);
  for (const VF::MaterialInstancePtr& icon : IconMaterials(*menu, S::Right)) EXPECT_EQ(icon, right);
  for (const VF::MaterialInstancePtr& icon : IconMaterials(*menu, S::Left)) EXPECT_EQ(icon, left);
  // A section of its own gets an instance of the same material.
  menu->SetSectionIcon(S::Up, pen);
  ASSERT_NE(menu->GetIconInstance(S::Up), nullptr);
  EXPECT_NE(menu->GetIconInstance(S::Up), left);
  EXPECT_EQ(menu->GetIconInstance(S::Up)->GetMaterial(), material);
  // Sections outside 0 to 9 change nothing.
  menu->SetSectionIcon(-1, pen);
  menu->SetSectionIcon(10, pen);
  EXPECT_EQ(menu->GetIconMaterial(), material);
}

TEST_F(RadialMenuIconsTest, ClearingASectionShowsTheBlankIcon) {
  auto* menu = Configured<HexaRadialMenuComponent>();
  const VF::TexturePtr icon = Swatch(10, 20, 30);
  int runs = 0;
  for (int kind = 0; kind < 4; ++kind) menu->SetSectionCallback(S::UpLeft, kind, [&runs] { ++runs; });
  menu->SetSectionCallback(S::Right, K::Select, [&runs] { ++runs; });
  menu->SetSectionLabel(S::UpLeft, "Paint");
  menu->SetSectionIcon(S::UpLeft, icon);
  ASSERT_EQ(menu->GetIconInstance(S::UpLeft)->GetTextures()[0], icon);
  menu->ClearSection(S::UpLeft);
  EXPECT_EQ(menu->GetIconInstance(S::UpLeft)->GetTextures()[0], menu->GetBlankTexture());
  for (const VF::MaterialInstancePtr& shown : IconMaterials(*menu, S::UpLeft)) {
    EXPECT_EQ(shown->GetTextures()[0], menu->GetBlankTexture());
  }
  EXPECT_EQ(menu->GetSectionLabel(S::UpLeft), "");
  for (const auto& map : menu->callbacks) EXPECT_EQ(map.count(S::UpLeft), 0u);
  EXPECT_TRUE(menu->RefreshActiveSections());
  EXPECT_EQ(menu->activeMask, 1 << S::Right);
  EXPECT_EQ(runs, 0);
}

// Each section and the centre highlighted in turn on both shipped panels:
// the display learns the section, the section's panel takes the accent and
// every other panel the grey; a section outside 0 to 9 changes nothing.
TEST_F(RadialMenuIconsTest, HighlightColoursTheSectionPanels) {
  const glm::vec4 accent = Linear(glm::vec4(k_accent[0] / 255.0f, k_accent[1] / 255.0f, k_accent[2] / 255.0f, 1.0f));
  const glm::vec4 grey = Linear(glm::vec4(glm::vec3(k_grey / 255.0f), 1.0f));
  for (bool hexa : {false, true}) {
    RadialMenuComponentBase* menu = hexa ? static_cast<RadialMenuComponentBase*>(Configured<HexaRadialMenuComponent>())
                                         : Configured<RadialMenuComponent>();
    for (int section = 0; section <= S::None; ++section) {
      SCOPED_TRACE((hexa ? "six, " : "four, ") + RadialSectionName(section));
      for (bool right : {true, false}) {
        menu->HighlightSection(section, right);
        EXPECT_EQ(m_display->GetSelectedRadial(right), section);
      }
      for (const std::unique_ptr<Element>& child : menu->GetMenuRoot()->m_children) {
        const bool mine = child->GetName() == RadialSectionName(section);
        EXPECT_TRUE(Near(child->GetProxy().GetColor(), mine ? accent : grey)) << child->GetName();
      }
    }
    menu->HighlightSection(S::Left, true);
    menu->HighlightSection(11, true);
    menu->HighlightSection(-2, true);
    EXPECT_EQ(m_display->GetSelectedRadial(true), S::Left);
    for (const std::unique_ptr<Element>& child : menu->GetMenuRoot()->m_children) {
      EXPECT_TRUE(Near(child->GetProxy().GetColor(), child->GetName() == "Left" ? accent : grey)) << child->GetName();
    }
  }
}

// A document that does not load, or lacks sections' elements: one warning
// naming the document and what is missing; those sections get neither
// icon nor highlight, the others work, and nothing fails.
TEST_F(RadialMenuIconsTest, MissingDocumentsAndSectionsAreReportedOnce) {
  {
    TestSupport::LogCapture log;
    auto* menu = m_tool->CreateComponent<HexaOnFourPanel>();
    menu->Configure(pugi::xml_node());
    EXPECT_EQ(log.Count("W: "), 1u) << log.Text();
    EXPECT_TRUE(log.Has("\"RadialMenu.xml\" has no element \"UpRight\", \"DownRight\", \"UpLeft\", \"DownLeft\""))
        << log.Text();
    const VF::TexturePtr icon = Swatch(1, 2, 3);
    menu->SetSectionIcon(S::UpLeft, icon);
    EXPECT_EQ(menu->GetIconInstance(S::UpLeft), nullptr);
    menu->SetSectionIcon(S::Left, icon);
    ASSERT_NE(menu->GetIconInstance(S::Left), nullptr);
    menu->HighlightSection(S::UpLeft, true);
    const glm::vec4 grey = Linear(glm::vec4(glm::vec3(k_grey / 255.0f), 1.0f));
    for (const std::unique_ptr<Element>& child : menu->GetMenuRoot()->m_children) {
      EXPECT_TRUE(Near(child->GetProxy().GetColor(), grey)) << child->GetName();
    }
    EXPECT_EQ(log.Count("W: "), 1u) << "the operations warned again: " << log.Text();
  }
  TestSupport::TempDir dir;
  std::filesystem::create_directories(dir / "radialmenus");
  {
    std::ofstream(dir / "radialmenus" / "NoCentre.xml")
        << "<RadialMenu><body name=\"RadialMenu\" class=\"Static\">"
           "<element name=\"Up\" class=\"Static\"><element name=\"UpIcon\" class=\"Static\"/></element>"
           "<element name=\"Down\" class=\"Static\"/><element name=\"Left\" class=\"Static\"/>"
           "<element name=\"Right\" class=\"Static\"/></body></RadialMenu>";
    std::ofstream(dir / "radialmenus" / "Broken.xml") << "<RadialMenu><body name=\"RadialMenu\" class=\"Static\">";
  }
  VF::FileSystem::AddResourcesSearchPath(dir.Path().string());
  struct Case {
    const char* file;
    const char* warning;
  };
  const Case cases[] = {{"NoCentre.xml", "\"radialmenus/NoCentre.xml\" has no element \"Center\""},
                        {"Broken.xml", "\"radialmenus/Broken.xml\" did not load"},
                        {"NoSuchRadialMenu.xml", "\"radialmenus/NoSuchRadialMenu.xml\" did not load"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    TestSupport::LogCapture log;
    auto* menu = m_tool->CreateComponent<NamedPanel>();
    menu->file = std::string("radialmenus/") + c.file;
    GUILoader::GetInstance().SetGUIDirectory("");
    menu->Configure(pugi::xml_node());
    GUILoader::GetInstance().SetGUIDirectory("Menus/");
    EXPECT_EQ(log.Count("W: "), 1u) << log.Text();
    EXPECT_TRUE(log.Has(c.warning)) << log.Text();
    menu->SetSectionIcon(S::Center, Swatch(4, 5, 6));
    menu->SetSectionIcon(S::Down, nullptr);
    menu->ClearSection(S::Up);
    menu->HighlightSection(S::Center, true);
    EXPECT_EQ(menu->GetIconInstance(S::Center), nullptr);
    menu->SetSectionCallback(S::Up, K::Select, [] {});
    EXPECT_FALSE(menu->OnPress(m_controller, nullptr, VF::VR::IController::Touchpad));
    menu->Update(0.01f);
    EXPECT_TRUE(menu->OnUnpress(m_controller, nullptr, VF::VR::IController::Touchpad));
  }
}

// The menu on view 11 as the menus draw it: the highlighted section's
// panel in the accent, another section's in the grey, and the icons in the
// colours of their textures. The views' targets hold linear colour, as
// the proxies do; the room's picture encodes it.
TEST_F(RadialMenuIconsTest, TheMenuOnItsViewShowsTheHighlightAndTheIcons) {
  auto* menu = Configured<RadialMenuComponent>();
  const std::uint8_t texel[3] = {200, 120, 40};
  menu->SetSectionIcon(S::Right, Swatch(texel[0], texel[1], texel[2]));
  menu->SetSectionIcon(S::Left, Swatch(texel[0], texel[1], texel[2]));
  menu->HighlightSection(S::Right, true);
  Element& root = *menu->GetMenuRoot();
  root.Update(m_display->GetLayoutInfo(11), 0.0f, true);
  glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  m_display->Bind(11);
  glDisable(GL_DEPTH_TEST);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  root.Draw(m_display->GetProjectionMatrix(11), true);
  m_display->UnBind();
  const VF::FBO* target = m_display->GetFrameBuffer(11);
  ASSERT_NE(target, nullptr);
  ASSERT_NE(target->m_colorTexture, nullptr);
  const TestSupport::TextureTexels picture = TestSupport::ReadTextureRGBA(*target->m_colorTexture);
  ASSERT_GT(picture.width, 0);
  // From RadialMenu.xml: Right spans 66 % to 96 % of the width and 35 % to
  // 65 % of the height, its icon the middle 70 % of that; Left mirrors it.
  // Rows are bottom first; the panel is symmetric about the middle row.
  auto at = [&picture](float fx, float fy) {
    return picture.At(static_cast<int>(fx * static_cast<float>(picture.width)),
                      static_cast<int>(fy * static_cast<float>(picture.height)));
  };
  const std::uint8_t* rightIcon = at(0.81f, 0.5f);
  const std::uint8_t* leftIcon = at(0.19f, 0.5f);
  for (int c = 0; c < 3; ++c) {
    // The texel taken to linear by the icon shader: shown in the room it
    // is the file's own colour again.
    const int expected = Stored(Linear(static_cast<float>(texel[c]) / 255.0f));
    EXPECT_NEAR(rightIcon[c], expected, 2) << "right icon channel " << c;
    EXPECT_NEAR(leftIcon[c], expected, 2) << "left icon channel " << c;
  }
  // The panels' edges beside the icons: over black, at the panels' alpha.
  const std::uint8_t* rightPanel = at(0.68f, 0.5f);
  const std::uint8_t* leftPanel = at(0.32f, 0.5f);
  for (int c = 0; c < 3; ++c) {
    EXPECT_NEAR(rightPanel[c], Stored(Linear(k_accent[c] / 255.0f)), 2) << "right panel channel " << c;
    EXPECT_NEAR(leftPanel[c], Stored(Linear(k_grey / 255.0f)), 2) << "left panel channel " << c;
  }
}

}  // namespace
