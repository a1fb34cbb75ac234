// The tablet's tabs, the actions its panel sends and its readouts.
#include <algorithm>

#include "core/core.h"
#include "foundation/roimanager/roimanager.h"
#include "misc/decimaltext.h"
#include "misc/coretrace.h"
#include "misc/logging.h"
#include "projects/voxelproject/voxelproject.h"
#include "roommanager/roommanager.h"
#include "supplementalfilemanager/supplementalfilemanager.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguihistogram.h"
#include "vfframework/vfgui/vfguilabel.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "vfframework/vfgui/vfguiradiobutton.h"
#include "vrwidgets/tablet.h"
#include "vrwidgets/tabletreadouts.h"

namespace {

// One entry per tab, each the name SelectTab is given plus "Content"; ResetTabs hides every
// element listed here, so a tab left out would stay visible under the next one.
constexpr const char* k_contents[] = {"HistogramContent", "ColocalizationContent", "WhiteboardContent"};
constexpr const char* k_radios[] = {"coloc_1_radio_button", "coloc_2_radio_button"};
// The number of options SelectTab assumes in each radio group; it hides those beyond the project's
// channels by counting back from this.
constexpr int k_colocOptions = 4;

}  // namespace

VF::GUI::Element* Tablet::Find(const std::string& name) const { return VF::GUI::FindChild(m_panel.get(), name); }

// Returns null both for a missing element and for a missing document, but logs only the first
// case. m_missingElements remembers the names already reported, which keeps readouts written again
// and again from flooding the log.
VF::GUI::Element* Tablet::Need(const std::string& name) {
  VF::GUI::Element* element = Find(name);
  if (element == nullptr && m_panel != nullptr &&
      std::find(m_missingElements.begin(), m_missingElements.end(), name) == m_missingElements.end()) {
    m_missingElements.push_back(name);
    Print(2, "%s has no element \"%s\": the tablet goes without it", k_document, name.c_str());
  }
  return element;
}

// Need already reports an absent element; this adds the case of an element of another type. Both
// use the same list, so one name gives one message.
void Tablet::SetLabel(const std::string& name, const std::string& text) {
  VF::GUI::Element* element = Need(name);
  if (element == nullptr) return;
  auto* label = dynamic_cast<VF::GUI::Label*>(element);
  if (label == nullptr) {
    if (std::find(m_missingElements.begin(), m_missingElements.end(), name) == m_missingElements.end()) {
      m_missingElements.push_back(name);
      Print(2, "%s: the element \"%s\" is not a label: the tablet shows no text there", k_document, name.c_str());
    }
    return;
  }
  // Every local-code-page text the tablet writes is ASCII, the same in UTF-8.
  label->SetText(text, true);
}

// Puts all tabs into the unselected state: contents hidden and captions plain, which removes the
// bold tag SelectTab writes. SelectTab hides nothing itself, so this has to run before it.
void Tablet::ResetTabs() {
  for (const char* name : k_contents) {
    if (VF::GUI::Element* content = Need(name)) {
      content->m_visible = false;
      content->SetActive(true);
    }
  }
  SetLabel("HistogramTabLabel", "Histogram");
  SetLabel("ColocalizationTabLabel", "Colocalization");
  SetLabel("WhiteboardTabLabel", "Whiteboard");
}

// The name is a prefix for the document's elements: "Histogram" leads to HistogramTab,
// HistogramTabLabel and HistogramContent. A name other than the two tested below selects the
// whiteboard's index.
void Tablet::SelectTab(const std::string& name) {
  // WhiteboardStrokeStep compares this text with "Whiteboard" before it draws, so the spelling
  // matters beyond the captions.
  m_currentTabName = name;
  if (VF::GUI::Element* button = Need(name + "Tab"))
    button->GetProxy().SetColor(GUILoader::GetInstance().GetColorVariable("Background"));
  SetLabel(name + "TabLabel", "<b>" + name + "</b>");
  if (VF::GUI::Element* content = Need(name + "Content")) {
    content->m_visible = true;
    content->SetActive(true);
  }
  if (name == "Colocalization") {
    m_selectedTab = k_colocalizationTab;
    VoxelProject* project = m_core != nullptr ? m_core->GetCurrentProject() : nullptr;
    const int channels = project != nullptr ? project->GetChannelCount() : 0;
    if (channels > 1) {
      const ROIManager* roi = project->GetROIManager();
      const std::pair<int, int> chosen = roi != nullptr ? roi->GetColocChannels() : std::pair<int, int>(0, 1);
      // Three channels show three options and hide 4 - 3 = 1; six channels show all four and hide
      // none.
      const int shown = std::min(channels, k_colocOptions);
      const int choice[2] = {chosen.first, chosen.second};
      for (int k = 0; k < 2; ++k) {
        auto* radio = dynamic_cast<VF::GUI::RadioButton*>(Need(k_radios[k]));
        if (radio == nullptr) continue;
        // A stored choice beyond the group's options, such as channel 5 of 6, leaves the group's
        // selection as it is.
        if (choice[k] >= 0 && choice[k] < radio->GetOptionCount()) radio->Select(choice[k]);
        radio->HideLast(k_colocOptions - shown);
      }
      project->CalculateColoc();
    } else {
      // With no project or fewer than two channels there is no pair to choose, so all four options
      // go and nothing is calculated.
      for (const char* radioName : k_radios)
        if (auto* radio = dynamic_cast<VF::GUI::RadioButton*>(Need(radioName))) radio->HideLast(k_colocOptions);
    }
  } else if (name == "Histogram") {
    m_selectedTab = k_histogramTab;
  } else {
    m_selectedTab = k_whiteboardTab;
  }
}

// Sets the room's display to state 0 unless the supplemental files name an image for it, which
// then stays up. It uses m_core unchecked; OnEvent has tested it.
void Tablet::ResetRoomDisplay() {
  const SupplementalFileManager* files = m_core->GetSupplementalFileManager();
  if (files != nullptr && !files->GetDisplayImageName().empty()) return;
  if (RoomManager* room = m_core->GetRoom()) room->SetDisplayState(0);
}

// The index is 0 for the first channel of the pair and 1 for the second. The current project must
// exist, which OnEvent makes sure of.
void Tablet::SetColocChannel(int index, const std::string& argument) {
  VoxelProject* project = m_core->GetCurrentProject();
  int channel = 0;
  // The panel sends the option's index; anything else would move the
  // choice to a channel nobody picked.
  if (!ParseWholeDecimal(argument, channel)) {
    Print(1, "The tablet ignores the colocalisation channel \"%s\": it is not a whole number", argument.c_str());
    return;
  }
  const int channels = project->GetChannelCount();
  // A project with three channels accepts 0, 1 and 2.
  if (channel < 0 || channel >= channels) {
    Print(1, "The tablet ignores the colocalisation channel %d: the project has channels 0 to %d", channel,
          channels - 1);
    return;
  }
  // The choice is stored before the calculation, which would otherwise run without it.
  if (ROIManager* roi = project->GetROIManager()) roi->SetColocChannels(index, channel);
  project->CalculateColoc();
  // The previous project takes over the same choice but is not recalculated here.
  if (VoxelProject* previous = m_core->GetPreviousProject())
    if (ROIManager* roi = previous->GetROIManager()) roi->SetColocChannels(index, channel);
}

// Because k_actionMask lets in other panels' actions, names not listed here are passed over
// silently. Without a current project every action is dropped, clearing the whiteboard included.
void Tablet::OnEvent(VF::BasicEvents::GUIAction& action) {
  if (m_core == nullptr) return;
  VoxelProject* project = m_core->GetCurrentProject();
  if (project == nullptr) return;
  const std::string& name = action.action;
  if (name == "histogramTab") {
    ResetTabs();
    SelectTab("Histogram");
    ResetRoomDisplay();
  } else if (name == "colocalizationTab") {
    // With a single channel the shown tab stays as it is, yet the room's display is still reset.
    if (project->GetChannelCount() > 1) {
      ResetTabs();
      SelectTab("Colocalization");
    }
    ResetRoomDisplay();
  } else if (name == "whiteboardTab") {
    // No ResetRoomDisplay here: WhiteboardFrameStep writes the canvas to that display itself.
    ResetTabs();
    SelectTab("Whiteboard");
  } else if (name == "select_coloc_1" || name == "select_coloc_2") {
    SetColocChannel(name == "select_coloc_1" ? 0 : 1, action.argument);
  } else if (name == "clearWhiteboard") {
    ClearAction();
  }
}

void Tablet::SetOpen(bool open) {
  ShellTrace::AddFormat("Tablet::SetOpen(%d)", open ? 1 : 0);
  m_open = open;
}

// The histogram tab's content element is itself the histogram widget, so the same name serves for
// hiding the tab and for filling it.
void Tablet::UpdateHistogram(const std::vector<glm::vec4>& bins, const glm::mat4& channelColours) {
  ShellTrace::Add("Tablet::UpdateHistogram");
  auto* histogram = dynamic_cast<VF::GUI::Histogram*>(Need("HistogramContent"));
  if (histogram == nullptr) return;
  histogram->SetColorMatrix(channelColours);
  histogram->SetBins(bins);
}

// Writes all four labels on each call. A negative or NaN average comes back as empty text, which
// wipes what the label showed before.
void Tablet::UpdateAverageIntensity(const glm::vec4& averages, const glm::mat4& channelColours) {
  ShellTrace::Add("Tablet::UpdateAverageIntensity");
  for (int i = 0; i < 4; ++i) {
    const TabletReadouts::Text text = TabletReadouts::AverageIntensity(averages[i], channelColours, i);
    SetLabel("AverageIntenText_" + std::to_string(i), text.text);
  }
}

void Tablet::UpdatePorosity(const float& porosity) {
  ShellTrace::AddFormat("Tablet::UpdatePorosity(%g)", static_cast<double>(porosity));
  SetLabel("PorosityText", TabletReadouts::Porosity(porosity).text);
}

void Tablet::UpdateColocalization(const glm::vec2& coefficients) {
  ShellTrace::Add("Tablet::UpdateColocalization");
  SetLabel("coloc_result_1", TabletReadouts::Colocalization(coefficients, 0).text);
  SetLabel("coloc_result_2", TabletReadouts::Colocalization(coefficients, 1).text);
}
