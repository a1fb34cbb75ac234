// The volume menu's screen and the templates its code builds the sliders,
// channel block, check boxes and palettes from: each loads from data.vf
// without a complaint; every element the code finds by name is there with
// the class, action and argument the code and its action table rely on;
// the parent chains the code walks hold (the fade while a slider is held,
// the channel buttons in order, handles first in their sliders); every
// colour is a theme variable (checked by Python's xml.etree); every texture
// named is in the archive; and, laid out on view 0 as the code places them,
// no two controls overlap, so a press never sends two actions.
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "support/logcapture.h"
#include "support/testfiles.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vfgui/vfguibutton.h"
#include "vfframework/vfgui/vfguidoubleslider.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguihistogram.h"
#include "vfframework/vfgui/vfguilabel.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "vfframework/vfgui/vfguiscrollwindow.h"
#include "vfframework/vfgui/vfguislider.h"
#include "vfframework/vfshader/shadermanager.h"
#include "virtualdisplay/displaycoretest.h"
#include "virtualdisplay/virtualdisplay.h"

namespace {

using VF::GUI::Element;
using VF::GUI::LayoutSide;
using VF::GUI::LayoutUnit;

// The tests below lay out and measure the screen on this one view; the other checks read the
// templates without a view.
constexpr int k_mainView = 0;
// The load, colour and texture tests loop over this list, so a file added here gets those three
// checks at once. The named-element test keeps its own table, and a new file needs rows there as
// well.
const char* const k_files[] = {"VolumeActionMenu.xml",    "SliderTemplate.xml", "DangerSliderTemplate.xml",
                               "DoubleSliderTemplate.xml", "ChannelControls.xml", "DividerTemplate.xml",
                               "PaletteItemTemplate.xml"};

// Gives the file on disk, not the copy in the archive that the loader reads. The Python script and
// the pugixml parse take this path; the element checks go through LoadDOC instead.
std::filesystem::path SourceMenu(const std::string& file) {
  return std::filesystem::path(VOXMIRA_RESOURCES_DIR) / "Menus" / file;
}

// The element of `root`'s tree whose child `child` is; null when none.
Element* ParentOf(Element* root, const Element* child) {
  // Depth first, and by address rather than by name, so two elements of the same name are told
  // apart. `root` itself has no parent here and gives null, and so does a null `child`, which lets
  // callers pass an unchecked FindChild result.
  for (const std::unique_ptr<Element>& c : root->m_children) {
    if (c.get() == child) return root;
    if (Element* found = ParentOf(c.get(), child)) return found;
  }
  return nullptr;
}

// Direct children only, in tree order. Callers compare the whole vector, so an extra, missing or
// swapped child fails the check.
std::vector<std::string> ChildNames(const Element& element) {
  std::vector<std::string> names;
  for (const std::unique_ptr<Element>& c : element.m_children) names.push_back(c->m_name);
  return names;
}

// What an element is, as the code tells it by dynamic type.
enum class Kind { Static, Label, Button, CheckBox, Slider, ScrubbingSlider, DoubleScrubbingSlider, Histogram, Scroll };

bool IsKind(const Element& e, Kind kind) {
  // typeid compares the exact class: an object of a class derived from Button is not Kind::Button,
  // where a dynamic_cast would accept it.
  switch (kind) {
    case Kind::Static:
      return typeid(e) == typeid(Element);
    case Kind::Label:
      return typeid(e) == typeid(VF::GUI::Label);
    case Kind::Button:
      return typeid(e) == typeid(VF::GUI::Button);
    case Kind::CheckBox:
      return typeid(e) == typeid(VF::GUI::CheckBox);
    case Kind::Slider:
      return typeid(e) == typeid(VF::GUI::Slider);
    case Kind::ScrubbingSlider:
      return typeid(e) == typeid(VF::GUI::ScrubbingSlider);
    case Kind::DoubleScrubbingSlider:
      return typeid(e) == typeid(VF::GUI::DoubleScrubbingSlider);
    case Kind::Histogram:
      return typeid(e) == typeid(VF::GUI::Histogram);
    case Kind::Scroll:
      // The exception to the exact match: a class derived from ScrollWindow passes too.
      return dynamic_cast<const VF::GUI::ScrollWindow*>(&e) != nullptr;
  }
  // Each enumerator returns from its own case, so only a value outside the enum gets here. A new
  // Kind needs a case above, or its rows fail as the wrong class.
  return false;
}

// The action and argument a control sends; empty for other elements.
std::pair<std::string, std::string> Sends(const Element& e) {
  // The three casts cover families that keep their action in different places: members on
  // PointerElement, getters on the sliders. The derived classes come along with their base, so a
  // check box or button needs no line of its own if it is a PointerElement.
  if (const auto* p = dynamic_cast<const VF::GUI::PointerElement*>(&e)) return {p->m_action, p->m_argument};
  if (const auto* s = dynamic_cast<const VF::GUI::Slider*>(&e)) return {s->GetAction(), s->GetArgument()};
  if (const auto* d = dynamic_cast<const VF::GUI::DoubleSlider*>(&e)) return {d->GetAction(), d->GetArgument()};
  return {};
}

// Wider than Sends by one class: a scroll window yields no action there but still takes presses,
// so it has to keep clear of the other controls.
bool IsControl(const Element& e) {
  return dynamic_cast<const VF::GUI::PointerElement*>(&e) != nullptr ||
         dynamic_cast<const VF::GUI::Slider*>(&e) != nullptr ||
         dynamic_cast<const VF::GUI::DoubleSlider*>(&e) != nullptr ||
         dynamic_cast<const VF::GUI::ScrollWindow*>(&e) != nullptr;
}

// Edges in the units of the laid-out view, with x0 <= x1 and y0 <= y1 as long as the half sizes
// are not negative.
struct Box {
  std::string name;
  float x0, y0, x1, y1;
};

// Reads the centre and half size that a layout pass leaves on the element, so Update must have run
// on the tree first. A centre of 0.5 with a half size of 0.2 gives the edges 0.3 and 0.7.
Box BoxOf(const Element& e) {
  return {e.m_name, e.m_centre.x - e.m_halfSize.x, e.m_centre.y - e.m_halfSize.y, e.m_centre.x + e.m_halfSize.x,
          e.m_centre.y + e.m_halfSize.y};
}

// The comparisons are strict, so boxes that merely share an edge are apart: with a.x1 = 0.5 and
// b.x0 = 0.5, b.x0 < a.x1 is false. Both axes must intersect for an overlap.
bool Overlap(const Box& a, const Box& b) { return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1; }

// Every control below `element` that is drawn (visible up the tree).
void CollectControls(Element& element, std::vector<Element*>& out) {
  // Leaving here drops the whole branch, whatever the flags of the children say. That is how the
  // hidden tab and the hidden palette panel stay out of the overlap check.
  if (!element.m_visible) return;
  if (IsControl(element)) out.push_back(&element);
  for (const std::unique_ptr<Element>& c : element.m_children) CollectControls(*c, out);
}

// Compares every pair once: three controls give the pairs 0-1, 0-2 and 1-2. A parent and its child
// get no exemption, so a check box inside a channel button must lie outside that button's own box.
// EXPECT lets one run report all the overlapping pairs.
void ExpectApart(const std::vector<Element*>& controls) {
  for (std::size_t a = 0; a < controls.size(); ++a) {
    for (std::size_t b = a + 1; b < controls.size(); ++b) {
      EXPECT_FALSE(Overlap(BoxOf(*controls[a]), BoxOf(*controls[b])))
          << controls[a]->m_name << " overlaps " << controls[b]->m_name;
    }
  }
}

// A slider row as the code places it: the row's layout replaced by left 0,
// its top, the full width and 0.1 of the canvas's height.
std::unique_ptr<Element> Row(const char* file, float top) {
  std::unique_ptr<Element> row = GUILoader::GetInstance().LoadDOC(file);
  // A failed load is handed on as null for the caller to assert on, because a fatal assertion
  // cannot be used in a function that returns a value.
  if (row == nullptr) return row;
  // The template's own entries go first; otherwise they would remain in the list beside the four
  // added below.
  row->ClearLayout();
  row->AddLayoutValue(LayoutSide::Left, LayoutUnit::Abs, 0.0f);
  row->AddLayoutValue(LayoutSide::Top, LayoutUnit::Abs, top);
  // Relative values are percentages, so 100 is the whole width and not a factor. The absolute
  // height of 0.1 leaves a gap of 0.02 between rows whose tops are 0.12 apart, such as 0.04 and
  // 0.16.
  row->AddLayoutValue(LayoutSide::Width, LayoutUnit::Rel, 100.0f);
  row->AddLayoutValue(LayoutSide::Height, LayoutUnit::Abs, 0.1f);
  return row;
}

class VolumeActionMenuTemplatesTest : public DisplayCoreTest {
 protected:
  // The base fixture goes first because it provides m_core. A fatal assertion inside it ends only
  // that function, hence the check before m_core is used. The directory set on the loader is what
  // lets the tests pass bare file names to LoadDOC.
  void SetUp() override {
    DisplayCoreTest::SetUp();
    if (HasFatalFailure()) return;
    GUILoader::GetInstance().SetGUIDirectory("Menus/");
    m_display = m_core->GetVirtualDisplay();
    ASSERT_NE(m_display, nullptr);
  }

  // A plain pointer obtained from the core; the fixture does not delete it.
  VirtualDisplay* m_display = nullptr;
};

TEST_F(VolumeActionMenuTemplatesTest, EveryTemplateLoadsFromTheArchiveWithoutAComplaint) {
  for (const char* file : k_files) {
    SCOPED_TRACE(file);
    // A new capture for each file, created before the load, so that a complaint is counted against
    // the file that caused it.
    TestSupport::LogCapture log;
    const std::unique_ptr<Element> root = GUILoader::GetInstance().LoadDOC(file);
    // Fatal, so a file that does not load ends the loop; the warnings and errors below are EXPECTs
    // and let the remaining files be tried.
    ASSERT_NE(root, nullptr) << log.Text();
    EXPECT_EQ(log.Count("W: "), 0u) << log.Text();
    EXPECT_EQ(log.Count("E: "), 0u) << log.Text();
  }
}

// Each row: where the code looks, what it expects to find there.
TEST_F(VolumeActionMenuTemplatesTest, EveryNamedElementHasItsClassActionAndArgument) {
  // The last two members default to empty, and that is itself an expectation: a row without an
  // argument demands that the control has none, and a static or label row demands that Sends finds
  // nothing to send.
  struct Case {
    const char* file;
    std::string name;
    Kind kind;
    std::string action = "";
    std::string argument = "";
  };
  const char* const menu = "VolumeActionMenu.xml";
  // Rows hold the names, actions and arguments exactly as the code spells them, so renaming one in
  // a template or in the code means changing its row too. Series that differ by a number are
  // appended by the loops below.
  std::vector<Case> cases = {
      {menu, "Background", Kind::Static},
      {menu, "body", Kind::Static},
      {menu, "SliderPanel", Kind::Static},
      {menu, "SliderBox", Kind::Static},
      {menu, "SliderTitlePanel", Kind::Static},
      {menu, "ChannelButtonBackground", Kind::Static},
      {menu, "ChannelSelectorDivider", Kind::Static},
      {menu, "LUTPanel", Kind::Static},
      {menu, "LUTList", Kind::Scroll},
      {menu, "TFCheckBox", Kind::CheckBox, "volaction_transferFunction"},
      {menu, "CheckBoxPanel", Kind::Static},
      {menu, "CheckBoxTemplate", Kind::CheckBox, "checkbox_action"},
      {menu, "CheckBoxLabel", Kind::Label},
      {menu, "TimeSeriesSegmentationToggle", Kind::Static},
      {menu, "TimeSeriesTabButton", Kind::Button, "show_time_series_settings"},
      {menu, "SegmentationTabButton", Kind::Button, "show_segmentation_settings"},
      {menu, "TimeSeriesSettings", Kind::Static},
      {menu, "FrameSlider", Kind::ScrubbingSlider, "slider_action_frame"},
      {menu, "Framelabel", Kind::Label},
      {menu, "AltFrameSlider", Kind::ScrubbingSlider, "slider_action_alt_frame"},
      {menu, "AltFrameLabel", Kind::Label},
      {menu, "FrameHzSlider", Kind::Slider, "frameHzSlider"},
      {menu, "FrameHzLabel", Kind::Label},
      {menu, "PlayPauseCheckBox", Kind::CheckBox, "volaction_play_movie"},
      {menu, "LoopCheckBox", Kind::CheckBox, "volaction_loop"},
      {menu, "PreviousFrameButton", Kind::Button, "volaction_previous_frame"},
      {menu, "NextFrameButton", Kind::Button, "volaction_next_frame"},
      {menu, "UseAltFrameButton", Kind::Button, "use_alt_frame"},
      {menu, "SegmentationSettings", Kind::Static},
      {menu, "MaskOctreePreviewCheckbox", Kind::CheckBox, "show_mask_octree"},
      {menu, "MaskColorsCheckbox", Kind::CheckBox, "show_mask_colors"},
      {menu, "MaskedVoxelsCheckbox", Kind::CheckBox, "show_masked_voxels"},
      {menu, "InvisiblyMaskedVoxelsCheckbox", Kind::CheckBox, "show_invisibly_masked_voxels"},
      {menu, "UnmaskedVoxelsCheckbox", Kind::CheckBox, "show_unmasked_voxels"},
      {menu, "ThresholdedMasksCheckbox", Kind::CheckBox, "thresholded_masks"},
      {menu, "ViewMaskDataLabel", Kind::Label},
      {menu, "ViewMaskDataDesc", Kind::Label},
      {menu, "SaveButton", Kind::Button, "volaction_save"},
      {menu, "Save icon", Kind::Static},
      {menu, "FirstProjectThumbnail", Kind::Button, "first_project_settings", "0"},
      {menu, "SecondProjectThumbnail", Kind::Button, "second_project_settings", "1"},
      {menu, "ThumbnailBackground", Kind::Static},
      {menu, "SecondThumbnailBackground", Kind::Static},
      {menu, "ProjectNameLabel", Kind::Label},
      {menu, "CloseProjectButton", Kind::Button, "volaction_close"},
      {menu, "CloseMenuButton", Kind::Button, "close_menu"},
      {menu, "HelpButton", Kind::Button, "mm_help"},
      {menu, "ColorSwitchButton", Kind::Button, "volaction_colorSwitch"},
      {menu, "RegenerateButton", Kind::Button, "volaction_regen_content"},
      {menu, "TabletCheckBox", Kind::CheckBox, "volaction_show_tablet"},
      {"DoubleSliderTemplate.xml", "DoubleScrubbingSlider", Kind::DoubleScrubbingSlider, "double_slider_action"},
      {"DoubleSliderTemplate.xml", "Title", Kind::Label},
      {"DoubleSliderTemplate.xml", "SliderValueMin", Kind::Label},
      {"DoubleSliderTemplate.xml", "SliderValueMax", Kind::Label},
      {"DoubleSliderTemplate.xml", "SliderHistogram", Kind::Histogram},
      {"DoubleSliderTemplate.xml", "AutoWindowButton", Kind::Button, "auto_window"},
      {"DoubleSliderTemplate.xml", "AutoThresholdButton", Kind::Button, "auto_threshold"},
      {"DoubleSliderTemplate.xml", "IncreaseMinButton", Kind::Button, "increase_min_increment"},
      {"DoubleSliderTemplate.xml", "DecreaseMinButton", Kind::Button, "decrease_min_increment"},
      {"DoubleSliderTemplate.xml", "IncreaseMaxButton", Kind::Button, "increase_max_increment"},
      {"DoubleSliderTemplate.xml", "DecreaseMaxButton", Kind::Button, "decrease_max_increment"},
      {"ChannelControls.xml", "ChannelControlAnchor", Kind::Static},
      {"ChannelControls.xml", "ChannelSliders", Kind::Static},
      {"ChannelControls.xml", "ChannelButtonsAnchor", Kind::Static},
      {"ChannelControls.xml", "GlobalButton", Kind::Button, "channel_select", "0"},
      {"DividerTemplate.xml", "Divider", Kind::Static},
      {"PaletteItemTemplate.xml", "Palette", Kind::CheckBox, "palette"},
  };
  // Both single-handle templates must offer the same names and actions, so they share one set of
  // rows.
  for (const char* file : {"SliderTemplate.xml", "DangerSliderTemplate.xml"}) {
    cases.push_back({file, "ScrubbingSlider", Kind::ScrubbingSlider, "slider_action"});
    cases.push_back({file, "Title", Kind::Label});
    cases.push_back({file, "SliderValue", Kind::Label});
    cases.push_back({file, "SliderHistogram", Kind::Histogram});
    cases.push_back({file, "IncreaseButton", Kind::Button, "increase_increment"});
    cases.push_back({file, "DecreaseButton", Kind::Button, "decrease_increment"});
  }
  // For n = 2 this asks for "Shader Preset 2" sending shader_preset with "2", and for a label
  // called "Preset 2 Label".
  for (int n = 1; n <= 3; ++n) {
    cases.push_back({menu, "Shader Preset " + std::to_string(n), Kind::Button, "shader_preset", std::to_string(n)});
    cases.push_back({menu, "Preset " + std::to_string(n) + " Label", Kind::Label});
  }
  // The two controls of a channel count differently. The button's argument starts at 1 because
  // GlobalButton already sends "0", while the check box's starts at 0: for n = 1, Channel1Button
  // sends "1" and Channel1CheckBox sends "0".
  for (int n = 1; n <= 4; ++n) {
    const std::string button = "Channel" + std::to_string(n) + "Button";
    cases.push_back({"ChannelControls.xml", button, Kind::Button, "channel_select", std::to_string(n)});
    cases.push_back({"ChannelControls.xml", button + "Stripe", Kind::Static});
    cases.push_back({"ChannelControls.xml", "Channel" + std::to_string(n) + "CheckBox", Kind::CheckBox,
                     "checkbox_channel_select", std::to_string(n - 1)});
  }

  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + ": " + c.name);
    // The file is loaded afresh for each row, so no row depends on another. The two fatal checks
    // end the whole test at the first file that fails to load or element that is missing; a wrong
    // class or action is reported and the loop goes on.
    const std::unique_ptr<Element> root = GUILoader::GetInstance().LoadDOC(c.file);
    ASSERT_NE(root, nullptr);
    // The search covers the tree below the root, so a row says nothing of where the element hangs.
    // The parent chains have their own test.
    Element* element = VF::GUI::FindChild(root.get(), c.name);
    ASSERT_NE(element, nullptr) << "missing";
    EXPECT_TRUE(IsKind(*element, c.kind)) << "of the wrong class " << typeid(*element).name();
    EXPECT_EQ(Sends(*element), std::make_pair(c.action, c.argument));
  }
}

TEST_F(VolumeActionMenuTemplatesTest, TheChainsTheCodeWalksHold) {
  const std::unique_ptr<Element> menu = GUILoader::GetInstance().LoadDOC("VolumeActionMenu.xml");
  ASSERT_NE(menu, nullptr);
  // Direct children: the fade while a slider is held isolates each link in
  // its parent.
  const std::pair<const char*, const char*> links[] = {
      {"Background", "body"},           {"body", "SliderPanel"},
      {"SliderPanel", "SliderBox"},     {"LUTPanel", "LUTList"},
      {"CheckBoxTemplate", "CheckBoxLabel"},
      {"TimeSeriesSegmentationToggle", "TimeSeriesTabButton"},
      {"TimeSeriesSegmentationToggle", "SegmentationTabButton"},
      {"SaveButton", "Save icon"},      {"ThumbnailBackground", "FirstProjectThumbnail"},
      {"SecondThumbnailBackground", "SecondProjectThumbnail"}};
  for (const auto& [parent, child] : links) {
    Element* element = menu->FindChild(child);
    ASSERT_NE(element, nullptr) << child;
    // Compares elements, not names. Being somewhere below the named parent is not enough, since a
    // link holds only if the child is directly in it.
    EXPECT_EQ(ParentOf(menu.get(), element), menu->FindChild(parent)) << child << " is not a child of " << parent;
  }
  EXPECT_TRUE(menu->FindChild("SliderBox")->m_children.empty()) << "the code appends the sliders to an empty box";
  // What the code hides for good is not a direct child of an element whose
  // release shows all its children again.
  for (const char* hidden : {"SecondThumbnailBackground", "TimeSeriesSettings", "SegmentationSettings",
                             "TimeSeriesSegmentationToggle", "CheckBoxTemplate"}) {
    // A hidden element that is missing altogether also ends here, because ParentOf gives null for
    // a null child.
    Element* parent = ParentOf(menu.get(), menu->FindChild(hidden));
    ASSERT_NE(parent, nullptr) << hidden;
    for (const char* faded : {"Background", "body", "SliderPanel", "SliderBox"})
      EXPECT_NE(parent->m_name, faded) << hidden << " would show again after a slider is released";
  }

  const std::unique_ptr<Element> channels = GUILoader::GetInstance().LoadDOC("ChannelControls.xml");
  ASSERT_NE(channels, nullptr);
  Element* anchor = channels->FindChild("ChannelControlAnchor");
  ASSERT_NE(anchor, nullptr);
  // The search starts at the anchor and not at the root, so the sliders' container has to be
  // inside the anchor to be found.
  EXPECT_NE(anchor->FindChild("ChannelSliders"), nullptr);
  Element* buttons = anchor->FindChild("ChannelButtonsAnchor");
  ASSERT_NE(buttons, nullptr);
  // Position counts here as well as presence: GlobalButton is at index 0 and channel n at index n,
  // matching the arguments "0" to "4" that the buttons send.
  EXPECT_EQ(ChildNames(*buttons), (std::vector<std::string>{"GlobalButton", "Channel1Button", "Channel2Button",
                                                            "Channel3Button", "Channel4Button"}));
  for (const std::unique_ptr<Element>& button : buttons->m_children) {
    // dynamic_cast of a null pointer gives null, so a missing label and an element of another
    // class both fail here.
    EXPECT_NE(dynamic_cast<VF::GUI::Label*>(button->FindChild("ChannelLabel")), nullptr) << button->m_name;
  }
  for (int n = 1; n <= 4; ++n) {
    Element* button = buttons->FindChild("Channel" + std::to_string(n) + "Button");
    // The stripe and the check box are looked up inside their own button, then required to be its
    // direct children. For n = 3 the names are "Channel3ButtonStripe" and "Channel3CheckBox".
    for (const std::string& inside : {button->m_name + "Stripe", "Channel" + std::to_string(n) + "CheckBox"})
      EXPECT_EQ(ParentOf(channels.get(), button->FindChild(inside)), button) << inside;
  }
  // The anchor's top is set by the code: the entry must exist.
  bool hasTop = false;
  // One entry for the top side anywhere in the list is enough; its position, unit and value are
  // left open.
  for (const auto& value : anchor->m_layout) hasTop |= value.side == LayoutSide::Top;
  EXPECT_TRUE(hasTop);

  // The sliders write their handles' first layout value as the left edge;
  // the handles are their first children, and the histogram hangs from the
  // slider, where the code removes it.
  const std::pair<const char*, const char*> sliders[] = {{"SliderTemplate.xml", "ScrubbingSlider"},
                                                         {"DangerSliderTemplate.xml", "ScrubbingSlider"},
                                                         {"DoubleSliderTemplate.xml", "DoubleScrubbingSlider"}};
  for (const auto& [file, name] : sliders) {
    SCOPED_TRACE(file);
    const std::unique_ptr<Element> row = GUILoader::GetInstance().LoadDOC(file);
    ASSERT_NE(row, nullptr);
    Element* slider = row->FindChild(name);
    ASSERT_NE(slider, nullptr);
    // A range slider has a handle for its minimum and one for its maximum. The handles are known
    // by index alone, so a decoration placed before them in the template would be taken for a
    // handle.
    const std::size_t handles = std::string(name) == "DoubleScrubbingSlider" ? 2 : 1;
    // Fatal because the loop below indexes the children directly.
    ASSERT_GE(slider->m_children.size(), handles);
    for (std::size_t i = 0; i < handles; ++i) {
      const Element& handle = *slider->m_children[i];
      EXPECT_TRUE(IsKind(handle, Kind::Static)) << handle.m_name;
      ASSERT_FALSE(handle.m_layout.empty());
      // Only the front entry is looked at. A handle that lists its top or width first fails even
      // if a left entry follows, because the write would then land on the wrong side.
      EXPECT_EQ(handle.m_layout.front().side, LayoutSide::Left) << handle.m_name;
      EXPECT_EQ(handle.m_layout.front().unit, LayoutUnit::Abs) << handle.m_name;
    }
    // A histogram that is missing, or that hangs deeper in the row, gives a parent other than the
    // slider and fails. The title must be a direct child of the slider in the same way.
    EXPECT_EQ(ParentOf(row.get(), row->FindChild("SliderHistogram")), slider);
    EXPECT_EQ(ParentOf(row.get(), row->FindChild("Title")), slider);
  }
  // The palette item is placed by its left and top entries.
  const std::unique_ptr<Element> palette = GUILoader::GetInstance().LoadDOC("PaletteItemTemplate.xml");
  ASSERT_NE(palette, nullptr);
  // The file must hold the palette element and nothing beside it; the fatal check also guards the
  // FindChild result used below.
  ASSERT_EQ(ChildNames(*palette), std::vector<std::string>{"Palette"});
  // Counts entries for either side, so a missing one gives 1, a repeated one gives 3, and only two
  // in all pass.
  int placed = 0;
  for (const auto& value : palette->FindChild("Palette")->m_layout)
    placed += value.side == LayoutSide::Left || value.side == LayoutSide::Top;
  EXPECT_EQ(placed, 2);
}

// Python reads the files and the theme; a file with a literal colour and
// one naming an unknown variable show that the check can fail.
TEST_F(VolumeActionMenuTemplatesTest, EveryColourIsAThemeVariable) {
  const std::string script = std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/theme_colours.py";
  // The script takes the file of colour variables first, then the files to check. Each path is
  // quoted separately, so a space in the checkout's path does not split it.
  std::string command = "/usr/bin/python3 " + TestSupport::ShellQuote(script) + " " +
                        TestSupport::ShellQuote(SourceMenu("_ColorVariables.xml").string());
  for (const char* file : k_files) command += " " + TestSupport::ShellQuote(SourceMenu(file).string());
  std::string output;
  ASSERT_EQ(TestSupport::RunCommand(command, &output), 0) << output;
  // The "OK " in front keeps names that end alike apart: "OK SliderTemplate.xml " does not occur
  // in "OK DangerSliderTemplate.xml ". It also proves that each file was really looked at, which
  // the absence of FAIL alone would not.
  for (const char* file : k_files) EXPECT_NE(output.find(std::string("OK ") + file + " "), std::string::npos) << file;
  EXPECT_EQ(output.find("FAIL"), std::string::npos) << output;

  TestSupport::TempDir dir;
  // Two elements with one defect each: a literal colour, and a variable the theme does not define.
  // Their names come back in the script's output, which is how the checks below tell the two
  // messages apart.
  TestSupport::WriteFileBytes(dir / "Bad.xml", R"(<Bad><body name="Bad" class="Static">
  <element name="Literal" class="Static"><proxy shader="guiPanel" color="255, 0, 0, 255"/></element>
  <element name="Unknown" class="Static"><proxy shader="guiPanel" color="$NoSuchColour"/></element>
</body></Bad>)");
  command = "/usr/bin/python3 " + TestSupport::ShellQuote(script) + " " +
            TestSupport::ShellQuote(SourceMenu("_ColorVariables.xml").string()) + " " +
            TestSupport::ShellQuote((dir / "Bad.xml").string());
  // The exit status is expected to be 0 although this file has bad colours. Status 0 therefore
  // does not mean that the colours passed, and the checks have to read the FAIL lines in the
  // output.
  ASSERT_EQ(TestSupport::RunCommand(command, &output), 0) << output;
  EXPECT_NE(output.find("FAIL Bad.xml Literal: the literal colour"), std::string::npos) << output;
  EXPECT_NE(output.find("FAIL Bad.xml Unknown: color names no theme colour"), std::string::npos) << output;
}

// The code's own texture names and every texture the files name.
TEST_F(VolumeActionMenuTemplatesTest, EveryTextureNamedIsInTheArchive) {
  // These three names appear in code and not in a template, so the scan below would not find them;
  // they are listed by hand.
  std::vector<std::string> textures = {"defaultProjectThumbnail.pvr", "surface_icon.pvr", "average_icon.pvr"};
  for (const char* file : k_files) {
    pugi::xml_document document;
    ASSERT_TRUE(document.load_file(SourceMenu(file).c_str())) << file;
    // The query finds proxies at any depth. An absent attribute converts to false and is skipped,
    // so a proxy may use any number of the four slots.
    for (const pugi::xpath_node& proxy : document.select_nodes("//proxy"))
      for (const char* slot : {"texture0", "texture1", "texture2", "texture3"})
        if (const pugi::xml_attribute a = proxy.node().attribute(slot)) textures.push_back(a.as_string());
  }
  for (const std::string& texture : textures) {
    // Names come from the files on disk but are opened through the resource file system, so a
    // texture that a menu names without being packed is reported here.
    EXPECT_TRUE(VF::FileSystem::OpenFile("Textures/" + texture, VF::IFile::FILE_READ, VF::Location::Resources).Valid())
        << texture;
  }
}

// The screen on view 0 with the slider rows, the channel block and the
// render-mode boxes placed as the code places them: everything a pointer
// can press lies on the view, apart from every other control; the name's
// wrapping widths end before the help button; the rows stay inside the
// slider box with and without the palette column.
TEST_F(VolumeActionMenuTemplatesTest, OnViewZeroNoTwoControlsOverlap) {
  const VF::GUI::LayoutInfo info = m_display->GetLayoutInfo(k_mainView);
  ASSERT_GT(info.widthPixels, 0);
  for (const bool palette : {false, true}) {
    for (const bool channelBlock : {false, true}) {
      SCOPED_TRACE(std::string(palette ? "palette column" : "no palette") + (channelBlock ? ", channels" : ""));
      // Each of the four combinations gets a new tree, because the steps below remove, hide and
      // append elements in it.
      std::unique_ptr<Element> menu = GUILoader::GetInstance().LoadDOC("VolumeActionMenu.xml");
      ASSERT_NE(menu, nullptr);
      // Taken out of the tree before the layout, so the pattern itself is not counted as a
      // control. It stays owned here and is cloned for each box further down.
      std::unique_ptr<Element> checkBoxTemplate = menu->FindAndRemoveChild("CheckBoxTemplate");
      ASSERT_NE(checkBoxTemplate, nullptr);
      Element* box = menu->FindChild("SliderBox");
      // The palette column takes ten percent of the width from the right of the slider box;
      // without it the box runs to the edge of its parent.
      box->SetLayoutValue(LayoutSide::Right, LayoutUnit::Rel, palette ? 10.0f : 0.0f);
      menu->FindChild("LUTPanel")->m_visible = palette;
      // One tab at a time, as the code shows them.
      menu->FindChild("TimeSeriesSettings")->m_visible = false;

      auto generated = std::make_unique<Element>();
      generated->m_name = "RootAutoGeneratedSliders";
      generated->AddLayoutValue(LayoutSide::Left, LayoutUnit::Abs, 0.0f);
      generated->AddLayoutValue(LayoutSide::Top, LayoutUnit::Pt, 20.0f);
      generated->AddLayoutValue(LayoutSide::Right, LayoutUnit::Abs, 0.0f);
      generated->AddLayoutValue(LayoutSide::Bottom, LayoutUnit::Abs, 0.0f);
      std::unique_ptr<Element> single = Row("SliderTemplate.xml", 0.04f);
      std::unique_ptr<Element> range = Row("DoubleSliderTemplate.xml", 0.16f);
      ASSERT_NE(single, nullptr);
      ASSERT_NE(range, nullptr);
      // A hidden button is passed over by CollectControls, so it cannot be reported as
      // overlapping.
      range->FindChild("AutoThresholdButton")->m_visible = false;
      generated->AddChild(std::move(single));
      generated->AddChild(std::move(range));
      if (channelBlock) {
        std::unique_ptr<Element> block = GUILoader::GetInstance().LoadDOC("ChannelControls.xml");
        ASSERT_NE(block, nullptr);
        // The block follows the two rows above at the same step of 0.12: tops at 0.04, 0.16 and
        // 0.28. The channel's own rows repeat that step inside the block, at 0.21 and 0.33.
        block->FindChild("ChannelControlAnchor")->SetLayoutValue(LayoutSide::Top, LayoutUnit::Abs, 0.28f);
        Element* sliders = block->FindChild("ChannelSliders");
        std::unique_ptr<Element> brightness = Row("SliderTemplate.xml", 0.21f);
        brightness->FindChild("ScrubbingSlider")->AddLayoutValue(LayoutSide::Left, LayoutUnit::Pt, 0.0f);
        std::unique_ptr<Element> window = Row("DoubleSliderTemplate.xml", 0.33f);
        window->FindChild("DoubleScrubbingSlider")->AddLayoutValue(LayoutSide::Left, LayoutUnit::Pt, 0.0f);
        window->FindChild("Title")->AddLayoutValue(LayoutSide::Left, LayoutUnit::Pt, -205.0f);
        window->FindChild("AutoThresholdButton")->m_visible = false;
        sliders->AddChild(std::move(brightness));
        sliders->AddChild(std::move(window));
        generated->AddChild(std::move(block));
      }
      // Taken before the move below, which leaves `generated` empty. The element stays at its
      // address and belongs to the box from then on, so this pointer is good for as long as the
      // menu lives.
      Element* rows = generated.get();
      box->AddChild(std::move(generated));
      // Six render-mode boxes and "Surface", "Average", a slot each.
      Element* panel = menu->FindChild("CheckBoxPanel");
      for (int i = 0; i < 8; ++i) {
        std::unique_ptr<Element> clone = checkBoxTemplate->Clone();
        clone->m_name = "ModeBox" + std::to_string(i);
        // Centres the box in its eighth of the panel, in percent: i = 0 gives 6.25, i = 1 gives
        // 18.75 and i = 7 gives 93.75. It overwrites the last layout entry, so the template must
        // keep its horizontal position there.
        clone->m_layout.back().value = (50.0f + 100.0f * static_cast<float>(i)) / 8.0f;
        panel->AddChild(std::move(clone));
      }
      // Runs after all rows and boxes are in place, since the boxes measured below are taken from
      // the result of this pass.
      menu->Update(info, 0.0f, true);

      std::vector<Element*> controls;
      CollectControls(*menu, controls);
      // Without a floor, an empty list would pass both the view check and the overlap check.
      ASSERT_GT(controls.size(), 30u) << "the controls were not collected";
      // The view is centred on zero. With a half height of 1 and an aspect of 1.5, x runs from
      // -1.5 to 1.5.
      const float halfWidth = info.halfHeight * info.aspect;
      for (const Element* control : controls) {
        const Box b = BoxOf(*control);
        EXPECT_TRUE(b.x0 >= -halfWidth && b.x1 <= halfWidth && b.y0 >= -info.halfHeight && b.y1 <= info.halfHeight)
            << control->m_name << " leaves the view";
      }
      ExpectApart(controls);

      // Every row's parts, titles and values included, inside the box.
      const Box inside = BoxOf(*box);
      std::vector<Element*> parts;
      for (const char* name : {"Title", "SliderValue", "SliderValueMin", "SliderValueMax", "IncreaseButton",
                               "IncreaseMaxButton", "AutoWindowButton"}) {
        // Walks the whole tree because several rows use the same names, "Title" among them, and a
        // search by name returns a single element. It is a std::function so that the lambda can
        // call itself.
        std::function<void(Element&)> collect = [&](Element& e) {
          if (e.m_name == name && e.m_visible) parts.push_back(&e);
          for (const std::unique_ptr<Element>& c : e.m_children) collect(*c);
        };
        collect(*rows);
      }
      // The single row can supply three of these names and the range row five, so 8 parts without
      // the channel block and 16 with it if each is visible. The lower limits show that the walk
      // found the rows at all.
      ASSERT_GE(parts.size(), channelBlock ? 12u : 6u);
      for (const Element* part : parts) {
        const Box b = BoxOf(*part);
        // Only the left and right edges are compared; the rows' vertical extent is not checked
        // against the box.
        EXPECT_TRUE(b.x0 >= inside.x0 && b.x1 <= inside.x1) << part->m_name << " sticks out of the slider box";
      }
    }
  }

  // The project's name, wrapped to 1000 pixels at its place and to 850 at
  // 155 points, ends before the help button.
  std::unique_ptr<Element> menu = GUILoader::GetInstance().LoadDOC("VolumeActionMenu.xml");
  // A new menu laid out as the file has it, since the trees above were altered and are gone with
  // their loop.
  menu->Update(info, 0.0f, true);
  const Box label = BoxOf(*menu->FindChild("ProjectNameLabel"));
  const Box help = BoxOf(*menu->FindChild("HelpButton"));
  // Converts the wrapping widths, which are in pixels, to view units. It is read after Update,
  // along with the boxes.
  const float pixel = menu->FindChild("ProjectNameLabel")->m_unitsPerPixelX;
  const float left = -info.halfHeight * info.aspect;
  EXPECT_LT(label.x0 + 1000.0f * pixel, help.x0);
  // Points become pixels by dividing, then view units by multiplying. With 0.5 points per pixel,
  // 155 points are 310 pixels, and the wrapped name ends 310 + 850 = 1160 pixels from the left
  // edge of the view.
  EXPECT_LT(left + 155.0f / info.pointsPerPixelX * pixel + 850.0f * pixel, help.x0);
  // On its other side the name has to start right of the first thumbnail's background.
  EXPECT_GT(label.x0, BoxOf(*menu->FindChild("ThumbnailBackground")).x1);
}

}  // namespace
