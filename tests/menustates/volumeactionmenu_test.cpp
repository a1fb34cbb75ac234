// The volume action menu over projects opened from the main menu on a full
// Core (projects converted by the built `voxmira` host from tifffile
// volumes of 1 to 4 channels and 8-bit, 16-bit and float samples): the
// generated slider panel and channel controls against a Python model of
// their rules (scripts/generated_sliders_model.py) for every channel state,
// the mesh review menu opening first, the tabs by frame count, thumbnails
// (PIL's decode), covering and uncovering, one rebuild per tick, unknown
// actions, the estimated histogram record written by plyvel, the double
// slider steps at the ends of their range, and the views a held slider
// hides.
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <glm/gtc/type_ptr.hpp>
#include <gtest/gtest.h>
#include <json/json.h>

#include "configsettings/configmanager.h"
#include "core/core.h"
#include "vfframework/vfgui/eventmanager.h"
#include "datalibraries/volumelibrary.h"
#include "foundation/meshset/meshset.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "menustates/densevoxelactionmenustate.h"
#include "menustates/helpmenustate.h"
#include "menustates/mainmenustate.h"
#include "menustates/menuelements.h"
#include "menuscreentest.h"
#include "menustates/menustatemachine.h"
#include "menustates/rootmenustate.h"
#include "multiplayer/multiplayerclient.h"
#include "projectfileio/dbaccessor.h"
#include "projectfileio/project.h"
#include "projects/voxelproject/voxelproject.h"
#include "screensaver/screensaver.h"
#include "support/jsontext.h"
#include "support/logcapture.h"
#include "support/settingsscope.h"
#include "support/testfiles.h"
#include "support/texturereadback.h"
#include "support/volumelibrarysupport.h"
#include "taskmanager/taskmanager.h"
#include "vfframework/vfgui/basicevents.h"
#include "vfframework/vfgui/vfguibutton.h"
#include "vfframework/vfgui/vfguidoubleslider.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguihistogram.h"
#include "vfframework/vfgui/vfguilabel.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "vfframework/vfgui/vfguislider.h"
#include "vfframework/vfmaterials/vfmaterialinstance.h"
#include "vfframework/vfshader/shadermanager.h"
#include "vfframework/vftextengine/textengine.h"
#include "vfframework/vftexture/vftexturemanager.h"
#include "virtualdisplay/virtualdisplay.h"
#include "volumemenutest.h"

namespace {

namespace fs = std::filesystem;
using TestSupport::ParseJson;
using TestSupport::ShellQuote;
using VF::GUI::Element;
using Render = RenderSchemes::Render;
using Types = std::vector<std::uint8_t>;

// Passed as the third argument of Send for the wrist's action, which a covered menu still hears.
// Sends that leave the argument out do not reach a covered menu.
constexpr std::uint64_t k_wristLayer = 32;

using VolumeMenuFixtures::Fixture;
using VolumeMenuFixtures::k_fixtures;
using VolumeMenuFixtures::Script;

// The caller must supply at least count consecutive floats, since nothing here checks the length.
// Widening float to double is exact, so the model sees the very value the program holds.
Json::Value Components(const float* values, int count) {
  Json::Value list(Json::arrayValue);
  for (int i = 0; i < count; ++i) list.append(static_cast<double>(values[i]));
  return list;
}

// A float becomes a plain number and a glm vector an array of T::length() numbers, so 0.5f gives
// 0.5 and vec2(0, 1) gives [0, 1]. The branch has to be if constexpr because value_ptr and
// length() do not compile for a float.
template <typename T>
Json::Value Number(const T& value) {
  if constexpr (std::is_same_v<T, float>) {
    return Json::Value(static_cast<double>(value));
  } else {
    return Components(glm::value_ptr(value), T::length());
  }
}

// Keeps the render's own order, which the panel comparison depends on because it pairs entries by
// index. The list starts as an array, so a render without such sliders gives [] and not null.
template <typename T>
Json::Value Uniforms(const std::vector<Render::SliderUniform<T>>& sliders, bool withShown) {
  Json::Value list(Json::arrayValue);
  for (const auto& s : sliders) {
    Json::Value u;
    u["name"] = s.name;
    u["value"] = Number(s.value);
    u["min"] = Number(s.min);
    u["max"] = Number(s.max);
    u["logScale"] = s.logScale;
    u["unit"] = s.unit;
    // Model asks for this flag on the float and vec2 sliders and leaves it off the vec3 and vec4
    // ones.
    if (withShown) u["shown"] = s.active;
    list.append(u);
  }
  return list;
}

// jsoncpp refuses NaN and Infinity by default. The model's answer may hold them when a render
// stores values that are not finite.
Json::CharReaderBuilder SpecialFloats() {
  Json::CharReaderBuilder builder;
  builder["allowSpecialFloats"] = true;
  return builder;
}

// A null element and an element of another type both fail the cast and give the same marker text.
// A missing child therefore shows up as a readable mismatch and not as a crash.
std::string LabelText(Element* element) {
  const auto* label = dynamic_cast<VF::GUI::Label*>(element);
  return label != nullptr ? label->GetText() : std::string("<no label>");
}

// The words must be spelled as in the model's layout entries, because the two layouts are compared
// as whole texts.
const char* SideName(VF::GUI::LayoutSide side) {
  switch (side) {
    case VF::GUI::LayoutSide::Left: return "left";
    case VF::GUI::LayoutSide::Right: return "right";
    case VF::GUI::LayoutSide::Width: return "width";
    case VF::GUI::LayoutSide::Top: return "top";
    case VF::GUI::LayoutSide::Bottom: return "bottom";
    case VF::GUI::LayoutSide::Height: return "height";
    default: return "other";
  }
}
// Units other than Abs and Rel read as "pt". As with the sides, the spelling has to match the
// model's.
const char* UnitName(VF::GUI::LayoutUnit unit) {
  switch (unit) {
    case VF::GUI::LayoutUnit::Abs: return "abs";
    case VF::GUI::LayoutUnit::Rel: return "rel";
    default: return "pt";
  }
}

// Gives text such as "top abs 12; " for each value, starting at index from. With five values and
// from = 3 the last two are printed, and a from at or past the end gives an empty text.
std::string LayoutText(const std::vector<VF::GUI::LayoutValue>& values, std::size_t from = 0) {
  std::ostringstream text;
  for (std::size_t i = from; i < values.size(); ++i)
    text << SideName(values[i].side) << " " << UnitName(values[i].unit) << " " << values[i].value << "; ";
  return text.str();
}
// Prints the model's [side, unit, value] triples in the same form as the overload above. The value
// is narrowed to float first, so both texts round through the same stream formatting. An empty or
// null list gives an empty text.
std::string LayoutText(const Json::Value& values) {
  std::ostringstream text;
  for (const Json::Value& v : values) text << v[0].asString() << " " << v[1].asString() << " " << v[2].asFloat() << "; ";
  return text.str();
}

// The tolerance is 1e-6 plus a hundred-thousandth of the wanted size: about 0.01 around 1000 and
// about 1e-6 around zero. Two NaNs count as equal, a NaN against a number does not.
bool SameFloat(float a, double b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  // Needed for infinities, not just as a shortcut: Infinity minus Infinity is NaN, which would
  // fail the tolerance below although the two values agree.
  if (static_cast<double>(a) == b) return true;
  return std::fabs(static_cast<double>(a) - b) <= 1e-6 + 1e-5 * std::fabs(b);
}

// Asks the loader for the variable at each call, so expected colours follow the menus' own
// definitions and are not written out here.
glm::vec4 Variable(const char* name) { return GUILoader::GetInstance().GetColorVariable(name); }

// An element's colour as its render proxy keeps it: red, green and blue of
// the sRGB colour raised to 2.2, alpha kept.
glm::vec4 Linear(const glm::vec4& srgb) {
  // For example 0.5 becomes about 0.218 in red, green and blue, while an alpha of 0.5 stays 0.5.
  return glm::vec4(std::pow(srgb.x, 2.2f), std::pow(srgb.y, 2.2f), std::pow(srgb.z, 2.2f), srgb.w);
}

::testing::AssertionResult SameColour(const glm::vec4& actual, const glm::vec4& srgb) {
  // The two arguments are in different spaces. The actual colour comes from a render proxy and is
  // already linear, the wanted one is sRGB and is converted here, so swapping them gives false
  // failures.
  const glm::vec4 wanted = Linear(srgb);
  // The test is a negated <= and not a plain >, so a NaN component counts as a difference.
  for (int i = 0; i < 4; ++i)
    if (!(std::fabs(actual[i] - wanted[i]) <= 1e-6f + 1e-5f * std::fabs(wanted[i])))
      return ::testing::AssertionFailure() << "component " << i << ": " << actual[i] << " vs " << wanted[i];
  return ::testing::AssertionSuccess();
}

// Checks the built panel against a model that is computed anew from the project's present state.
// Model writes that state to a JSON file, runs the Python script on it and parses the answer;
// ExpectPanel then walks the menu's elements and hands each slider to ExpectEntry. The menu must
// be rebuilt between a change of state and the comparison, or the old panel is held against the
// new model.
class VolumeMenuTest : public ConvertedVolumeMenuTest {
 protected:
  // The base's set-up goes first because the pictures are put in a folder under the shared
  // projects' directory.
  static void SetUpTestSuite() {
    ConvertedVolumeMenuTest::SetUpTestSuite();
    const fs::path pictures = VolumeMenuFixtures::Projects()->dir / "thumbnails";
    fs::create_directories(pictures);
    // When the script fails, the path is left unset and nothing is reported here. The thumbnail
    // test asserts that it is not empty, so a failure stops that test and leaves the others to
    // run.
    if (TestSupport::RunCommand(Script("thumbnail_fixtures.py") + " " + ShellQuote(pictures.string())) == 0)
      VolumeMenuFixtures::Projects()->thumbnails = pictures.string();
  }

  // The model's panel for the project's current render and channel state.
  Json::Value Model(VoxelProject& project, const std::string& caseName) {
    // Reads the render and the channel state as they are at the moment of the call, so a test
    // makes its changes first. The caseName becomes the name of the input file, and a second call
    // with the same name in one test overwrites the first input.
    Render* render = project.GetRenderSchemes()->GetCurrentRender();
    Json::Value input;
    input["channels"] = project.GetChannelCount();
    // Enumerations cross to Python as plain integers. For the channel state 0 selects the global
    // controls and 1 to 4 a single channel.
    input["channelState"] = static_cast<int>(project.GetChannelControlState());
    input["dataType"] = static_cast<int>(project.GetProjectFile().GetDataType());
    input["float"] = Uniforms(render->GetFloatVect(), true);
    input["vec2"] = Uniforms(render->GetVect2(), true);
    input["vec3"] = Uniforms(render->GetVect3(), false);
    input["vec4"] = Uniforms(render->GetVect4(), false);
    const glm::vec4 accent = Variable("AccentSolid");
    input["accentSolid"] = Components(glm::value_ptr(accent), 4);
    const glm::mat4 colours = project.GetColorMatrix();
    // Flattened as glm stores it, column by column, so entry [column][row] lands at 4 * column +
    // row. ExpectEntry walks the histogram's matrix in the same order.
    input["colorMatrix"] = Components(glm::value_ptr(colours), 16);
    // Four colours are sent whatever the channel count. The first append turns the missing member
    // into an array.
    for (int k = 0; k < 4; ++k) {
      const glm::vec3 c = project.GetColorForChannel(k);
      input["channelColors"].append(Components(glm::value_ptr(c), 3));
    }
    const fs::path file = m_dir.Path() / (caseName + ".json");
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "";
    writer["useSpecialFloats"] = true;  // NaN and Infinity, as the model reads them
    TestSupport::WriteFileBytes(file, Json::writeString(writer, input));
    std::string output;
    // The script's error output is merged into its normal output, so a failure message carries the
    // script's own complaint. EXPECT is used because gtest's ASSERT macros need a function
    // returning void; after a failure the function goes on and returns whatever was parsed, and
    // the comparisons that follow fail too.
    EXPECT_EQ(TestSupport::RunCommand(Script("generated_sliders_model.py") + " tree < " + ShellQuote(file.string()) +
                                          " 2>&1",
                                      &output),
              0)
        << output;
    Json::Value model;
    std::string problem;
    std::istringstream stream(output);
    EXPECT_TRUE(Json::parseFromStream(SpecialFloats(), stream, &model, &problem)) << problem << output;
    return model;
  }

  // One generated slider element against the model's entry.
  void ExpectEntry(Element* root, const Json::Value& entry) {
    // An ASSERT in this helper ends only this helper. The caller carries on with its next entry,
    // so one broken slider does not hide the state of the others.
    const std::string name = entry["name"].asString();
    SCOPED_TRACE("slider " + name + " (" + entry["kind"].asString() + ")");
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(LayoutText(root->m_layout), LayoutText(entry["layout"]));
    Element* slider = root->FindChild(name);
    ASSERT_NE(slider, nullptr);
    // The slider may hold layout values of its own before the ones the panel adds, so just the
    // tail is compared: with six values and two extras the text starts at index 4. The size check
    // before it keeps the unsigned subtraction from wrapping.
    const Json::Value& extra = entry["sliderExtraLayout"];
    ASSERT_GE(slider->m_layout.size(), extra.size());
    EXPECT_EQ(LayoutText(slider->m_layout, slider->m_layout.size() - extra.size()), LayoutText(extra));
    // Checked when there is a title and the model lists extras for it. A title with fewer values
    // than the extras wraps the start index to a huge number, which prints an empty text and fails
    // the comparison.
    const Json::Value& titleExtra = entry["titleExtraLayout"];
    if (Element* title = root->FindChild("Title"); title != nullptr && titleExtra.size() > 0)
      EXPECT_EQ(LayoutText(title->m_layout, title->m_layout.size() - titleExtra.size()), LayoutText(titleExtra));
    // The member names of "texts" are the names of the child labels. A label that is absent reads
    // as the marker text of LabelText and fails here.
    for (const std::string& label : entry["texts"].getMemberNames())
      EXPECT_EQ(LabelText(root->FindChild(label)), entry["texts"][label].asString()) << label;
    // "double" means a slider with a lower and an upper value; every other kind is checked as a
    // slider with one value.
    if (entry["kind"].asString() == "double") {
      auto* pair = dynamic_cast<VF::GUI::DoubleSlider*>(slider);
      ASSERT_NE(pair, nullptr);
      EXPECT_EQ(pair->GetAction(), entry["action"].asString());
      EXPECT_EQ(pair->GetArgument(), name);
      EXPECT_TRUE(SameFloat(pair->GetMinimum(), entry["range"][0].asDouble()));
      EXPECT_TRUE(SameFloat(pair->GetMaximum(), entry["range"][1].asDouble()));
      EXPECT_TRUE(SameFloat(pair->GetLowerValue(), entry["value"][0].asDouble())) << pair->GetLowerValue();
      EXPECT_TRUE(SameFloat(pair->GetUpperValue(), entry["value"][1].asDouble())) << pair->GetUpperValue();
      // The order is a contract with the model's "steps" array: lower value up, lower value down,
      // upper value up, upper value down.
      const float steps[] = {pair->GetMinIncrement(), pair->GetMinDecrement(), pair->GetMaxIncrement(),
                             pair->GetMaxDecrement()};
      for (int i = 0; i < 4; ++i) {
        // A wanted step of 0.01 may be off by about 0.00002. The small absolute part keeps the
        // bound above zero when the wanted step is zero.
        const double wanted = entry["steps"][i].asDouble();
        // Steps of one native unit are differences of nearby logarithms:
        // float rounding makes them agree to a few units in the last place.
        EXPECT_NEAR(steps[i], wanted, 1e-9 + 2e-3 * std::fabs(wanted)) << "step " << i;
      }
      EXPECT_EQ(root->FindChild("AutoWindowButton")->m_visible, entry["autoWindowVisible"].asBool());
      EXPECT_EQ(root->FindChild("AutoThresholdButton")->m_visible, entry["autoThresholdVisible"].asBool());
    } else {
      auto* single = dynamic_cast<VF::GUI::Slider*>(slider);
      ASSERT_NE(single, nullptr);
      EXPECT_EQ(single->GetAction(), entry["action"].asString());
      EXPECT_EQ(single->GetArgument(), name);
      EXPECT_TRUE(SameFloat(single->GetMinimum(), entry["range"][0].asDouble()));
      EXPECT_TRUE(SameFloat(single->GetMaximum(), entry["range"][1].asDouble()));
      EXPECT_TRUE(SameFloat(single->GetValue(), entry["value"].asDouble())) << single->GetValue();
    }
    auto* histogram = dynamic_cast<VF::GUI::Histogram*>(root->FindChild("SliderHistogram"));
    // The model gives a string where the slider must have no histogram, and an object with its
    // visibility, matrix and switch where it must have one.
    if (entry["histogram"].isString()) {
      EXPECT_EQ(histogram, nullptr) << "the histogram is removed";
    } else {
      ASSERT_NE(histogram, nullptr);
      EXPECT_EQ(histogram->m_visible, entry["histogram"]["visible"].asBool());
      EXPECT_TRUE(histogram->GetUseRenderSchemes());
      const float* matrix = glm::value_ptr(histogram->GetColorMatrix());
      for (int i = 0; i < 16; ++i)
        EXPECT_TRUE(SameFloat(matrix[i], entry["histogram"]["matrix"][i].asDouble())) << "matrix entry " << i;
      // A null switch means the model makes no statement about it, so the four values are then not
      // compared.
      if (!entry["histogram"]["switch"].isNull())
        for (int i = 0; i < 4; ++i)
          EXPECT_EQ(histogram->GetChannelSwitch()[i], entry["histogram"]["switch"][i].asFloat()) << "switch " << i;
      // Only the number of bins is looked at here. Their contents are the subject of the test that
      // writes the estimated histogram record.
      EXPECT_EQ(histogram->GetBins().size(), 256u);
    }
  }

  // The panel must be rebuilt for the state the model was computed from. Top-level sliders and
  // channel sliders are paired with the model by position, so their order is checked as well as
  // their contents.
  void ExpectPanel(DenseVoxelActionMenuState& menu, const Json::Value& model) {
    Element* generated = VF::GUI::FindChild(menu.GetRoot(), "RootAutoGeneratedSliders");
    ASSERT_NE(generated, nullptr);
    std::vector<Element*> top;
    Element* block = nullptr;
    // The channel block sits among the sliders as one more child. It is taken out by name, so that
    // the indices of the remaining children line up with the model's "top" list.
    generated->ForEachChild([&](Element* child) {
      if (child->GetName() == "ChannelControls")
        block = child;
      else
        top.push_back(child);
    });
    // Asserted before the loop so that no index runs past either list.
    ASSERT_EQ(top.size(), model["top"].size());
    for (Json::ArrayIndex i = 0; i < top.size(); ++i) ExpectEntry(top[i], model["top"][i]);
    // The block must be there exactly when the model has one; a block too many fails as well as
    // one missing.
    ASSERT_EQ(block != nullptr, !model["channelBlock"].isNull());
    if (block != nullptr) {
      const Json::Value& expected = model["channelBlock"];
      Element* anchor = block->FindChild("ChannelControlAnchor");
      ASSERT_NE(anchor, nullptr);
      // Starts as NaN so that an anchor without a top value fails, since NaN does not equal the
      // model's number. If there are several top values the last one counts.
      float anchorTop = NAN;
      for (const VF::GUI::LayoutValue& v : anchor->m_layout)
        if (v.side == VF::GUI::LayoutSide::Top) anchorTop = v.value;
      EXPECT_TRUE(SameFloat(anchorTop, expected["top"].asDouble())) << anchorTop;
      std::vector<Element*> sliders;
      anchor->FindChild("ChannelSliders")->ForEachChild([&](Element* child) { sliders.push_back(child); });
      ASSERT_EQ(sliders.size(), expected["sliders"].size());
      for (Json::ArrayIndex i = 0; i < sliders.size(); ++i) ExpectEntry(sliders[i], expected["sliders"][i]);
      // Buttons are looked up by name, so neither their order nor an extra button the model does
      // not list is noticed here.
      for (const Json::Value& button : expected["buttons"]) {
        const std::string name = button["name"].asString();
        SCOPED_TRACE("button " + name);
        Element* element = anchor->FindChild(name);
        ASSERT_NE(element, nullptr);
        EXPECT_EQ(element->m_visible, button["visible"].asBool());
        EXPECT_TRUE(SameColour(element->GetProxy().GetColor(), Variable(button["color"].asCString())))
            << button["color"].asString();
        if (!button["label"].isNull()) EXPECT_EQ(LabelText(element->FindChild("ChannelLabel")), button["label"].asString());
        // The stripe is searched under the anchor, not under the button, by the button's name with
        // "Stripe" added: Channel1Button goes with Channel1ButtonStripe. Its colour is given
        // either as the name of a variable or as four sRGB components.
        if (button["stripe"].isObject()) {
          Element* stripe = anchor->FindChild(name + "Stripe");
          ASSERT_NE(stripe, nullptr);
          if (button["stripe"].isMember("variable")) {
            EXPECT_TRUE(SameColour(stripe->GetProxy().GetColor(), Variable(button["stripe"]["variable"].asCString())));
          } else {
            const Json::Value& rgba = button["stripe"]["rgba"];
            EXPECT_TRUE(SameColour(stripe->GetProxy().GetColor(), glm::vec4(rgba[0].asFloat(), rgba[1].asFloat(),
                                                                            rgba[2].asFloat(), rgba[3].asFloat())));
          }
        }
        if (button["checkbox"].isObject()) {
          auto* box = dynamic_cast<VF::GUI::CheckBox*>(element->FindChild(button["checkbox"]["name"].asString()));
          ASSERT_NE(box, nullptr);
          EXPECT_EQ(box->IsChecked(), button["checkbox"]["checked"].asBool());
        }
      }
    }
    // Covers the keys the model lists. A key the menu holds beyond those passes here, and the test
    // of odd renders checks separately that the map is emptied.
    for (const std::string& key : model["labels"].getMemberNames()) {
      const auto found = menu.GetSliderValueLabels().find(key);
      ASSERT_NE(found, menu.GetSliderValueLabels().end()) << key;
      EXPECT_EQ(LabelText(found->second), model["labels"][key].asString()) << key;
    }
  }

};

// Takes each fixture through its channel states and compares the whole panel each time. One menu
// is kept for all states of a project, so leftovers of the previous state would show up as
// differences.
TEST_F(VolumeMenuTest, TheGeneratedPanelFollowsTheRenderForEveryChannelState) {
  for (const Fixture& f : k_fixtures) {
    SCOPED_TRACE(f.name);
    DenseVoxelActionMenuState* menu = Open(f.name);
    ASSERT_NE(menu, nullptr);
    VoxelProject* project = menu->GetProject();
    ASSERT_NE(project, nullptr);
    ASSERT_EQ(project->GetChannelCount(), f.channels);
    // Projects with several channels go through all five states, even those with fewer than four
    // channels, so states that name an absent channel are covered. A project with one channel is
    // tried in state 0 alone.
    for (int state = 0; state <= (f.channels > 1 ? 4 : 0); ++state) {
      SCOPED_TRACE("channel state " + std::to_string(state));
      project->SetChannelControlState(static_cast<VoxelProject::ChannelControlState>(state));
      // Rebuilds at once and does not wait for a tick, so the panel is current when ExpectPanel
      // reads it.
      menu->RefreshMaskControls();
      ExpectPanel(*menu, Model(*project, std::string(f.name) + "_" + std::to_string(state)));
    }
    // The menus go before the projects they point at. A root menu is then pushed so that the next
    // Open starts from the same place as the first.
    m_machine->Reset();
    m_core->CloseProjects();
    m_machine->PushState<RootMenuState>();
  }
}

// Renders the scheme file does not hold: no sliders at all, only vector
// sliders, and stored values that are not finite.
TEST_F(VolumeMenuTest, OddRendersGiveThePanelTheModelGives) {
  for (const char* name : {"grey8", "rgb16"}) {
    SCOPED_TRACE(name);
    DenseVoxelActionMenuState* menu = Open(name);
    ASSERT_NE(menu, nullptr);
    VoxelProject* project = menu->GetProject();
    Render* render = project->GetRenderSchemes()->GetCurrentRender();
    ASSERT_NE(render, nullptr);
    // The render is edited in place through its pointer, so a full copy is kept and assigned back
    // before the project is closed.
    const Render saved = *render;
    // These reach the model as NaN and Infinity, which is why Model turns special floats on for
    // both writing and reading.
    render->GetFloatUniform("Brightness")->value = NAN;
    render->GetFloatUniform("Contrast")->value = INFINITY;
    render->GetVec2Uniform("Window")->value.y = NAN;
    project->SetChannelControlState(static_cast<VoxelProject::ChannelControlState>(1));
    menu->RefreshMaskControls();
    ExpectPanel(*menu, Model(*project, std::string(name) + "_notfinite"));
    EXPECT_TRUE(std::isnan(render->GetFloatUniform("Brightness")->value)) << "the render keeps its value";

    // Without the float and vec2 sliders only vec3 and vec4 are left. The pointers that
    // GetFloatUniform and GetVec2Uniform returned must not be used after this.
    render->GetFloatVect().clear();
    render->GetVect2().clear();
    menu->RefreshMaskControls();
    ExpectPanel(*menu, Model(*project, std::string(name) + "_vectorsonly"));
    // The map holds pointers to label elements, so an entry that outlived its slider would point
    // at an element that is gone.
    EXPECT_TRUE(menu->GetSliderValueLabels().empty()) << "no label of the sliders that went is kept";
    render->GetVect3().clear();
    render->GetVect4().clear();
    menu->RefreshMaskControls();
    ExpectPanel(*menu, Model(*project, std::string(name) + "_none"));
    *render = saved;
    project->SetChannelControlState(static_cast<VoxelProject::ChannelControlState>(0));
    m_machine->Reset();
    m_core->CloseProjects();
    m_machine->PushState<RootMenuState>();
  }
}

// The projects closed under the menu (a session switching projects): its
// handlers, ticks and rebuilds touch nothing of them.
TEST_F(VolumeMenuTest, ProjectsClosedUnderTheMenuAreNotTouched) {
  DenseVoxelActionMenuState* menu = Open("rgb16");
  ASSERT_NE(menu, nullptr);
  // Serves the rebuild still pending from the opening, so that it does not happen later and upset
  // the count.
  Frame();
  m_core->CloseProjects();
  ASSERT_EQ(m_core->GetCurrentProject(), nullptr);
  // The four actions and the frame after them must leave this count alone. The direct refresh
  // further down still counts as one rebuild although it has no project to build from, hence
  // before + 1 at the end.
  const int before = menu->GetRebuildCount();
  for (const char* action : {"update_shader_settings", "wrist_selection_action", "auto_window", "volaction_regen_content"})
    Send(action);
  Frame();
  menu->RefreshMaskControls();
  menu->RefreshChannelButtons();
  menu->IsolateSlider("Brightness", true);
  menu->IsolateSlider("Brightness", false);
  EXPECT_EQ(menu->GetProject(), nullptr) << "re-targeted at no project";
  EXPECT_EQ(menu->GetRebuildCount(), before + 1) << "only the direct call, which finds nothing to build";
}

// A menu asked to rebuild before it was given its screen and project.
TEST_F(VolumeMenuTest, ARebuildBeforeTheMenuIsOpenDoesNothing) {
  // Made directly and not pushed, so it has neither root nor project. The two refreshes and the
  // tick must each return without using them.
  DenseVoxelActionMenuState menu(m_machine);
  menu.RefreshMaskControls();
  menu.RefreshChannelButtons();
  menu.OnTick(0.1f);
  EXPECT_EQ(menu.GetRoot(), nullptr);
  EXPECT_TRUE(menu.GetSliderValueLabels().empty());
}

// An action the menu does not know must leave one trace, the log line: the stack of states stays
// the same and no rebuild is requested.
TEST_F(VolumeMenuTest, AnUnknownActionIsLoggedWithTheMenusSourceAndNothingElseHappens) {
  DenseVoxelActionMenuState* menu = Open("grey8");
  ASSERT_NE(menu, nullptr);
  const Types before = m_machine->GetStateTypes();
  // Started after Open, so the log holds what this one action causes and not the messages of the
  // opening.
  TestSupport::LogCapture log;
  Send("volaction_close_menu_typo", "x");
  EXPECT_TRUE(log.Has("I: Unknown event: volaction_close_menu_typo")) << log.Text();
  // Matched as literal text, so it has to be kept in step with the source position the menu writes
  // into its log entry.
  EXPECT_TRUE(log.Has("File:menustates/densevoxelactionmenustate\nline:1750\n")) << log.Text();
  EXPECT_EQ(m_machine->GetStateTypes(), before);
  EXPECT_FALSE(menu->IsRebuildRequested());
}

TEST_F(VolumeMenuTest, RebuildRequestsOfOneTickAreServedOnceAtTheNextTick) {
  DenseVoxelActionMenuState* menu = Open("grey8");
  ASSERT_NE(menu, nullptr);
  Frame();
  // Taken after a frame, when the opening's own request has been served. The three sends that
  // follow raise a request but must not build anything by themselves.
  const int before = menu->GetRebuildCount();
  Send("update_shader_settings");
  Send("update_shader_settings");
  Send("volaction_regen_content");
  EXPECT_EQ(menu->GetRebuildCount(), before);
  Frame();
  EXPECT_EQ(menu->GetRebuildCount(), before + 1);
  // A second frame without new requests shows that serving the request also cleared it.
  Frame();
  EXPECT_EQ(menu->GetRebuildCount(), before + 1);
}

// Two requests are collected while the menu is covered, one from the wrist's action and one from
// the uncovering, and the next frame must answer both with a single rebuild.
TEST_F(VolumeMenuTest, ACoveredMenuHearsOnlyTheWristsActionsAndRebuildsWhenUncovered) {
  DenseVoxelActionMenuState* menu = Open("four8");
  ASSERT_NE(menu, nullptr);
  Frame();
  // Opening the help menu on top is what covers the volume menu.
  Send("mm_help");
  ASSERT_NE(dynamic_cast<HelpMenuState*>(m_machine->GetFrontState()), nullptr);
  const int before = menu->GetRebuildCount();
  // The screen's own actions do not reach it while covered.
  Send("update_shader_settings");
  EXPECT_FALSE(menu->IsRebuildRequested());
  // The wrist menu's project switch does, and re-targets it.
  Send("wrist_selection_action", std::string(), k_wristLayer);
  EXPECT_TRUE(menu->IsRebuildRequested());
  auto* frames = dynamic_cast<VF::GUI::Slider*>(VF::GUI::FindChild(menu->GetRoot(), "FrameSlider"));
  ASSERT_NE(frames, nullptr);
  // The maximum is the index of the last frame, so 2 stands for three frames, counted 0, 1, 2.
  EXPECT_EQ(frames->GetMaximum(), 2.0f);
  // The pop uncovers the menu and the frame after it serves the rebuild. The count is read only
  // after both.
  m_machine->PopState();
  Frame();
  EXPECT_EQ(m_machine->GetFrontState(), menu);
  EXPECT_EQ(menu->GetRebuildCount(), before + 1) << "one rebuild for the wrist's request and the uncovering";
}

// Whether the screen's buttons hear the pointer.
bool HearsThePointer(Element* root) {
  // The cast goes across from the element to its receiver base. It gives null both for a missing
  // element and for one that does not receive pointer buttons, so either case falls through to the
  // second name.
  auto* button = dynamic_cast<VF::EventReceiver<VF::BasicEvents::GUIPointerButton>*>(VF::GUI::FindChild(root, "mm_help"));
  if (button == nullptr)
    button = dynamic_cast<VF::EventReceiver<VF::BasicEvents::GUIPointerButton>*>(VF::GUI::FindChild(root, "HelpButton"));
  EXPECT_NE(button, nullptr) << "no help button to ask";
  // A button counts as hearing when it is attached to an event manager. No event is sent, so
  // asking has no side effect on the menu.
  return button != nullptr && button->GetEventManager() != nullptr;
}

TEST_F(VolumeMenuTest, AProjectInMeshReviewOpensTheReviewMenuFirstAndTheVolumeMenuUnderIt) {
  DenseVoxelActionMenuState* first = Open("grey8");
  ASSERT_NE(first, nullptr);
  // Set on the project already open, so that the next volume menu pushed for it finds review mode
  // on.
  first->GetProject()->GetMeshSetPtr()->SetReviewMode(true);
  // The stack's size before the push. The volume menu takes index depth and the review menu depth
  // + 1, which gives both the two logged numbers and the final size of depth + 2.
  const std::size_t depth = m_machine->GetStateTypes().size();
  TestSupport::LogCapture log;
  // The call returns the volume menu although the review menu ends up on top of it, so the
  // returned pointer is not the front state at this point.
  DenseVoxelActionMenuState* menu = m_machine->PushState<DenseVoxelActionMenuState>();
  ASSERT_NE(menu, nullptr);
  // The menus' stack trace, an information line of the log each.
  EXPECT_EQ(log.Count("I: PushState: "), 2u) << log.Text();
  EXPECT_TRUE(log.Has("I: PushState: " + std::to_string(depth) + "\n")) << log.Text();
  EXPECT_TRUE(log.Has("I: PushState: " + std::to_string(depth + 1) + "\n")) << log.Text();
  const Types types = m_machine->GetStateTypes();
  ASSERT_EQ(types.size(), depth + 2);
  EXPECT_EQ(types[depth], IState::ProjectBase);
  EXPECT_EQ(types.back(), IState::Root) << "the review menu keeps type 0";
  ASSERT_NE(menu->GetRoot(), nullptr) << "built under the review menu";
  EXPECT_FALSE(HearsThePointer(menu->GetRoot())) << "a covered screen hears nothing";
  // Switched off before the pop, so that the menu is uncovered with a project that is no longer in
  // review.
  first->GetProject()->GetMeshSetPtr()->SetReviewMode(false);
  const int rebuilds = menu->GetRebuildCount();
  m_machine->PopState();
  Frame();
  EXPECT_EQ(m_machine->GetFrontState(), menu);
  EXPECT_TRUE(HearsThePointer(menu->GetRoot()));
  EXPECT_EQ(menu->GetRebuildCount(), rebuilds + 1) << "uncovered, it rebuilds";
}

TEST_F(VolumeMenuTest, OneFrameOpensTheSegmentationTabAndSeveralTheTimeSeries) {
  struct Case {
    const char* name;
    bool timeSeries;
    float lastFrame;
  };
  for (const Case c : {Case{"grey8", false, 0.0f}, Case{"four8", true, 2.0f}}) {
    SCOPED_TRACE(c.name);
    DenseVoxelActionMenuState* menu = Open(c.name);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->GetShowTimeSeriesSettings(), c.timeSeries);
    // Both sliders are present whichever tab is open, and both must carry the same range.
    for (const char* slider : {"FrameSlider", "AltFrameSlider"}) {
      auto* frames = dynamic_cast<VF::GUI::Slider*>(VF::GUI::FindChild(menu->GetRoot(), slider));
      ASSERT_NE(frames, nullptr) << slider;
      // Frames count from 0. With one frame the range is therefore 0 to 0, with three it is 0 to
      // 2.
      EXPECT_EQ(frames->GetMinimum(), 0.0f);
      EXPECT_EQ(frames->GetMaximum(), c.lastFrame) << slider;
    }
    m_machine->Reset();
    m_core->CloseProjects();
    m_machine->PushState<RootMenuState>();
  }
}

TEST_F(VolumeMenuTest, TheThumbnailIsTheLibrarysPictureAsPilDecodesItOrTheDefault) {
  ASSERT_FALSE(VolumeMenuFixtures::Projects()->thumbnails.empty());
  const fs::path pictures = VolumeMenuFixtures::Projects()->thumbnails;
  VolumeLibrary& library = *m_core->GetVolumeLibrary();
  VolumeLibrary::LibraryEntry entry = library.GetEntry("grey8");
  // The library keeps the picture as base64 text, so the encoded file is stored as it was read.
  entry.thumbnail = TestSupport::ReadFileBytes(pictures / "rgba.png.b64");
  library.PutEntry(entry, std::string(), false);
  DenseVoxelActionMenuState* menu = Open("grey8");
  ASSERT_NE(menu, nullptr);
  const VF::TexturePtr texture = menu->LoadProjectThumbnail(false);
  ASSERT_NE(texture, nullptr);
  const TestSupport::TextureTexels texels = TestSupport::ReadTextureRGBA(*texture);
  glm::ivec2 size(0);
  // The file holds width and then height as text. The zero size set above remains if it cannot be
  // read, and the comparison then fails.
  std::istringstream(TestSupport::ReadFileBytes(pictures / "rgba.png.size")) >> size.x >> size.y;
  ASSERT_EQ(glm::ivec2(texels.width, texels.height), size);
  const std::string pil = TestSupport::ReadFileBytes(pictures / "rgba.png.rgba");
  ASSERT_EQ(texels.rgba.size(), pil.size());
  // Keeps the largest difference over all bytes, so a failure tells how far off the decoding is.
  // The cast to unsigned char matters where char is signed: a byte of 200 would otherwise read as
  // -56.
  int largest = 0;
  for (std::size_t i = 0; i < pil.size(); ++i)
    largest = std::max(largest, std::abs(int{texels.rgba[i]} - int{static_cast<unsigned char>(pil[i])}));
  EXPECT_EQ(largest, 0);

  // Without a stored picture, and with one that does not decode: the
  // default picture (the latter with a warning naming the project).
  const VF::TexturePtr fallback = TextureManager::GetInstance().GetTexture("defaultProjectThumbnail.pvr", true);
  // Compared below as a pointer, so the menu must hand out the very texture the manager holds and
  // not a second copy of the same picture.
  entry.thumbnail.clear();
  library.PutEntry(entry, std::string(), false);
  EXPECT_EQ(menu->LoadProjectThumbnail(false), fallback);
  // Valid base64 whose bytes are no picture. The decoding gets past the text stage and fails at
  // the image.
  entry.thumbnail = "aGVsbG8gd29ybGQ=";  // "hello world"
  library.PutEntry(entry, std::string(), false);
  TestSupport::LogCapture log;
  // The same open menu is asked again after the entry changed, so the method has to consult the
  // library on each call and not remember the first picture.
  EXPECT_EQ(menu->LoadProjectThumbnail(false), fallback);
  EXPECT_TRUE(log.Has("The thumbnail of \"grey8\" does not decode")) << log.Text();
}

// A 300-bin ramp, as the store's vector of vec4 holds it: an int32 count,
// then four floats per bin.
std::string RampRecord(int bins) {
  // The size is 4 + 16 * bins bytes, so 300 bins take 4804. Zero bins leave the bare four-byte
  // count, which the damaged records use as their starting point. The argument must not be
  // negative, as it is converted to an unsigned size.
  std::string bytes(4 + 16 * static_cast<std::size_t>(bins), '\0');
  std::memcpy(bytes.data(), &bins, 4);
  for (int i = 0; i < bins; ++i) {
    // The first component rises with the index and the others are fixed but different, so swapped
    // components or shifted bins cannot pass unnoticed.
    const float bin[4] = {static_cast<float>(i), 1.0f, 2.0f, 3.0f};
    std::memcpy(bytes.data() + 4 + 16 * static_cast<std::size_t>(i), bin, 16);
  }
  return bytes;
}

// What a person reads on view 0: the menu drawn as the menus draw it and
// read back, each generated label read by tesseract where the layout puts
// it, against the model's texts.
TEST_F(VolumeMenuTest, TheDrawnMenuReadsAsTheModelSays) {
  for (const char* name : {"grey8", "rgb16"}) {
    SCOPED_TRACE(name);
    DenseVoxelActionMenuState* menu = Open(name);
    ASSERT_NE(menu, nullptr);
    VoxelProject* project = menu->GetProject();
    // The menu was built when it opened and nothing has changed since, so the model is computed
    // for the same state without a refresh.
    const Json::Value model = Model(*project, std::string(name) + "_drawn");
    MenuScreen::DrawScreen(*m_display, 0, *menu->GetRoot(), glm::vec4(0.0f, 0.0f, 0.0f, 1.0f));
    const fs::path picture = m_dir.Path() / (std::string(name) + ".png");
    ASSERT_TRUE(MenuScreen::SaveViewPng(*m_display, 0, picture));
    // Kept to look at where VOXMIRA_KEEP_PICTURES names a folder.
    if (const char* keep = std::getenv("VOXMIRA_KEEP_PICTURES"))
      fs::copy_file(picture, fs::path(keep) / picture.filename(), fs::copy_options::overwrite_existing);

    // The texts to read: titles, value labels and channel labels.
    std::vector<std::pair<std::string, Element*>> wanted;
    Element* generated = VF::GUI::FindChild(menu->GetRoot(), "RootAutoGeneratedSliders");
    ASSERT_NE(generated, nullptr);
    // Pairs each text the model expects with the element that should show it. The channel block is
    // left out of the children because its sliders are added by a second call. The ASSERT inside
    // returns from the lambda alone.
    const auto addSliders = [&](Element* list, const Json::Value& entries) {
      std::vector<Element*> children;
      list->ForEachChild([&](Element* child) {
        if (child->GetName() != "ChannelControls") children.push_back(child);
      });
      ASSERT_EQ(children.size(), entries.size());
      for (Json::ArrayIndex i = 0; i < entries.size(); ++i)
        for (const std::string& label : entries[i]["texts"].getMemberNames())
          wanted.emplace_back(entries[i]["texts"][label].asString(), children[i]->FindChild(label));
    };
    addSliders(generated, model["top"]);
    if (!model["channelBlock"].isNull()) {
      addSliders(VF::GUI::FindChild(generated, "ChannelSliders"), model["channelBlock"]["sliders"]);
      for (const Json::Value& button : model["channelBlock"]["buttons"]) {
        // A hidden button leaves no ink in the picture to read, and one without a label in the
        // model has no text to compare.
        if (!button["visible"].asBool() || button["label"].isNull()) continue;
        std::string text = button["label"].asString();
        // The reader sees drawn letters and no markup, so "<b>1</b>" is expected as "1". The first
        // occurrence of each tag is removed.
        for (const char* tag : {"<b>", "</b>"})
          if (const std::size_t at = text.find(tag); at != std::string::npos) text.erase(at, std::string(tag).size());
        wanted.emplace_back(text, VF::GUI::FindChild(VF::GUI::FindChild(generated, button["name"].asString()),
                                                     "ChannelLabel"));
      }
    }
    std::vector<glm::ivec4> boxes;
    // Adds one box per text in the same order, so index i means the same label in wanted, in boxes
    // and in the texts read back.
    for (const auto& [text, element] : wanted) {
      const auto* label = dynamic_cast<const VF::GUI::Label*>(element);
      ASSERT_NE(label, nullptr) << text;
      boxes.push_back(MenuScreen::LabelInkBox(*label));
    }
    // All boxes go to the reader in one call. The size check that follows makes it certain that
    // the results can be matched by index.
    const std::vector<std::string> read = MenuScreen::ReadBoxes(picture, boxes);
    ASSERT_EQ(read.size(), wanted.size());
    for (std::size_t i = 0; i < wanted.size(); ++i) {
      // Spaces at the end of a text leave nothing to see, so they are cut from the expectation
      // before comparing.
      std::string expected = wanted[i].first;
      while (!expected.empty() && expected.back() == ' ') expected.pop_back();
      EXPECT_EQ(read[i], expected) << "box " << boxes[i].x << "," << boxes[i].y << " " << boxes[i].z << ","
                                   << boxes[i].w << " in " << picture;
    }
    m_machine->Reset();
    m_core->CloseProjects();
    m_machine->PushState<RootMenuState>();
  }
}

// Every tick recolours the channel buttons: the selected one takes the
// background's colour, the others the button colour.
TEST_F(VolumeMenuTest, EachTickMarksTheSelectedChannelButton) {
  DenseVoxelActionMenuState* menu = Open("four8");
  ASSERT_NE(menu, nullptr);
  VoxelProject* project = menu->GetProject();
  // The position in this list is the channel state the button stands for: 0 for the global button,
  // 1 to 4 for the channels.
  const char* const buttons[] = {"GlobalButton", "Channel1Button", "Channel2Button", "Channel3Button",
                                 "Channel4Button"};
  for (int selected = 0; selected <= 4; ++selected) {
    SCOPED_TRACE("channel state " + std::to_string(selected));
    project->SetChannelControlState(static_cast<VoxelProject::ChannelControlState>(selected));
    // There is no refresh call here on purpose of the check: the colours have to change through
    // the tick alone. Each pass also checks that the button selected before has gone back to its
    // usual colour.
    Frame();
    for (int k = 0; k <= 4; ++k) {
      Element* button = VF::GUI::FindChild(menu->GetRoot(), buttons[k]);
      ASSERT_NE(button, nullptr) << buttons[k];
      EXPECT_TRUE(SameColour(button->GetProxy().GetColor(), Variable(k == selected ? "Background" : "Button")))
          << buttons[k];
    }
  }
}

// Two projects opened together: both thumbnails, the current one's
// background in the accent colour, the name wrapped narrower beside them.
TEST_F(VolumeMenuTest, WithAnAttachedProjectBothThumbnailsShowAndTheCurrentOneIsMarked) {
  m_machine->PushState<MainMenuState>();
  Frame();
  // Puts the main menu into multiple selection, so that the next two actions pick projects and the
  // opening waits for confirm_selection.
  Send("select_multiple");
  Frame();
  Send("dense_voxel_action", "grey8");
  Send("dense_voxel_action", "rgb16");
  Send("confirm_selection");
  Frame();
  auto* menu = dynamic_cast<DenseVoxelActionMenuState*>(m_machine->GetFrontState());
  ASSERT_NE(menu, nullptr);
  ASSERT_NE(m_core->GetAttachedProject(), nullptr);
  Element* root = menu->GetRoot();
  // Holds root by reference, as the name helper below does. Both read whichever screen root points
  // at when they are called.
  const auto colour = [&root](const char* name) { return VF::GUI::FindChild(root, name)->GetProxy().GetColor(); };
  const auto name = [&root] { return LabelText(VF::GUI::FindChild(root, "ProjectNameLabel")); };
  TextEngine& text = TextEngine::GetInstance();
  const int large = text.GetFontStyle("Large");
  const std::string projectName = menu->GetProject()->GetProjectName();

  EXPECT_TRUE(SameColour(colour("ThumbnailBackground"), Variable("Accent")));
  EXPECT_TRUE(SameColour(colour("SecondThumbnailBackground"), Variable("Line")));
  EXPECT_TRUE(VF::GUI::FindChild(root, "SecondThumbnailBackground")->m_visible);
  // The width is 850 beside two thumbnails and 1000 beside one, which the end of this test checks
  // with a single project.
  EXPECT_EQ(name(), text.GetWordWrappedString(projectName, 850, large));
  EXPECT_NE(MenuElements::FirstTexture(VF::GUI::FindChild(root, "SecondProjectThumbnail")), nullptr);

  // The attached project made current: the marks change places.
  m_core->GetAttachedProject()->SetIsCurrent(true);
  ASSERT_EQ(m_core->GetCurrentProject(), m_core->GetAttachedProject());
  menu->RefreshMaskControls();
  EXPECT_TRUE(SameColour(colour("SecondThumbnailBackground"), Variable("Accent")));
  EXPECT_TRUE(SameColour(colour("ThumbnailBackground"), Variable("Line")));

  // One project: the second is hidden and the name wraps at 1000 pixels.
  m_machine->Reset();
  m_core->CloseProjects();
  m_machine->PushState<RootMenuState>();
  menu = Open("grey8");
  ASSERT_NE(menu, nullptr);
  // Pointing root at the new screen re-aims both helpers. The old root belongs to a menu that was
  // removed with the reset.
  root = menu->GetRoot();
  EXPECT_FALSE(VF::GUI::FindChild(root, "SecondThumbnailBackground")->m_visible);
  // A project alone is not marked: its background has the line colour, and the accent is used when
  // there are two to tell apart.
  EXPECT_TRUE(SameColour(colour("ThumbnailBackground"), Variable("Line")));
  EXPECT_EQ(name(), text.GetWordWrappedString(menu->GetProject()->GetProjectName(), 1000, large));
}

TEST_F(VolumeMenuTest, TheEstimatedHistogramRecordFillsTheSlidersHistogramsAndADamagedOneShowsEmpty) {
  // Written by plyvel into the closed project, on a copy of its own.
  const fs::path copy = m_dir.Path() / "copy";
  // The whole project folder is copied because the test damages its records, and the other tests
  // share the original.
  fs::copy(fs::path(VolumeMenuFixtures::Projects()->paths["grey8"]).parent_path(), copy);
  const std::string path = (copy / "grey8.vxg").string();
  TestSupport::PutLibraryEntry(*m_core->GetVolumeLibrary(), "copy", path);
  std::string output;
  // LevelDB lets one process open a database at a time, so the script can run only while the
  // project is closed: before the first Open and again after CloseProjects.
  const auto store = [&](const std::string& how) {
    return TestSupport::RunCommand(Script("estimated_histogram_store.py") + " " + ShellQuote(copy.string()) + " " +
                                       how + " 2>&1",
                                   &output) == 0;
  };
  ASSERT_TRUE(store("ramp 300")) << output;
  DenseVoxelActionMenuState* menu = Open("copy");
  ASSERT_NE(menu, nullptr);
  // Searches the tree on each call, because a rebuild replaces the elements and a kept pointer
  // would go stale. The menu is captured by reference since it is assigned anew near the end.
  const auto histogram = [&menu] {
    return dynamic_cast<VF::GUI::Histogram*>(VF::GUI::FindChild(menu->GetRoot(), "SliderHistogram"));
  };
  ASSERT_NE(histogram(), nullptr);
  // The count comes from the record and is not forced to the usual 256.
  ASSERT_EQ(histogram()->GetBins().size(), 300u);
  for (std::size_t i = 0; i < 300; ++i)
    ASSERT_EQ(histogram()->GetBins()[i], glm::vec4(static_cast<float>(i), 1.0f, 2.0f, 3.0f)) << i;

  // Records damaged later: not whole bins, too many, a negative count.
  ProjectIO::DBAccessor database = menu->GetProject()->GetProjectFile().GetDBAccessor();
  std::string tooMany = RampRecord(0);
  // The record is grown to the full 4 + 16 * 70000 = 1120004 bytes, so its length agrees with its
  // count and the size of the count is the one thing left to refuse.
  const int count = 70000;
  std::memcpy(tooMany.data(), &count, 4);
  tooMany.resize(4 + 16 * static_cast<std::size_t>(count));
  // A bare count of -1 with no bins after it. Converted to an unsigned size without a check it
  // would become an enormous length.
  std::string negative = RampRecord(0);
  const int minusOne = -1;
  std::memcpy(negative.data(), &minusOne, 4);
  // The cut record still announces 300 bins but keeps 17 bytes: the count and 13 bytes, less than
  // one bin of 16.
  const std::pair<const char*, std::string> damaged[] = {
      {"cut", RampRecord(300).substr(0, 17)}, {"too many bins", tooMany}, {"negative count", negative}};
  for (const auto& [what, bytes] : damaged) {
    SCOPED_TRACE(what);
    ASSERT_TRUE(database.PutRaw("estimatedHistogram", bytes));
    TestSupport::LogCapture log;
    // Rebuilding directly makes the menu read the record again. The project stays open between the
    // three cases.
    menu->RefreshMaskControls();
    ASSERT_NE(histogram(), nullptr);
    // A record that is refused gives 256 bins of zero, so no value of a partly read record may
    // reach the slider.
    EXPECT_EQ(histogram()->GetBins(), std::vector<glm::vec4>(256, glm::vec4(0.0f)));
    // The warning names the project, which is still grey8, and not its library entry "copy". It
    // must come once per rebuild and not once per slider.
    EXPECT_EQ(log.Count("W: The estimated histogram of \"grey8\""), 1u) << log.Text();
  }
  m_machine->Reset();
  m_core->CloseProjects();

  // A record damaged on disk does not stop the opening: it is made again.
  ASSERT_TRUE(store("cut 17")) << output;
  m_machine->PushState<RootMenuState>();
  // Started before Open, because the message about the damaged record is written during the
  // opening.
  TestSupport::LogCapture log;
  menu = Open("copy");
  ASSERT_NE(menu, nullptr);
  EXPECT_TRUE(log.Has("does not read")) << log.Text();
  ASSERT_NE(histogram(), nullptr);
  EXPECT_EQ(histogram()->GetBins().size(), 256u);
}

TEST_F(VolumeMenuTest, DoubleSliderStepsAtTheEndsOfTheirRangeFallBackToTheDefault) {
  DenseVoxelActionMenuState* menu = Open("grey8");
  ASSERT_NE(menu, nullptr);
  struct Case {
    const char* what;
    Render::Vec2Uniform uniform;
  };
  Render::Vec2Uniform empty;
  empty.name = "Empty";
  // A range of zero width, where a step computed as a share of the range would be zero and a
  // division by the width would not be finite.
  empty.min = empty.max = glm::vec2(0.5f);
  empty.value = glm::vec2(0.5f);
  Render::Vec2Uniform atEnd;
  atEnd.name = "AtEnd";
  atEnd.min = glm::vec2(0.0f);
  atEnd.max = glm::vec2(1.0f);
  // The lower value is at the minimum and the upper at the maximum, so neither has room for a step
  // outwards.
  atEnd.value = glm::vec2(0.0f, 1.0f);
  Render::Vec2Uniform logged = atEnd;
  logged.logScale = true;
  logged.unit = true;
  // On a log scale the range is given in logarithms, which is why it may be negative. The name is
  // still AtEnd from the copied uniform, so the trace text tells the cases apart.
  logged.min = glm::vec2(-4.0f);
  logged.max = glm::vec2(0.0f);
  logged.value = glm::vec2(-4.0f, 0.0f);
  for (const Case& c : {Case{"an empty range", empty}, Case{"the ends", atEnd}, Case{"log unit ends", logged}}) {
    SCOPED_TRACE(c.what);
    // A slider on its own, outside any panel. The steps are then worked out from the uniform
    // passed in, not from one of the render's sliders.
    VF::GUI::DoubleSlider slider;
    menu->SetDoubleSliderSteps(slider, c.uniform);
    // -1 is the mark for the default step. Anything else must be finite and above zero; a NaN
    // fails both halves of the condition.
    for (const float step : {slider.GetMinIncrement(), slider.GetMinDecrement(), slider.GetMaxIncrement(),
                             slider.GetMaxDecrement()})
      EXPECT_TRUE(step == -1.0f || (std::isfinite(step) && step > 0.0f)) << step;
    slider.SetRange(c.uniform.min.x, c.uniform.max.x);
    slider.SetLowerValue(c.uniform.value.x);
    slider.SetUpperValue(c.uniform.value.y);
    // Steps outwards from values that already stand at the ends. The result may be clamped or not,
    // but it must stay finite whichever step size was chosen.
    slider.StepLowerDown();
    slider.StepUpperUp();
    EXPECT_TRUE(std::isfinite(slider.GetLowerValue()) && std::isfinite(slider.GetUpperValue()));
  }
}

TEST_F(VolumeMenuTest, AHeldSliderHidesTheOtherViewsAndTheReleaseOrAPauseRestoresExactlyThem) {
  DenseVoxelActionMenuState* menu = Open("grey8");
  ASSERT_NE(menu, nullptr);
  Frame();
  std::vector<bool> shown;
  for (int view = 0; view <= 13; ++view) {
    // Hides views 1, 4, 7, 10 and 13 and shows the others. With a mixed pattern, a restore that
    // simply showed every view would fail.
    m_display->SetViewVisible(view, view % 3 != 1);
    shown.push_back(m_display->IsViewVisible(view));
  }
  menu->IsolateSlider("Brightness", true);
  EXPECT_TRUE(DenseVoxelActionMenuState::IsIsolating());
  for (int view = 1; view <= 13; ++view) EXPECT_FALSE(m_display->IsViewVisible(view)) << view;
  // View 0 is where the menu itself is drawn, so it keeps its state while the slider is held.
  EXPECT_EQ(m_display->IsViewVisible(0), shown[0]);
  Element* generated = VF::GUI::FindChild(menu->GetRoot(), "RootAutoGeneratedSliders");
  ASSERT_NE(generated, nullptr);
  // An ASSERT inside the lambda leaves the lambda for that child only, and the remaining children
  // are still visited.
  generated->ForEachChild([](Element* child) {
    const auto* title = dynamic_cast<VF::GUI::Label*>(child->FindChild("Title"));
    ASSERT_NE(title, nullptr);
    // The held slider is recognised by the text of its title, the same name that was passed to
    // IsolateSlider.
    if (title->GetText() == "Brightness") {
      EXPECT_TRUE(child->m_visible);
      if (Element* histogram = child->FindChild("SliderHistogram")) EXPECT_TRUE(histogram->m_visible);
    } else {
      EXPECT_FALSE(child->m_visible) << title->GetText();
    }
  });
  menu->IsolateSlider("Brightness", false);
  for (int view = 0; view <= 13; ++view) EXPECT_EQ(m_display->IsViewVisible(view), shown[view]) << view;
  // The release brings back the sliders of the panel as well as the views.
  generated->ForEachChild([](Element* child) { EXPECT_TRUE(child->m_visible); });

  // Covered while held: no release comes, the pause puts the views back.
  menu->IsolateSlider("Contrast", true);
  Send("mm_help");
  EXPECT_FALSE(DenseVoxelActionMenuState::IsIsolating());
  for (int view = 1; view <= 13; ++view) EXPECT_EQ(m_display->IsViewVisible(view), shown[view]) << view;
}

}  // namespace
