// The volume menu's render modes and palettes over projects converted by the
// host (tifffile volumes): the row of render-option check boxes against a
// Python model of its rules (scripts/render_mode_row_model.py) for several
// option lists set on the project's render copy, disabled boxes, a missing
// icon, the check marks every tick, the "SURFACE", "AVERAGE", "COLORMAP"
// and other boxes' actions with what the session is told, the palette list
// and its buttons (the raster sent against the palette's own), the attached
// project's messages, narration playback, the transfer function, and the
// boxes as drawn on view 0 (PIL reads the picture).
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <json/json.h>

#include "core/core.h"
#include "vfframework/vfgui/eventmanager.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "menustates/densevoxelactionmenustate.h"
#include "menustates/mainmenustate.h"
#include "menustates/menuelements.h"
#include "menustates/menustatemachine.h"
#include "menustates/rootmenustate.h"
#include "menuscreentest.h"
#include "multiplayer/multiplayerclient.h"
#include "narration/narrationplayer.h"
#include "projects/voxelproject/voxelproject.h"
#include "support/logcapture.h"
#include "support/testfiles.h"
#include "support/volumelibrarysupport.h"
#include "vfframework/vfgui/basicevents.h"
#include "vfframework/vfgui/vfguibutton.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguilabel.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "vfframework/vfgui/vfguiscrollwindow.h"
#include "vfframework/vfmaterials/vfmaterial.h"
#include "vfframework/vfmaterials/vfmaterialinstance.h"
#include "vfframework/vfshader/shadermanager.h"
#include "vfframework/vftexture/vftexturemanager.h"
#include "volumemenutest.h"
#include "support/narrationplayerprobe.h"

namespace {

namespace fs = std::filesystem;
using TestSupport::ShellQuote;
using VolumeMenuFixtures::Script;
using VF::GUI::Element;
using Render = RenderSchemes::Render;
using Option = Render::Option;

// SendChecked emits every action on this layer, so all box and palette presses built by these
// tests arrive there.
constexpr std::uint64_t k_screenLayer = 1;
// The palette the tests add to the tables, with a raster of its own.
const char* const k_testPalette = "zz_test_ramp";

// The name doubles as the option's define and, with " text" added, as its label, so Opt("P") is
// labelled "P text". `hideif` holds the name of another option that rules this one out while it is
// on, and `divider` is compared as text, which is why the cases pass "True", "1" and "yes". The
// default icon has to be one the archive holds, since the missing-icon test counts on it raising
// no warning.
Option Opt(const std::string& name, const std::string& hideif = std::string(),
           const std::string& divider = std::string(), const std::string& icon = "rgb_icon.pvr") {
  Option option;
  option.name = name;
  option.text = name + " text";
  option.icon = icon;
  option.defines = name;
  option.hideif = hideif;
  option.addDivider = divider;
  return option;
}

// Gives the render the options and one variant for every subset of them,
// of `extra` and of the two global options, all drawing with the render's
// own first program: the menu then finds exactly these options, whatever
// the scheme file gives the render. The empty subset is made active.
void SetOptions(Render& render, const std::vector<Option>& options, const std::vector<std::string>& extra = {}) {
  // A failed ASSERT in here ends this helper alone and not the test that called it, so callers
  // look at HasFatalFailure() straight afterwards.
  ASSERT_FALSE(render.m_variants.empty()) << render.GetName() << " has no program to share";
  // Programs are built at first use: the one to share, now.
  ASSERT_NE(render.BuildProgram(0), nullptr) << render.GetName() << " has no program to share";
  // Taken by value: m_variants is cleared below, and a reference to its front element would dangle
  // by the time the loop reads the shader from it.
  const Render::Variant model = render.m_variants.front();
  // `all` decides which variants exist, while `options` alone is handed to the render as its
  // option list. The extras, "ROI" and "CUT_PLANE" can therefore be switched on without being
  // among the options the row is built from.
  std::vector<Option> all = options;
  for (const std::string& name : extra) all.push_back(Opt(name));
  for (const char* global : {"ROI", "CUT_PLANE"}) all.push_back(Opt(global));
  // The number of variants doubles with each option, so 12 names already mean 4096 of them. A
  // longer list stops here instead of filling memory.
  ASSERT_LE(all.size(), 12u);
  render.SetOptionsAndRules(options, {});
  render.m_variants.clear();
  // Bit i of `bits` stands for all[i], so a variant's index is also its subset. With options A and
  // B the list is A, B, ROI, CUT_PLANE and there are 16 variants; index 5 is binary 0101 and holds
  // A and ROI. As every subset is present, any option can be switched on or off from any state.
  for (std::size_t bits = 0; bits < (std::size_t{1} << all.size()); ++bits) {
    Render::Variant variant;
    variant.shader = model.shader;
    variant.fragmentFile = model.fragmentFile;
    variant.plain = model.plain;
    for (std::size_t i = 0; i < all.size(); ++i)
      if ((bits >> i) & 1u) variant.options[all[i].name] = all[i];
    render.m_variants.push_back(std::move(variant));
  }
  // Index 0 is the subset with no bit set, so every option is off after this call. Tests switch on
  // what they need afterwards; anything enabled earlier is lost.
  render.m_activeVariant = 0;
  render.ActivateVariant();
}

// The keys are the ones the Python model reads. The defines are left out, as they merely repeat
// the name in options made by Opt.
Json::Value OptionsJson(const std::vector<Option>& options) {
  Json::Value list(Json::arrayValue);
  for (const Option& o : options) {
    Json::Value entry;
    entry["name"] = o.name;
    entry["text"] = o.text;
    entry["icon"] = o.icon;
    entry["hideif"] = o.hideif;
    entry["addDivider"] = o.addDivider;
    list.append(entry);
  }
  return list;
}

// Asks the render itself which options are on, so the model is fed the real state and not what the
// test meant to set. The set sorts the names and drops one that stands in both lists. "ROI" and
// "CUT_PLANE" are reported only if the caller names them.
Json::Value EnabledJson(const Render& render, const std::vector<Option>& options,
                        const std::vector<std::string>& extra) {
  Json::Value list(Json::arrayValue);
  std::set<std::string> names(extra.begin(), extra.end());
  for (const Option& o : options) names.insert(o.name);
  for (const std::string& name : names)
    if (render.IsOptionEnabled(name)) list.append(name);
  return list;
}

// An element that is null or no label gives a placeholder text, so a comparison with the wanted
// text fails and shows why, instead of crashing the test.
std::string LabelText(Element* element) {
  const auto* label = dynamic_cast<VF::GUI::Label*>(element);
  return label != nullptr ? label->GetText() : std::string("<no label>");
}

// Returns the first value stored for the side. When there is none the result is NAN, which fails
// EXPECT_EQ and EXPECT_NEAR alike, and `unit` keeps what the caller put in it; callers start it at
// a unit they do not expect, so a missing entry cannot pass.
float LayoutOf(const Element& element, VF::GUI::LayoutSide side, VF::GUI::LayoutUnit* unit = nullptr) {
  for (const VF::GUI::LayoutValue& v : element.m_layout)
    if (v.side == side) {
      if (unit != nullptr) *unit = v.unit;
      return v.value;
    }
  return NAN;
}

// The tests compare shader pointers, so this relies on the manager handing out one object for the
// same file names and defines. The faded program below shares the vertex file and differs in the
// fragment file alone.
VF::Shader* NormalShader() {
  return ShaderManager::GetInstance().GetShader("HighLightCheckBox.fs", "HighLightCheckBox.vs", "");
}
VF::Shader* FadedShader() {
  return ShaderManager::GetInstance().GetShader("HighLightFadeCheckBox.fs", "HighLightCheckBox.vs", "");
}

// Null when the element has no material instance, which then shows as a failed comparison with the
// wanted program.
VF::Shader* ShaderOf(Element* element) {
  const auto& instance = element->GetProxy().GetMaterial();
  return instance != nullptr ? instance->GetShader() : nullptr;
}

glm::vec4 Linear(const glm::vec4& srgb) {
  return glm::vec4(std::pow(srgb.x, 2.2f), std::pow(srgb.y, 2.2f), std::pow(srgb.z, 2.2f), srgb.w);
}
// Colour variables are kept in sRGB and an element's proxy holds the linear colour, so the
// variable is converted before comparing. The tolerance is a small absolute part plus a relative
// one, which keeps it usable at zero. Writing the test as a negated <= makes a NAN channel count
// as different.
bool SameColour(const glm::vec4& actual, const char* variable) {
  const glm::vec4 wanted = Linear(GUILoader::GetInstance().GetColorVariable(variable));
  for (int i = 0; i < 4; ++i)
    if (!(std::fabs(actual[i] - wanted[i]) <= 1e-6f + 1e-5f * std::fabs(wanted[i]))) return false;
  return true;
}

// Null for a divider or any other element that is not a check box, and for a null element too; the
// row checks use this to tell boxes from dividers.
VF::GUI::CheckBox* AsBox(Element* element) { return dynamic_cast<VF::GUI::CheckBox*>(element); }

// Shared ground for the tests: a palette with a known raster is in the global tables before any
// project opens, Open remembers the project's render schemes, and the helpers send actions and
// compare the menu with the Python model.
class RenderModesTest : public ConvertedVolumeMenuTest {
 protected:
  // The order matters: the base has to be ready first, and the palette has to be in the tables
  // before a test calls Open, as a project opened earlier would not have it in its copy.
  void SetUp() override {
    ConvertedVolumeMenuTest::SetUp();
    if (HasFatalFailure()) return;
    // A palette with a raster of its own, as a user's colour map has: the
    // projects copy the tables when they open.
    ASSERT_FALSE(GetPalettes().empty()) << "no built-in colour maps";
    // One row of 255 texels at four bytes each, 1020 bytes in all.
    m_testRaster = Raster::ConstructEmpty(Raster::RGBA8, glm::ivec3(255, 1, 1));
    // Each texel differs from its neighbours and the channels run differently, so shifted texels
    // or swapped channels show when the sent bytes are compared. Texel 40, for example, is 40,
    // 215, 24 (280 modulo 256), 255.
    for (int i = 0; i < 255; ++i) {
      std::uint8_t* texel = m_testRaster.GetData() + 4 * i;
      texel[0] = static_cast<std::uint8_t>(i);
      texel[1] = static_cast<std::uint8_t>(255 - i);
      texel[2] = static_cast<std::uint8_t>((i * 7) % 256);
      texel[3] = 255;
    }
    // The texture is shared with the first palette of the table, while the raster is the test's
    // own. That is enough here: the list is checked by texture and the message by raster.
    GetPalettes()[k_testPalette] = GetPalettes().begin()->second;
    GetPaletteRaster()[k_testPalette] = m_testRaster;
  }
  // The tables outlive the fixture, so the added entries must go or later tests would find an
  // extra palette. GoogleTest runs this after a failed SetUp as well; erasing a key that was never
  // added does nothing.
  void TearDown() override {
    GetPalettes().erase(k_testPalette);
    GetPaletteRaster().erase(k_testPalette);
    ConvertedVolumeMenuTest::TearDown();
  }

  // Hides the base's Open so that m_schemes follows the project just opened. When the menu does
  // not open, m_schemes keeps its old value, so tests check the returned pointer before they use
  // it.
  DenseVoxelActionMenuState* Open(const std::string& name) {
    DenseVoxelActionMenuState* menu = ConvertedVolumeMenuTest::Open(name);
    if (menu != nullptr) m_schemes = menu->GetProject()->GetRenderSchemes();
    return menu;
  }

  // Sends the action itself without pressing a box, so a box's mark changes only if the menu
  // changes it. That lets a test send a state the box does not show.
  void SendChecked(const std::string& action, const std::string& argument, bool checked) {
    VF::BasicEvents::GUIAction event;
    event.action = action;
    event.argument = argument;
    event.checked = checked;
    event.inProgress = false;
    m_core->GetEventManager()->Emit(event, k_screenLayer);
  }

  // Writes the input as JSON into the test's folder, pipes it through the model script and parses
  // what comes back. `caseName` becomes the file name, so it must be fit for one and should differ
  // between calls whose input is worth keeping. The checks are EXPECT because GoogleTest's fatal
  // ones need a function returning void; after a failure the caller gets whatever was parsed,
  // possibly a null value. Errors of the script are merged into the output and so appear in the
  // failure message.
  Json::Value RunModel(const std::string& command, const Json::Value& input, const std::string& caseName) {
    const fs::path file = m_dir.Path() / (caseName + ".json");
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "";
    TestSupport::WriteFileBytes(file, Json::writeString(writer, input));
    std::string output;
    EXPECT_EQ(TestSupport::RunCommand(Script("render_mode_row_model.py") + " " + command + " < " +
                                          ShellQuote(file.string()) + " 2>&1",
                                      &output),
              0)
        << output;
    Json::Value model;
    std::string problem;
    std::istringstream stream(output);
    EXPECT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), stream, &model, &problem)) << problem << output;
    return model;
  }

  // Searched for on each call instead of being remembered, so a rebuild between two calls cannot
  // leave a test with an old pointer.
  Element* Panel(DenseVoxelActionMenuState& menu) { return VF::GUI::FindChild(menu.GetRoot(), "CheckBoxPanel"); }
  Element* Named(DenseVoxelActionMenuState& menu, const char* name) {
    return VF::GUI::FindChild(menu.GetRoot(), name);
  }
  // Collects the pointers in the order ForEachChild visits them, which the row checks take as the
  // order of the row. A null parent gives an empty list, so a missing panel shows as a wrong size
  // and not as a crash.
  std::vector<Element*> Children(Element* parent) {
    std::vector<Element*> children;
    if (parent != nullptr) parent->ForEachChild([&](Element* child) { children.push_back(child); });
    return children;
  }

  // The row in the panel against the model's, element by element.
  void ExpectRow(DenseVoxelActionMenuState& menu, const std::vector<Option>& options,
                 const std::vector<std::string>& extra, const std::string& caseName) {
    // Options and extras are passed in by the caller, but what is enabled and which render is
    // current are read from the project at this moment. Call this after the rebuild and before
    // anything else is switched.
    Render* render = m_schemes->GetCurrentRender();
    Json::Value input;
    input["options"] = OptionsJson(options);
    input["enabled"] = EnabledJson(*render, options, extra);
    input["renderId"] = m_schemes->GetCurrentRenderID();
    const Json::Value model = RunModel("row", input, caseName);
    const std::vector<Element*> row = Children(Panel(menu));
    // Fatal, because the loop pairs row[i] with model[i] and would run past the end of a shorter
    // row.
    ASSERT_EQ(row.size(), model.size());
    std::set<const VF::MaterialInstance*> instances;
    for (Json::ArrayIndex i = 0; i < model.size(); ++i) {
      const Json::Value& want = model[i];
      Element* element = row[i];
      SCOPED_TRACE("element " + std::to_string(i) + " (" + want.get("name", "divider").asString() + ")");
      if (want["kind"].asString() == "divider") {
        // A divider is a plain holder with a child named "Divider". Its left edge is relative to
        // the panel, while its top is in points, so the two units are checked apart.
        ASSERT_EQ(AsBox(element), nullptr);
        ASSERT_NE(element->FindChild("Divider"), nullptr);
        VF::GUI::LayoutUnit unit = VF::GUI::LayoutUnit::Abs;
        EXPECT_NEAR(LayoutOf(*element, VF::GUI::LayoutSide::Left, &unit), want["left"].asDouble(), 1e-4);
        EXPECT_EQ(unit, VF::GUI::LayoutUnit::Rel);
        EXPECT_EQ(LayoutOf(*element, VF::GUI::LayoutSide::Top, &unit), -1.0f);
        EXPECT_EQ(unit, VF::GUI::LayoutUnit::Pt);
        continue;
      }
      VF::GUI::CheckBox* box = AsBox(element);
      ASSERT_NE(box, nullptr);
      EXPECT_EQ(box->GetName(), want["name"].asString());
      EXPECT_EQ(box->m_action, "checkbox_action");
      EXPECT_EQ(box->m_argument, want["argument"].asString());
      ASSERT_FALSE(box->m_layout.empty());
      // The box's horizontal centre is the last entry of its layout; it is read from the end and
      // not looked up by side.
      EXPECT_NEAR(box->m_layout.back().value, want["centre"].asDouble(), 1e-4);
      EXPECT_EQ(box->m_layout.back().unit, VF::GUI::LayoutUnit::Rel);
      Element* label = box->FindChild("CheckBoxLabel");
      EXPECT_EQ(LabelText(label), want["text"].asString());
      const auto& instance = box->GetProxy().GetMaterial();
      ASSERT_NE(instance, nullptr);
      // The set spans the whole row: insert reports false as soon as two boxes share an instance,
      // in which case setting a uniform for one would change the other as well.
      EXPECT_TRUE(instances.insert(instance.get()).second) << "each box has a material of its own";
      EXPECT_EQ(instance->GetMaterial()->GetName(), "AutoGenerated Material");
      ASSERT_EQ(instance->GetTextures().size(), 1u);
      EXPECT_EQ(instance->GetTextures()[0], TextureManager::GetInstance().GetTexture(want["icon"].asString(), false));
      // A box that is ruled out must differ in four ways together: the faded program, both the
      // enabled and the input flag off, and a dark grey label. A box that only looked faded could
      // still be pressed.
      const bool disabled = want["disabled"].asBool();
      EXPECT_EQ(ShaderOf(box), disabled ? FadedShader() : NormalShader());
      EXPECT_EQ(box->IsEnabled(), !disabled);
      EXPECT_EQ(box->m_inputEnabled, !disabled);
      const auto* text = dynamic_cast<VF::GUI::Label*>(label);
      ASSERT_NE(text, nullptr);
      if (disabled)
        EXPECT_EQ(text->m_colour, glm::ivec4(30, 30, 30, 255));
      else
        EXPECT_NE(text->m_colour, glm::ivec4(30, 30, 30, 255));
      // The box's own uniforms show its state.
      const int enabledIndex = instance->GetParameterIndex("u_enabled");
      ASSERT_GE(enabledIndex, 0);
    }
  }

  // The check marks against the model's for the boxes in the row.
  void ExpectChecks(DenseVoxelActionMenuState& menu, const std::vector<Option>& options,
                    const std::vector<std::string>& extra, const std::string& caseName) {
    // Unlike the row, the marks are judged by the render's name and not by its number, so the name
    // goes into the input.
    Render* render = m_schemes->GetCurrentRender();
    Json::Value input;
    input["options"] = OptionsJson(options);
    input["enabled"] = EnabledJson(*render, options, extra);
    input["renderName"] = render->GetName();
    Json::Value boxes(Json::arrayValue);
    // The model is told which boxes really stand in the panel and answers for those; dividers are
    // passed over as they have no mark.
    for (Element* child : Children(Panel(menu)))
      if (AsBox(child) != nullptr) boxes.append(child->GetName());
    input["boxes"] = boxes;
    const Json::Value model = RunModel("checks", input, caseName);
    for (const std::string& name : model.getMemberNames()) {
      VF::GUI::CheckBox* box = AsBox(Panel(menu)->FindChild(name));
      ASSERT_NE(box, nullptr) << name;
      EXPECT_EQ(box->IsChecked(), model[name].asBool()) << name;
    }
  }

  // Refers to the client's own list, so its contents change with every message sent and with
  // ClearSentItems.
  const std::vector<MultiplayerClient::SentItem>& Sent() { return m_core->GetMultiplayerClient()->GetSentItems(); }

  // Belongs to the opened project and is not freed here. It stays null until Open succeeds, so a
  // test that reaches the menu another way must fetch the schemes from the menu's project.
  RenderSchemes* m_schemes = nullptr;
  // Kept so that the bytes sent to the session can be compared with what was put in the table.
  Raster m_testRaster;
};

TEST_F(RenderModesTest, TheRowOfBoxesIsTheModelsForEveryOptionList) {
  DenseVoxelActionMenuState* menu = Open("grey8");
  ASSERT_NE(menu, nullptr);
  // One row to build: the render it is built on, the options in it, and the state the render is in
  // when the menu rebuilds.
  struct Case {
    const char* what;
    int render;
    std::vector<Option> options;
    std::vector<std::string> extra;    // options in the variants but not in the row
    std::vector<std::string> enabled;  // switched on before the rebuild
  };
  // Each entry varies one rule of the row: how many options there are, the names "DIFF" and
  // "GRAD", the current render, the divider text, and `hideif`. In the hiding case both H and K
  // have variants but only H is on, so B is ruled out by H while C, which waits for K, stays
  // usable.
  const std::vector<Case> cases = {
      {"four plain options", 0, {Opt("P"), Opt("Q"), Opt("R"), Opt("S")}, {}, {}},
      {"none", 0, {}, {}, {}},
      {"one", 0, {Opt("P")}, {}, {}},
      {"two, not exchanged", 0, {Opt("P"), Opt("Q")}, {}, {}},
      {"DIFF and GRAD", 0, {Opt("A"), Opt("GRAD"), Opt("DIFF"), Opt("B"), Opt("C")}, {}, {}},
      {"GRAD first", 0, {Opt("GRAD"), Opt("A"), Opt("B")}, {}, {}},
      {"GRAD on render 1", 1, {Opt("A"), Opt("GRAD"), Opt("B")}, {}, {}},
      {"dividers", 0, {Opt("A", "", "True"), Opt("B", "", "True"), Opt("C"), Opt("D")}, {}, {}},
      {"a divider only for True", 0, {Opt("A", "", "1"), Opt("B", "", "yes"), Opt("C")}, {}, {}},
      {"hidden by an enabled option", 0, {Opt("A"), Opt("B", "H"), Opt("C", "K")}, {"H", "K"}, {"H"}},
      {"the volume render's options", 0,
       {Opt("COLORRGB"), Opt("MAXPROJECTION"), Opt("EMISSION"), Opt("IMPROVED_EMISSION_MODEL", "EMISSION", "True"),
        Opt("COLORMAP"), Opt("ZMAP"), Opt("JITTER")},
       {},
       {"EMISSION"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The render is made current first, as SetOptions changes the current one and the menu builds
    // its row from it. Each case replaces the options the one before left behind.
    m_schemes->ActivateRender(c.render, false);
    ASSERT_EQ(m_schemes->GetCurrentRenderID(), c.render);
    Render* render = m_schemes->GetCurrentRender();
    SetOptions(*render, c.options, c.extra);
    if (HasFatalFailure()) return;
    // Has to follow SetOptions, which ends with every option off.
    for (const std::string& name : c.enabled) render->EnableOption(name, true, false);
    menu->RefreshMaskControls();
    // `c` is a reference into the vector, so its distance from the first element is the case
    // number; it gives each case an input file of its own, such as row_3.json.
    ExpectRow(*menu, c.options, c.extra, std::string("row_") + std::to_string(&c - cases.data()));
  }

  // Four options: S and Q first, "Surface" and "Average" in the third and
  // fourth places with their divider, then R and P; no two boxes share a
  // place and the row ends inside its panel.
  m_schemes->ActivateRender(0, false);
  SetOptions(*m_schemes->GetCurrentRender(), {Opt("P"), Opt("Q"), Opt("R"), Opt("S")});
  menu->RefreshMaskControls();
  const std::vector<Element*> row = Children(Panel(*menu));
  // Four options, "Surface" and "Average" and one divider. The order below is the order of the
  // children, not that from left to right: the two fixed boxes and the divider come last in the
  // panel though they are drawn in the middle.
  ASSERT_EQ(row.size(), 7u);
  const char* const order[] = {"S", "Q", "R", "P", "Surface", "Average"};
  // Turns a position on a row 640 units wide into a value from 0 to 100. S at 50 comes to 7.8125
  // and P, the last on the right, at 590 to about 92.2. From left to right the centres are 50,
  // 150, 250, 350, 490 and 590.
  const float slot = 1.0f / 6.4f;
  const float centres[] = {50 * slot, 150 * slot, 490 * slot, 590 * slot, 250 * slot, 350 * slot};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(row[i]->GetName(), order[i]);
    EXPECT_NEAR(row[i]->m_layout.back().value, centres[i], 1e-4) << order[i];
  }
  // The divider's left edge at 420 comes to 65.625, between "Average" at 350 and R at 490.
  EXPECT_NEAR(LayoutOf(*row[6], VF::GUI::LayoutSide::Left), 419.99997f * slot, 1e-4);
}

// An option whose icon the archive lacks: one warning line naming the file
// and the option, and the empty texture the manager makes of a missing file
// (a texture without an image), no assertion dialog.
TEST_F(RenderModesTest, AnIconTheArchiveLacksGivesOneWarningAndAnEmptyTexture) {
  DenseVoxelActionMenuState* menu = Open("grey8");
  ASSERT_NE(menu, nullptr);
  Render* render = m_schemes->GetCurrentRender();
  // A keeps the default icon and serves as the control: it must raise no warning and must have a
  // real image.
  SetOptions(*render, {Opt("A"), Opt("B", "", "", "no_such_icon.pvr"), Opt("C", "", "", "")});
  if (HasFatalFailure()) return;
  // Created after the options are set, so it holds just the lines of the one rebuild that follows,
  // and each count of 1 means one warning for each rebuild.
  TestSupport::LogCapture log;
  menu->RefreshMaskControls();
  EXPECT_EQ(log.Count("W: The icon \"no_such_icon.pvr\" of the render option \"B\" is not among the textures"), 1u)
      << log.Text();
  EXPECT_EQ(log.Count("W: The icon \"\" of the render option \"C\""), 1u) << log.Text();
  EXPECT_FALSE(log.Has("can not be found")) << log.Text();
  EXPECT_EQ(log.Count("rgb_icon.pvr"), 0u) << "a present icon is not reported";
  for (const char* name : {"B", "C"}) {
    Element* box = Panel(*menu)->FindChild(name);
    ASSERT_NE(box, nullptr) << name;
    const VF::TexturePtr texture = MenuElements::FirstTexture(box);
    ASSERT_NE(texture, nullptr) << name;
    // Two signs together: no width means there is no image, and a name other than the default one
    // means the texture was made for the file asked for and is not an unnamed stand-by.
    EXPECT_EQ(texture->GetWidth(), 0) << name;
    EXPECT_NE(texture->GetName(), VF::Texture::k_noName) << name;
  }
  EXPECT_GT(MenuElements::FirstTexture(Panel(*menu)->FindChild("A"))->GetWidth(), 0);
}

TEST_F(RenderModesTest, EveryTickMarksTheBoxesOfTheEnabledOptionsSurfaceAndAverage) {
  DenseVoxelActionMenuState* menu = Open("grey8");
  ASSERT_NE(menu, nullptr);
  Render* render = m_schemes->GetCurrentRender();
  const std::vector<Option> options = {Opt("COLORRGB"), Opt("MAXPROJECTION"), Opt("EMISSION"), Opt("DIFF"),
                                       Opt("ZMAP")};
  // Called once for all cases; the loop then changes marks through the enabled options alone, with
  // no rebuild of the row between cases.
  SetOptions(*render, options);
  if (HasFatalFailure()) return;
  menu->RefreshMaskControls();
  const std::string name = render->GetName();
  struct Case {
    std::vector<std::string> on;
    const char* renderName;
  };
  // A null name keeps the render's own. The last two cases rename the render in place to
  // "Surface", which tests the name's effect on the marks without switching renders, and repeat
  // option sets already tried under the usual name.
  const Case cases[] = {{{}, nullptr},
                        {{"ZMAP"}, nullptr},
                        {{"EMISSION"}, nullptr},
                        {{"MAXPROJECTION", "COLORRGB"}, nullptr},
                        {{"DIFF"}, nullptr},
                        {{"ZMAP"}, "Surface"},
                        {{"EMISSION"}, "Surface"}};
  int k = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE("case " + std::to_string(k));
    // The enabled options carry over from the case before, so all are cleared before this case's
    // are switched on.
    for (const Option& o : options) render->EnableOption(o.name, false, false);
    for (const std::string& on : c.on) render->EnableOption(on, true, false);
    render->m_name = c.renderName != nullptr ? c.renderName : name;
    // Marks set wrongly by hand are put right by the next tick.
    for (Element* child : Children(Panel(*menu))) MenuElements::SetChecked(child, k % 2 == 0);
    // Even cases start with every box checked and odd ones with every box unchecked, so the tick
    // has to both set and clear marks. A menu that only ever added marks would fail on the first
    // case.
    Frame();
    ExpectChecks(*menu, options, {}, "checks_" + std::to_string(k++));
  }
  // The render was renamed in place, so its own name is put back before the fixture is taken down.
  render->m_name = name;
}

// "SURFACE" switches to render 1 and back, and a region of interest or cut
// plane stays as it was; the session hears the variant, then the render.
TEST_F(RenderModesTest, SurfaceSwitchesRendersAndKeepsTheRegionAndTheCutPlane) {
  DenseVoxelActionMenuState* menu = Open("grey8");
  ASSERT_NE(menu, nullptr);
  ASSERT_GE(m_schemes->GetRenderCount(), 2);
  Render* surface = m_schemes->GetRender(1);
  // The "Surface" mark depends on the render's name, so render 1 is given that name for the test
  // whatever the scheme file calls it, and gets its own back at the end.
  const std::string surfaceName = surface->GetName();
  surface->m_name = "Surface";
  struct Case {
    bool roi;
    bool cutPlane;
  };
  for (const Case c : {Case{true, true}, Case{false, true}, Case{true, false}, Case{false, false}}) {
    SCOPED_TRACE(std::string("ROI ") + (c.roi ? "on" : "off") + ", CUT_PLANE " + (c.cutPlane ? "on" : "off"));
    // Starts each case on render 0, with both options set there. Render 1 may still hold the state
    // of the case before, so the values found on it after the press show that they were carried
    // over.
    m_schemes->ActivateRender(0, false);
    Render* volume = m_schemes->GetCurrentRender();
    volume->EnableOption("ROI", c.roi, false);
    volume->EnableOption("CUT_PLANE", c.cutPlane, false);
    // These renders keep the variants of the scheme file. An option without a fitting variant
    // could not be switched on, and the rest of the case would then prove nothing, so the test
    // stops here.
    ASSERT_EQ(volume->IsOptionEnabled("ROI"), c.roi) << "render 0 has no variant with it";
    ASSERT_EQ(volume->IsOptionEnabled("CUT_PLANE"), c.cutPlane);
    Frame();
    // The icon is given the other colour first, so that finding it "White" after the press shows
    // that the press changed it.
    MenuElements::SetColourVariable(Named(*menu, "Save icon"), "OffWhite");
    // Cleared last, so the count of two covers the press alone and not the preparation.
    m_core->GetMultiplayerClient()->ClearSentItems();

    SendChecked("checkbox_action", "SURFACE", true);
    ASSERT_EQ(m_schemes->GetCurrentRenderID(), 1);
    Render* now = m_schemes->GetCurrentRender();
    EXPECT_EQ(now->IsOptionEnabled("ROI"), c.roi);
    EXPECT_EQ(now->IsOptionEnabled("CUT_PLANE"), c.cutPlane);
    EXPECT_TRUE(SameColour(Named(*menu, "Save icon")->GetProxy().GetColor(), "White"));
    EXPECT_TRUE(menu->IsRebuildRequested());
    ASSERT_EQ(Sent().size(), 2u);
    EXPECT_EQ(Sent()[0].writer, "UpdateShaderVariant");
    // The number is that of the render just switched to, read after the press, though the render's
    // own number arrives in the second message. Whoever handles these messages depends on that
    // order.
    EXPECT_EQ(Sent()[0].value, std::to_string(now->GetActiveVariant()));
    EXPECT_EQ(Sent()[1].writer, "UpdateShaderRenderID");
    EXPECT_EQ(Sent()[1].value, "1");
    // The press only asks for a rebuild and the next tick does it, exactly once. The marks are
    // read after that tick because the boxes may have been replaced.
    const int rebuilds = menu->GetRebuildCount();
    Frame();
    EXPECT_EQ(menu->GetRebuildCount(), rebuilds + 1);
    EXPECT_TRUE(AsBox(Panel(*menu)->FindChild("Surface"))->IsChecked());
    EXPECT_FALSE(AsBox(Panel(*menu)->FindChild("Average"))->IsChecked());

    // Switching off takes the same way back: two messages, with render 0 in the second, and both
    // options as they were before.
    m_core->GetMultiplayerClient()->ClearSentItems();
    SendChecked("checkbox_action", "SURFACE", false);
    ASSERT_EQ(m_schemes->GetCurrentRenderID(), 0);
    EXPECT_EQ(m_schemes->GetCurrentRender()->IsOptionEnabled("ROI"), c.roi);
    EXPECT_EQ(m_schemes->GetCurrentRender()->IsOptionEnabled("CUT_PLANE"), c.cutPlane);
    ASSERT_EQ(Sent().size(), 2u);
    EXPECT_EQ(Sent()[1].value, "0");
    Frame();
    EXPECT_FALSE(AsBox(Panel(*menu)->FindChild("Surface"))->IsChecked());
  }
  surface->m_name = surfaceName;
}

TEST_F(RenderModesTest, AverageLeavesTheDefaultRenderWithoutEmissionAndMaximumIntensity) {
  DenseVoxelActionMenuState* menu = Open("grey8");
  ASSERT_NE(menu, nullptr);
  // Points at render 0 itself and not at whichever render is current, so its options can be set
  // and read while render 1 is active.
  Render* volume = m_schemes->GetRender(0);
  SetOptions(*volume, {Opt("COLORRGB"), Opt("MAXPROJECTION"), Opt("EMISSION"), Opt("ZMAP")});
  if (HasFatalFailure()) return;
  for (const char* name : {"MAXPROJECTION", "EMISSION", "COLORRGB", "ROI"}) volume->EnableOption(name, true, false);
  // The first round presses on render 0, where just the options change; the second starts on
  // render 1, where the press must also switch back. Both have to end on render 0 with emission
  // and maximum projection off.
  for (const int from : {0, 1}) {
    SCOPED_TRACE("from render " + std::to_string(from));
    if (from == 1) {
      // The first round switched these two off, so without this the second would have nothing left
      // to clear.
      for (const char* name : {"MAXPROJECTION", "EMISSION"}) volume->EnableOption(name, true, false);
      // Off on render 0 and on on render 1: only the restore brings it over.
      volume->EnableOption("ROI", false, false);
      // "ROI" is set on render 1 after switching to it. Render 0 has it off, so finding it on
      // there after the press shows that it came across with the switch.
      m_schemes->ActivateRender(1, false);
      m_schemes->GetCurrentRender()->EnableOption("ROI", true, false);
    }
    Frame();
    EXPECT_FALSE(AsBox(Panel(*menu)->FindChild("Average"))->IsChecked());
    SendChecked("checkbox_action", "AVERAGE", true);
    // Checked straight after the event, as render and options change within the press; the marks
    // below follow with the next tick.
    ASSERT_EQ(m_schemes->GetCurrentRenderID(), 0);
    EXPECT_FALSE(volume->IsOptionEnabled("EMISSION"));
    EXPECT_FALSE(volume->IsOptionEnabled("MAXPROJECTION"));
    EXPECT_TRUE(volume->IsOptionEnabled("ROI")) << "kept over the change";
    if (from == 0) EXPECT_TRUE(volume->IsOptionEnabled("COLORRGB")) << "other options are left alone";
    Frame();
    EXPECT_TRUE(AsBox(Panel(*menu)->FindChild("Average"))->IsChecked());
    EXPECT_FALSE(AsBox(Panel(*menu)->FindChild("EMISSION"))->IsChecked());
    EXPECT_FALSE(AsBox(Panel(*menu)->FindChild("MAXPROJECTION"))->IsChecked());
  }
}

// "COLORMAP" and "ZMAP" switch on the render they are on; any other option
// goes back to the default render first.
TEST_F(RenderModesTest, ColourMapKeepsTheRenderAndShowsThePaletteColumn) {
  DenseVoxelActionMenuState* menu = Open("grey8");
  ASSERT_NE(menu, nullptr);
  // Both renders get the same three options, so a press can succeed on either and the render
  // number afterwards tells which one the menu chose.
  for (const int id : {0, 1}) SetOptions(*m_schemes->GetRender(id), {Opt("COLORMAP"), Opt("ZMAP"), Opt("JITTER")});
  if (HasFatalFailure()) return;
  Frame();
  Element* lut = Named(*menu, "LUTPanel");
  ASSERT_NE(lut, nullptr);
  EXPECT_FALSE(lut->m_visible);

  // Switched without a press, so the menu learns of render 1 only from the project when the action
  // arrives.
  m_schemes->ActivateRender(1, false);
  SendChecked("checkbox_action", "COLORMAP", true);
  EXPECT_EQ(m_schemes->GetCurrentRenderID(), 1);
  EXPECT_TRUE(m_schemes->GetCurrentRender()->IsOptionEnabled("COLORMAP"));
  Frame();
  EXPECT_TRUE(lut->m_visible);
  for (const char* name : {"SliderBox", "SliderTitlePanel"}) {
    VF::GUI::LayoutUnit unit = VF::GUI::LayoutUnit::Abs;
    // The slider panels give up 10 on their right side while the palette column is shown and take
    // it back, to 0, when it goes.
    EXPECT_EQ(LayoutOf(*Named(*menu, name), VF::GUI::LayoutSide::Right, &unit), 10.0f) << name;
    EXPECT_EQ(unit, VF::GUI::LayoutUnit::Rel) << name;
  }
  SendChecked("checkbox_action", "ZMAP", true);
  EXPECT_EQ(m_schemes->GetCurrentRenderID(), 1);
  EXPECT_TRUE(m_schemes->GetCurrentRender()->IsOptionEnabled("ZMAP"));
  // Switching "COLORMAP" off must keep render 1 as well, although "ZMAP" is still on. The column
  // goes with the next tick and not with the press, hence the Frame before the check.
  SendChecked("checkbox_action", "COLORMAP", false);
  EXPECT_EQ(m_schemes->GetCurrentRenderID(), 1);
  Frame();
  EXPECT_FALSE(lut->m_visible);
  EXPECT_EQ(LayoutOf(*Named(*menu, "SliderBox"), VF::GUI::LayoutSide::Right), 0.0f);

  // The counterpart: "JITTER" is neither of the two exceptions, so the menu leaves render 1 and
  // the option ends up on render 0.
  SendChecked("checkbox_action", "JITTER", true);
  EXPECT_EQ(m_schemes->GetCurrentRenderID(), 0);
  EXPECT_TRUE(m_schemes->GetCurrentRender()->IsOptionEnabled("JITTER"));
}

// The list: every palette of the table in key order, 85 points apart, the
// current one checked, each showing its own texture through the faded
// program, scrolling in steps of one item.
TEST_F(RenderModesTest, ThePaletteListHoldsEveryPaletteInKeyOrder) {
  DenseVoxelActionMenuState* menu = Open("grey8");
  ASSERT_NE(menu, nullptr);
  Render* render = m_schemes->GetCurrentRender();
  SetOptions(*render, {Opt("COLORMAP"), Opt("ZMAP")});
  if (HasFatalFailure()) return;
  render->EnableOption("COLORMAP", true, false);
  std::vector<std::string> names;
  for (const auto& [name, texture] : GetPalettes()) names.push_back(name);
  // Takes one from the middle of the list (the fifth of nine, say), so a menu that always marked
  // the first or the last entry would be caught.
  const std::string current = names[names.size() / 2];
  m_schemes->SetCurrentPalette(current);
  ASSERT_EQ(m_schemes->GetCurrentPaletteID(), current);
  menu->RefreshMaskControls();

  Json::Value input;
  // Appending to a null JSON value turns it into an array, so the key needs no preparation.
  for (const std::string& name : names) input["names"].append(name);
  input["current"] = current;
  const Json::Value model = RunModel("palettes", input, "palettes");
  auto* list = dynamic_cast<VF::GUI::ScrollWindow*>(Named(*menu, "LUTList"));
  ASSERT_NE(list, nullptr);
  const std::vector<Element*> items = Children(list);
  ASSERT_EQ(items.size(), model["items"].size());
  std::set<const VF::MaterialInstance*> instances;
  // Taken from the first item and compared with all the others. The list shares one material,
  // whereas each item has its own instance, since each shows another texture.
  const VF::Material* shared = nullptr;
  for (Json::ArrayIndex i = 0; i < items.size(); ++i) {
    const Json::Value& want = model["items"][i];
    SCOPED_TRACE(want["name"].asString());
    VF::GUI::CheckBox* item = AsBox(items[i]);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->m_action, "palette");
    EXPECT_EQ(item->m_argument, want["name"].asString());
    EXPECT_EQ(item->IsChecked(), want["checked"].asBool());
    VF::GUI::LayoutUnit unit = VF::GUI::LayoutUnit::Abs;
    EXPECT_EQ(LayoutOf(*item, VF::GUI::LayoutSide::Left, &unit), want["left"].asFloat());
    EXPECT_EQ(unit, VF::GUI::LayoutUnit::Pt);
    EXPECT_EQ(LayoutOf(*item, VF::GUI::LayoutSide::Top, &unit), want["top"].asFloat());
    EXPECT_EQ(unit, VF::GUI::LayoutUnit::Pt);
    const auto& instance = item->GetProxy().GetMaterial();
    ASSERT_NE(instance, nullptr);
    EXPECT_TRUE(instances.insert(instance.get()).second);
    EXPECT_EQ(instance->GetMaterial()->GetName(), "PaletteMaterial");
    if (shared == nullptr) shared = instance->GetMaterial().get();
    EXPECT_EQ(instance->GetMaterial().get(), shared) << "one material for the list";
    EXPECT_EQ(instance->GetShader(), FadedShader());
    ASSERT_EQ(instance->GetTextures().size(), 1u);
    // The name comes from the table by way of the model, so this lookup finds an entry and does
    // not add one.
    EXPECT_EQ(instance->GetTextures()[0], GetPalettes()[want["name"].asString()]);
    EXPECT_TRUE(SameColour(item->GetProxy().GetColor(), "Button"));
    // Casts sideways from the element to its receiver for pointer buttons. Without an event
    // manager an item would be drawn but would never hear a press, which the other checks would
    // not notice.
    auto* receiver = dynamic_cast<VF::EventReceiver<VF::BasicEvents::GUIPointerButton>*>(items[i]);
    ASSERT_NE(receiver, nullptr);
    EXPECT_NE(receiver->GetEventManager(), nullptr) << "connected to the event manager";
  }
  EXPECT_EQ(list->GetScrollLength(), model["scrollLength"].asFloat());
  EXPECT_EQ(list->GetSnapStep(), model["snap"].asFloat());
  // The box for the transfer function stands outside the list and must stay unchecked while an
  // ordinary palette is current. The lines after this turn it round: "transfer" becomes current,
  // and no item of the list may be checked.
  EXPECT_FALSE(AsBox(Named(*menu, "TFCheckBox"))->IsChecked());
  m_schemes->SetCurrentPalette(RenderSchemes::k_transferFunctionPaletteID);
  menu->RefreshMaskControls();
  EXPECT_TRUE(AsBox(Named(*menu, "TFCheckBox"))->IsChecked());
  for (Element* item : Children(list)) EXPECT_FALSE(AsBox(item)->IsChecked());
}

TEST_F(RenderModesTest, PressingAPaletteSelectsItAndSendsItsNameAndRaster) {
  DenseVoxelActionMenuState* menu = Open("grey8");
  ASSERT_NE(menu, nullptr);
  Render* render = m_schemes->GetCurrentRender();
  SetOptions(*render, {Opt("COLORMAP")});
  if (HasFatalFailure()) return;
  render->EnableOption("COLORMAP", true, false);
  menu->RefreshMaskControls();
  // Fetched after the rebuild and used to the end. No Frame runs in this test, so the marks read
  // below were set by the action itself and not by a later tick.
  Element* list = Named(*menu, "LUTList");
  MultiplayerClient* client = m_core->GetMultiplayerClient();
  const std::string builtIn = GetPalettes().begin()->first;
  // The two palettes take the two branches below: the test's own has a raster in the table, while
  // a built-in map is sent with an empty one.
  for (const std::string& name : {std::string(k_testPalette), builtIn}) {
    SCOPED_TRACE(name);
    // All marks start out wrong, so the press must clear every other item and this box too, not
    // merely check the one chosen.
    AsBox(Named(*menu, "TFCheckBox"))->SetChecked(true);
    for (Element* item : Children(list)) MenuElements::SetChecked(item, true);
    MenuElements::SetColourVariable(Named(*menu, "Save icon"), "OffWhite");
    client->ClearSentItems();
    SendChecked("palette", name, true);
    for (Element* item : Children(list))
      EXPECT_EQ(AsBox(item)->IsChecked(), AsBox(item)->m_argument == name) << AsBox(item)->m_argument;
    EXPECT_FALSE(AsBox(Named(*menu, "TFCheckBox"))->IsChecked());
    EXPECT_EQ(m_schemes->GetCurrentPaletteID(), name);
    ASSERT_EQ(client->GetSentItems().size(), 2u);
    EXPECT_EQ(client->GetSentItems()[0].writer, "UpdateNewColorPalette");
    // The name travels as a JSON string, with its quotes, so the wanted text is "zz_test_ramp"
    // including them.
    EXPECT_EQ(client->GetSentItems()[0].value, "\"" + name + "\"");
    EXPECT_EQ(client->GetSentItems()[1].writer, "UpdateRasterPalette");
    const Raster& sent = client->GetSentRasterPalette();
    const auto own = GetPaletteRaster().find(name);
    // Looked up with find, since operator[] would add an empty raster for a built-in map and
    // change the table under test.
    if (own == GetPaletteRaster().end()) {
      EXPECT_EQ(sent.GetDataSize(), 0u) << "a built-in map has no raster of its own";
    } else {
      ASSERT_EQ(sent.GetSize(), glm::ivec3(255, 1, 1));
      ASSERT_EQ(sent.GetDataType(), Raster::RGBA8);
      ASSERT_EQ(sent.GetDataSize(), m_testRaster.GetDataSize());
      EXPECT_TRUE(std::equal(sent.GetData(), sent.GetData() + sent.GetDataSize(), m_testRaster.GetData()));
    }
    // Choosing a palette leaves the save icon alone, unlike a press on "SURFACE", which turns it
    // white.
    EXPECT_TRUE(SameColour(Named(*menu, "Save icon")->GetProxy().GetColor(), "OffWhite"));
  }

  // Pressed again (the box unchecks itself): it stays the only one checked,
  // nothing changes and nothing is sent.
  client->ClearSentItems();
  // Sent with `checked` false, as a box that was already on reports when pressed. The menu has to
  // treat it as no change and not as taking the palette away.
  SendChecked("palette", builtIn, false);
  for (Element* item : Children(list)) EXPECT_EQ(AsBox(item)->IsChecked(), AsBox(item)->m_argument == builtIn);
  EXPECT_EQ(m_schemes->GetCurrentPaletteID(), builtIn);
  EXPECT_TRUE(client->GetSentItems().empty());

  // A name this machine has no map for is refused, with its reason.
  TestSupport::LogCapture log;
  // The refusal must come before anything is altered: palette, messages and marks are all compared
  // with the state before it.
  SendChecked("palette", "no-such-palette", true);
  EXPECT_EQ(log.Count("W: The palette \"no-such-palette\" is not one of this machine's colour maps"), 1u)
      << log.Text();
  EXPECT_EQ(m_schemes->GetCurrentPaletteID(), builtIn);
  EXPECT_TRUE(client->GetSentItems().empty());
  for (Element* item : Children(list)) EXPECT_EQ(AsBox(item)->IsChecked(), AsBox(item)->m_argument == builtIn);
}

// With the attached second project current, its messages go under the
// attached writers; the main project's are left alone.
TEST_F(RenderModesTest, TheAttachedProjectsChangesGoToTheSessionAsTheAttachedOnes) {
  // Does not use this fixture's Open: two projects are opened through the main menu by choosing
  // both and confirming, and the second becomes the attached one. m_schemes therefore stays null
  // here.
  m_machine->PushState<MainMenuState>();
  Frame();
  Send("select_multiple");
  Frame();
  Send("dense_voxel_action", "grey8");
  Send("dense_voxel_action", "pair32f");
  Send("confirm_selection");
  Frame();
  auto* menu = dynamic_cast<DenseVoxelActionMenuState*>(m_machine->GetFrontState());
  ASSERT_NE(menu, nullptr);
  VoxelProject* attached = m_core->GetAttachedProject();
  ASSERT_NE(attached, nullptr);
  MultiplayerClient* client = m_core->GetMultiplayerClient();
  // The main project goes first, while it is still the current one; the second round makes the
  // attached project current and does not switch back.
  for (const bool second : {false, true}) {
    SCOPED_TRACE(second ? "attached project" : "main project");
    if (second) {
      // Setting the flag is not enough by itself: the action that follows makes the menu take up
      // the current project, which the assertion after the Frame confirms.
      attached->SetIsCurrent(true);
      Send("wrist_selection_action");
      Frame();
      ASSERT_EQ(menu->GetProject(), attached);
    }
    // Fetched anew in each round, because the menu's project changes between them.
    RenderSchemes* schemes = menu->GetProject()->GetRenderSchemes();
    client->ClearSentItems();
    SendChecked("checkbox_action", "SURFACE", true);
    ASSERT_EQ(schemes->GetCurrentRenderID(), 1);
    // Fits the two shader messages and the raster, but not the palette's name, where "Attached"
    // stands after "New"; those writers are therefore spelled out below.
    const std::string prefix = second ? "UpdateAttached" : "Update";
    ASSERT_EQ(client->GetSentItems().size(), 2u);
    EXPECT_EQ(client->GetSentItems()[0].writer, prefix + "ShaderVariant");
    EXPECT_EQ(client->GetSentItems()[1].writer, prefix + "ShaderRenderID");
    EXPECT_EQ(client->GetSentItems()[1].value, "1");

    client->ClearSentItems();
    SendChecked("palette", k_testPalette, true);
    EXPECT_EQ(schemes->GetCurrentPaletteID(), k_testPalette);
    ASSERT_EQ(client->GetSentItems().size(), 2u);
    EXPECT_EQ(client->GetSentItems()[0].writer, second ? "UpdateNewAttachedColorPalette" : "UpdateNewColorPalette");
    EXPECT_EQ(client->GetSentItems()[0].value, std::string("\"") + k_testPalette + "\"");
    EXPECT_EQ(client->GetSentItems()[1].writer, second ? "UpdateAttachedRasterPalette" : "UpdateRasterPalette");
    // The text begins with the raster's size, 255 by 1 by 1. The bytes themselves are compared in
    // the test for pressing a palette.
    EXPECT_EQ(client->GetSentItems()[1].value, "[255,1,1,9]");
    // Puts this round's project back on render 0. The check after the loop needs that: the main
    // project must be on 0 and must still be there after the attached one has switched.
    SendChecked("checkbox_action", "SURFACE", false);
  }
  EXPECT_EQ(BaseProject::ToVoxelProject(m_core->GetProject())->GetRenderSchemes()->GetCurrentRenderID(), 0);
}

TEST_F(RenderModesTest, WhileANarrationPlaysTheRenderModeBoxesChangeNothing) {
  DenseVoxelActionMenuState* menu = Open("grey8");
  ASSERT_NE(menu, nullptr);
  Frame();
  MenuElements::SetColourVariable(Named(*menu, "Save icon"), "OffWhite");
  m_core->GetMultiplayerClient()->ClearSentItems();
  // A copy and not a reference, so the active variant remembered here does not follow later
  // changes to the render.
  const Render before = *m_schemes->GetCurrentRender();
  // The probe sets the player's state directly, so no narration has to be loaded. Here 2 counts as
  // playing and 0 as stopped, and the presses all fall between the two calls.
  NarrationPlayerProbe::SetState(m_core->GetNarrationPlayer(), 2);
  for (const char* argument : {"SURFACE", "AVERAGE", "COLORMAP", "ZMAP", "JITTER", "ROI"})
    SendChecked("checkbox_action", argument, true);
  NarrationPlayerProbe::SetState(m_core->GetNarrationPlayer(), 0);
  EXPECT_EQ(m_schemes->GetCurrentRenderID(), 0);
  EXPECT_EQ(m_schemes->GetCurrentRender()->GetActiveVariant(), before.GetActiveVariant());
  EXPECT_TRUE(m_core->GetMultiplayerClient()->GetSentItems().empty());
  // An ignored press must leave no delayed effect either: a rebuild still waiting would be carried
  // out by the next tick.
  EXPECT_FALSE(menu->IsRebuildRequested());
  EXPECT_TRUE(SameColour(Named(*menu, "Save icon")->GetProxy().GetColor(), "OffWhite"));
  // Once it has stopped, the same press works.
  SendChecked("checkbox_action", "SURFACE", true);
  // The control: it shows that the presses above were held back by the narration and would
  // otherwise have worked.
  EXPECT_EQ(m_schemes->GetCurrentRenderID(), 1);
}

// The transfer function: the "transfer" palette, its box checked, the
// list's unchecked, the session told, and the editor opened whatever the
// box showed before.
TEST_F(RenderModesTest, TheTransferFunctionBoxSelectsTransferAndOpensTheEditor) {
  DenseVoxelActionMenuState* menu = Open("grey8");
  ASSERT_NE(menu, nullptr);
  Render* render = m_schemes->GetCurrentRender();
  SetOptions(*render, {Opt("COLORMAP")});
  if (HasFatalFailure()) return;
  render->EnableOption("COLORMAP", true, false);
  // Starts on an ordinary palette, so that the first round shows a real change to "transfer".
  m_schemes->SetCurrentPalette(std::string(k_testPalette));
  menu->RefreshMaskControls();
  MultiplayerClient* client = m_core->GetMultiplayerClient();
  // The second round begins with "transfer" already current and the box checked. It must still
  // send both messages and open the editor, whereas pressing the current palette in the list again
  // sends nothing.
  for (const bool boxBefore : {false, true}) {
    SCOPED_TRACE(boxBefore ? "box checked before" : "box unchecked before");
    AsBox(Named(*menu, "TFCheckBox"))->SetChecked(boxBefore);
    // Measured in each round just before the action, so that exactly one more state on the stack
    // means the editor was opened once.
    const std::size_t depth = m_machine->GetStateTypes().size();
    client->ClearSentItems();
    Send("volaction_transferFunction");
    EXPECT_EQ(m_schemes->GetCurrentPaletteID(), RenderSchemes::k_transferFunctionPaletteID);
    EXPECT_TRUE(AsBox(Named(*menu, "TFCheckBox"))->IsChecked());
    for (Element* item : Children(Named(*menu, "LUTList"))) EXPECT_FALSE(AsBox(item)->IsChecked());
    ASSERT_EQ(client->GetSentItems().size(), 2u);
    EXPECT_EQ(client->GetSentItems()[0].writer, "UpdateNewColorPalette");
    EXPECT_EQ(client->GetSentItems()[0].value, "\"transfer\"");
    EXPECT_EQ(client->GetSentItems()[1].writer, "UpdateRasterPalette");
    const std::vector<std::uint8_t> types = m_machine->GetStateTypes();
    ASSERT_EQ(types.size(), depth + 1);
    EXPECT_EQ(types.back(), IState::TransferFunction);
    // Checks the number as well as the name, so that reordering the state types does not pass
    // unnoticed.
    EXPECT_EQ(types.back(), 5);
    // Takes the editor away again, so the next round starts from the same depth, and the tick lets
    // the volume menu come to the front and rebuild.
    m_machine->PopState();
    Frame();
    ASSERT_EQ(m_machine->GetFrontState(), menu);
    EXPECT_TRUE(AsBox(Named(*menu, "TFCheckBox"))->IsChecked()) << "the rebuild on return shows it";
  }
}

// What a person sees on view 0: a checked box lit, an unchecked one dark,
// a ruled-out one dimmer than both (PIL reads the drawn picture). Two
// options, so that no box shares its place with "Surface" or "Average".
TEST_F(RenderModesTest, TheDrawnRowShowsCheckedUncheckedAndRuledOutBoxesApart) {
  DenseVoxelActionMenuState* menu = Open("grey8");
  ASSERT_NE(menu, nullptr);
  Render* render = m_schemes->GetCurrentRender();
  // Both boxes use the same icon, so any difference in the picture comes from their state. H has
  // variants but no box; switching it on rules B out.
  SetOptions(*render, {Opt("A", "", "", "emission_icon.pvr"), Opt("B", "H", "", "emission_icon.pvr")}, {"H"});
  if (HasFatalFailure()) return;
  render->EnableOption("H", true, false);
  render->EnableOption("A", true, false);
  menu->RefreshMaskControls();
  // Checked before drawing and without a tick in between: the rebuild has already set the marks.
  // If these did not hold, the brightness compared below would say nothing about the three states.
  ASSERT_TRUE(AsBox(Panel(*menu)->FindChild("A"))->IsChecked());
  ASSERT_FALSE(AsBox(Panel(*menu)->FindChild("Surface"))->IsChecked());
  MenuScreen::DrawScreen(*m_display, 0, *menu->GetRoot(), glm::vec4(0.0f, 0.0f, 0.0f, 1.0f));
  const fs::path picture = m_dir.Path() / "row.png";
  ASSERT_TRUE(MenuScreen::SaveViewPng(*m_display, 0, picture));
  // Kept to look at where VOXMIRA_KEEP_PICTURES names a folder.
  if (const char* keep = std::getenv("VOXMIRA_KEEP_PICTURES"))
    fs::copy_file(picture, fs::path(keep) / "render_mode_row.png", fs::copy_options::overwrite_existing);
  // A corner of each box, inside its rounded edge, clear of the icon.
  std::ostringstream points;
  // This order is also the order in which the three sums are read back: "Surface" is the unchecked
  // box, B the ruled-out one and A the checked one.
  for (const char* name : {"Surface", "B", "A"}) {
    Element* box = Panel(*menu)->FindChild(name);
    ASSERT_NE(box, nullptr);
    // Moves a fifth of the half size inwards from the anchor, towards larger x and smaller y, then
    // divides by the units in a pixel. With an anchor at (100, 300), a half size of 40 and 2 units
    // to the pixel, the point is (108 / 2, 292 / 2), that is pixel (54, 146).
    const float x = (box->m_screenAnchor.x + 0.2f * box->m_halfSize.x) / box->m_unitsPerPixelX;
    const float y = (box->m_screenAnchor.y - 0.2f * box->m_halfSize.y) / box->m_unitsPerPixelY;
    points << " " << static_cast<int>(x) << " " << static_cast<int>(y);
  }
  std::string output;
  // The script prints one number for each point, the sum of red, green and blue, so from 0 for
  // black to 765 for white.
  const std::string command = std::string(VOXMIRA_PYTHON) +
                              " -c 'import sys; from PIL import Image; im = Image.open(sys.argv[1]).convert(\"RGB\"); "
                              "v = [int(a) for a in sys.argv[2:]]; "
                              "print(\" \".join(str(sum(im.getpixel((v[i], v[i + 1])))) for i in range(0, len(v), 2)))' " +
                              ShellQuote(picture.string()) + points.str() + " 2>&1";
  ASSERT_EQ(TestSupport::RunCommand(command, &output), 0) << output;
  // Numbers that cannot be read leave zeros, and the first comparison then fails, as 0 is not
  // above 150.
  int unchecked = 0, ruledOut = 0, checked = 0;
  std::istringstream(output) >> unchecked >> ruledOut >> checked;
  // A margin of 150 out of 765 is 50 for each channel on average, a difference plain to the eye.
  // The ruled-out box needs no margin, just a lower sum than the unchecked one.
  EXPECT_GT(checked, unchecked + 150) << "the checked box is lit: " << output;
  EXPECT_LT(ruledOut, unchecked) << "the ruled-out box is dimmer: " << output;
}

}  // namespace
