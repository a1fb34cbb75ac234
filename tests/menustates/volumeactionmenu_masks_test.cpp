// The volume menu's segmentation tab on a full Core: the mask boxes' marks
// and their enabling by the mask-octree preview (clicked through the laid
// out screen), the mask section's place with and without the tab buttons
// (also as drawn, against the independent layout model of
// scripts/menu_screen.py), the tab buttons' colours every tick, the
// preview action's mirror-only values, the flags a session is sent against
// a Python model (scripts/mask_menu_flags_model.py), the thresholded-mask
// setting in config.xml read by Python, values that are not numbers; and
// what the user sees: on a project beside a Python-written mask file, the
// volume pass after each box is clicked equals the numpy caster's mask
// model (tests/foundation/voxels/scripts/ray_caster.py).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <glm/glm.hpp>
#include <gtest/gtest.h>
#include <json/json.h>

#include "configsettings/configmanager.h"
#include "core/core.h"
#include "vfframework/vfgui/eventmanager.h"
#include "foundation/roimanager/roimanager.h"
#include "foundation/voxels/octree/itransformation.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "foundation/voxels/octreedrivertestaccess.h"
#include "foundation/voxels/render/densevoxelrenderer.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "menucoretest.h"
#include "menuscreentest.h"
#include "settledvolume.h"
#include "menustates/densevoxelactionmenustate.h"
#include "menustates/menuelements.h"
#include "menustates/menustatemachine.h"
#include "menustates/rootmenustate.h"
#include "multiplayer/multiplayerclient.h"
#include "foundation/voxels/raster/raster.h"
#include "projectfileio/dbaccessor.h"
#include "projectfileio/project.h"
#include "projects/voxelproject/voxelproject.h"
#include "projects/voxelprojecttestaccess.h"
#include "support/gldepthtarget.h"
#include "support/jsonnumbers.h"
#include "support/jsontext.h"
#include "support/logcapture.h"
#include "support/testfiles.h"
#include "support/texturereadback.h"
#include "vfframework/vfcamera.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vfgui/basicevents.h"
#include "vfframework/vfgui/vfguibutton.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "vfframework/vfserialisationraster.h"
#include "volumemenutest.h"

namespace {

namespace fs = std::filesystem;
using TestSupport::ShellQuote;
using VF::GUI::CheckBox;
using VF::GUI::Element;
using Render = RenderSchemes::Render;

constexpr float k_nan = std::numeric_limits<float>::quiet_NaN();
constexpr float k_inf = std::numeric_limits<float>::infinity();

// The five boxes the preview enables: the renderer's mask colours, masked,
// invisibly masked and unmasked voxels, and "showThresholdedMasks".
constexpr const char* k_maskBoxes[] = {"MaskColorsCheckbox", "MaskedVoxelsCheckbox", "InvisiblyMaskedVoxelsCheckbox",
                                       "UnmaskedVoxelsCheckbox", "ThresholdedMasksCheckbox"};

std::string Scripts() { return std::string(VOXMIRA_TEST_SCRIPTS_DIR); }
std::string Python(const std::string& script) {
  return std::string(VOXMIRA_PYTHON) + " " + ShellQuote(script);
}

// An element's colour as its render proxy keeps it: the theme's sRGB
// colour with red, green and blue raised to 2.2.
::testing::AssertionResult HasColourVariable(Element* element, const char* variable) {
  if (element == nullptr) return ::testing::AssertionFailure() << "no element";
  const glm::vec4 srgb = GUILoader::GetInstance().GetColorVariable(variable);
  const glm::vec4 wanted(std::pow(srgb.x, 2.2f), std::pow(srgb.y, 2.2f), std::pow(srgb.z, 2.2f), srgb.w);
  const glm::vec4 actual = element->GetProxy().GetColor();
  for (int i = 0; i < 4; ++i)
    if (!(std::fabs(actual[i] - wanted[i]) <= 1e-5f))
      return ::testing::AssertionFailure() << element->GetName() << " component " << i << ": " << actual[i]
                                           << ", " << variable << " gives " << wanted[i];
  return ::testing::AssertionSuccess();
}

// The element's top edge in points, as its layout holds it.
float TopPoints(Element* element) {
  if (element == nullptr) return k_nan;
  for (const VF::GUI::LayoutValue& value : element->m_layout)
    if (value.side == VF::GUI::LayoutSide::Top)
      return value.unit == VF::GUI::LayoutUnit::Pt ? value.value : -1.0f;
  return k_nan;
}

// The bool variable as "config.xml" on disk holds it, read by Python.
std::string StoredBool(const char* name) {
  const fs::path config = VF::FileSystem::GetAbsolutePath("config.xml", VF::Location::LocalAppData);
  std::string value;
  TestSupport::RunCommand("/usr/bin/python3 -c \"import sys, xml.etree.ElementTree as E; "
                          "print(' '.join(e.get('value') for e in E.parse(sys.argv[1]).iter() "
                          "if e.get('name')==sys.argv[2] and e.tag=='bool').lower())\" " +
                              ShellQuote(config.string()) + " " + name,
                          &value);
  while (!value.empty() && value.back() == '\n') value.pop_back();
  return value;
}

// Menus over the converted projects, worked as their widgets send.
class VolumeMenuMasksTest : public ConvertedVolumeMenuTest {
 protected:
  void SetUp() override {
    ConvertedVolumeMenuTest::SetUp();
    if (HasFatalFailure()) return;
    m_display->SetViewVisible(0, true);
    m_client = m_core->GetMultiplayerClient();
    m_settings.SetBool("showThresholdedMasks", false);
  }
  void TearDown() override {
    ConfigManager::SetVariableChangedCallback({});
    GUILoader::GetInstance().SetGUIDirectory("Menus/");
    ConvertedVolumeMenuTest::TearDown();
  }

  DenseVoxelActionMenuState* OpenMenu(const std::string& name) {
    m_menu = Open(name);
    if (m_menu == nullptr) return nullptr;
    Frame();
    LayOut();
    m_client->ClearSentItems();
    return m_menu;
  }
  void LayOut() {
    if (m_menu != nullptr && m_menu->GetRoot() != nullptr)
      MenuScreen::DrawScreen(*m_display, 0, *m_menu->GetRoot(), glm::vec4(0.0f, 0.0f, 0.0f, 1.0f));
  }
  Element* Find(const std::string& name) const { return VF::GUI::FindChild(m_menu->GetRoot(), name); }
  CheckBox* Box(const std::string& name) const { return dynamic_cast<CheckBox*>(Find(name)); }
  std::shared_ptr<DenseVoxelRenderer> Renderer() const { return m_menu->GetProject()->GetDVR().lock(); }

  // An action as the menu's widgets send it, on the screen's layer.
  void Act(const std::string& action, bool checked, float value = 0.0f, float value2 = 0.0f,
           const std::string& argument = std::string()) {
    VF::BasicEvents::GUIAction event;
    event.action = action;
    event.argument = argument;
    event.checked = checked;
    event.value = value;
    event.value2 = value2;
    event.inProgress = false;
    m_core->GetEventManager()->Emit(event, k_screenLayer);
  }
  // A press and release over the element's centre, laid out as drawn.
  void Click(const std::string& name) {
    LayOut();
    Element* element = Find(name);
    ASSERT_NE(element, nullptr) << name;
    PointerAt(element->m_centre);
    Button(true);
    Button(false);
    PointerAt(glm::vec2(-50.0f));
  }
  // The values sent with "UpdateShowHideMasks", oldest first.
  std::vector<int> SentMaskValues() const {
    std::vector<int> values;
    for (const MultiplayerClient::SentItem& item : m_client->GetSentItems())
      if (item.writer == "UpdateShowHideMasks") values.push_back(std::stoi(item.value));
    return values;
  }
  // The renderer's preview and flags as the test sets them outside the menu.
  void SetFlags(bool preview, bool colours, bool masked, bool invisible, bool unmasked) {
    const std::shared_ptr<DenseVoxelRenderer> renderer = Renderer();
    ASSERT_NE(renderer, nullptr);
    renderer->SetMaskOctreePreview(preview);
    renderer->SetShowMaskColors(colours);
    renderer->SetShowMaskedVoxels(masked);
    renderer->SetShowInvisiblyMaskedVoxels(invisible);
    renderer->SetShowUnmaskedVoxels(unmasked);
  }
  // Each of the five boxes checked as `checked` says, and all of them
  // enabled, and hearing the pointer, exactly when `enabled`.
  void ExpectBoxes(const std::vector<bool>& checked, bool enabled, const std::string& what) {
    for (std::size_t i = 0; i < std::size(k_maskBoxes); ++i) {
      CheckBox* box = Box(k_maskBoxes[i]);
      ASSERT_NE(box, nullptr) << k_maskBoxes[i];
      EXPECT_EQ(box->IsChecked(), checked[i]) << what << ": " << k_maskBoxes[i];
      EXPECT_EQ(box->IsEnabled(), enabled) << what << ": " << k_maskBoxes[i];
      EXPECT_EQ(box->m_inputEnabled, enabled) << what << ": " << k_maskBoxes[i] << " hears the pointer";
    }
  }

  MultiplayerClient* m_client = nullptr;
  DenseVoxelActionMenuState* m_menu = nullptr;
};

// Every combination of the four renderer flags, the thresholded-mask
// setting and the preview: after the rebuild each box shows its flag, and
// the five are enabled exactly while the preview is on; the mask colours
// box follows a change made outside the menu at the next tick already.
TEST_F(VolumeMenuMasksTest, TheRebuildMarksEachBoxAsTheRendererAndTheSettingSayAndThePreviewEnablesThem) {
  ASSERT_NE(OpenMenu("grey8"), nullptr);
  for (int bits = 0; bits < 64; ++bits) {
    const bool preview = bits & 1;
    const std::vector<bool> checked = {(bits & 2) != 0, (bits & 4) != 0, (bits & 8) != 0, (bits & 16) != 0,
                                       (bits & 32) != 0};
    const std::string what = "case " + std::to_string(bits);
    SetFlags(preview, checked[0], checked[1], checked[2], checked[3]);
    ConfigManager::m_variables.SetBool("showThresholdedMasks", checked[4]);
    Send("volaction_regen_content");
    Frame();
    ExpectBoxes(checked, preview, what);
    ASSERT_NE(Box("MaskOctreePreviewCheckbox"), nullptr);
    EXPECT_EQ(Box("MaskOctreePreviewCheckbox")->IsChecked(), preview) << what;
    EXPECT_TRUE(Box("MaskOctreePreviewCheckbox")->IsEnabled()) << what;
    if (HasFailure()) break;
  }

  // Outside the menu, with no rebuild: only the colours box follows, at
  // once.
  SetFlags(false, false, true, true, true);
  Send("volaction_regen_content");
  Frame();
  const int rebuilds = m_menu->GetRebuildCount();
  Renderer()->SetShowMaskColors(true);
  Renderer()->SetMaskOctreePreview(true);
  Frame();
  EXPECT_EQ(m_menu->GetRebuildCount(), rebuilds);
  EXPECT_TRUE(Box("MaskColorsCheckbox")->IsChecked());
  EXPECT_TRUE(Box("MaskColorsCheckbox")->IsEnabled());
  EXPECT_FALSE(Box("MaskedVoxelsCheckbox")->IsEnabled()) << "left to the next rebuild";
}

// The preview box clicked: the driver switches the preview on (the session
// is told the box), the five boxes wake at the next rebuild, which the
// click asks for; clicked again the preview goes off, and the boxes with
// it. While disabled, a click on a box changes nothing.
TEST_F(VolumeMenuMasksTest, ThePreviewClickedOnEnablesTheBoxesAtTheNextRebuildAndOffDisablesThem) {
  ASSERT_NE(OpenMenu("grey8"), nullptr);
  const std::shared_ptr<DenseVoxelRenderer> renderer = Renderer();
  ASSERT_NE(renderer, nullptr);
  ASSERT_FALSE(renderer->GetMaskOctreePreview());
  ExpectBoxes({true, true, true, true, false}, false, "opened");

  // Greyed out: the click goes nowhere.
  Click("MaskedVoxelsCheckbox");
  Frame();
  EXPECT_TRUE(renderer->GetShowMaskedVoxels());
  EXPECT_TRUE(Box("MaskedVoxelsCheckbox")->IsChecked());
  EXPECT_TRUE(SentMaskValues().empty());

  const std::size_t rois = m_client->GetSentRois().size();
  Click("MaskOctreePreviewCheckbox");
  EXPECT_TRUE(renderer->GetMaskOctreePreview());
  // Switching the preview on starts it over: the box is cleared (a zero box
  // told to the room), then the project's box is shared.
  ASSERT_EQ(m_client->GetSentRois().size(), rois + 2) << "the driver's preview shares the project's box";
  const MultiplayerClient::RoiUpdate& cleared = m_client->GetSentRois()[rois];
  EXPECT_EQ(cleared.box, std::make_pair(glm::vec3(0.0f), glm::vec3(0.0f)));
  EXPECT_FALSE(cleared.first);
  const MultiplayerClient::RoiUpdate& shared = m_client->GetSentRois().back();
  EXPECT_NE(shared.box.second - shared.box.first, glm::vec3(0.0f));
  EXPECT_TRUE(shared.first);
  EXPECT_TRUE(m_menu->IsRebuildRequested());
  ExpectBoxes({true, true, true, true, false}, false, "before the rebuild");
  Frame();
  ExpectBoxes({true, true, true, true, false}, true, "after the rebuild");
  EXPECT_TRUE(Box("MaskOctreePreviewCheckbox")->IsChecked());

  // Now the box takes the click.
  Click("MaskedVoxelsCheckbox");
  EXPECT_FALSE(renderer->GetShowMaskedVoxels());
  EXPECT_EQ(SentMaskValues(), std::vector<int>{4 | 16 | 32});

  Click("MaskOctreePreviewCheckbox");
  EXPECT_FALSE(renderer->GetMaskOctreePreview()) << "the preview switched off stays off";
  Frame();
  EXPECT_FALSE(Box("MaskOctreePreviewCheckbox")->IsChecked()) << "the box shows what the user chose";
  ExpectBoxes({true, false, true, true, false}, false, "preview off again");
}

// A time series keeps the tab buttons and the mask section where the
// layout puts it; one frame hides the buttons and lifts the section by 10
// points, whatever the time-series tab action set.
TEST_F(VolumeMenuMasksTest, TheMaskSectionSitsTenPointsHigherWithoutTheTabButtons) {
  struct Case {
    const char* name;
    bool series;
    float label, box, desc;
  };
  for (const Case c : {Case{"grey8", false, 25.0f, 40.0f, 65.0f}, Case{"four8", true, 35.0f, 50.0f, 75.0f}}) {
    SCOPED_TRACE(c.name);
    ASSERT_NE(OpenMenu(c.name), nullptr);
    Act("show_segmentation_settings", false);
    Frame();
    EXPECT_EQ(TopPoints(Find("ViewMaskDataLabel")), c.label);
    EXPECT_EQ(TopPoints(Find("MaskOctreePreviewCheckbox")), c.box);
    EXPECT_EQ(TopPoints(Find("ViewMaskDataDesc")), c.desc);
    ASSERT_NE(Find("TimeSeriesSegmentationToggle"), nullptr);
    EXPECT_EQ(Find("TimeSeriesSegmentationToggle")->m_visible, c.series);
    EXPECT_TRUE(Find("SegmentationSettings")->m_visible);
    EXPECT_FALSE(Find("TimeSeriesSettings")->m_visible);

    // As drawn: the independent layout model places the section from the
    // XML and the three tops, and the picture shows it there.
    LayOut();
    MenuScreen::Screen screen;
    screen.menu = MenuScreen::ResourceFile("Menus/VolumeActionMenu.xml");
    screen.layout["ViewMaskDataLabel"] = {{"top.pt", c.label}};
    screen.layout["MaskOctreePreviewCheckbox"] = {{"top.pt", c.box}};
    screen.layout["ViewMaskDataDesc"] = {{"top.pt", c.desc}};
    screen.hidden = {"TimeSeriesSettings", "CheckBoxTemplate"};
    if (!c.series) screen.hidden.push_back("TimeSeriesSegmentationToggle");
    // The title is read on its own below: tesseract's one pass over the
    // dark page misreads the short word.
    screen.check = {"ViewMaskDataDesc", "MaskOctreePreviewCheckbox"};
    const fs::path folder = m_dir / c.name;
    fs::create_directories(folder);
    const MenuScreen::Verdicts verdicts = MenuScreen::Check(screen, *m_display, 0, folder);
    // Kept to look at where VOXMIRA_KEEP_PICTURES names a folder.
    if (const char* keep = std::getenv("VOXMIRA_KEEP_PICTURES"))
      fs::copy_file(folder / "view0.png", fs::path(keep) / (std::string(c.name) + "_masks.png"),
                    fs::copy_options::overwrite_existing);
    for (const std::string& name : screen.check) EXPECT_EQ(verdicts.results.at(name), "OK") << name;
    // Only rectangles besides the verdicts (names with spaces among them).
    std::istringstream other(verdicts.other);
    for (std::string line; std::getline(other, line);) EXPECT_EQ(line.rfind("RECT ", 0), 0u) << line;
    // The title's text stands centred on the bottom edge of the model's
    // rectangle: read in a band of half its height about that edge, it is
    // lost when drawn 10 points off.
    const auto title = verdicts.rects.find("ViewMaskDataLabel");
    ASSERT_NE(title, verdicts.rects.end());
    const glm::ivec4 r = title->second;
    const int half = (r.w - r.y) / 2;
    EXPECT_EQ(MenuScreen::ReadBoxes(folder / "view0.png", {glm::ivec4(r.x - 6, r.w - half, r.z + 6, r.w + half)}),
              std::vector<std::string>{"Mask preview"});

    // The time-series tab asked for on one frame shows nothing new.
    Act("show_time_series_settings", true, k_nan, k_nan);
    Send("volaction_regen_content");
    Frame();
    Frame();
    EXPECT_TRUE(m_menu->GetShowTimeSeriesSettings());
    EXPECT_EQ(Find("TimeSeriesSettings")->m_visible, c.series);
    EXPECT_EQ(Find("SegmentationSettings")->m_visible, !c.series);
    EXPECT_EQ(TopPoints(Find("ViewMaskDataLabel")), c.label);
    m_machine->Reset();
    m_core->CloseProjects();
    m_machine->PushState<RootMenuState>();
  }
}

// On a time series every tick colours the selected tab's button
// "Background" and the other "Transparent", and shows the selected tab's
// content only; a press on the other button switches.
TEST_F(VolumeMenuMasksTest, EveryTickColoursTheTabButtonsOfATimeSeries) {
  ASSERT_NE(OpenMenu("four8"), nullptr);
  ASSERT_TRUE(m_menu->GetShowTimeSeriesSettings()) << "a series opens on its own tab";
  EXPECT_TRUE(HasColourVariable(Find("TimeSeriesTabButton"), "Background"));
  EXPECT_TRUE(HasColourVariable(Find("SegmentationTabButton"), "Transparent"));
  EXPECT_TRUE(Find("TimeSeriesSettings")->m_visible);
  EXPECT_FALSE(Find("SegmentationSettings")->m_visible);
  EXPECT_FALSE(Box("MaskedVoxelsCheckbox")->m_inputEnabled) << "a hidden tab hears nothing";

  Click("SegmentationTabButton");
  Frame();
  EXPECT_FALSE(m_menu->GetShowTimeSeriesSettings());
  EXPECT_TRUE(HasColourVariable(Find("TimeSeriesTabButton"), "Transparent"));
  EXPECT_TRUE(HasColourVariable(Find("SegmentationTabButton"), "Background"));
  EXPECT_FALSE(Find("TimeSeriesSettings")->m_visible);
  EXPECT_TRUE(Find("SegmentationSettings")->m_visible);

  // Every tick shows the tab again; the boxes the preview disabled stay
  // greyed out and deaf through it.
  const std::shared_ptr<DenseVoxelRenderer> renderer = Renderer();
  ASSERT_NE(renderer, nullptr);
  ASSERT_FALSE(renderer->GetMaskOctreePreview());
  Frame();
  Click("MaskedVoxelsCheckbox");
  Frame();
  EXPECT_TRUE(renderer->GetShowMaskedVoxels()) << "a greyed-out box took a click";
  EXPECT_TRUE(SentMaskValues().empty());

  // Whatever painted them in between, the next tick puts the colours back.
  MenuElements::SetColourVariable(Find("SegmentationTabButton"), "Accent");
  MenuElements::SetColourVariable(Find("TimeSeriesTabButton"), "Accent");
  Frame();
  EXPECT_TRUE(HasColourVariable(Find("TimeSeriesTabButton"), "Transparent"));
  EXPECT_TRUE(HasColourVariable(Find("SegmentationTabButton"), "Background"));

  Click("TimeSeriesTabButton");
  Frame();
  EXPECT_TRUE(m_menu->GetShowTimeSeriesSettings());
  EXPECT_TRUE(HasColourVariable(Find("TimeSeriesTabButton"), "Background"));
  EXPECT_TRUE(Find("TimeSeriesSettings")->m_visible);
}

// A menu opened with no project: the tab actions do nothing.
TEST_F(VolumeMenuMasksTest, TheTabActionsDoNothingWithoutAProject) {
  ASSERT_EQ(m_core->GetCurrentProject(), nullptr);
  auto* menu = m_machine->PushState<DenseVoxelActionMenuState>();
  ASSERT_NE(menu, nullptr);
  Frame();
  ASSERT_FALSE(menu->GetShowTimeSeriesSettings());
  Act("show_time_series_settings", true);
  Frame();
  EXPECT_FALSE(menu->GetShowTimeSeriesSettings());
  // Nor do the mask boxes find a renderer to change; nothing is sent.
  for (const char* action : {"show_mask_octree", "show_mask_colors", "show_masked_voxels", "show_unmasked_voxels",
                             "show_invisibly_masked_voxels"})
    Act(action, true, 0.0f);
  EXPECT_TRUE(menu->IsRebuildRequested()) << "the preview action asks for a rebuild in every case";
  Frame();
  EXPECT_TRUE(SentMaskValues().empty());
}

// "show_mask_octree" with a value below -999 only mirrors the preview in
// the box while the menu has its screen: the driver is not asked (the
// renderer's flag and the session's box stay); every other value, a value
// that is no number among them, switches the preview as the event says.
// Either way a rebuild follows, which shows the renderer's flag again.
TEST_F(VolumeMenuMasksTest, ThePreviewActionBelowMinus999OnlyMirrorsTheBoxWhileTheScreenIsBuilt) {
  ASSERT_NE(OpenMenu("grey8"), nullptr);
  const std::shared_ptr<DenseVoxelRenderer> renderer = Renderer();
  ASSERT_NE(renderer, nullptr);
  for (const float value : {-999.001f, -1000.0f, -1.0e9f, -k_inf}) {
    SCOPED_TRACE(value);
    const std::size_t rois = m_client->GetSentRois().size();
    Act("show_mask_octree", true, value);
    EXPECT_TRUE(Box("MaskOctreePreviewCheckbox")->IsChecked());
    EXPECT_FALSE(renderer->GetMaskOctreePreview()) << "the driver was asked";
    EXPECT_EQ(m_client->GetSentRois().size(), rois);
    EXPECT_TRUE(m_menu->IsRebuildRequested());
    Frame();
    EXPECT_FALSE(Box("MaskOctreePreviewCheckbox")->IsChecked()) << "the rebuild shows the renderer";
  }
  for (const float value : {-999.0f, -998.5f, 0.0f, 1.0e6f, k_inf, k_nan}) {
    SCOPED_TRACE(value);
    const std::size_t rois = m_client->GetSentRois().size();
    Act("show_mask_octree", true, value);
    EXPECT_TRUE(renderer->GetMaskOctreePreview());
    // The box cleared, then the project's box.
    EXPECT_EQ(m_client->GetSentRois().size(), rois + 2);
    EXPECT_TRUE(m_menu->IsRebuildRequested());
    Frame();
    EXPECT_TRUE(Box("MaskOctreePreviewCheckbox")->IsChecked());
    Act("show_mask_octree", false, value);
    EXPECT_FALSE(renderer->GetMaskOctreePreview());
    Frame();
    EXPECT_FALSE(Box("MaskOctreePreviewCheckbox")->IsChecked());
  }
}

// Without its screen (the menu file could not be loaded) the value below
// -999 goes to the driver of the menu's project.
TEST_F(VolumeMenuMasksTest, ThePreviewActionBelowMinus999ReachesTheDriverWhenTheMenuHasNoScreen) {
  DenseVoxelActionMenuState* first = OpenMenu("grey8");
  ASSERT_NE(first, nullptr);
  const std::shared_ptr<DenseVoxelRenderer> renderer = Renderer();
  m_machine->PopState();
  Frame();
  GUILoader::GetInstance().SetGUIDirectory("NoMenusHere/");
  TestSupport::LogCapture log;
  m_menu = m_machine->PushState<DenseVoxelActionMenuState>();
  ASSERT_NE(m_menu, nullptr);
  ASSERT_EQ(m_menu->GetRoot(), nullptr);
  EXPECT_TRUE(log.Has("VolumeActionMenu.xml could not be loaded")) << log.Text();
  const std::size_t rois = m_client->GetSentRois().size();
  Act("show_mask_octree", true, -1000.0f);
  EXPECT_TRUE(renderer->GetMaskOctreePreview());
  // The box cleared, then the project's box.
  EXPECT_EQ(m_client->GetSentRois().size(), rois + 2);
  Frame();
  Act("show_mask_octree", false, -1000.0f);
  EXPECT_FALSE(renderer->GetMaskOctreePreview());
  Frame();
}

// Each shared box from every state of the three shared flags, ticked and
// unticked: the renderer takes the flag and the session the value of the
// Python model; the invisibly-masked box changes only its flag. Values in
// the event that are no numbers change nothing of it.
TEST_F(VolumeMenuMasksTest, TheSessionIsSentTheSharedFlagsAsTheModelEncodesThem) {
  ASSERT_NE(OpenMenu("grey8"), nullptr);
  const std::shared_ptr<DenseVoxelRenderer> renderer = Renderer();
  ASSERT_NE(renderer, nullptr);
  Json::Value cases(Json::arrayValue);
  for (const char* action :
       {"show_masked_voxels", "show_unmasked_voxels", "show_mask_colors", "show_invisibly_masked_voxels"})
    for (int bits = 0; bits < 16; ++bits) {
      Json::Value c;
      c["action"] = action;
      c["masked"] = (bits & 1) != 0;
      c["unmasked"] = (bits & 2) != 0;
      c["colours"] = (bits & 4) != 0;
      c["checked"] = (bits & 8) != 0;
      cases.append(c);
    }
  const fs::path input = m_dir / "flag_cases.json";
  TestSupport::WriteFileBytes(input, Json::writeString(Json::StreamWriterBuilder(), cases));
  std::string output;
  ASSERT_EQ(TestSupport::RunCommand(Python(Scripts() + "/mask_menu_flags_model.py") + " < " +
                                        ShellQuote(input.string()) + " 2>&1",
                                    &output),
            0)
      << output;
  const Json::Value model = TestSupport::ParseJson(output);
  ASSERT_EQ(model.size(), cases.size()) << output;

  for (Json::ArrayIndex i = 0; i < cases.size(); ++i) {
    const Json::Value& c = cases[i];
    const Json::Value& want = model[i];
    const std::string what = c["action"].asString() + " " + (c["checked"].asBool() ? "ticked" : "unticked") +
                             " from masked " + c["masked"].asString() + ", unmasked " + c["unmasked"].asString() +
                             ", colours " + c["colours"].asString();
    renderer->SetShowMaskedVoxels(c["masked"].asBool());
    renderer->SetShowUnmaskedVoxels(c["unmasked"].asBool());
    renderer->SetShowMaskColors(c["colours"].asBool());
    renderer->SetShowInvisiblyMaskedVoxels(!c["checked"].asBool());
    m_client->ClearSentItems();
    Act(c["action"].asString(), c["checked"].asBool(), i % 2 ? k_nan : 0.0f, k_nan);
    EXPECT_EQ(renderer->GetShowMaskedVoxels(), want["masked"].asBool()) << what;
    EXPECT_EQ(renderer->GetShowUnmaskedVoxels(), want["unmasked"].asBool()) << what;
    EXPECT_EQ(renderer->GetShowMaskColors(), want["colours"].asBool()) << what;
    EXPECT_EQ(renderer->GetShowInvisiblyMaskedVoxels(),
              want["invisibleChanged"].asBool() ? c["checked"].asBool() : !c["checked"].asBool())
        << what;
    const std::vector<int> sent = SentMaskValues();
    if (want["sent"].isNull()) {
      EXPECT_TRUE(sent.empty()) << what;
    } else {
      EXPECT_EQ(sent, std::vector<int>{want["sent"].asInt()}) << what;
    }
    EXPECT_EQ(m_client->GetSentItems().size(), sent.size()) << what << ": nothing else is sent";
  }

  // The two values named for the rule, by the boxes as a user clicks them
  // (preview on, so that they are enabled).
  renderer->SetMaskOctreePreview(true);
  SetFlags(true, false, true, true, false);
  Send("volaction_regen_content");
  Frame();
  m_client->ClearSentItems();
  Click("UnmaskedVoxelsCheckbox");
  Click("MaskedVoxelsCheckbox");
  Click("UnmaskedVoxelsCheckbox");
  Click("InvisiblyMaskedVoxelsCheckbox");
  EXPECT_EQ(SentMaskValues(), (std::vector<int>{28, 20, 4}));
  EXPECT_FALSE(renderer->GetShowInvisiblyMaskedVoxels());
}

// "thresholded_masks" sets the setting, saves config.xml (read by Python)
// and tells the host's listener each time; the next rebuild shows it.
TEST_F(VolumeMenuMasksTest, ThresholdedMasksIsSavedInConfigXmlAndTheHostIsTold) {
  ASSERT_NE(OpenMenu("grey8"), nullptr);
  int told = 0;
  ConfigManager::SetVariableChangedCallback([&told] { ++told; });
  Renderer()->SetMaskOctreePreview(true);
  Send("volaction_regen_content");
  Frame();
  ASSERT_FALSE(Box("ThresholdedMasksCheckbox")->IsChecked());
  Click("ThresholdedMasksCheckbox");
  EXPECT_TRUE(ConfigManager::GetBoolVariable("showThresholdedMasks"));
  EXPECT_EQ(StoredBool("showThresholdedMasks"), "true");
  EXPECT_EQ(told, 1);
  Send("volaction_regen_content");
  Frame();
  EXPECT_TRUE(Box("ThresholdedMasksCheckbox")->IsChecked());

  Act("thresholded_masks", false, k_nan, k_nan);
  EXPECT_FALSE(ConfigManager::GetBoolVariable("showThresholdedMasks"));
  EXPECT_EQ(StoredBool("showThresholdedMasks"), "false");
  EXPECT_EQ(told, 2);
  EXPECT_TRUE(SentMaskValues().empty()) << "the setting is this user's";
  Send("volaction_regen_content");
  Frame();
  EXPECT_FALSE(Box("ThresholdedMasksCheckbox")->IsChecked());
}

// ---- What the user sees ---------------------------------------------------

// The 128^3 leaves project of the octree tests (every leaf holds its node
// + 1) beside the mask scene of tests/foundation/voxels/scripts/
// mask_scene.py, opened as a VoxelProject under the menu; label colours
// from the project's own colour map 1, as opening loads it.
class VolumeMenuMaskPictureTest : public MenuCoreTest {
 protected:
  static constexpr int k_size = 40;

  void SetUp() override {
    MenuCoreTest::SetUp();
    if (HasFatalFailure()) return;
    MenuPictures::UseCasterSettings(m_settings);
    m_settings.SetBool("demoMode", false);
    m_display->SetViewVisible(0, true);
    MenuPictures::AimCamera(m_camera, glm::vec3(1.3f, 0.7f, 2.6f));
    m_camera.SetPixelsPerRadian(2000.0f);
    m_camera.Update();
  }
  void AfterCore() override {
    for (ProjectIO::Project& file : m_files) file.Close();
  }

  VoxelProject* Install() {
    const fs::path folder = m_dir / "masked";
    fs::create_directories(folder);
    m_files.push_back(OctreeTesting::WriteProject(folder, glm::ivec3(32), 2, 1));
    m_vxk = std::string(m_files.back().GetPathToVxkFile());
    std::string output;
    EXPECT_EQ(TestSupport::RunCommand(Python(Scripts() + "/../../foundation/voxels/scripts/mask_scene.py") + " " +
                                          ShellQuote(m_vxk) + " " + ShellQuote((folder / "scene.rgba").string()) +
                                          " 2>&1",
                                      &output),
              0)
        << output;
    auto* project = new VoxelProject(m_core.get());
    project->GetTransformation()->SetBoundingBox(glm::vec3(-1.0f), glm::vec3(1.0f));
    VoxelProjectTestAccess access(*project);
    access.OpenWithStandIns(m_files.back());
    m_core->SetProject(project);
    project->ToggleColorChannelSwitch(0);
    project->SetColorIdForChannel(0, VoxelProject::White);
    project->GetRenderSchemes()->SetCurrentPalette(0);
    Render& render = *project->GetRenderSchemes()->GetCurrentRender();
    render.EnableOption("COLORRGB", false, false);
    for (const char* option : {"JITTER", "CUT_PLANE", "ROI"}) render.EnableOption(option, false, false);
    render.EnableOption("MAXPROJECTION", true, true);
    // A window over the leaves' values whose threshold leaves the dimmer
    // leaves invisible, so that invisibly masked voxels exist.
    render.GetVec2Uniform("Window")->value = glm::vec2(0.0f, 80.0f / 65535.0f);
    render.GetVec2Uniform("Threshold")->value = glm::vec2(0.555f, 1.0f);
    // The scene's label colours as the project's stored map 1 (the store's
    // own default gives every label alpha 0, which mixes no colour in).
    {
      const std::string table = TestSupport::ReadFileBytes(folder / "scene.rgba");
      Raster map = Raster::ConstructEmpty(Raster::RGBA8, glm::ivec3(256, 256, 1));
      EXPECT_EQ(table.size(), map.GetDataSize());
      std::memcpy(map.GetData(), table.data(), std::min<std::size_t>(table.size(), map.GetDataSize()));
      ProjectIO::DBAccessor database = m_files.back().GetDBAccessor();
      database.PutValue(database.ComposeKey("maskColorMap::1"), map);
    }
    access.LoadMaskColorMap(1);
    const std::shared_ptr<VF::Texture> colours = access.MaskColorMap();
    EXPECT_NE(colours, nullptr);
    if (colours != nullptr) {
      const TestSupport::TextureTexels texels = TestSupport::ReadTextureRGBA(*colours);
      EXPECT_EQ(texels.width, 256);
      EXPECT_EQ(texels.height, 256);
      TestSupport::WriteFileBytes(folder / "table.rgba", std::string(texels.rgba.begin(), texels.rgba.end()));
      m_colours = (folder / "linear.rgba").string();
      EXPECT_EQ(TestSupport::RunCommand(Python(Scripts() + "/mask_menu_colours.py") + " " +
                                            ShellQuote((folder / "table.rgba").string()) + " " +
                                            ShellQuote(m_colours) + " 2>&1",
                                        &output),
                0)
          << output;
    }
    OctreeDriver* octree = project->GetOctree();
    octree->SetUseFakeHeadPosition(true);
    octree->SetFakeHeadPosition(m_camera.GetEye());
    m_project = project;
    return project;
  }
  DenseVoxelActionMenuState* OpenMenu() {
    m_menu = m_machine->PushState<DenseVoxelActionMenuState>();
    Frame();
    Frame();
    EXPECT_EQ(m_machine->GetFrontState(), m_menu);
    return m_menu;
  }
  void Click(const std::string& name) {
    MenuScreen::DrawScreen(*m_display, 0, *m_menu->GetRoot(), glm::vec4(0.0f, 0.0f, 0.0f, 1.0f));
    Element* element = VF::GUI::FindChild(m_menu->GetRoot(), name);
    ASSERT_NE(element, nullptr) << name;
    PointerAt(element->m_centre);
    Button(true);
    Button(false);
    PointerAt(glm::vec2(-50.0f));
    Frame();
  }

  // The volume pass drawn until two rounds in a row miss no brick.
  std::vector<std::uint8_t> Settled() {
    OctreeDriver* octree = m_project->GetOctree();
    std::vector<std::uint8_t> picture;
    int quiet = 0;
    for (int i = 0; i < 600 && quiet < 2; ++i) {
      TestSupport::GlDepthTarget target(k_size);
      EXPECT_TRUE(target.Complete());
      target.BindCleared();
      m_project->OnNonUIRender(static_cast<int>(target.DepthTexture()), false, &m_camera);
      picture = target.ReadAndUnbind();
      octree->Update();
      quiet = octree->GetMissingBlockCount() == 0 && !octree->GetDrawList().empty() ? quiet + 1 : 0;
    }
    EXPECT_EQ(quiet, 2) << "the view never settled";
    return picture;
  }

  // The caster's case for the picture the menu's state should give:
  // `mask` null draws no mask.
  struct Switches {
    bool masked = true, invisible = true, unmasked = true, layer = true;
  };
  std::string Case(const Switches* mask) const {
    Render& render = *m_project->GetRenderSchemes()->GetCurrentRender();
    const glm::vec2 window = render.GetVec2Uniform("Window")->GetShaderValue();
    const glm::vec2 threshold = render.GetVec2Uniform("Threshold")->GetShaderValue();
    const glm::mat4 view = m_camera.GetView() * m_project->GetTransformation()->GetCorrectedTransform();
    std::ostringstream text;
    text.precision(9);
    text << "{\"size\":" << k_size << ",\"fov\":60,\"near\":" << m_camera.GetNearPlane()
         << ",\"far\":" << m_camera.GetFarPlane() << ",\"mode\":\"mip\",\"depth\":1,\"tolerance\":2"
         << ",\"volume\":\"leaves\",\"planes\":[],\"windowBottom\":" << window.x * 65535.0
         << ",\"window\":" << window.y * 65535.0 << ",\"threshold\":" << TestSupport::JsonNumbers(&threshold[0], 2)
         << ",\"view\":" << TestSupport::JsonMatrix(view);
    if (mask != nullptr) {
      const auto flag = [](bool b) { return b ? "true" : "false"; };
      text << ",\"mask\":{\"vxk\":" << TestSupport::JsonString(m_vxk)
           << ",\"colours\":" << TestSupport::JsonString(m_colours) << ",\"coloursSize\":[256,256],\"masked\":"
           << flag(mask->masked) << ",\"invisible\":" << flag(mask->invisible)
           << ",\"unmasked\":" << flag(mask->unmasked) << ",\"layer\":" << flag(mask->layer) << "}";
    }
    text << "}";
    return text.str();
  }
  // Adds one picture and its case to the caster's run.
  void AddPair(const std::string& name, const std::vector<std::uint8_t>& picture, const std::string& json) {
    const fs::path casePath = m_dir / ("case" + std::to_string(m_names.size()) + ".json");
    const fs::path picturePath = m_dir / ("case" + std::to_string(m_names.size()) + ".rgba");
    TestSupport::WriteFileBytes(casePath, json);
    TestSupport::WriteFileBytes(picturePath, std::string(picture.begin(), picture.end()));
    m_arguments += " " + ShellQuote(casePath.string()) + " " + ShellQuote(picturePath.string());
    m_names.push_back(name);
  }
  // One caster run over every pair (the mask file parsed once).
  void ExpectTheCastersPictures() {
    std::string output;
    TestSupport::RunCommand(Python(Scripts() + "/../../foundation/voxels/scripts/ray_caster.py") + m_arguments +
                                " 2>&1",
                            &output);
    std::istringstream verdicts(output);
    for (const std::string& name : m_names) {
      std::string verdict;
      std::getline(verdicts, verdict);
      EXPECT_EQ(verdict.rfind("ok", 0), 0u) << name << ": " << verdict << "\n" << output;
    }
  }

  VF::Camera m_camera;
  std::vector<ProjectIO::Project> m_files;
  std::string m_vxk;
  std::string m_colours;
  VoxelProject* m_project = nullptr;
  DenseVoxelActionMenuState* m_menu = nullptr;
  std::vector<std::string> m_names;
  std::string m_arguments;
};

// The mask boxes clicked one after the other: no masks drawn until the
// preview is on, then the labels mixed in their colours, the colours off,
// the labelled voxels hidden, the invisibly masked and the unmasked ones
// hidden: each picture the caster's for those switches, each different
// from the one before.
TEST_F(VolumeMenuMaskPictureTest, EachMaskBoxClickedGivesTheCastersPicture) {
  ASSERT_NE(Install(), nullptr);
  ASSERT_NE(OpenMenu(), nullptr);
  const std::shared_ptr<DenseVoxelRenderer> renderer = m_project->GetDVR().lock();
  ASSERT_NE(renderer, nullptr);
  Render& render = *m_project->GetRenderSchemes()->GetCurrentRender();
  ASSERT_FLOAT_EQ(render.GetFloatUniform("Brightness")->GetShaderValue() *
                      render.GetFloatUniform("Contrast")->GetShaderValue(),
                  1.0f)
      << "the caster has no gain";

  const std::vector<std::uint8_t> plain = Settled();
  ASSERT_FALSE(HasFatalFailure());
  AddPair("preview off: no masks", plain, Case(nullptr));

  struct Step {
    const char* what;
    const char* box;
    Switches expected;
  };
  const Step steps[] = {
      {"preview on: labels in their colours", "MaskOctreePreviewCheckbox", {true, true, true, true}},
      {"mask colours off", "MaskColorsCheckbox", {true, true, true, false}},
      {"mask colours on again", "MaskColorsCheckbox", {true, true, true, true}},
      {"masked voxels hidden", "MaskedVoxelsCheckbox", {false, true, true, true}},
      {"masked voxels shown again", "MaskedVoxelsCheckbox", {true, true, true, true}},
      {"invisibly masked hidden", "InvisiblyMaskedVoxelsCheckbox", {true, false, true, true}},
      {"unmasked hidden", "UnmaskedVoxelsCheckbox", {true, false, false, true}},
  };
  std::vector<std::uint8_t> before = plain;
  std::vector<std::uint8_t> allOn;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    Click(step.box);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(renderer->GetMaskOctreePreview());
    EXPECT_EQ(renderer->GetShowMaskedVoxels(), step.expected.masked);
    EXPECT_EQ(renderer->GetShowInvisiblyMaskedVoxels(), step.expected.invisible);
    EXPECT_EQ(renderer->GetShowUnmaskedVoxels(), step.expected.unmasked);
    EXPECT_EQ(renderer->GetShowMaskColors(), step.expected.layer);
    const std::vector<std::uint8_t> picture = Settled();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_NE(picture, before) << "the click changed nothing on screen";
    if (std::string(step.what) == "masked voxels shown again") {
      EXPECT_EQ(picture, allOn) << "the same switches, the same picture";
    } else {
      AddPair(step.what, picture, Case(&step.expected));
    }
    if (allOn.empty()) allOn = picture;
    before = picture;
  }
  ExpectTheCastersPictures();
}

}  // namespace
